// 打印, 输入, conversions and 类型 through the builtin table.
#include <unistd.h>

#include <cmath>

#include "builtin_test_host.h"
#include "builtins/stdin_reader.h"

namespace tovik::testing {
namespace {

// A class named `name` whose 文本 method answers `text`.
Value class_with_text(FakeHost& host, const std::string& name, Value text) {
  // The method hands back `text` whatever its kind, so a test can pass I(3) to reach the error for
  // a 文本 that does not answer text.
  Value cls = make_class(name);
  host.define_method(cls, "文本", [text](std::span<const Value>) -> RunResult { return text; });
  return cls;
}

TEST(Print, WritesEachPartSeparately) {
  TestHost host;
  // With no arguments 打印 still ends the line and itself gives 空.
  EXPECT_EQ(repr(call_builtin(host, "打印", {})), "空");
  EXPECT_EQ(host.writes, std::vector<std::string>{"\n"});

  // `writes` keeps one entry per write call and piles up, so it is emptied before the next
  // comparison.
  host.writes.clear();
  ASSERT_TRUE(call_builtin(host, "打印", {T("a"), I(1), N()}).ok());
  // Three values give six writes: each value, a space between neighbours and the line feed.
  EXPECT_EQ(host.writes, (std::vector<std::string>{"a", " ", "1", " ", "空", "\n"}));

  host.out.clear();
  Value point = make_instance(class_with_text(host, "点", T("点(1, 2)")));
  ASSERT_TRUE(call_builtin(host, "打印", {L({I(1), T("x")}), F(2.0), point}).ok());
  // The text inside the list is quoted, while the same kind of value at the top level, such as "a"
  // above, is written bare.
  EXPECT_EQ(host.out, "[1, 'x'] 2.0 点(1, 2)\n");
}

// The first argument alone could be printed, so the empty `writes` shows that all arguments are
// rendered before the first one is written.
TEST(Print, WritesNothingWhenARenderingFails) {
  TestHost host;
  Value bad = make_instance(class_with_text(host, "坏", I(3)));
  expect_error(call_builtin(host, "打印", {T("a"), bad}), "类型错误", "类「坏」的「文本」方法返回了「整数」，要返回文本");
  EXPECT_TRUE(host.writes.empty());
}

// Feeds 输入 from a pipe holding `data`, restoring standard input afterwards.
class InputTest : public ::testing::Test {
 protected:
  // The whole of `data` goes into the pipe before anything reads it, so it must stay smaller than
  // the pipe's capacity or the write would block.
  void feed(std::string_view data) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    // Closing the write end lets the reader meet the end of input after the last byte; left open,
    // a read past the data would wait forever.
    close(fds[1]);
    read_fd_ = fds[0];
    // 输入 reads through this shared reader and takes no descriptor of its own, so pointing the
    // reader at the pipe is enough to redirect it.
    stdin_line_reader().reset(read_fd_);
  }
  void TearDown() override {
    // The reader goes back to descriptor 0 before the pipe is closed, so it is not left holding a
    // closed number.
    stdin_line_reader().reset(0);
    if (read_fd_ >= 0) close(read_fd_);
  }
  // -1 means that no pipe was made, and TearDown then closes nothing.
  int read_fd_ = -1;
  TestHost host;
};

TEST_F(InputTest, OneLinePerCallWithoutTheLineEnd) {
  // Only line ends are cut: spaces stay, a blank line is an empty text, and "end\r\r\n" loses both
  // carriage returns. "last" counts as a line although no line feed follows it.
  feed("abc\r\n  x \n\nend\r\r\nlast");
  for (const char* expected : {"'abc'", "'  x '", "''", "'end'", "'last'"})
    EXPECT_EQ(repr(call_builtin(host, "输入", {})), expected);
  // The five lines are used up, so the sixth call finds the end, which is an error and not an
  // empty text.
  auto end = call_builtin(host, "输入", {});
  expect_error(end, "输入结束", "输入已经结束，程序没有更多内容可读了");
  EXPECT_EQ(end.error().code, "E2010");
  EXPECT_TRUE(host.writes.empty());
}

TEST_F(InputTest, LinesThatAreNotUtf8EndTheInput) {
  feed("\xff\xfe\nok\n");
  expect_error(call_builtin(host, "输入", {}), "输入结束", "输入已经结束，程序没有更多内容可读了");
  // The bad line was consumed although it was reported as the end of input, so the next call goes
  // on with the line after it.
  EXPECT_EQ(repr(call_builtin(host, "输入", {})), "'ok'");
}

TEST_F(InputTest, PromptIsWrittenAndOutputFlushedBeforeReading) {
  feed("甲\n乙\n丙\n");
  struct Probe {
    TestHost* host;
    std::vector<size_t> seen;  // writes present at each flush
  } probe{&host, {}};
  // The callback captures nothing and reaches its state through the pointer. `probe` is declared
  // first and so outlives the scope that refers to it.
  InputFlushScope scope([](void* p) { auto* pr = static_cast<Probe*>(p); pr->seen.push_back(pr->host->writes.size()); },
                        &probe);
  EXPECT_EQ(repr(call_builtin(host, "输入", {T("名字：")})), "'甲'");
  EXPECT_EQ(host.writes, std::vector<std::string>{"名字："});
  EXPECT_EQ(repr(call_builtin(host, "输入", {N()})), "'乙'");
  EXPECT_EQ(repr(call_builtin(host, "输入", {T("")})), "'丙'");
  EXPECT_EQ(host.writes.size(), 1u);
  // The first flush already sees the prompt, which puts the write before the flush. The prompts 空
  // and "" write nothing, so the count stays at 1, yet both calls still flush.
  EXPECT_EQ(probe.seen, (std::vector<size_t>{1, 1, 1}));
  expect_error(call_builtin(host, "输入", {T("a"), T("b")}), "类型错误", "「输入」需要 0 到 1 个参数，但传了 2 个");
}

TEST(InputFlush, ScopesNestAndRestore) {
  int calls = 0;
  {
    InputFlushScope outer([](void* c) { *static_cast<int*>(c) += 1; }, &calls);
    {
      InputFlushScope inner([](void* c) { *static_cast<int*>(c) += 10; }, &calls);
      flush_output_before_input();
    }
    flush_output_before_input();
  }
  flush_output_before_input();
  // The inner scope replaces the outer one and adds 10, the restored outer one adds 1, and the
  // last flush has no callback: 11. Running both callbacks inside would have given 12.
  EXPECT_EQ(calls, 11);
}

// Floats never fail here: they are cut toward zero, clamped to the 128-bit limits, and NaN becomes
// 0. Text is strict: no spaces, underscores, fractions or full-width digits, and 2^127, one past
// the largest integer, is refused where the float 1e300 is clamped.
TEST(Conversions, Integer) {
  run_cases({
      {"整数", {T("+5")}, "5"},
      {"整数", {T("-0")}, "0"},
      {"整数", {T("-170141183460469231731687303715884105728")}, "-170141183460469231731687303715884105728"},
      {"整数", {F(-2.7)}, "-2"},
      {"整数", {F(1e300)}, "170141183460469231731687303715884105727"},
      {"整数", {F(-kInf)}, "-170141183460469231731687303715884105728"},
      {"整数", {F(kNaN)}, "0"},
      {"整数", {B(true)}, "1"},
      {"整数", {I(7)}, "7"},
      {"整数", {T(" 1")}, "值错误: 「 1」不能转成整数"},
      {"整数", {T("1_000")}, "值错误: 「1_000」不能转成整数"},
      {"整数", {T("1.5")}, "值错误: 「1.5」不能转成整数"},
      {"整数", {T("+")}, "值错误: 「+」不能转成整数"},
      {"整数", {T("")}, "值错误: 「」不能转成整数"},
      {"整数", {T("０")}, "值错误: 「０」不能转成整数"},
      {"整数", {T("170141183460469231731687303715884105728")},
       "值错误: 「170141183460469231731687303715884105728」不能转成整数"},
      {"整数", {Dec("1.5")}, "类型错误: 「1.5」不能转成整数"},
      {"整数", {N()}, "类型错误: 「空」不能转成整数"},
  });
}

// A value too large or too small for a double is no error: 1e400 becomes inf and -1e-400 becomes
// -0.0, keeping its sign. A zero stays 0.0 however long its exponent. A digit on one side of the
// point is enough, but "." and "1e" are refused.
TEST(Conversions, Float) {
  run_cases({
      {"小数", {T("1e3")}, "1000.0"},
      {"小数", {T(".5")}, "0.5"},
      {"小数", {T("5.")}, "5.0"},
      {"小数", {T("+2.5E-1")}, "0.25"},
      {"小数", {T("-INF")}, "-inf"},
      {"小数", {T("Infinity")}, "inf"},
      {"小数", {T("1e400")}, "inf"},
      {"小数", {T("-1e-400")}, "-0.0"},
      {"小数", {T("0.000e99999999999999999999")}, "0.0"},
      {"小数", {I(3)}, "3.0"},
      {"小数", {B(false)}, "0.0"},
      {"小数", {T("1,5")}, "值错误: 「1,5」不能转成小数"},
      {"小数", {T(" 1")}, "值错误: 「 1」不能转成小数"},
      {"小数", {T(".")}, "值错误: 「.」不能转成小数"},
      {"小数", {T("e3")}, "值错误: 「e3」不能转成小数"},
      {"小数", {T("1e")}, "值错误: 「1e」不能转成小数"},
      {"小数", {T("0x10")}, "值错误: 「0x10」不能转成小数"},
      {"小数", {T("infin")}, "值错误: 「infin」不能转成小数"},
      {"小数", {T("++1")}, "值错误: 「++1」不能转成小数"},
      {"小数", {N()}, "类型错误: 「空」不能转成小数"},
      {"小数", {Dec("1.5")}, "类型错误: 「1.5」不能转成小数"},
  });
  TestHost host;
  // NaN is not equal to itself, so it is tested with isnan and not compared.
  EXPECT_TRUE(std::isnan(call_builtin(host, "小数", {T("NaN")}).value().as_float()));
}

// 55296 is 0xD800, the first surrogate, and gets the same error as numbers outside the range;
// 1114111 is 0x10FFFF, the last code point. 精确 keeps the trailing zero of "0.10" and turns the
// float 0.1 into 0.1, not into its long binary expansion.
TEST(Conversions, OrdinalCharacterExact) {
  run_cases({
      {"序数", {T("A")}, "65"},
      {"序数", {T("你")}, "20320"},
      {"序数", {T("")}, "值错误: 「序数」要一个字符，但给的是空文本"},
      {"序数", {T("ab")}, "值错误: 「序数」要**正好一个**字符，但给的是 2 个：「ab」"},
      {"序数", {I(5)}, "类型错误: 「序数」要一个字符，得到了「整数」"},
      {"字符", {I(20320)}, "'你'"},
      {"字符", {I(0x10FFFF)}, "'\U0010FFFF'"},
      {"字符", {I(55296)}, "值错误: 码点 55296 超出范围，合法范围是 0 到 1114111"},
      {"字符", {I(-1)}, "值错误: 码点 -1 超出范围，合法范围是 0 到 1114111"},
      {"字符", {I(1114112)}, "值错误: 码点 1114112 超出范围，合法范围是 0 到 1114111"},
      {"字符", {B(true)}, "类型错误: 「字符」要一个整数码点，得到了「布尔」"},
      {"精确", {T("0.10")}, "0.10"},
      {"精确", {I(3)}, "3"},
      {"精确", {F(0.1)}, "0.1"},
      {"精确", {B(true)}, "类型错误: 布尔值「真」不能当精确小数"},
      {"精确", {T("abc")}, "类型错误: 不能把「abc」当作精确小数"},
      {"精确", {L({})}, "类型错误: 不能把「列表」转成精确小数"},
  });
}

TEST(Conversions, TextAndType) {
  TestHost host;
  Value point_class = class_with_text(host, "点", T("点(1, 2)"));
  // The cases run on this `host` because the 文本 methods of 点 and 坏 were defined on it.
  run_cases(host, {
      {"文本", {L({I(1), T("x")})}, "'[1, 'x']'"},
      {"文本", {make_instance(point_class)}, "'点(1, 2)'"},
      {"文本", {make_instance(make_class("空类"))}, "'<空类 实例>'"},
      {"$文本", {T("原样")}, "'原样'"},
      {"$文本", {F(1.0)}, "'1.0'"},
      // Integers are written straight into the text, at both ends of the
      // inline range and past it.
      {"文本", {I(0)}, "'0'"},
      {"文本", {I(-7)}, "'-7'"},
      {"文本", {I(INT64_MIN)}, "'-9223372036854775808'"},
      {"$文本", {I(INT64_MAX)}, "'9223372036854775807'"},
      {"文本", {Big(static_cast<i128>(INT64_MAX) + 1)}, "'9223372036854775808'"},
      {"文本", {T("原样")}, "'原样'"},
      {"文本", {make_html_raw("<b>")}, "'<b>'"},
      {"文本", {make_instance(class_with_text(host, "坏", I(3)))},
       "类型错误: 类「坏」的「文本」方法返回了「整数」，要返回文本"},
      {"类型", {B(true)}, "'布尔'"},
      {"类型", {Dec("1")}, "'精确小数'"},
      {"类型", {make_instance(make_class("点"))}, "'点 实例'"},
      {"类型", {point_class}, "'类 点'"},
  });
  // The count is checked for both spellings, and the message quotes the name that was called.
  expect_error(call_builtin(host, "$文本", {}), "类型错误", "「$文本」需要 1 个参数，但传了 0 个");
  expect_error(call_builtin(host, "文本", {I(1), I(2)}), "类型错误", "「文本」需要 1 个参数，但传了 2 个");
}

}  // namespace
}  // namespace tovik::testing
