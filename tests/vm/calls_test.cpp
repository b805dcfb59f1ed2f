// Functions, closures, calls of every kind of callee, classes, call chains,
// deep recursion and the depth limits, and calls made from native code.
#include <gtest/gtest.h>

#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/host.h"
#include "vm_asm.h"

namespace tovik::test {
namespace {

std::string repr(const Value& v) { return value_to_repr_string(v); }

// A native that calls its first argument back with the remaining ones.
RunResult call_back(std::span<const Value> args, Host& host) {
  if (args.empty()) return Value();
  return host.call_value(args[0], std::vector<Value>(args.begin() + 1, args.end()));
}
const NativeFunctionDef kCallBackRow{"回调", {}, 0, true, call_back, ""};
const NativeFunction kCallBack{&kCallBackRow};

RunOutcome run_with_callback(const std::string& listing) {
  RunOutcome r;
  r.vm = load_listing(listing);
  set_global(*r.vm, "回调", Value::native(&kCallBack));
  r.status = run_main_code(*r.vm);
  return r;
}

TEST(VmCalls, PositionalKeywordAndDefaultArguments) {
  RunOutcome r = run_listing(R"(
.code <模块>
  LOAD_CONST 10
  MAKE_FUNCTION 减 0 1
  STORE_GLOBAL 减
  LOAD_GLOBAL 减
  LOAD_CONST 1
  LOAD_CONST 5
  CALL 1 kw=b
  LOAD_GLOBAL 减
  LOAD_CONST 30
  CALL 1
  LOAD_GLOBAL 减
  LOAD_CONST 1
  LOAD_CONST 2
  CALL 2
  BUILD_LIST 3
  STORE_LAST
  LOAD_GLOBAL 减
  CALL 0     @7:3
  HALT
.code 减
.locals a b
.params a b
  LOAD_FAST a
  LOAD_FAST b
  BIN_OP 1
  RETURN
)");
  EXPECT_EQ(repr(r.vm->last_value), "[-4, 20, -1]");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "类型错误");
  EXPECT_EQ(r.error().line, 7u);
  EXPECT_NE(r.error().message.find("减"), std::string::npos) << r.error().message;
  EXPECT_EQ(r.vm->frame_count(), 0u);
}

TEST(VmCalls, RestParametersGoThroughTheBinder) {
  RunOutcome r = run_listing(R"(
.code <模块>
  MAKE_FUNCTION 收 0 0
  LOAD_CONST 1
  LOAD_CONST 2
  LOAD_CONST 3
  CALL 3
  STORE_LAST
  HALT
.code 收
.locals a rest
.params a *rest
  LOAD_FAST a
  LOAD_FAST rest
  BUILD_LIST 2
  RETURN
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(repr(r.vm->last_value), "[1, [2, 3]]");
}

// A closure counter: the cell is shared by the maker and every closure made
// from it; a captured parameter is both in its cell and in its local slot.
TEST(VmCalls, ClosuresShareCells) {
  RunOutcome r = run_listing(R"(
.code <模块>
  MAKE_FUNCTION 造 0 0
  LOAD_CONST 10
  CALL 1
  STORE_GLOBAL pair
  LOAD_GLOBAL pair
  LOAD_CONST 0
  GET_ITEM
  CALL 0
  POP_TOP
  LOAD_GLOBAL pair
  LOAD_CONST 0
  GET_ITEM
  CALL 0
  LOAD_GLOBAL pair
  LOAD_CONST 1
  GET_ITEM
  CALL 0
  BUILD_LIST 2
  STORE_LAST
  HALT
.code 造
.locals n
.cells n
.params n
  LOAD_CELL n
  MAKE_FUNCTION 加一 1 0
  LOAD_CELL n
  MAKE_FUNCTION 读 1 0
  BUILD_LIST 2
  LOAD_FAST n
  POP_TOP
  RETURN
.code 加一
.free n
  LOAD_DEREF n
  LOAD_CONST 1
  BIN_OP 0
  STORE_DEREF n
  LOAD_DEREF n
  RETURN
.code 读
.free n
  LOAD_DEREF n
  RETURN
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(repr(r.vm->last_value), "[12, 12]");
}

TEST(VmCalls, CellReadBeforeAssignment) {
  RunOutcome r = run_listing(R"(
.code <模块>
.cells x
  LOAD_CELL x
  MAKE_FUNCTION 读 1 0
  CALL 0  @3:1
  HALT
.code 读
.free x
  LOAD_DEREF x  @9:2
  RETURN
)");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "名字「x」在赋值之前被用到了");
  EXPECT_EQ(r.error().line, 9u);
  ASSERT_EQ(r.error().traceback.size(), 1u);
  EXPECT_EQ(r.error().traceback[0].function, "读");
}

// A base with 初始化 and two methods; a subclass overriding one of them.
const char* kClasses = R"(
.code <模块>
  MAKE_FUNCTION 初始化 0 0
  MAKE_FUNCTION 名字 0 0
  MAKE_FUNCTION 叫 0 0
  LOAD_CONST "动物"
  BUILD_CLASS 3 0
  STORE_GLOBAL 动物
  LOAD_GLOBAL 动物
  MAKE_FUNCTION 4 0 0
  LOAD_CONST 7
  LOAD_CONST "狗"
  BUILD_CLASS 2 1
  STORE_GLOBAL 狗
  LOAD_GLOBAL 狗
  LOAD_CONST "旺财"
  CALL 1
  STORE_GLOBAL d
  LOAD_GLOBAL d
  GET_ATTR 叫
  CALL 0
  LOAD_GLOBAL d
  GET_ATTR 名字
  CALL 0
  LOAD_GLOBAL 动物
  LOAD_CONST "某"
  CALL 1
  GET_ATTR 叫
  CALL 0
  BUILD_LIST 3
  STORE_LAST
  HALT
.code 初始化
.locals self n
.params self n
  LOAD_FAST self
  LOAD_FAST n
  SET_ATTR 名
  LOAD_CONST 99
  RETURN
.code 名字
.locals self
.params self
  LOAD_FAST self
  GET_ATTR 名
  RETURN
.code 叫
.locals self
.params self
  LOAD_CONST "……"
  RETURN
.code 叫
.locals self
.params self
  LOAD_CONST "汪"
  RETURN
)";

TEST(VmCalls, ClassesInheritanceAndInitialiser) {
  // Code 4 is the subclass's own 叫; the base's 名字 is inherited, and the
  // value 初始化 returns is dropped for the instance.
  RunOutcome r = run_listing(kClasses);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(repr(r.vm->last_value), "['汪', '旺财', '……']");
}

TEST(VmCalls, ClassWithoutInitialiser) {
  RunOutcome ok = run_listing(R"(
.code <模块>
  LOAD_CONST "空类"
  BUILD_CLASS 0 0
  CALL 0
  STORE_LAST
  HALT
)");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(value_to_display_string(ok.vm->last_value), "<空类 实例>");

  RunOutcome bad = run_listing(R"(
.code <模块>
  LOAD_CONST "空类"
  BUILD_CLASS 0 0
  LOAD_CONST 1
  CALL 1
  HALT
)");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "类「空类」没有构造方法");

  RunOutcome kw = run_listing(R"(
.code <模块>
  LOAD_CONST "空类"
  BUILD_CLASS 0 0
  LOAD_CONST 1
  CALL 0 kw=x
  HALT
)");
  ASSERT_FALSE(kw.ok());
  EXPECT_NE(kw.error().message.find("类「空类」"), std::string::npos);
}

// main → a (line 2) → b (line 5) → an anonymous function (line 8), which
// fails; a method frame in between is not listed.
TEST(VmCalls, CallChainOutermostFirst) {
  RunOutcome r = run_listing(R"(
.code <模块>
  MAKE_FUNCTION a 0 0
  CALL 0     @2:1
  HALT
.code a
  MAKE_FUNCTION b 0 0
  CALL 0     @5:3
  RETURN
.code b
  MAKE_FUNCTION <lambda> 0 0
  CALL 0     @8:5
  RETURN
.code <lambda>
  LOAD_CONST 1
  LOAD_CONST 0
  BIN_OP 4   @11:9
  RETURN
)");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "除零错误");
  EXPECT_EQ(r.error().line, 11u);
  EXPECT_EQ(r.error().col, 9u);
  std::vector<TraceEntry> want = {{2, 1, "a"}, {5, 3, "b"}, {8, 5, "匿名函数"}};
  EXPECT_EQ(r.error().traceback, want);
}

TEST(VmCalls, ErrorFromANativeTakesTheCallPosition) {
  RunOutcome r = run_listing(".code <模块>\nLOAD_GLOBAL 长度\nLOAD_CONST 5\nCALL 1 @6:2\nHALT\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line, 6u);
  EXPECT_EQ(r.error().col, 2u);
}

const char* kRecursion = R"(
.code <模块>
  MAKE_FUNCTION 深 0 0
  STORE_GLOBAL 深
  LOAD_GLOBAL 深
  LOAD_GLOBAL N
  CALL 1   @3:1
  STORE_LAST
  HALT
.code 深
.locals n
.params n
  LOAD_FAST n
  LOAD_CONST 0
  COMPARE 0
  POP_JUMP_IF_FALSE rec
  LOAD_CONST 0
  RETURN
rec:
  LOAD_GLOBAL 深
  LOAD_FAST n
  LOAD_CONST 1
  BIN_OP 1
  CALL 1   @20:7
  LOAD_CONST 1
  BIN_OP 0
  RETURN
)";

TEST(VmCalls, RecursionTenThousandDeep) {
  auto vm = load_listing(kRecursion);
  set_global(*vm, "N", Value::integer(10000));
  Status st = run_main_code(*vm);
  ASSERT_TRUE(st.ok()) << st.error().message;
  EXPECT_EQ(repr(vm->last_value), "10000");
  EXPECT_EQ(vm->stack_depth(), 0u);
}

TEST(VmCalls, RunawayRecursionHitsTheDepthLimit) {
  auto vm = load_listing(kRecursion);
  set_global(*vm, "N", Value::integer(10'000'000));
  Status st = run_main_code(*vm);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, "运行期错误");
  EXPECT_EQ(st.error().code, "E2000");
  EXPECT_EQ(st.error().message, "调用层数太深（超过 100000 层），可能是无限递归");
  EXPECT_EQ(st.error().line, 20u);
  EXPECT_EQ(st.error().traceback.size(), kMaxCallDepth);
  EXPECT_EQ(vm->frame_count(), 0u);
  EXPECT_EQ(vm->stack_depth(), 0u);
}

// A recursion through a native callback nests run loops on the machine
// stack; it ends in an orderly error long before the stack runs out.
TEST(VmCalls, RunawayRecursionThroughANativeCallback) {
  RunOutcome r = run_with_callback(R"(
.code <模块>
  MAKE_FUNCTION 绕 0 0
  STORE_GLOBAL 绕
  LOAD_GLOBAL 绕
  CALL 0
  HALT
.code 绕
  LOAD_GLOBAL 回调
  LOAD_GLOBAL 绕
  CALL 1
  RETURN
)");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "经由内建函数的回调嵌套太深，可能是无限递归");
  EXPECT_EQ(r.vm->frame_count(), 0u);
  EXPECT_EQ(r.vm->stack_depth(), 0u);
  EXPECT_EQ(r.vm->nested_runs, 0u);
}

// A callback that raises and catches inside itself hands its handler's
// return value to the native; one that raises without catching leaves the
// frames and the operand stack as they were, and the caller's 尝试 takes it.
TEST(VmCalls, ErrorsInsideNestedRuns) {
  RunOutcome r = run_with_callback(R"(
.code <模块>
  LOAD_CONST "底"
  SETUP_TRY caught -1
  LOAD_GLOBAL 回调
  MAKE_FUNCTION 自救 0 0
  CALL 1
  STORE_GLOBAL 结果
  LOAD_GLOBAL 回调
  MAKE_FUNCTION 失败 0 0
  CALL 1
  POP_TOP
  POP_TRY
  LOAD_CONST "未捕获"
  STORE_LAST
  HALT
caught:
  GET_ATTR 消息
  LOAD_GLOBAL 结果
  BUILD_LIST 3
  STORE_LAST
  HALT
.code 自救
  SETUP_TRY h -1
  LOAD_CONST 1
  LOAD_CONST 0
  BIN_OP 3
  POP_TRY
  LOAD_CONST "没到"
  RETURN
h:
  POP_TOP
  LOAD_CONST "自己接住了"
  RETURN
.code 失败
  LOAD_GLOBAL 值错误
  LOAD_CONST "回调坏了"
  CALL 1
  THROW
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(repr(r.vm->last_value), "['底', '回调坏了', '自己接住了']");
  EXPECT_EQ(r.vm->stack_depth(), 0u);
}

TEST(VmCalls, NativeCallbacksOfFunctionsMethodsAndClasses) {
  // A bound user method receives the instance ahead of the native's
  // arguments; a function without a return value gives 空; a class is
  // called as CALL calls it: its 初始化 runs (nested) with the new instance
  // first, and the instance is the result.
  RunOutcome r = run_with_callback(R"(
.code <模块>
  MAKE_FUNCTION 初始化 0 0
  MAKE_FUNCTION 取 0 0
  LOAD_CONST "盒"
  BUILD_CLASS 2 0
  STORE_GLOBAL 盒
  LOAD_CONST "空盒"
  BUILD_CLASS 0 0
  STORE_GLOBAL 空盒
  LOAD_GLOBAL 盒
  LOAD_CONST 8
  CALL 1
  STORE_GLOBAL b
  LOAD_GLOBAL 回调
  LOAD_GLOBAL b
  GET_ATTR 取
  LOAD_CONST 2
  CALL 2
  LOAD_GLOBAL 回调
  MAKE_FUNCTION 无 0 0
  CALL 1
  LOAD_GLOBAL 回调
  LOAD_GLOBAL 盒
  LOAD_CONST 5
  CALL 2
  GET_ATTR 取
  LOAD_CONST 1
  CALL 1
  LOAD_GLOBAL 回调
  LOAD_GLOBAL 空盒
  CALL 1
  BUILD_LIST 4
  STORE_LAST
  LOAD_GLOBAL 回调
  LOAD_GLOBAL 空盒
  LOAD_CONST 1
  CALL 2
  HALT
.code 初始化
.locals self v
.params self v
  LOAD_FAST self
  LOAD_FAST v
  SET_ATTR v
  LOAD_CONST "丢掉"
  RETURN
.code 取
.locals self k
.params self k
  LOAD_FAST self
  GET_ATTR v
  LOAD_FAST k
  BIN_OP 2
  RETURN
.code 无
  LOAD_CONST 空
  POP_TOP
  LOAD_CONST 空
  RETURN
)");
  EXPECT_EQ(repr(r.vm->last_value), "[16, 空, 5, <空盒 实例>]");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "类型错误");
  EXPECT_EQ(r.error().message, "类「空盒」没有构造方法");
}

// An exception type is called by a CALL (making an exception value) but
// not by a native: there it is refused, as every value that cannot be called.
TEST(VmCalls, NativeCallbacksRefuseExceptionTypes) {
  RunOutcome r = run_with_callback(R"(
.code <模块>
  LOAD_GLOBAL 回调
  LOAD_GLOBAL 值错误
  LOAD_CONST "x"
  CALL 2
  HALT
)");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "类型错误");
  EXPECT_EQ(r.error().message, "「<异常类型 值错误>」不能当函数调用");
}

// x.追加(v) compiles to LIST_APPEND whatever x is: a list appends directly
// and yields 空; anything else behaves as reading 追加 and calling it.
TEST(VmCalls, ListAppendOnListsAndOtherReceivers) {
  RunOutcome r = run_listing(R"(
.code <模块>
  BUILD_LIST 0
  STORE_GLOBAL xs
  LOAD_GLOBAL xs
  LOAD_CONST 5
  LIST_APPEND
  MAKE_FUNCTION 追加 0 0
  LOAD_CONST "袋"
  BUILD_CLASS 1 0
  CALL 0
  LOAD_CONST 7
  LIST_APPEND
  LOAD_CONST "空类"
  BUILD_CLASS 0 0
  CALL 0
  STORE_GLOBAL o
  LOAD_GLOBAL o
  MAKE_FUNCTION 普通 0 0
  SET_ATTR 追加
  LOAD_GLOBAL o
  LOAD_CONST 3
  LIST_APPEND
  LOAD_GLOBAL xs
  BUILD_LIST 4
  STORE_LAST
  LOAD_CONST 1
  LOAD_CONST 2
  LIST_APPEND  @9:9
  HALT
.code 追加
.locals self v
.params self v
  LOAD_FAST v
  LOAD_CONST 100
  BIN_OP 0
  RETURN
.code 普通
.locals v
.params v
  LOAD_FAST v
  LOAD_CONST 2
  BIN_OP 2
  RETURN
)");
  EXPECT_EQ(repr(r.vm->last_value), "[空, 107, 6, [5]]");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().line, 9u);
}

}  // namespace
}  // namespace tovik::test

namespace tovik::test {
namespace {

// 初始化 that fails: without a 尝试 of its own the error reaches the 尝试
// around the construction; a 中断 inside a loop of a callback ends that loop.
TEST(VmCalls, InitialiserErrorsAndLoopsInCallbacks) {
  RunOutcome r = run_with_callback(R"(
.code <模块>
  MAKE_FUNCTION 初始化 0 0
  LOAD_CONST "坏"
  BUILD_CLASS 1 0
  STORE_GLOBAL 坏
  SETUP_TRY h -1
  LOAD_GLOBAL 坏
  LOAD_CONST 1
  CALL 1  @3:3
  POP_TOP
  POP_TRY
  HALT
h:
  GET_ATTR 消息
  LOAD_GLOBAL 回调
  MAKE_FUNCTION 循环 0 0
  CALL 1
  BUILD_LIST 2
  STORE_LAST
  HALT
.code 初始化
.locals self x
.params self x
  LOAD_FAST x
  LOAD_CONST 0
  BIN_OP 3
  RETURN
.code 循环
  SETUP_LOOP top out
top:
  BREAK_LOOP
out:
  POP_BLOCK
  LOAD_CONST "循环结束"
  RETURN
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(value_to_repr_string(r.vm->last_value), "['', '循环结束']");
  EXPECT_EQ(r.vm->stack_depth(), 0u);
}

}  // namespace
}  // namespace tovik::test
