// The 测试 module as scripts meet it: assertions inside and outside cases,
// the record of cases, the report on both streams, and the record's life
// (per thread, emptied by each import).
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "script_run.h"
#include "stdlib_calls.h"

namespace tovik::test {
namespace {

// Runs scripts that make assertions and compares the printed output or the error that ends them.
// Outside a case a failed assertion raises; inside one it is added to the case's entry and the
// function goes on, and counts and report are later drawn from those entries. The record belongs
// to the thread, so the scripts get fresh threads and start from nothing. The last test instead
// calls the module directly, because it has to look at one record from two threads.
void expect_module_outputs(std::span<const ScriptCase> cases) { expect_outputs_on_fresh_threads(cases, "导入 测试\n"); }

TEST(TestModuleScripts, AssertionsOutsideACaseRaise) {
  // The actual value comes first and the expected one second: 相等(3, 4) reports 4 as expected. A
  // description replaces the function's name in the message if it is a text that is not empty;
  // otherwise the name stays. Details use display text, so 1 and "1" look alike in the message
  // although they are unequal, while a text inside a list keeps its quotes. Where a source makes
  // two calls, the first must pass silently for the second to give the error.
  const ScriptCase cases[] = {
      {"equal passes", "打印(测试.相等(3, 3))\n", "空\n"},
      {"equal fails", "测试.相等(3, 4)\n", "错误 断言错误：相等：期望 4，实际 3"},
      {"with a description", "测试.相等(3, 4, \"加法\")\n", "错误 断言错误：加法：期望 4，实际 3"},
      {"an empty description", "测试.相等(3, 4, \"\")\n", "错误 断言错误：相等：期望 4，实际 3"},
      {"a description that is no text", "测试.相等(3, 4, 5)\n", "错误 断言错误：相等：期望 4，实际 3"},
      {"a description by keyword", "测试.相等(3, 4, 说明=\"键\")\n", "错误 断言错误：键：期望 4，实际 3"},
      {"1 equals 1.0", "测试.相等(1, 1.0)\n打印(\"过\")\n", "过\n"},
      {"1 is not the text 1", "测试.相等(1, \"1\")\n", "错误 断言错误：相等：期望 1，实际 1"},
      {"texts and lists in details", "测试.相等([\"a\"], \"b\")\n", "错误 断言错误：相等：期望 b，实际 ['a']"},
      {"not equal", "测试.不等(1, 2)\n测试.不等(2, 2)\n", "错误 断言错误：不等：不该等于 2，但实际就是它"},
      {"true", "测试.为真(1)\n测试.为真(0)\n", "错误 断言错误：为真：期望为真，实际是 0"},
      {"true with a description", "测试.为真([], \"非空\")\n", "错误 断言错误：非空：期望为真，实际是 []"},
      {"false", "测试.为假(\"\")\n测试.为假(\"x\")\n", "错误 断言错误：为假：期望为假，实际是 x"},
      {"an instance is shown through its 文本 method",
       "类 点：\n    函数 文本(自身)：\n        返回 \"点!\"\n测试.为假(新建 点())\n",
       "错误 断言错误：为假：期望为假，实际是 点!"},
      {"too few arguments", "测试.相等(1)\n", "错误 类型错误：函数「相等」需要 2 到 3 个参数，但传了 1 个"},
  };
  expect_module_outputs(cases);
}

TEST(TestModuleScripts, ApproximateAndContains) {
  // The distance is taken by magnitude and may equal the tolerance: -5 and 5 are 10 apart, which
  // passes with 10 and fails with 9. The smallest integer is -2^127, whose magnitude is one more
  // than the largest integer, yet it must give an ordinary failure and not an overflow. In
  // contrast 10^38 minus -10^38 is 2 * 10^38, beyond the range, and that error comes through.
  // Values that cannot be compared with each other fail the assertion, but a tolerance of the
  // wrong kind is a type error.
  const ScriptCase cases[] = {
      {"the default tolerance", "测试.近似(0.1 + 0.2, 0.3)\n打印(\"过\")\n", "过\n"},
      {"the bound is inclusive", "测试.近似(1, 1.5, 0.5)\n打印(\"过\")\n", "过\n"},
      {"outside the tolerance", "测试.近似(1.5, 1, 0.1)\n", "错误 断言错误：近似：期望 1（±0.1），实际 1.5"},
      {"below, by magnitude", "测试.近似(1, 1.5, 0.1)\n", "错误 断言错误：近似：期望 1.5（±0.1），实际 1"},
      {"a description after the tolerance", "测试.近似(1, 2, 0.5, \"差\")\n", "错误 断言错误：差：期望 2（±0.5），实际 1"},
      {"a text and a number", "测试.近似(\"a\", 1)\n", "错误 断言错误：近似：「a」与「1」不能比大小"},
      {"exact decimals below the expected value", "测试.近似(精确(\"1.0\"), 精确(\"2.0\"), 0.5)\n",
       "错误 断言错误：近似：期望 2.0（±0.5），实际 1.0"},
      {"exact decimals within", "测试.近似(精确(\"1.0\"), 精确(\"1.2\"), 精确(\"0.5\"))\n打印(\"过\")\n", "过\n"},
      {"integers", "测试.近似(-5, 5, 10)\n测试.近似(-5, 5, 9)\n", "错误 断言错误：近似：期望 5（±9），实际 -5"},
      {"the smallest integer's distance",
       "令 最小 = -170141183460469231731687303715884105727 - 1\n测试.近似(最小, 0, 1)\n",
       "错误 断言错误：近似：期望 0（±1），实际 -170141183460469231731687303715884105728"},
      {"a tolerance that is a text", "测试.近似(1, 2, \"x\")\n", "错误 类型错误：不能比较「1」和「x」"},
      {"other arithmetic errors are returned", "测试.近似(10 ** 38 * 1, -(10 ** 38) * 1)\n",
       "错误 值错误：整数运算结果太大，超出了 Telv 宿主能表示的范围（约 1.7e38）"},
      {"contains", "测试.包含(\"abc\", \"b\")\n测试.包含([1, 2], 2)\n测试.包含([1, 2], 3)\n",
       "错误 断言错误：包含：[1, 2] 里没有 3"},
      {"a container that is a number", "测试.包含(5, 1)\n", "错误 断言错误：包含：「5」不能判包含"},
  };
  expect_module_outputs(cases);
}

TEST(TestModuleScripts, RaisesGivesTheCaughtException) {
  // The exception is handed back as a value, so the script can look at its type and message.
  // Division by zero has an empty message, which leaves just the separating blank before the line
  // end. Calling 3 fails within the guarded call, so the type error is returned like any other
  // exception.
  const ScriptCase cases[] = {
      {"division by zero", "令 e = 测试.抛出(函数()：1 / 0)\n打印(e.类型, e.消息)\n", "除零错误 \n"},
      {"a function that returns", "测试.抛出(函数()：1)\n", "错误 断言错误：抛出：期望报错，但它正常跑完了"},
      {"with a description", "测试.抛出(函数()：1, \"要报错\")\n", "错误 断言错误：要报错：期望报错，但它正常跑完了"},
      {"a value that cannot be called fails the call", "打印(测试.抛出(3).类型)\n", "类型错误\n"},
  };
  expect_module_outputs(cases);
}

TEST(TestModuleScripts, CasesRecordFailuresAndErrors) {
  // An assertion records and returns, so later ones still run, whereas an error ends the function
  // and keeps the failures so far. A raised assertion error counts as a failure. In nested cases
  // each failure goes to the innermost running case, and the outer one resumes afterwards. A
  // missing function or 空 is refused and nothing is recorded, but the number 3 is recorded as a
  // case with an error. After a reset inside a case there is no entry left to add to, so the next
  // assertion raises and the case returns an empty entry.
  const ScriptCase cases[] = {
      {"a case records and goes on",
       "函数 甲()：\n    测试.相等(1, 2)\n    测试.为真(假, \"第二\")\n    返回 0\n"
       "打印(测试.用例(\"甲\", 甲))\n",
       "{'名字': '甲', '失败': [['相等', '期望 2，实际 1'], ['第二', '期望为真，实际是 假']], '异常': 空}\n"},
      {"counts",
       "测试.用例(\"甲\", 函数()：测试.相等(1, 2))\n测试.用例(\"乙\", 函数()：测试.相等(1, 1))\n"
       "测试.用例(\"丙\", 函数()：1 / 0)\n打印(测试.统计())\n",
       "{'用例': 3, '通过': 1, '失败': 1, '出错': 1}\n"},
      {"an error after a failure keeps both; an empty message leaves the title alone",
       "函数 除()：\n    测试.相等(1, 2)\n    返回 1 / 0\n令 r = 测试.用例(\"除\", 除)\n打印(r[\"失败\"], r[\"异常\"])\n",
       "[['相等', '期望 2，实际 1']] 不能除以零\n"},
      {"an index error is labelled by its title",
       "打印(测试.用例(\"越界\", 函数()：[][1])[\"异常\"])\n", "索引越界（列表下标越界）\n"},
      {"an error without a code is labelled by its kind",
       "函数 抛()：\n    抛出 运行期错误(\"坏了\")\n打印(测试.用例(\"抛\", 抛)[\"异常\"])\n", "运行期错误（坏了）\n"},
      {"a function that is a number", "打印(测试.用例(\"数\", 3)[\"异常\"])\n", "类型错误（「3」不能当函数调用）\n"},
      {"a raised assertion error is a failure, not an error",
       "令 r = 测试.用例(\"断\", 函数()：断言(假, \"不对\"))\n打印(r[\"失败\"], r[\"异常\"], 测试.统计())\n",
       "[['断言', '不对']] 空 {'用例': 1, '通过': 0, '失败': 1, '出错': 0}\n"},
      {"only a name", "测试.用例(\"甲\")\n", "错误 运行期错误：「测试.用例」要一个函数，写成 测试.用例(\"名字\", 函数()：…)"},
      {"空 as the function, nothing recorded",
       "尝试：\n    测试.用例(\"甲\", 空)\n捕获：\n    打印(测试.统计()[\"用例\"])\n", "0\n"},
      {"the name is the display text", "打印(测试.用例([1, \"a\"], 函数()：空)[\"名字\"])\n", "[1, 'a']\n"},
      {"nested cases return to the outer one",
       "函数 外()：\n    测试.用例(\"内\", 函数()：测试.相等(1, 2))\n    测试.相等(3, 4)\n"
       "打印(测试.用例(\"外\", 外)[\"失败\"], 测试.统计())\n",
       "[['相等', '期望 4，实际 3']] {'用例': 2, '通过': 0, '失败': 2, '出错': 0}\n"},
      {"emptied while running: an empty case, later failures raise",
       "函数 甲()：\n    测试.重置()\n    测试.相等(1, 2)\n打印(测试.用例(\"甲\", 甲))\n",
       "{'名字': '', '失败': [], '异常': 空}\n"},
      {"after the case, assertions raise again",
       "测试.用例(\"甲\", 函数()：空)\n测试.相等(1, 2)\n", "错误 断言错误：相等：期望 2，实际 1"},
      {"reset empties the counts",
       "测试.用例(\"甲\", 函数()：测试.相等(1, 2))\n测试.重置()\n打印(测试.统计())\n",
       "{'用例': 0, '通过': 0, '失败': 0, '出错': 0}\n"},
      {"importing again empties the record",
       "测试.用例(\"甲\", 函数()：测试.相等(1, 2))\n导入 测试\n打印(测试.统计()[\"用例\"])\n", "0\n"},
  };
  expect_module_outputs(cases);
}

TEST(TestModuleScripts, SummaryReportsOnBothStreams) {
  {
    // Without cases the summary counts as passed: it returns 真, which the script prints, and
    // writes nothing to the error stream.
    const ScriptRun r = run_source_on_fresh_thread("导入 测试\n打印(测试.汇总())\n");
    EXPECT_EQ(outcome_text(r), "✅ 全部通过 （0 个用例）\n真\n");
    EXPECT_EQ(r.vm->err_text, "");
  }
  {
    // 甲 fails two assertions, 乙 passes, and 丙 fails one and then divides by zero. Failures are
    // counted per assertion and passes per case, which gives 1 passed, 3 failed and 1 error from 3
    // cases.
    const ScriptRun r = run_source_on_fresh_thread(
        "导入 测试\n"
        "函数 甲()：\n    测试.相等(1, 2)\n    测试.包含([1], 2, \"有二\")\n"
        "测试.用例(\"甲\", 甲)\n"
        "测试.用例(\"乙\", 函数()：测试.相等(1, 1))\n"
        "函数 丙()：\n    测试.为真(假)\n    返回 1 / 0\n"
        "测试.用例(\"丙\", 丙)\n"
        "测试.汇总()\n");
    // The totals are printed before the summary raises, so a script that does not catch the error
    // still shows them.
    EXPECT_EQ(outcome_text(r),
              "❌ 通过 1 / 失败 3 / 出错 1 （3 个用例）\n"
              "错误 断言错误：测试没全过：失败 3 项、出错 1 项");
    // Details follow the order of the cases, and the passed 乙 is not listed. Within 丙 the error
    // comes before the failed assertion, although it happened after it.
    EXPECT_EQ(r.vm->err_text,
              "✗ 甲 · 相等：期望 2，实际 1\n"
              "✗ 甲 · 有二：[1] 里没有 2\n"
              "✗ 丙：用例里出错 —— 不能除以零\n"
              "✗ 丙 · 为真：期望为真，实际是 假\n");
  }
}

TEST(TestModuleScripts, TheRecordBelongsToTheThread) {
  using tovik::testing::call_shown;
  using tovik::testing::call_stdlib;
  // Reads the record of whichever thread calls it, so the same lambda serves both sides of the
  // comparison.
  const auto counts = [] { return call_shown("测试", "统计", {}); };
  // Plays the part of a script function. It runs on the thread that calls 用例, so its failed
  // assertion finds the running case there.
  const Value failing = tovik::testing::fake_host().script_function("失败的", [](std::span<const Value>) {
    return call_stdlib("测试", "相等", {Value::integer(1), Value::integer(2)});
  });
  // This test runs on the test runner's own thread, whose record may hold cases from earlier
  // direct calls.
  ASSERT_TRUE(call_stdlib("测试", "重置", {}).ok());
  // The call succeeds although the assertion fails, because the failure is recorded in the case
  // and not raised.
  ASSERT_TRUE(call_stdlib("测试", "用例", {Value::text("甲"), failing}).ok());
  std::string elsewhere;
  // Joining before the comparison makes the write to elsewhere complete and visible here.
  std::thread([&] { elsewhere = counts(); }).join();
  EXPECT_EQ(elsewhere, "{'用例': 0, '通过': 0, '失败': 0, '出错': 0}");
  // Asked after the other thread has ended: its look at an empty record must not have cleared this
  // one.
  EXPECT_EQ(counts(), "{'用例': 1, '通过': 0, '失败': 1, '出错': 0}");
  // Leaves the shared thread's record empty for tests that run after this one.
  ASSERT_TRUE(call_stdlib("测试", "重置", {}).ok());
}

}  // namespace
}  // namespace tovik::test
