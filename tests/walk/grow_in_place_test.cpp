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
// it was. One script grows an item by the list that holds it (`l[0] += l`,
// `表[-1] = 表[-1] + 表` in a function, `g.行[0] += g.行`, nested and in a
// loop), whose sum holds the item as it was, and by a right operand that
// holds that list deeper (`l[0] += [l]`, `d["k"] += [d]`, `o.f += [o]`),
// whose sum holds the list itself, as `a = a + b` makes them. Every script runs alike on every engine and in the REPL and has
// a Python twin that prints the same (engine_table.h says how), where a
// list's `+=` is written `a = a + b`: it makes a new list in this language.
#include <gtest/gtest.h>

#include "engine_table.h"

namespace tovik::test {
namespace {

TEST(GrowInPlace, EveryEngineAndTheReplGivePythonsResult) {
  expect_folder_agrees_with_python("grow_in_place", 7);
}

}  // namespace
}  // namespace tovik::test
