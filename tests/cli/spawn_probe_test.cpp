// The spawn probe under its five stream arrangements.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "captured_output.h"
#include "host_env.h"
#include "cli/spawn_probe.h"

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
  const SpawnTarget targets[] = {{"cmd", "cmd", {"/c", "echo", "hi"}, true}};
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
  const SpawnTarget targets[] = {
      {"cmd", "cmd", {"/c", "echo", "hi"}, true},
      {"self", "", {"--lang-spec"}, false},
      {"true", "/bin/true", {}, false},
  };
  test::Captured run = test::capture_output([&] {
    run_spawn_probe(targets);
    return 0;
  });
  const std::string missing = " -> No such file or directory (os error 2)\n";
  const std::string unknown = " -> 拿不到本程序的路径，没法启动\n";
  EXPECT_EQ(run.out, "cmd / 全 piped" + missing + "cmd / stderr=null" + missing + "cmd / stdin=null " + missing +
                         "cmd / stdout=null" + missing + "cmd / 全 null    " + missing +
                         "self / 全 piped" + unknown + "self / stderr=null" + unknown + "self / stdin=null " + unknown +
                         "self / stdout=null" + unknown + "self / 全 null    " + unknown +
                         "true / 全 piped -> OK\ntrue / stderr=null -> OK\ntrue / stdin=null  -> OK\n"
                         "true / stdout=null -> OK\ntrue / 全 null     -> OK\n");
}

}  // namespace
}  // namespace tovik
