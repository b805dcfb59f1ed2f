// What a script computes does not depend on the engine: a table of scripts
// in data/one_meaning, one per way the walker once went its own way, each
// run alike on the machine, under `--walk`, under the debugger and in the
// REPL (engine_table.h says how). Where the language means what Python
// means, a Python twin prints the same.
//
// - Assignment runs in the machine's order: a target's object and index
//   are evaluated once, before the value (a compound assignment reads the
//   target between the two, and a name before the value); a target list
//   takes the value first, and a failure partway keeps what was bound.
//   A plain item or attribute store evaluating its target first is where
//   the language parts from Python: those scripts have no twin.
// - A slice evaluates every bound, left to right, before it checks any,
//   the step first; a slice store does so before the value too.
// - A name a function binds anywhere (an import and a class statement too)
//   is its own for the whole body; a name it only reads is the nearest
//   enclosing function's that binds it, which a nested function, a lambda
//   (a conditional expression is one), a default's lambda and a method
//   reach alike, and reading it before that function bound it fails; the
//   hint of such an error is the machine's.
// - `x.追加(v)` evaluates the argument before it looks for the method.
// - A class body's expressions (its values and its methods' defaults, with
//   the conditional expressions, interpolated texts, comprehensions and
//   calls in them) read the names the body bound before them, and the names
//   around the class otherwise; a method or an inline function made there
//   reads only those around. Python's comprehension does not see the
//   class's names past its iterable, the language's (which has no scope
//   of its own) does: that script has no twin.
// - A native calls a class back as a call does (its constructor runs, the
//   instance is the result), and refuses an exception type.
// - A class statement whose base is no class fails once its body has run.
#include <gtest/gtest.h>

#include "engine_table.h"

namespace tovik::test {
namespace {

TEST(OneMeaning, EveryEngineAndTheReplComputeTheMachinesResult) {
  const std::vector<TableScript> table = table_scripts("one_meaning");
  ASSERT_GE(table.size(), 20u);
  expect_every_engine_agrees(table);
}

}  // namespace
}  // namespace tovik::test
