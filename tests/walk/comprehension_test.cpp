// Comprehensions and 范围 in iteration on the walker, held to what the
// machine does with the same script: output, and on failure the error's
// kind, message and position.
#include <gtest/gtest.h>

#include "walk/symbols.h"
#include "walk_run.h"

namespace tovik::test {
namespace {

struct SameCase {
  const char* name;
  const char* source;
};

void expect_same_as_machine(std::span<const SameCase> cases) {
  for (const SameCase& c : cases) {
    ScriptRun machine = run_source(c.source);
    WalkRun walker = walk_source(c.source);
    EXPECT_EQ(walker.out, machine.out) << c.name;
    ASSERT_EQ(walker.status.ok(), machine.status.ok()) << c.name << "\n" << walk_outcome_text(walker);
    if (machine.status.ok()) continue;
    EXPECT_EQ(walker.error().kind, machine.error().kind) << c.name;
    EXPECT_EQ(walker.error().message, machine.error().message) << c.name;
    EXPECT_EQ(walker.error().line, machine.error().line) << c.name;
    EXPECT_EQ(walker.error().col, machine.error().col) << c.name;
  }
}

TEST(WalkComprehensions, RunAsOnTheMachine) {
  const SameCase cases[] = {
      {"list with a filter, in order", "打印([x * 2 遍历 x 在 [3, 1, 2] 如果 x > 1])\n"},
      {"dict, a repeated key keeps its first place and its last value",
       "打印({x % 2: x 遍历 x 在 范围(5)})\n打印({k: k * k 遍历 k 在 \"ab\"})\n"},
      {"set comprehension", "打印(长度({x % 3 遍历 x 在 范围(10)}))\n"},
      {"nested, the inner one reading the outer variable", "打印([[y 遍历 y 在 范围(x)] 遍历 x 在 范围(3)])\n"},
      {"over a dict and a text", "打印([k 遍历 k 在 {\"甲\": 1, \"乙\": 2}])\n打印([c + c 遍历 c 在 \"青简\"])\n"},
      {"the loop variable outlives it at top level", "x = 9\n_ = [x 遍历 x 在 [1, 2]]\n打印(x)\n"},
      {"an empty iterable leaves the variable unbound", "_ = [z 遍历 z 在 []]\n打印(z)\n"},
      {"inside a function the variable is the function's local",
       "函数 f():\n    结果 = [y 遍历 y 在 [1, 2]]\n    返回 [结果, y]\n打印(f())\n打印(y)\n"},
      {"read before the comprehension binds it in the function",
       "x = 9\n函数 f():\n    打印(x)\n    返回 [x 遍历 x 在 [1]]\nf()\n"},
      {"a lambda's comprehension binds in the lambda", "f = 函数(n)：[i * n 遍历 i 在 范围(3)]\n打印(f(2))\n打印(i)\n"},
      {"a closure sees the variable's last value",
       "函数 f():\n    fs = [函数()：k 遍历 k 在 范围(3)]\n    返回 fs[0]()\n打印(f())\n"},
      {"an error in the element", "打印([10 / x 遍历 x 在 [5, 0]])\n"},
      {"an error in the filter", "打印([x 遍历 x 在 [1, 2]\n    如果 x.没有])\n"},
      {"an iterable that cannot be iterated", "打印(1)\n值 = [x 遍历 x 在 5]\n"},
      {"a key that cannot be a key", "d = {[x]: 1 遍历 x 在 [1]}\n"},
      {"an error in the iterable", "打印([x 遍历 x 在 没有])\n"},
      {"an error in a dict's value after its key", "d = {x: 1 / 0 遍历 x 在 [打印(\"键\")]}\n"},
  };
  expect_same_as_machine(cases);
  EXPECT_EQ(walk_output_of("打印([x * 2 遍历 x 在 [3, 1, 2] 如果 x > 1])\n"), "[6, 4]\n");
}

// A 范围 written straight after 在 is counted through, never built: the
// walker gets to 中断 at once however long the range, and everything else
// about the call stays as written.
TEST(WalkComprehensions, RangesAreCountedWhereTheyAreIterated) {
  EXPECT_EQ(walk_output_of("遍历 i 在 范围(134217728)：\n    打印(i)\n    中断\n"), "0\n");
  EXPECT_EQ(walk_output_of("打印([i 遍历 i 在 范围(9223372036854775807, 0, -4611686018427387904)])\n"),
            "[9223372036854775807, 4611686018427387903]\n");
  const SameCase cases[] = {
      {"steps up and down", "遍历 i 在 范围(10, 0, -3)：\n    打印(i)\n打印([i 遍历 i 在 范围(2, 9, 3)])\n"},
      {"empty ranges", "遍历 i 在 范围(3, 3)：\n    打印(i)\n打印([i 遍历 i 在 范围(5, 0)])\n"},
      {"a step of 0", "遍历 i 在 范围(1, 10, 0)：\n    打印(i)\n"},
      {"a bound that is no integer", "打印([i 遍历 i 在 范围(1.5)])\n"},
      {"four arguments", "遍历 i 在 范围(1, 2, 3, 4)：\n    打印(i)\n"},
      {"a keyword argument", "遍历 i 在 范围(停=3)：\n    打印(i)\n"},
      {"more items than a list may hold", "遍历 i 在 范围(134217729)：\n    中断\n"},
      {"bounds beyond 64 bits", "遍历 i 在 范围(170141183460469231731687303715884105726, "
                                "170141183460469231731687303715884105727)：\n    打印(i)\n"},
      {"a 范围 of the script's own", "函数 范围(n):\n    返回 [\"自己的\"]\n遍历 i 在 范围(3)：\n    打印(i)\n"},
      {"范围 not straight after 在", "r = 范围(3)\n遍历 i 在 r：\n    打印(i)\n打印(范围(2))\n"},
  };
  expect_same_as_machine(cases);
}

// The global `name` of a run on the machine, or null.
const Value* machine_global(const ScriptRun& run, const std::string& name) {
  const auto& names = run.vm->program().names;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name && run.vm->global_bound[i] == Vm::Bound::yes) return &run.vm->globals[i];
  return nullptr;
}

// A comprehension that appends every item of an iterable whose length is
// known makes its list with room for exactly those items, on both engines:
// no list between two steps of growth holds room it never fills. One with
// a condition grows as the items come, not to the iterable's length; and
// one whose element fails fails alike over a walk too long to take room
// for at once (tests/cli/memory_limit_test.cpp runs it under a limit).
TEST(WalkComprehensions, ListsTakeTheRoomOfTheirItems) {
  const struct {
    const char* name;
    const char* source;
    size_t length, room;  // of 表
  } cases[] = {
      {"a range", "表 = [i * 2 遍历 i 在 范围(150)]\n", 150, 150},
      {"a range with a start and a step", "表 = [i 遍历 i 在 范围(7, 1000, 3)]\n", 331, 331},
      {"a list", "行 = [0] * 151\n表 = [x + 1 遍历 x 在 行]\n", 151, 151},
      {"a list display of constants", "表 = [x 遍历 x 在 [1, 2, 3, 4, 5]]\n", 5, 5},
      {"a Chinese text", "表 = [c 遍历 c 在 \"青简\" * 75]\n", 150, 150},
      {"a dict", "表 = [k 遍历 k 在 {i: 0 遍历 i 在 范围(133)}]\n", 133, 133},
      {"a set", "表 = [k 遍历 k 在 {i % 140 遍历 i 在 范围(1000)}]\n", 140, 140},
      {"in a function, nested", "函数 f(n)：\n    返回 [[j 遍历 j 在 范围(i)] 遍历 i 在 范围(n)]\n表 = f(150)[-1]\n",
       149, 149},
      {"an empty range", "表 = [i 遍历 i 在 范围(0)]\n", 0, 0},
      {"a condition", "表 = [i 遍历 i 在 范围(1000) 如果 i < 3]\n", 3, 4},
  };
  for (const auto& c : cases) {
    ScriptRun machine = run_source(c.source);
    ASSERT_TRUE(machine.status.ok()) << c.name << ": " << machine.error().message;
    Walker walker;
    WalkRun walked = walk_source_on(walker, c.source);
    ASSERT_TRUE(walked.status.ok()) << c.name << ": " << walk_outcome_text(walked);
    const Value* on_machine = machine_global(machine, "表");
    const Value* on_walker = walker.global_scope->find_own(intern_name("表"));
    for (const Value* v : {on_machine, on_walker}) {
      const char* engine = v == on_machine ? " (machine)" : " (walker)";
      ASSERT_TRUE(v != nullptr && v->is_list()) << c.name << engine;
      EXPECT_EQ(v->as_list().items.size(), c.length) << c.name << engine;
      EXPECT_EQ(v->as_list().items.capacity(), c.room) << c.name << engine;
    }
  }
  const SameCase fails[] = {
      {"an element that fails over a long range", "打印([1 / 0 遍历 i 在 范围(100000000)])\n"},
      {"an element that fails over a long list", "行 = [1] * 2000000\n打印([1 / (x - 1) 遍历 x 在 行])\n"},
  };
  expect_same_as_machine(fails);
}

// Natives and built-in methods call back values as the machine does: an
// exception type is refused there, while a call written in the script
// makes the exception.
TEST(WalkCallBacks, ExceptionTypesAreRefusedAsOnTheMachine) {
  // (Where a built-in method's error stands differs between the engines
  // by their own rules, so only what happens is compared here.)
  for (const char* source : {"导入 容器\n打印(容器.分组([1, 2], 值错误))\n", "打印([1, 2].映射(键错误))\n",
                             "打印(排序([2, 1], 类型错误))\n", "打印(值错误(\"坏\").消息)\n"})
    EXPECT_EQ(walk_output_of(source), output_of(source)) << source;
  EXPECT_EQ(walk_output_of("导入 容器\n容器.分组([1, 2], 值错误)\n"),
            "错误 类型错误：「<异常类型 值错误>」不能当函数调用");
}

}  // namespace
}  // namespace tovik::test
