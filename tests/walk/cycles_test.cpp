// The walker frees the cycles a script leaves behind when it goes.
#include <gtest/gtest.h>

#include "cycle_scripts.h"
#include "test_files.h"
#include "walk_run.h"

namespace tovik::test {
namespace {

TEST(WalkerTeardown, FreesEveryCycleTheScriptLeft) {
  TempDir dir;
  const int before = open_descriptor_count();
  {
    Walker walker;
    WalkRun run = walk_source_on(walker, cycle_script(dir.path() + "/f.txt"));
    ASSERT_TRUE(run.status.ok()) << run.error().message;
    EXPECT_EQ(open_descriptor_count(), before + 6);
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

}  // namespace
}  // namespace tovik::test
