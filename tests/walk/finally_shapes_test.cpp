// The shapes of exits through 最终 parts, kept as a table of scripts in
// data/finally_shapes: a pending 返回 (with its value), 中断, 继续 or error
// passing a 最终 part that holds a nested 尝试 … 最终 (two and three deep),
// a 用 … 为, a loop or a 尝试 … 捕获; a 最终 part that itself 返回s, 中断s,
// 继续s or 抛出s; all of it inside loops and inside handlers. Every script
// runs alike on every engine and in the REPL, and has a Python twin that
// prints the same (engine_table.h says how).
#include <gtest/gtest.h>

#include "engine_table.h"

namespace tovik::test {
namespace {

TEST(FinallyShapes, EveryEngineAndTheReplGivePythonsResult) {
  expect_folder_agrees_with_python("finally_shapes", 20);
}

}  // namespace
}  // namespace tovik::test
