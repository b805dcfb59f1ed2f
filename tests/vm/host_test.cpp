// The machine as Host: output capture and its limit, pass-through output,
// user 文本 and 迭代 methods, protocol-method lookup.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "runtime/display.h"
#include "runtime/objects.h"
#include "vm_asm.h"

namespace tovik::test {
namespace {



// Prints its argument three times, then one more character.
const char* kPrintLoop = R"(
.code <模块>
  LOAD_GLOBAL 打印
  LOAD_CONST "一二三四"
  CALL 1   @1:1
  POP_TOP
  LOAD_GLOBAL 打印
  LOAD_CONST "五六七八"
  CALL 1   @2:1
  POP_TOP
  SETUP_TRY h -1
  LOAD_GLOBAL 打印
  LOAD_CONST "九"
  CALL 1   @3:1
  POP_TOP
  POP_TRY
  HALT
h:
  POP_TOP  @9:1
  HALT
)";

TEST(VmHost, OutputLimitCountsCharactersAndEndsTheRun) {
  auto vm = load_listing(kPrintLoop);
  vm->output_char_limit = 10;  // two lines of four characters and a line feed each
  Status st = run_main_code(*vm);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "输出超过上限（10 字符）");
  EXPECT_EQ(st.error().code, "E2000");
  // The 尝试 around the overflowing call takes the error, but its handler
  // fails at once the same way.
  EXPECT_EQ(st.error().line, 9u);
  EXPECT_EQ(vm->out_text, "一二三四\n五六七八\n");
  EXPECT_EQ(vm->out_char_count(), 10u);
  EXPECT_TRUE(vm->output_over_limit);
}

TEST(VmHost, OutputLimitErrorNamesTheOverflowingCall) {
  auto vm = load_listing(".code <模块>\nLOAD_GLOBAL 打印\nLOAD_CONST \"一二\"\nCALL 1 @4:2\nPOP_TOP @5:1\nHALT\n");
  vm->output_char_limit = 2;
  Status st = run_main_code(*vm);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().line, 4u);
  EXPECT_EQ(vm->out_text, "一二");
}

TEST(VmHost, ErrorStreamIsNeverLimited) {
  auto vm = load_listing(".code <模块>\nHALT\n");
  vm->output_char_limit = 3;
  vm->write_stderr("很长很长的错误输出");
  vm->write_stdout("一二三");
  EXPECT_FALSE(vm->output_over_limit);
  vm->write_stdout("四");
  EXPECT_TRUE(vm->output_over_limit);
  EXPECT_EQ(vm->out_text, "一二三");
  EXPECT_EQ(vm->err_text, "很长很长的错误输出");
}

TEST(VmHost, PassThroughWritesToTheProcessStreams) {
  fflush(stdout);
  int saved = dup(1);
  FILE* tmp = tmpfile();
  ASSERT_NE(tmp, nullptr);
  dup2(fileno(tmp), 1);
  auto vm = load_listing(kPrintLoop);
  vm->output_mode = OutputMode::PassThrough;
  Status st = run_main_code(*vm);
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  ASSERT_TRUE(st.ok()) << st.error().message;
  EXPECT_EQ(vm->out_text, "");
  rewind(tmp);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, tmp);
  fclose(tmp);
  EXPECT_EQ(std::string(buf, n), "一二三四\n五六七八\n九\n");
}

// 类 甲 with 文本 returning a text, 类 乙 whose 文本 returns 3, 类 丙 without.
const char* kTextClasses = R"(
.code <模块>
  MAKE_FUNCTION 1 0 0
  LOAD_CONST "甲"
  BUILD_CLASS 1 0
  CALL 0
  STORE_GLOBAL a
  MAKE_FUNCTION 2 0 0
  LOAD_CONST "乙"
  BUILD_CLASS 1 0
  CALL 0
  STORE_GLOBAL b
  LOAD_CONST "丙"
  BUILD_CLASS 0 0
  CALL 0
  STORE_GLOBAL c
  LOAD_GLOBAL 打印
  LOAD_GLOBAL a
  LOAD_GLOBAL c
  BUILD_LIST 1
  LOAD_GLOBAL c
  CALL 3
  POP_TOP
  LOAD_GLOBAL 打印
  LOAD_GLOBAL b
  CALL 1  @8:1
  HALT
.code 文本
.locals self
.params self
  LOAD_CONST "我是甲"
  RETURN
.code 文本
.locals self
.params self
  LOAD_CONST 3
  RETURN
)";

TEST(VmHost, DisplayUsesTheTextMethod) {
  RunOutcome r = run_listing(kTextClasses);
  EXPECT_EQ(r.out(), "我是甲 [<丙 实例>] <丙 实例>\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "类型错误");
  EXPECT_EQ(r.error().message, "类「乙」的「文本」方法返回了「整数」，要返回文本");
  EXPECT_EQ(r.error().line, 8u);

  auto vm = load_listing(".code <模块>\nHALT\n");
  Value text = Value::text("x");
  EXPECT_EQ(vm->display_value(text, true).value(), "x");
  EXPECT_EQ(vm->display_value(text, false).value(), "'x'");
}

// 迭代 returning a list walks the list; returning the instance itself fails.
TEST(VmHost, IterationAsksTheIterateMethod) {
  RunOutcome r = run_listing(R"(
.code <模块>
.locals x
  MAKE_FUNCTION 1 0 0
  LOAD_CONST "序列"
  BUILD_CLASS 1 0
  CALL 0
  GET_ITER
top:
  FOR_ITER done
  STORE_FAST x
  LOAD_GLOBAL 打印
  LOAD_FAST x
  CALL 1
  POP_TOP
  JUMP top
done:
  MAKE_FUNCTION 2 0 0
  LOAD_CONST "自己"
  BUILD_CLASS 1 0
  CALL 0
  GET_ITER  @9:9
  HALT
.code 迭代
.locals self
.params self
  LOAD_CONST 1
  LOAD_CONST 2
  BUILD_LIST 2
  RETURN
.code 迭代
.locals self
.params self
  LOAD_FAST self
  RETURN
)");
  EXPECT_EQ(r.out(), "1\n2\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "运行期错误");
  EXPECT_EQ(r.error().message, "「迭代()」返回了对象自身，这样遍历会无限循环");
  EXPECT_EQ(r.error().line, 9u);
}

TEST(VmHost, FindMethodOnInstancesAndOtherValues) {
  RunOutcome r = run_listing(R"(
.code <模块>
  MAKE_FUNCTION 1 0 0
  LOAD_CONST "门"
  BUILD_CLASS 1 0
  CALL 0
  STORE_LAST
  HALT
.code 关闭
.locals self
.params self
  LOAD_CONST 空
  RETURN
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  Vm& vm = *r.vm;
  std::optional<Value> close = vm.find_method(vm.last_value, "关闭");
  ASSERT_TRUE(close.has_value());
  EXPECT_TRUE(close->is(Tag::BoundMethod));
  EXPECT_FALSE(vm.find_method(vm.last_value, "打开").has_value());
  EXPECT_FALSE(vm.find_method(make_list(), "追加").has_value());  // only 退出 and 关闭 off instances
  EXPECT_FALSE(vm.find_method(Value::integer(1), "关闭").has_value());
  // A bound method found this way is callable through the host.
  RunResult called = vm.call_value(*close, {});
  ASSERT_TRUE(called.ok());
  EXPECT_TRUE(called.value().is_null());
}

TEST(VmHost, CallValueRefusesWhatCannotBeCalled) {
  auto vm = load_listing(".code <模块>\nHALT\n");
  RunResult r = vm->call_value(Value::exception_type(ErrorKind::ValueError), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "「<异常类型 值错误>」不能当函数调用");
  RunResult n = vm->call_value(Value::integer(5), {});
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind, "类型错误");
}

}  // namespace
}  // namespace tovik::test
