// The tool starts its children (the agent server's evaluations and script
// runs, the spawn probe's `self`) only from a file that is this program:
// never from the script it runs through its `#!` line (which the path it
// was started by names when /proc is absent), nor from the dynamic loader
// it was started through (which /proc/self/exe names then). A script's
// commands need no road to this program at all: their keeper is a clone of
// the running tool.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "child_run.h"
#include "other_user.h"
#include "sanitized.h"
#include "support/process/self_program.h"
#include "test_files.h"

namespace tovik {
namespace {

constexpr const char* kLoader = "/lib64/ld-linux-x86-64.so.2";

// Runs `program` with its standard output on `out`, in private mount and
// process-id namespaces with /proc unmounted, as the only child of the
// namespace's first process, which every process started there comes to
// when its parent ends; returns once all of them have ended, with the
// program's exit status. 77 when the namespaces cannot be had here, 78
// when the namespace's processes never all end.
int run_alone_without_proc(const std::string& program, const std::string& out) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t outer = ::fork();
  if (outer == 0) {
    if (::unshare(CLONE_NEWNS | CLONE_NEWPID) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || ::umount2("/proc", MNT_DETACH) != 0)
      ::_exit(77);
    const pid_t init = ::fork();
    if (init != 0) {
      int raw = 0;
      while (init > 0 && ::waitpid(init, &raw, 0) < 0 && errno == EINTR) {
      }
      ::_exit(init > 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : 77);
    }
    // The namespace ends with its first process, and takes everything in
    // it along: a bound against a chain of processes that never ends.
    ::signal(SIGALRM, [](int) { ::_exit(78); });
    ::alarm(30);
    const pid_t program_pid = ::fork();
    if (program_pid == 0) {
      const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 1);
      ::close_range(3, ~0U, 0);
      ::execl(program.c_str(), program.c_str(), nullptr);
      ::_exit(127);
    }
    int status = 126;
    for (;;) {
      int raw = 0;
      const pid_t ended = ::waitpid(-1, &raw, 0);
      if (ended < 0 && errno == EINTR) continue;
      if (ended < 0) break;  // none left
      if (ended == program_pid) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    ::_exit(status);
  }
  int raw = 0;
  while (::waitpid(outer, &raw, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// A script started through its `#!` line with /proc absent: its path is the
// path the tool was started by, yet it runs once, its command runs, and
// every process ends with it.
TEST(SelfStart, AScriptRunThroughItsHashBangLineWithoutProcRunsOnce) {
  // The leak checker reads the process's threads from /proc and fails the
  // run where it is missing.
  if (test::kSanitized) GTEST_SKIP() << "the sanitizer's leak checker needs /proc";
  const test::TempDir dir;
  const std::string script = dir / "脚本.tvk", log = dir / "log", out = dir / "out";
  test::write_file(script, "#!" + std::string(TOVIK_TL_PATH) + "\n导入 系统\n导入 文件\n文件.追加文本('" + log +
                               "', '跑了\\n')\n打印(系统.执行('echo 命令'))\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  const int status = run_alone_without_proc(script, out);
  if (status == 77) GTEST_SKIP() << "cannot unmount /proc in private namespaces here";
  EXPECT_EQ(status, 0) << "78: the script's processes never all ended";
  const std::string runs = test::read_file(log);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1) << "the script ran more than once";
  EXPECT_EQ(test::read_file(out), "命令\n\n");
}

// Started through the dynamic loader, /proc/self/exe names the loader: the
// children are this program all the same. eval_expr and run_script
// answer, a command runs under its keeper, and the spawn probe's `self`
// starts and ends well.
TEST(SelfStart, ThroughTheDynamicLoaderTheChildrenAreThisProgram) {
  if (!test::path_exists(kLoader)) GTEST_SKIP() << "no " << kLoader;
  const std::string tool = std::string(kLoader) + " " + TOVIK_TL_PATH;
  const test::TempDir dir;
  const std::string requests = dir / "requests", script = dir / "a.tvk";
  test::write_file(requests,
                   R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"eval_expr","arguments":{"expr":"1 + 1"}}})"
                   "\n"
                   R"x({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"run_script","arguments":{"script":"打印(2)"}}})x"
                   "\n");
  const test::CommandRun served = test::run_command(tool + " mcp < " + requests + " 2>&1");
  EXPECT_EQ(served.status, 0);
  EXPECT_NE(served.out.find(R"(\"ok\": true, \"value\": 2,)"), std::string::npos) << served.out;
  EXPECT_NE(served.out.find(R"(\"ok\": true, \"value\": null, \"stdout\": \"2\\n\")"), std::string::npos)
      << served.out;

  // The command's parent is its keeper, in the tool's memory.
  test::write_file(script, "导入 系统\n打印(系统.执行('cat /proc/$PPID/comm'))\n");
  const test::CommandRun ran = test::run_command(tool + " " + script + " 2>&1");
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "tovik-keeper\n\n");

  const test::CommandRun probed = test::run_command(tool + " --mcp-spawn-probe 2>&1");
  EXPECT_EQ(probed.status, 0);
  EXPECT_NE(probed.out.find("self / 全 piped -> OK\nself / stderr=null -> OK\nself / stdin=null  -> OK\n"
                            "self / stdout=null -> OK\nself / 全 null     -> OK\n"),
            std::string::npos)
      << probed.out;
}

// An installation run by another user, who may run the tool's file but
// perhaps not read it: the children are this program all the same, known
// by the running executable's identity where its build id cannot be read.
// eval_expr and run_script answer and the spawn probe's `self` lines say OK.
TEST(SelfStart, AnExecuteOnlyInstallationStartsItsChildren) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make another user's run";
  // A process whose program its user may not read cannot be traced, and the
  // leak checker traces it.
  if (test::kSanitized) GTEST_SKIP() << "the sanitizer's leak checker cannot trace such a process";
  for (const mode_t mode : {0711, 0755}) {
    SCOPED_TRACE(mode == 0711 ? "execute-only" : "readable");
    const test::TempDir install, output;
    ASSERT_EQ(::chmod(install.path().c_str(), 0711), 0);
    const std::string tool = install / "tovik-tl", requests = install / "requests", served = output / "served",
                      probed = output / "probed";
    std::filesystem::copy_file(TOVIK_TL_PATH, tool);
    ASSERT_EQ(::chmod(tool.c_str(), mode), 0);
    test::write_file(requests,
                     R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"eval_expr","arguments":{"expr":"1 + 1"}}})"
                     "\n"
                     R"x({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"run_script","arguments":{"script":"打印(1)"}}})x"
                     "\n");
    ASSERT_EQ(::chmod(requests.c_str(), 0644), 0);

    const int status = test::run_as_other_user({tool, "mcp"}, requests, served);
    if (status == test::kCannotChangeUser) GTEST_SKIP() << "cannot change user here";
    EXPECT_EQ(status, 0);
    const std::string answers = test::read_file(served);
    EXPECT_NE(answers.find(R"(\"ok\": true, \"value\": 2,)"), std::string::npos) << answers;
    EXPECT_NE(answers.find(R"(\"ok\": true, \"value\": null, \"stdout\": \"1\\n\")"), std::string::npos)
        << answers;

    EXPECT_EQ(test::run_as_other_user({tool, "--mcp-spawn-probe"}, {}, probed), 0);
    const std::string probe = test::read_file(probed);
    EXPECT_NE(probe.find("self / 全 piped -> OK\nself / stderr=null -> OK\nself / stdin=null  -> OK\n"
                         "self / stdout=null -> OK\nself / 全 null     -> OK\n"),
              std::string::npos)
        << probe;
  }
}

// A command needs no road to this program: where the only road names some
// other program, the script's commands run all the same.
TEST(SelfStart, ACommandNeedsNoRoadToThisProgram) {
  const test::TempDir dir;
  const std::string script = dir / "a.tvk";
  test::write_file(script, "导入 系统\n打印(系统.执行('echo 跑了'))\n");
  const test::Ended ended = test::run_child_command({script}, [] { set_self_program("/bin/false"); }, {}, true);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ended.out, "跑了\n\n");
}

}  // namespace
}  // namespace tovik
