// A text or a list grown by an add whose sum goes back into the place its
// left operand came from (`s += x`, `s = s + x`, `d[k] += [x]`,
// `o.a += [x]`) grows in place only where nothing else holds it: a table of
// scripts in data/grow_in_place, one for each kind of place (a function's
// local, a module name, a closure's cell shared by several functions, the
// items of dicts and lists, an instance's field and a class's attribute),
// each keeping the value elsewhere partway (another name, a list, a dict,
// an argument kept by the callee, a right operand that reads or keeps it,
// `s = s + s`, `a = a + [a]`) and each failing on the way (the right
// operand's error, the add's own, a missing key, index or attribute): the
// other holders keep what they saw and a failed step leaves the place as
// it was. Every script runs alike on every engine and in the REPL and has
// a Python twin that prints the same (engine_table.h says how), where a
// list's `+=` is written `a = a + b`: it makes a new list in this language.
#include <gtest/gtest.h>

#include "engine_table.h"

namespace tovik::test {
namespace {

TEST(GrowInPlace, EveryEngineAndTheReplGivePythonsResult) {
  expect_folder_agrees_with_python("grow_in_place", 6);
}

}  // namespace
}  // namespace tovik::test
