// Statements, names and assignment on the walker, as scripts.
#include <gtest/gtest.h>

#include "script_run.h"
#include "walk_run.h"

namespace tovik::test {
namespace {

TEST(WalkStatements, ControlFlow) {
  const ScriptCase cases[] = {
      {"break and continue inside 如果 inside 当",
       "i = 0\n当 真:\n    i += 1\n    如果 i == 2:\n        继续\n    如果 i > 3:\n        中断\n    打印(i)\n", "1\n3\n"},
      {"返回 from a loop inside a function",
       "函数 找(表):\n    遍历 x 在 表:\n        如果 x > 1:\n            返回 x\n    返回 -1\n打印(找([1, 5, 9]), 找([]))\n",
       "5 -1\n"},
      {"counts of 循环", "循环 3.9 次:\n    打印(\"a\")\n循环 -2.5 次:\n    打印(\"b\")\n循环 真 次:\n    打印(\"c\")\n循环 \" 3 \" 次:\n    打印(\"d\")\n",
       "a\na\na\nc\nd\nd\nd\n"},
      {"a count that is no number", "循环 \"3.0\" 次:\n    打印(1)\n", "错误 类型错误：「3.0」不是有效的循环次数"},
      {"a count of 空", "循环 空 次:\n    打印(1)\n", "错误 类型错误：「空」不是有效的循环次数"},
      {"遍历 over a dict and a text", "遍历 k 在 {\"甲\": 1, \"乙\": 2}:\n    打印(k)\n遍历 c 在 \"青简\":\n    打印(c)\n",
       "甲\n乙\n青\n简\n"},
      {"遍历 over what cannot be iterated", "遍历 x 在 3:\n    打印(x)\n",
       "错误 类型错误：「3」不能遍历，遍历需要列表、文本、集合、字典或文件"},
      {"a 返回 at top level ends the program quietly", "打印(1)\n返回 2\n打印(3)\n", "1\n"},
  };
  expect_walk_outputs(cases);
}

// A function's loops, 返回s and operators run in the frame of its call, and
// a loop inside a loop or 尝试 in a frame of its own: their failures
// (fields, counts, iteration, conditions, either operand of a 返回's
// operation, an argument) stand where the machine places them, with the
// machine's call chain, on each road.
TEST(WalkStatements, FailuresInAFunctionsFramesAreTheMachines) {
  const char* const kDefinitions =
      "函数 坏():\n    返回 1 / 0\n"
      "函数 值(n):\n    返回 n\n";
  const char* const kBodies[] = {
      // at the body's top level, and inside a loop or 尝试
      "    循环 \"x\" 次:\n        返回 1\n",
      "    遍历 x 在 n:\n        返回 x\n",
      "    当 坏():\n        返回 1\n",
      "    当 真:\n        循环 \"x\" 次:\n            返回 1\n",
      "    当 真:\n        遍历 x 在 值(n):\n            返回 x\n",
      "    循环 1 次:\n        当 n < 坏():\n            返回 1\n",
      "    尝试:\n        当 坏():\n            返回 1\n    最终:\n        n = n\n",
      "    返回 坏() + 1\n",
      "    返回 n + 坏()\n",
      "    返回 值(n) + 坏()\n",
      "    返回 \"a\" + 值(n)\n",
      "    返回 值(坏())\n",
      "    当 真:\n        返回 n - 值(\"b\")\n",
      "    遍历 x 在 [1]:\n        循环 1 次:\n            返回 值(x) * 坏()\n",
      "    如果 n > 0:\n        返回 值(n) + 坏()\n",
  };
  for (const char* body : kBodies) {
    const std::string source = std::string(kDefinitions) + "函数 f(n):\n" + body + "打印(f(3))\n";
    ScriptRun machine = run_source(source);
    WalkRun walker = walk_source(source);
    ASSERT_FALSE(machine.status.ok()) << source;
    ASSERT_FALSE(walker.status.ok()) << source;
    const RunError& m = machine.error();
    const RunError& r = walker.error();
    EXPECT_EQ(r.kind + " " + r.message, m.kind + " " + m.message) << source;
    EXPECT_EQ(r.line, m.line) << source;
    EXPECT_EQ(r.col, m.col) << source;
    EXPECT_EQ(r.traceback, m.traceback) << source;
  }
}

// 中断 and 继续 that no loop takes are refused as the virtual machine refuses
// them: in the function (after its 最终 parts ran), catchable by the caller.
TEST(WalkStatements, LoopControlOutsideALoopIsRefused) {
  const ScriptCase cases[] = {
      {"at top level", "打印(1)\n中断\n打印(2)\n", "1\n错误 运行期错误：中断/继续没有对应的循环"},
      {"in a function called from a loop", "函数 跳():\n    中断\n遍历 i 在 [1, 2]:\n    打印(i)\n    跳()\n",
       "1\n错误 运行期错误：中断/继续没有对应的循环"},
      {"through a 最终 part, caught by the caller",
       "函数 f():\n    尝试:\n        继续\n    最终:\n        打印(\"终\")\n尝试:\n    f()\n捕获 运行期错误 为 e:\n    打印(e.消息)\n",
       "终\n中断/继续没有对应的循环\n"},
  };
  expect_walk_outputs(cases);
  WalkRun r = walk_source("函数 跳():\n    打印(0)\n    中断\n跳()\n");
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().line, 3u);
  EXPECT_EQ(r.error().col, 5u);
  ASSERT_EQ(r.error().traceback.size(), 1u);
  EXPECT_EQ(r.error().traceback[0].function, "跳");
  // A loop of the 最终 part that the 中断 passes takes a 中断 of its own:
  // the one on its way out keeps its place.
  WalkRun through = walk_source("函数 跳():\n    尝试:\n        中断\n    最终:\n        遍历 x 在 [1]:\n            中断\n跳()\n");
  ASSERT_FALSE(through.status.ok());
  EXPECT_EQ(through.error().line, 3u);
  EXPECT_EQ(through.error().col, 9u);
}

TEST(WalkStatements, LastValueIsTheLastTopLevelExpression) {
  Walker w;
  ASSERT_TRUE(walk_source_on(w, "函数 f():\n    99\n1 + 1\nf()\n").status.ok());
  // f() itself is the last expression statement at top level: its value is 空.
  ASSERT_TRUE(w.last_value);
  EXPECT_TRUE(w.last_value->is_null());
  ASSERT_TRUE(walk_source_on(w, "x = 5\nx * 2\nx = 1\n").status.ok());
  EXPECT_EQ(w.last_value->as_small_int(), 10);
}

TEST(WalkNames, ScopesAndLocals) {
  const ScriptCase cases[] = {
      {"a function reads a global", "x = 1\n函数 f():\n    返回 x\n打印(f())\n", "1\n"},
      {"read before a later assignment, with an outer name",
       "x = 1\n函数 f():\n    打印(x)\n    x = 2\nf()\n", "错误 找不到这个名字：名字「x」在赋值之前被用到了"},
      {"assigned only in a branch that does not run",
       "函数 f():\n    如果 假:\n        y = 1\n    返回 y\nf()\n", "错误 找不到这个名字：名字「y」在赋值之前被用到了"},
      {"捕获 … 为 makes a local",
       "e = 0\n函数 f():\n    打印(e)\n    尝试:\n        抛出 \"x\"\n    捕获 为 e:\n        返回 1\nf()\n",
       "错误 找不到这个名字：名字「e」在赋值之前被用到了"},
      {"a nested function's own names stay its own",
       "函数 外():\n    函数 内():\n        z = 3\n        返回 z\n    返回 内()\nz = 9\n打印(外(), z)\n", "3 9\n"},
      {"builtins come after the scopes", "长度 = 5\n打印(长度)\n", "5\n"},
      {"an assignment in a function binds there only", "x = 1\n函数 f():\n    x = 2\n    返回 x\n打印(f(), x)\n", "2 1\n"},
      {"an import in a function binds in the call",
       "函数 f():\n    导入 json\n    返回 json.转文本([1])\n打印(f())\n打印(json)\n",
       "[1]\n错误 找不到这个名字：找不到名字「json」"},
      {"an import or a class name is a local of the call: read before it, it has no value yet",
       "json = 1\n点 = 2\n函数 f():\n    打印(json, 点)\n    导入 json\n    类 点:\n        x = 0\n    返回 点.x\nf()\n",
       "错误 找不到这个名字：名字「json」在赋值之前被用到了"},
      {"a class name, after its statement, is the call's",
       "点 = 2\n函数 f():\n    类 点:\n        x = 0\n    返回 点.x\n打印(f(), 点)\n", "0 2\n"},
  };
  expect_walk_outputs(cases);
}

TEST(WalkNames, HintsOfUnboundNames) {
  WalkRun outer = walk_source("x = 1\n函数 f():\n    打印(x)\n    x = 2\nf()\n");
  ASSERT_FALSE(outer.status.ok());
  EXPECT_EQ(outer.error().hint, "外层也有一个叫「x」的变量。在这个函数里给它赋过值，它就成了这个函数的局部变量，赋值之前不能读取");
  WalkRun no_outer = walk_source("函数 f():\n    打印(x)\n    x = 2\nf()\n");
  ASSERT_FALSE(no_outer.status.ok());
  EXPECT_EQ(no_outer.error().hint,
            "「x」在这个函数里被赋过值，所以它是局部变量；函数一进来它还没值。想读外层同名的那个，就换个名字。");
  WalkRun close = walk_source("计数 = 1\n打印(计树)\n");
  ASSERT_FALSE(close.status.ok());
  EXPECT_EQ(close.error().code, "E0301");
  EXPECT_TRUE(close.error().hint && close.error().hint->find("计数") != std::string::npos) << *close.error().hint;
  WalkRun far = walk_source("打印(甲乙丙丁戊)\n");
  ASSERT_FALSE(far.status.ok());
  EXPECT_FALSE(far.error().hint);
  EXPECT_EQ(far.error().line, 1u);
  EXPECT_EQ(far.error().col, 4u);
}

TEST(WalkAssign, TargetsAndCompoundOperators) {
  const ScriptCase cases[] = {
      {"unpack two", "a, b = [1, 2]\n打印(a, b)\n", "1 2\n"},
      {"unpack with too many values binds nothing", "a = 0\n尝试:\n    a, b = [1, 2, 3]\n捕获:\n    打印(a)\n", "0\n"},
      {"a starred target", "a, *b = [1, 2, 3]\n打印(a, b)\n", "1 [2, 3]\n"},
      {"attributes, items and slices", "类 点:\n    x = 0\n点.x = 3\nd = {}\nd[\"k\"] = 4\nl = [1, 2, 3]\nl[0:2] = [9]\n打印(点.x, d, l)\n",
       "3 {'k': 4} [9, 3]\n"},
      {"compound operators", "x = 7\nx //= 2\ny = 2\ny **= 10\nz = [1]\nz += [2]\n打印(x, y, z)\n", "3 1024 [1, 2]\n"},
      {"a compound assignment to an unbound name", "未定 += 1\n", "错误 找不到这个名字：找不到名字「未定」"},
  };
  expect_walk_outputs(cases);
}

}  // namespace
}  // namespace tovik::test
