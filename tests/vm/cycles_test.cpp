// The machine frees the cycles a script leaves behind when it goes.
#include <gtest/gtest.h>

#include "cycle_scripts.h"
#include "script_run.h"
#include "test_files.h"

namespace tovik::test {
namespace {

TEST(VmTeardown, FreesEveryCycleTheScriptLeft) {
  TempDir dir;
  const int before = open_descriptor_count();
  {
    ScriptRun run = run_source(cycle_script(dir.path() + "/f.txt"));
    ASSERT_TRUE(run.status.ok()) << run.error().message;
    EXPECT_EQ(open_descriptor_count(), before + 6);
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

}  // namespace
}  // namespace tovik::test
