// The spawn probe under its five stream arrangements.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "captured_output.h"
#include "host_env.h"
#include "cli/spawn_probe.h"
#include "support/os_error.h"

namespace tovik {
namespace {

// A child that writes far more than a pipe holds to both output streams
// finishes only when the probe reads what it writes; a probe that waited
// without reading would never return.
TEST(SpawnProbe, DrainsAChildThatWritesMoreThanAPipeHolds) {
  test::TempDir tmp;
  std::string script = tmp.path() + "/cmd";
  std::ofstream(script) << "#!/bin/sh\nhead -c 1000000 /dev/zero\nhead -c 1000000 /dev/zero >&2\ncat\n";
  ::chmod(script.c_str(), 0755);
  testing::ScopedEnv path("PATH", tmp.path() + ":/usr/bin:/bin");
  const SpawnTarget targets[] = {{"cmd", {"cmd", "/c", "echo", "hi"}, {}}};
  test::Captured run = test::capture_output([&] {
    run_spawn_probe(targets);
    return 0;
  });
  EXPECT_EQ(run.out,
            "cmd / 全 piped -> OK\n"
            "cmd / stderr=null -> OK\n"
            "cmd / stdin=null  -> OK\n"
            "cmd / stdout=null -> OK\n"
            "cmd / 全 null     -> OK\n");
}

TEST(SpawnProbe, AFailedStartIsReportedAndTheProbeGoesOn) {
  test::TempDir tmp;
  testing::ScopedEnv path("PATH", tmp.path());
  // The last two fall back past programs that are not there.
  const SpawnTarget targets[] = {
      {"cmd", {"cmd", "/c", "echo", "hi"}, {}},
      {"self", {"/no/such/tovik-tl", "--lang-spec"}, {"/no/such/either"}},
      {"true", {"/no/such/true"}, {"/no/such/either", "/bin/true"}},
  };
  test::Captured run = test::capture_output([&] {
    run_spawn_probe(targets);
    return 0;
  });
  const std::string missing = " -> No such file or directory (os error 2)\n";

  EXPECT_EQ(run.out, "cmd / 全 piped" + missing + "cmd / stderr=null" + missing + "cmd / stdin=null " + missing +
                         "cmd / stdout=null" + missing + "cmd / 全 null    " + missing +
                         "self / 全 piped" + missing + "self / stderr=null" + missing + "self / stdin=null " + missing +
                         "self / stdout=null" + missing + "self / 全 null    " + missing +
                         "true / 全 piped -> OK\ntrue / stderr=null -> OK\ntrue / stdin=null  -> OK\n"
                         "true / stdout=null -> OK\ntrue / 全 null     -> OK\n");
}

// A child that starts but fails is not OK: a status other than 0, an end
// by a signal, no end in time (its group is killed), or nothing to start.
TEST(SpawnProbe, AChildThatStartsAndFailsIsNotOk) {
  struct Case {
    SpawnTarget target;
    std::string outcome;
  };
  const Case cases[] = {
      {{"exit", {"sh", "-c", "exit 3"}, {}}, "失败：退出码 3"},
      {{"signal", {"sh", "-c", "kill -9 $$"}, {}}, "失败：被信号结束"},
      {{"hang", {"sh", "-c", "sleep 300"}, {}, 0, std::chrono::milliseconds(100)}, "失败：没有按时结束，已结束它"},
      {{"self", {}, {}, kNoSelfProgram}, std::string(kNoSelfProgramText)},
  };
  for (const Case& c : cases) {
    test::Captured run = test::capture_output([&] {
      run_spawn_probe({&c.target, 1});
      return 0;
    });
    std::string expected;
    for (const char* arrangement : {"全 piped", "stderr=null", "stdin=null ", "stdout=null", "全 null    "}) {
      expected += std::string(c.target.label) + " / " + arrangement + " -> " + c.outcome + "\n";
    }
    EXPECT_EQ(run.out, expected);
  }
}

// The probe's `self` is this program by the roads the agent server takes,
// whatever bytes its path is made of: from a folder whose name holds the
// byte 0xFF (no UTF-8), every start works.
TEST(SpawnProbe, SelfStartsFromAFolderWhoseNameIsNotUtf8) {
  test::TempDir tmp;
  const std::string folder = tmp.path() + "/\xff";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string program = folder + "/tovik-tl", out = tmp.path() + "/out";
  if (::link(TOVIK_TL_PATH, program.c_str()) != 0) std::filesystem::copy_file(TOVIK_TL_PATH, program);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::close(fd);
    ::setenv("PATH", tmp.path().c_str(), 1);  // no `cmd`
    ::execl(program.c_str(), program.c_str(), "--mcp-spawn-probe", nullptr);
    ::_exit(127);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  const std::string missing = " -> No such file or directory (os error 2)\n";
  EXPECT_EQ(test::read_file(out), "cmd / 全 piped" + missing + "cmd / stderr=null" + missing + "cmd / stdin=null " +
                                      missing + "cmd / stdout=null" + missing + "cmd / 全 null    " + missing +
                                      "self / 全 piped -> OK\nself / stderr=null -> OK\nself / stdin=null  -> OK\n"
                                      "self / stdout=null -> OK\nself / 全 null     -> OK\n");
}

}  // namespace
}  // namespace tovik
