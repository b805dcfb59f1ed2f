// Definitions and calls on the walker: functions, closures, classes,
// keyword arguments, exception types, the call stack and the depth limit.
#include <gtest/gtest.h>

#include "runtime/exec_errors.h"
#include "script_run.h"
#include "walk_run.h"

namespace tovik::test {
namespace {

TEST(WalkDefinitions, FunctionsAndClasses) {
  const ScriptCase cases[] = {
      {"a function defined twice is a new value", "函数 f():\n    返回 1\ng = f\n函数 f():\n    返回 2\n打印(g(), f(), g == f)\n",
       "1 2 假\n"},
      {"a closure outlives its call", "函数 造(n):\n    函数 加(x):\n        返回 x + n\n    返回 加\n加三 = 造(3)\n打印(加三(4))\n", "7\n"},
      {"defaults are evaluated at definition", "k = 1\n函数 f(a=k):\n    返回 a\nk = 2\n打印(f())\n", "1\n"},
      {"a default that reads an unbound name fails the definition", "函数 f(a=未定):\n    返回 a\n",
       "错误 找不到这个名字：找不到名字「未定」"},
      {"a default written 空 is a default", "函数 f(a=空):\n    返回 a\n打印(f())\n", "空\n"},
      {"methods and attributes", "类 猫:\n    颜色 = \"白\"\n    函数 说(自身):\n        返回 自身.颜色 + \"猫\"\n打印(猫().说())\n", "白猫\n"},
      {"inheritance and 超()",
       "类 甲:\n    函数 初始化(自身, x):\n        自身.x = x\n    函数 名(自身):\n        返回 \"甲\"\n类 乙 继承 甲:\n"
       "    函数 初始化(自身, x):\n        超().初始化(x * 2)\n    函数 名(自身):\n        返回 \"乙\"\nb = 乙(2)\n打印(b.x, b.名())\n",
       "4 乙\n"},
      {"a base that is no class", "基 = 3\n类 子 继承 基:\n    x = 0\n", "错误 类型错误：「3」不是类，不能继承（它是「整数」）"},
      {"a base is read as any name, builtins included; an exception type is no class",
       "类 我的错 继承 值错误:\n    x = 0\n", "错误 类型错误：「<异常类型 值错误>」不是类，不能继承（它是「异常类型」）"},
      {"a class body in a function binds in the class only",
       "函数 f():\n    类 内:\n        y = 1\n    返回 内.y\n打印(f())\n", "1\n"},
      {"a class without 初始化 and arguments", "类 空类:\n    x = 0\n空类(1)\n", "错误 类型错误：类「空类」没有构造方法"},
      {"a constructor's error passes", "类 坏:\n    函数 初始化(自身):\n        抛出 值错误(\"不行\")\n坏()\n", "错误 值错误：不行"},
  };
  expect_walk_outputs(cases);
}

TEST(WalkCalls, KeywordsGoWhereTheVirtualMachineTakesThem) {
  const ScriptCase cases[] = {
      {"a walker function binds keywords", "函数 f(a, b):\n    返回 a - b\n打印(f(1, b=5), f(b=1, a=5))\n", "-4 4\n"},
      {"rest parameters", "函数 f(a, *r, **k):\n    返回 [a, r, k]\n打印(f(1, 2, 3, x=4))\n", "[1, [2, 3], {'x': 4}]\n"},
      {"an unknown keyword", "函数 f(a):\n    返回 a\nf(b=1)\n", "错误 类型错误：函数「f」没有叫「b」的参数"},
      {"a library function binds keywords by its parameter table", "导入 json\n打印(json.转文本([1], 缩进=2))\n",
       "[\n  1\n]\n"},
      {"a class refuses keywords", "类 点:\n    函数 初始化(自身, x):\n        自身.x = x\n点(x=1)\n",
       "错误 类型错误：类「点」暂不支持命名参数（x）—— 请改用位置参数"},
      {"a built-in method refuses keywords", "[3, 1].排序(反向=真)\n", "错误 类型错误：这个方法暂不支持命名参数（反向）—— 请改用位置参数"},
      {"an exception type refuses keywords", "值错误(x=1)\n", "错误 类型错误：异常类型暂不支持命名参数（x）—— 请改用位置参数"},
  };
  expect_walk_outputs(cases);
  // The same answers as the virtual machine's.
  for (const ScriptCase& c : cases) EXPECT_EQ(output_of(c.source), c.output) << c.name;
}

TEST(WalkCalls, CalleesOfEveryKind) {
  const ScriptCase cases[] = {
      {"an exception type makes an exception value", "e = 类型错误(\"坏了\")\n打印(e.类型, e.消息)\n", "类型错误 坏了\n"},
      {"without an argument the message is empty", "打印(值错误().消息 == \"\")\n", "真\n"},
      {"a number is not callable", "x = 3\nx()\n", "错误 这个东西不能调用：「3」不能调用"},
      {"a lambda", "f = 函数(x): x * 2\n打印(f(4), f)\n", "8 <函数 匿名函数>\n"},
      {"a built-in method calls back", "打印([1, 2, 3].映射(函数(x): x * 10))\n", "[10, 20, 30]\n"},
  };
  expect_walk_outputs(cases);
}

TEST(WalkCalls, HostCallsOfEveryKind) {
  Walker w;
  ASSERT_TRUE(walk_source_on(w, "类 点:\n    函数 初始化(自身, x):\n        自身.x = x\n函数 双(x):\n    返回 x * 2\n").status.ok());
  auto global = [&](const char* name) { return *w.global_scope->find_own(intern_name(name)); };
  RunResult doubled = w.call_value(global("双"), {Value::integer(4)});
  ASSERT_TRUE(doubled.ok());
  EXPECT_EQ(doubled.value().as_small_int(), 8);
  RunResult point = w.call_value(global("点"), {Value::integer(1)});
  ASSERT_TRUE(point.ok());
  EXPECT_TRUE(point.value().is(Tag::Instance));
  // A number and an exception type are refused alike, as the machine's
  // call-backs refuse them; only a call in the script makes an exception.
  RunResult n = w.call_value(Value::integer(5), {});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind, "类型错误");
  EXPECT_EQ(n.error().message, "「5」不能当函数调用");
  RunResult e = w.call_value(Value::exception_type(ErrorKind::KeyError), {Value::text("k")});
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().kind, "类型错误");
  EXPECT_EQ(e.error().message, "「<异常类型 键错误>」不能当函数调用");
  // Calls back have no call site: they enter neither the call stack nor tracebacks.
  EXPECT_TRUE(w.call_stack.empty());
}

// Records what the debugger would see: at each statement the calls open,
// innermost last, and when one fails the calls kept since they returned.
class RecordingHook final : public DebugHook {
 public:
  explicit RecordingHook(std::vector<std::string>& log) : log_(log) {}
  Status on_statement(Walker& w, const Node& stmt, const Ref<WalkScope>&) override {
    std::string line = "stmt " + std::to_string(stmt.line.value_or(0));
    for (const CallRecord& call : w.call_stack) line += " in " + describe(call);
    // The innermost call's scope is the one its statements run in.
    if (!w.call_stack.empty()) {
      EXPECT_EQ(w.call_stack.back().scope, w.scope.get()) << line;
    }
    log_.push_back(line);
    return {};
  }
  void on_statement_failed(Walker& w, const RunError&) override {
    std::string line = "failed " + std::to_string(w.post_mortem.last_started()->line.value_or(0));
    for (const ReturnedCall& gone : w.post_mortem.returned_calls()) line += " returned " + describe(gone.call);
    log_.push_back(line);
  }

 private:
  static std::string describe(const CallRecord& call) {
    return std::string(call.function()) + " " + std::to_string(call.line) + ":" + std::to_string(call.col);
  }
  std::vector<std::string>& log_;
};

TEST(WalkCalls, MethodsAndConstructorsEnterTheCallStackAndTheHook) {
  Walker w;
  std::vector<std::string> log;
  w.debug_hook = std::make_unique<RecordingHook>(log);
  WalkRun r = walk_source_on(w,
                             "类 甲:\n    函数 初始化(自身):\n        自身.n = 1\n    函数 取(自身):\n        返回 自身.n\n"
                             "a = 甲()\n打印(a.取())\n");
  ASSERT_TRUE(r.status.ok()) << r.error().message;
  // The class body's statements run too, and are shown.
  const std::vector<std::string> want = {
      "stmt 1", "stmt 2", "stmt 4", "stmt 6", "stmt 3 in 初始化 6:6", "stmt 7", "stmt 5 in 取 7:7",
  };
  EXPECT_EQ(log, want);
}

// A 返回 inside loops: every statement of every pass reaches the hook, and
// an error that a 返回 leaves it with is reported by each statement on its
// way out (the 返回, the If and the loops around it), the calls it has
// left kept for the post-mortem.
TEST(WalkCalls, StatementsInLoopsReachTheHookAndReportTheErrorsLeavingThem) {
  Walker w;
  std::vector<std::string> log;
  w.debug_hook = std::make_unique<RecordingHook>(log);
  WalkRun r = walk_source_on(w,
                             "函数 找(n):\n    当 真:\n        循环 1 次:\n            如果 n > 0:\n"
                             "                返回 找(n - 1)\n            返回 没有\n找(1)\n");
  ASSERT_FALSE(r.status.ok());
  const std::string outer = " in 找 7:2", inner = outer + " in 找 5:21";
  const std::string left = "failed 6 returned 找 5:21";
  const std::vector<std::string> want = {
      "stmt 1", "stmt 7", "stmt 2" + outer, "stmt 3" + outer, "stmt 4" + outer, "stmt 5" + outer,
      "stmt 2" + inner, "stmt 3" + inner, "stmt 4" + inner, "stmt 6" + inner,
      // The inner call's 返回, 循环 and 当; the outer's 返回, If, 循环 and
      // 当; the program's statement.
      "failed 6", "failed 6", "failed 6", left, left, left, left, left + " returned 找 7:2",
  };
  EXPECT_EQ(log, want);
}

// A failure after calls have returned still finds the calls that the last
// statement started ran in, until another statement starts.
TEST(WalkCalls, CallsThatRanTheLastStatementAreKeptUntilTheNextStarts) {
  struct Case {
    const char* source;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {"函数 f():\n    返回 1\nx = f() + 没有\n", {"failed 2 returned f 3:6"}},
      // Calls ending one after another pile up, innermost first.
      {"函数 g():\n    返回 1\n函数 f():\n    返回 g()\nx = f() + 没有\n", {"failed 2 returned g 4:9 returned f 5:6"}},
      {"函数 f():\n    返回 1\nx = f()\ny = 没有\n", {"failed 4"}},
      // A call that fails is kept on the error's way out too.
      {"函数 f():\n    返回 没有\nf()\n", {"failed 2", "failed 2 returned f 3:2"}},
      // A bound method whose value is gone once the call returns.
      {"类 甲:\n    函数 取(自身):\n        返回 1\nx = 甲().取() + 没有\n", {"failed 3 returned 取 4:10"}},
      // A recursion unwinding, through two functions in turn.
      {"函数 f(n):\n    如果 n == 0:\n        返回 0\n    返回 g(n - 1)\n函数 g(n):\n    返回 f(n)\nx = f(2) + 没有\n",
       {"failed 3 returned f 6:9 returned g 4:9 returned f 6:9 returned g 4:9 returned f 7:6"}},
      // A recursion of a function whose last reference went while it ran:
      // the calls kept still name it.
      {"表 = [空]\n函数 清():\n    表[0] = 空\n    返回 0\n表[0] = 函数(n)：清() 如果 n == 0 否则 表[0](n - 1) + 1\n"
       "x = 表[0](2) + 没有\n",
       {"failed 4 returned 清 5:15 returned 匿名函数 5:18 returned 匿名函数 5:35 returned 匿名函数 5:18 "
        "returned 匿名函数 5:35 returned 匿名函数 5:18 returned 匿名函数 6:9"}},
  };
  for (const Case& c : cases) {
    Walker w;
    std::vector<std::string> log;
    w.debug_hook = std::make_unique<RecordingHook>(log);
    WalkRun r = walk_source_on(w, c.source);
    EXPECT_FALSE(r.status.ok()) << c.source;
    std::vector<std::string> failures;
    for (const std::string& line : log)
      if (line.starts_with("failed")) failures.push_back(line);
    EXPECT_EQ(failures, c.failures) << c.source;
  }
}

TEST(WalkCalls, TracebacksListThePlainCalls) {
  WalkRun r = walk_source(
      "函数 a():\n    返回 1 / 0\n函数 b():\n    返回 a()\n类 丙:\n    函数 走(自身):\n        返回 b()\n"
      "函数 c():\n    返回 丙().走()\nc()\n");
  ASSERT_FALSE(r.status.ok());
  ASSERT_EQ(r.error().traceback.size(), 3u);
  EXPECT_EQ(r.error().traceback[0], (TraceEntry{10, 2, "c"}));
  EXPECT_EQ(r.error().traceback[1], (TraceEntry{7, 13, "b"}));
  EXPECT_EQ(r.error().traceback[2], (TraceEntry{4, 9, "a"}));
  // The machine's chain is the same.
  ScriptRun m = run_source(
      "函数 a():\n    返回 1 / 0\n函数 b():\n    返回 a()\n类 丙:\n    函数 走(自身):\n        返回 b()\n"
      "函数 c():\n    返回 丙().走()\nc()\n");
  ASSERT_FALSE(m.status.ok());
  EXPECT_EQ(m.error().traceback, r.error().traceback);
}

TEST(WalkCalls, RecursionHasTheMachinesDepthLimit) {
  const std::string deep = "函数 深(n):\n    如果 n == 0:\n        返回 0\n    返回 深(n - 1) + 1\n";
  // As deep as the virtual machine goes easily: the walker runs on a stack of its own.
  EXPECT_EQ(walk_output_of(deep + "打印(深(10000))\n"), "10000\n");
  WalkRun r = walk_source(deep + "深(-1)\n");
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().kind, "运行期错误");
  EXPECT_EQ(r.error().code, "E2000");
  // The machine's error at its limit; a sanitised build, whose frames are
  // far larger, may find the machine stack short first.
  EXPECT_TRUE(r.error().message == call_depth_error().message ||
              r.error().message == "调用层数太深（机器栈快用完了），可能是无限递归")
      << r.error().message;
  EXPECT_EQ(r.error().line, 4u);
  // The walker is back at top level and runs on.
  Walker w;
  ASSERT_FALSE(walk_source_on(w, deep + "深(-1)\n").status.ok());
  EXPECT_TRUE(w.call_stack.empty());
  EXPECT_EQ(w.call_depth, 0u);
  EXPECT_EQ(walk_source_on(w, "打印(深(3))\n").out, "3\n");
}

}  // namespace
}  // namespace tovik::test
