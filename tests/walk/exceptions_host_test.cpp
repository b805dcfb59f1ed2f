// 尝试 / 抛出 / 导入 on the walker, and the walker as Host: display
// through 文本, iteration through 迭代, output capture and the sink.
#include <gtest/gtest.h>

#include "walk_run.h"

namespace tovik::test {
namespace {

// Each case gives a name, a script and the text the run must leave: what it printed, then, if an
// error ended it, a line of 错误, the error's kind and its message. So in the alias case j.转文本(1)
// prints 1 first, and the lookup of json then fails, because 导入 … 为 binds the alias alone.
TEST(WalkExceptions, TryRaiseImport) {
  const ScriptCase cases[] = {
      {"the matching handler runs",
       "尝试:\n    抛出 值错误(\"坏\")\n捕获 键错误:\n    打印(\"键\")\n捕获 值错误 为 e:\n    打印(e.类型, e.消息)\n", "值错误 坏\n"},
      {"a bare 捕获 catches everything", "尝试:\n    打印(1 / 0)\n捕获:\n    打印(\"接住\")\n", "接住\n"},
      {"a parent kind catches", "尝试:\n    [][3]\n捕获 运行期错误 为 e:\n    打印(e.类型)\n", "索引错误\n"},
      {"返回 through 最终", "函数 f():\n    尝试:\n        返回 1\n    最终:\n        打印(\"终\")\n打印(f())\n", "终\n1\n"},
      {"返回 in 最终 wins", "函数 f():\n    尝试:\n        返回 1\n    最终:\n        返回 2\n打印(f())\n", "2\n"},
      {"中断 in 最终 swallows the error",
       "遍历 i 在 [1, 2]:\n    尝试:\n        抛出 \"x\"\n    最终:\n        中断\n打印(\"过\")\n", "过\n"},
      {"an error in a handler replaces the first",
       "尝试:\n    尝试:\n        抛出 值错误(\"一\")\n    捕获 值错误:\n        抛出 键错误(\"二\")\n    最终:\n        打印(\"终\")\n"
       "捕获 键错误 为 e:\n    打印(e.消息)\n",
       "终\n二\n"},
      {"a handler type that is no exception type", "尝试:\n    抛出 \"x\"\n捕获 长度:\n    x = 0\n",
       "错误 类型错误：「捕获」后面只能写异常类型（比如 类型错误、值错误），不能写内建函数"},
      {"raising a text", "抛出 \"出错了\"\n", "错误 异常：出错了"},
      {"raising an exception value keeps its kind", "抛出 值错误(\"x\")\n", "错误 值错误：x"},
      {"an import with an alias", "导入 json 为 j\n打印(j.转文本(1))\n打印(json)\n", "1\n错误 找不到这个名字：找不到名字「json」"},
      {"an unknown module", "导入 没有这个模块\n", "错误 找不到这个函数：没有找到标准库模块「没有这个模块」"},
  };
  expect_walk_outputs(cases);
}

TEST(WalkExceptions, HandlerErrorsStandAtTheHandler) {
  WalkRun r = walk_source("尝试:\n    抛出 \"x\"\n捕获 长度:\n    x = 0\n");
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().line, 3u);
  EXPECT_EQ(r.error().col, 1u);
}

// The first case prints the instance bare and inside a list, since both displays must go through
// its 文本. A 迭代 that hands back its own instance must end in an error, as the loop would otherwise
// never finish.
TEST(WalkHost, InstancesShowAndIterateThroughTheirMethods) {
  const ScriptCase cases[] = {
      {"文本 method", "类 点:\n    函数 文本(自身):\n        返回 \"点(1, 2)\"\n打印(点(), [点()])\n", "点(1, 2) [点(1, 2)]\n"},
      {"文本 method that returns no text", "类 点:\n    函数 文本(自身):\n        返回 3\n打印(点())\n",
       "错误 类型错误：类「点」的「文本」方法返回了「整数」，要返回文本"},
      {"no 文本 method", "类 点:\n    x = 0\n打印(点())\n", "<点 实例>\n"},
      {"迭代 method", "类 袋:\n    函数 迭代(自身):\n        返回 [1, 2]\n遍历 x 在 袋():\n    打印(x)\n", "1\n2\n"},
      {"迭代 that returns the instance", "类 袋:\n    函数 迭代(自身):\n        返回 自身\n遍历 x 在 袋():\n    打印(x)\n",
       "错误 运行期错误：「迭代()」返回了对象自身，这样遍历会无限循环"},
  };
  expect_walk_outputs(cases);
}

// The walker owns its sink through a unique_ptr, so the pieces go into a vector the test holds and
// can still read afterwards. That vector must be alive at every write.
class CollectingSink final : public OutputSink {
 public:
  explicit CollectingSink(std::vector<std::pair<std::string, bool>>& writes) : writes_(writes) {}
  // The pair builds its own string from the view, so a recorded piece does not depend on the
  // caller's buffer.
  void write(std::string_view text, bool error_stream) override { writes_.emplace_back(text, error_stream); }

 private:
  std::vector<std::pair<std::string, bool>>& writes_;
};

TEST(WalkHost, OutputIsCapturedAndHandedOnOnePieceAtATime) {
  Walker w;
  std::vector<std::pair<std::string, bool>> writes;
  w.output_sink = std::make_unique<CollectingSink>(writes);
  ASSERT_TRUE(walk_source_on(w, "打印(\"甲\")\n").status.ok());
  w.write_stderr("乙");
  EXPECT_EQ(w.out_text, "甲\n");
  EXPECT_EQ(w.err_text, "乙");
  std::string joined;
  // A piece for the error stream gets a "!" after it, so one string checks text, order and stream
  // together: "甲\n" with false, then "乙" with true, gives "甲\n乙!".
  for (const auto& [text, error_stream] : writes) joined += text + (error_stream ? "!" : "");
  EXPECT_EQ(joined, "甲\n乙!");
}

TEST(WalkHost, FindMethodAnswersOnlyProtocolNames) {
  Walker w;
  EXPECT_FALSE(w.find_method(make_list(), "关闭"));
  ASSERT_TRUE(walk_source_on(w, "类 门:\n    函数 关闭(自身):\n        返回 1\n").status.ok());
  // The class is a value bound in the global scope, and calling it with no arguments makes the
  // instance. The lookup is dereferenced unchecked, which relies on the script above having run to
  // its end.
  RunResult door = w.call_value(*w.global_scope->find_own(intern_name("门")), {});
  ASSERT_TRUE(door.ok());
  EXPECT_TRUE(w.find_method(door.value(), "关闭"));
  EXPECT_FALSE(w.find_method(door.value(), "开"));
}

// The debugger's side: its quit passes every handler unplaced and
// untraced (最终 parts still run), and it evaluates expressions in a frame.
class QuitAtLine final : public DebugHook {
 public:
  explicit QuitAtLine(uint32_t line) : line_(line) {}
  Status on_statement(Walker& w, const Node& stmt, const Ref<WalkScope>&) override {
    // The hook is out of its slot while it runs.
    EXPECT_FALSE(w.debug_hook);
    // A failed status from the hook stops the run before the statement itself executes. It is made
    // without a line, and the test below expects it to stay so.
    if (stmt.line == line_) return run_error_of_kind(kDebugQuitKind, "");
    return {};
  }

 private:
  uint32_t line_;
};

TEST(WalkDebugging, TheQuitSignalIsNeverCaught) {
  Walker w;
  w.debug_hook = std::make_unique<QuitAtLine>(4);
  WalkRun r = walk_source_on(w,
                             "函数 f():\n    尝试:\n        打印(\"进\")\n        打印(\"不到\")\n    捕获:\n"
                             "        打印(\"捕获\")\n    最终:\n        打印(\"终\")\nf()\n");
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().kind, kDebugQuitKind);
  EXPECT_FALSE(r.error().line);
  EXPECT_TRUE(r.error().traceback.empty());
  EXPECT_EQ(r.out, "进\n终\n");
  // Though the run ended inside f, the hook must be back in its slot, the call stack empty and the
  // scope the global one again.
  EXPECT_TRUE(w.debug_hook);
  EXPECT_TRUE(w.call_stack.empty());
  EXPECT_EQ(w.scope.get(), w.global_scope.get());
}

TEST(WalkDebugging, ExpressionsEvaluateInTheScopeTheDebuggerPoints) {
  Walker w;
  ASSERT_TRUE(walk_source_on(w, "x = 40\n").status.ok());
  // The frame's parent is the global scope, so y is found in the frame itself and x through the
  // parent: 40 + 2 = 42.
  Ref<WalkScope> frame = Ref<WalkScope>::make(w.global_scope);
  frame->store(intern_name("y"), Value::integer(2));
  w.scope = frame;
  JsonParseResult expr = parse_json(
      R"({"类型": "BinOp", "line": 1, "col": 3, "op": "+", "left": {"类型": "Name", "line": 1, "col": 1, "id": "x"},
          "right": {"类型": "Name", "line": 1, "col": 5, "id": "y"}})");
  RunResult v = walk_eval_expression(w, expr.value());
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v.value().as_small_int(), 42);
  Result<std::string> shown = w.display_value(make_list({Value::text("a")}), true);
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown.value(), "['a']");
  w.scope = w.global_scope;
}

// Library functions that call back into the script (测试's cases) and write
// to both streams (its report, 日志) run the walker's own functions and feed
// its captured output.
TEST(WalkHost, LibraryCallBacksAndReports) {
  // 甲 fails, since 相等(1, 2) has 1 where 2 is expected, yet 乙 still runs and passes. 汇总 therefore
  // counts one of each and ends the run with an 断言错误, and the failed comparison is the only text
  // on the error stream.
  WalkRun r = walk_source(
      "导入 测试\n导入 日志\n"
      "测试.用例(\"甲\", 函数()：测试.相等(1, 2))\n"
      "测试.用例(\"乙\", 函数()：日志.信息(\"在乙里\"))\n"
      "测试.汇总()\n");
  EXPECT_EQ(walk_outcome_text(r),
            "[信息] 在乙里\n❌ 通过 1 / 失败 1 / 出错 0 （2 个用例）\n错误 断言错误：测试没全过：失败 1 项、出错 0 项");
  EXPECT_EQ(r.err, "✗ 甲 · 相等：期望 2，实际 1\n");
}

}  // namespace
}  // namespace tovik::test
