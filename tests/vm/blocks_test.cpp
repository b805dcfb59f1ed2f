// Loops, try blocks, signals and returns through 最终 parts, laid out the
// way compiled 尝试 statements are: SETUP_TRY handler finally; the body;
// POP_TRY; a jump to the normal 最终 copy (ending in END_FINALLY); at the
// handler CHECK_SIGNAL to the first 最终 copy (ending in THROW).
#include <gtest/gtest.h>

#include "runtime/display.h"
#include "vm_asm.h"

namespace tovik::test {
namespace {

std::string repr(const Value& v) { return value_to_repr_string(v); }

#define PRINT(text) "LOAD_GLOBAL 打印\nLOAD_CONST \"" text "\"\nCALL 1\nPOP_TOP\n"

TEST(VmBlocks, ReturnThroughTwoFinallyParts) {
  RunOutcome r = run_listing(R"(
.code <模块>
  MAKE_FUNCTION f 0 0
  CALL 0
  STORE_LAST
  HALT
.code f
  SETUP_TRY h1 f1
  SETUP_TRY h2 f2
  LOAD_CONST 42
  RETURN
h2:
  CHECK_SIGNAL ff2
ff2:
  )" PRINT("内") R"(
  THROW
f2:
  )" PRINT("内") R"(
  END_FINALLY
  POP_TRY
  JUMP f1
h1:
  CHECK_SIGNAL ff1
ff1:
  )" PRINT("外") R"(
  THROW
f1:
  )" PRINT("外") R"(
  END_FINALLY
  LOAD_CONST 空
  RETURN
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.out(), "内\n外\n");
  EXPECT_EQ(repr(r.vm->last_value), "42");
}

// 遍历 x 在 [1, 2, 3]: 尝试: 如果 x == 2: 中断 / 最终: 打印(x)
TEST(VmBlocks, BreakPassesThroughFinally) {
  RunOutcome r = run_listing(R"(
.code <模块>
.locals x
  LOAD_CONST 1
  LOAD_CONST 2
  LOAD_CONST 3
  BUILD_LIST 3
  GET_ITER
  SETUP_LOOP top exit
top:
  FOR_ITER done
  STORE_FAST x
  SETUP_TRY h fin
  LOAD_FAST x
  LOAD_CONST 2
  COMPARE 0
  POP_JUMP_IF_FALSE skip
  BREAK_LOOP
skip:
  POP_TRY
  JUMP fin
h:
  CHECK_SIGNAL first
first:
  LOAD_GLOBAL 打印
  LOAD_FAST x
  CALL 1
  POP_TOP
  THROW
fin:
  LOAD_GLOBAL 打印
  LOAD_FAST x
  CALL 1
  POP_TOP
  END_FINALLY
  JUMP top
done:
  POP_BLOCK
  JUMP end
exit:
  POP_TOP
  POP_BLOCK
end:
  )" PRINT("完") R"(
  HALT
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.out(), "1\n2\n完\n");
  EXPECT_EQ(r.vm->stack_depth(), 0u);
}

// The order of the innermost blocks decides: a try set up inside the loop
// takes the break first (with the signal); a loop inside the try takes it
// directly and leaves the try alone.
TEST(VmBlocks, NewerBlockTakesBreakAndContinue) {
  RunOutcome r = run_listing(R"(
.code <模块>
  SETUP_LOOP c1 b1
c1:
  SETUP_TRY h1 -1
  CONTINUE_LOOP
h1:
  STORE_LAST
  SETUP_TRY h2 -1
  SETUP_LOOP c2 b2
c2:
  BREAK_LOOP
b2:
  POP_BLOCK
  POP_TRY
  BREAK_LOOP
h2:
  POP_TOP
  )" PRINT("不该到这") R"(
  HALT
b1:
  POP_BLOCK
  )" PRINT("好") R"(
  HALT
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.out(), "好\n");
  EXPECT_EQ(r.vm->last_value.tag(), Tag::ControlSignal);
  EXPECT_EQ(r.vm->last_value.control_signal(), ControlSignal::Continue);
}

// An error caught by a try around an inner loop leaves that loop: a later
// 中断 belongs to the outer loop, not to the dead inner one.
TEST(VmBlocks, ErrorDeliveryDropsLoopsInsideTheTryBody) {
  RunOutcome r = run_listing(R"(
.code <模块>
  SETUP_LOOP c0 b0
c0:
  SETUP_TRY h -1
  SETUP_LOOP c1 b1
c1:
  LOAD_CONST 1
  LOAD_CONST 0
  BIN_OP 3
  POP_TOP
  JUMP c1
b1:
  POP_BLOCK
  )" PRINT("内层中断") R"(
  POP_TRY
  JUMP after
h:
  POP_TOP
after:
  BREAK_LOOP
b0:
  POP_BLOCK
  )" PRINT("外层中断") R"(
  HALT
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.out(), "外层中断\n");
}

// 中断 in a function with no loop of its own does not leave through the
// caller's loop: it is an error of that function, which the caller's 尝试
// may catch; at module level with no block it ends the run.
TEST(VmBlocks, BreakWithoutALoopInItsFunction) {
  RunOutcome r = run_listing(R"(
.code <模块>
  SETUP_LOOP c b
c:
  SETUP_TRY h -1
  MAKE_FUNCTION 跳 0 0
  CALL 0   @3:1
  POP_TOP
  POP_TRY
  )" PRINT("没出错") R"(
  BREAK_LOOP
h:
  GET_ATTR 消息
  STORE_LAST
  BREAK_LOOP
b:
  POP_BLOCK
  HALT
.code 跳
  BREAK_LOOP  @7:2
  LOAD_CONST 空
  RETURN
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.out(), "");
  EXPECT_EQ(repr(r.vm->last_value), "'中断/继续没有对应的循环'");

  RunOutcome top = run_listing(".code <模块>\nCONTINUE_LOOP @4:3\nHALT\n");
  ASSERT_FALSE(top.ok());
  EXPECT_EQ(top.error().kind, "运行期错误");
  EXPECT_EQ(top.error().message, "中断/继续没有对应的循环");
  EXPECT_FALSE(top.error().code.has_value());
  EXPECT_EQ(top.error().line, 4u);
}

// A 最终 part entered by a return that raises abandons the return: after an
// outer 尝试 catches the error, a later 最终 part ending normally must not
// resume the old return.
TEST(VmBlocks, ErrorInFinallyAbandonsTheParkedReturn) {
  RunOutcome r = run_listing(R"(
.code <模块>
  MAKE_FUNCTION f 0 0
  CALL 0
  STORE_LAST
  HALT
.code f
  SETUP_TRY hout -1
  SETUP_TRY hin fin
  LOAD_CONST 1
  RETURN
hin:
  THROW
fin:
  LOAD_CONST "最终里出错"
  THROW
hout:
  POP_TOP
  SETUP_TRY h3 f3
  POP_TRY
  JUMP f3
h3:
  THROW
f3:
  END_FINALLY
  LOAD_CONST 2
  RETURN
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(repr(r.vm->last_value), "2");
}

// A return parked for a 最终 part survives an error raised and caught inside
// that 最终 part.
TEST(VmBlocks, ErrorCaughtInsideFinallyKeepsTheReturn) {
  RunOutcome r = run_listing(R"(
.code <模块>
  MAKE_FUNCTION f 0 0
  CALL 0
  STORE_LAST
  HALT
.code f
  SETUP_TRY h fin
  LOAD_CONST 1
  RETURN
h:
  THROW
fin:
  SETUP_TRY h2 -1
  LOAD_CONST "里面"
  THROW
h2:
  POP_TOP
  END_FINALLY
  LOAD_CONST 2
  RETURN
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(repr(r.vm->last_value), "1");
}

// A 最终 part holding a 尝试 … 最终 of its own: the inner part ending
// normally goes on with the rest of the outer part, which then resumes the
// return parked for it; an inner return that an error drops leaves the
// outer one parked.
TEST(VmBlocks, ANestedFinallyPartResumesOnlyItsOwnReturn) {
  RunOutcome normal = run_listing(R"(
.code <模块>
  MAKE_FUNCTION f 0 0
  CALL 0
  STORE_LAST
  HALT
.code f
  SETUP_TRY h1 f1
  LOAD_CONST 1
  RETURN
h1:
  THROW
f1:
  SETUP_TRY h2 f2
  POP_TRY
  JUMP f2
h2:
  THROW
f2:
  )" PRINT("内") R"(
  END_FINALLY
  )" PRINT("外") R"(
  END_FINALLY
  LOAD_CONST 2
  RETURN
)");
  ASSERT_TRUE(normal.ok()) << normal.error().message;
  EXPECT_EQ(normal.out(), "内\n外\n");
  EXPECT_EQ(repr(normal.vm->last_value), "1");

  RunOutcome dropped = run_listing(R"(
.code <模块>
  MAKE_FUNCTION f 0 0
  CALL 0
  STORE_LAST
  HALT
.code f
  SETUP_TRY h1 f1
  LOAD_CONST 1
  RETURN
h1:
  THROW
f1:
  SETUP_TRY caught -1
  SETUP_TRY h2 f2
  LOAD_CONST 2
  RETURN
h2:
  THROW
f2:
  LOAD_CONST "内层出错"
  THROW
caught:
  POP_TOP
  )" PRINT("接住") R"(
  END_FINALLY
  LOAD_CONST 3
  RETURN
)");
  ASSERT_TRUE(dropped.ok()) << dropped.error().message;
  EXPECT_EQ(dropped.out(), "接住\n");
  EXPECT_EQ(repr(dropped.vm->last_value), "1");
}

TEST(VmBlocks, CatchClausesMatchByKind) {
  RunOutcome r = run_listing(R"(
.code <模块>
.locals e
  SETUP_TRY h -1
  LOAD_GLOBAL 索引错误
  LOAD_CONST "越界了"
  CALL 1
  THROW
h:
  CHECK_SIGNAL rethrow
  LOAD_GLOBAL 值错误
  MATCH_EXC
  POP_JUMP_IF_FALSE next
  POP_TOP
  LOAD_CONST "值"
  STORE_LAST
  HALT
next:
  LOAD_GLOBAL 运行期错误
  MATCH_EXC
  POP_JUMP_IF_FALSE rethrow
  STORE_FAST e
  LOAD_FAST e
  GET_ATTR 消息
  STORE_LAST
  LOAD_CONST 1
  LOAD_CONST 2
  MATCH_EXC  @30:4
  HALT
rethrow:
  THROW
)");
  EXPECT_EQ(repr(r.vm->last_value), "'越界了'");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "类型错误");
  EXPECT_EQ(r.error().line, 30u);
}

// The exception a handler received and no clause took leaves as it was
// raised; once the script holds it (a clause bound it to a name), raising
// it again is a new raise at the THROW.
TEST(VmBlocks, UncaughtRethrowKeepsKindMessageAndCode) {
  RunOutcome r = run_listing(R"(
.code <模块>
  SETUP_TRY h -1
  LOAD_GLOBAL 键错误
  LOAD_CONST "k"
  CALL 1
  THROW  @2:1
h:
  CHECK_SIGNAL t
t:
  THROW  @5:5
)");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "键错误");
  EXPECT_EQ(r.error().message, "k");
  EXPECT_EQ(r.error().code, "E2004");
  EXPECT_EQ(r.error().line, 2u);

  RunOutcome bound = run_listing(R"(
.code <模块>
  SETUP_TRY h -1
  LOAD_GLOBAL 键错误
  LOAD_CONST "k"
  CALL 1
  THROW  @2:1
h:
  CHECK_SIGNAL t
  STORE_GLOBAL e
  LOAD_GLOBAL e
t:
  THROW  @5:5
)");
  ASSERT_FALSE(bound.ok());
  EXPECT_EQ(bound.error().kind, "键错误");
  EXPECT_EQ(bound.error().code, "E2004");
  EXPECT_EQ(bound.error().line, 5u);
}

// Crafted code that pops below a block's depth before a transfer is refused
// with an error instead of cutting the stack upwards.
TEST(VmBlocks, TransferBelowTheBlockDepthIsRefused) {
  RunOutcome r = run_listing(R"(
.code <模块>
  LOAD_CONST 1
  SETUP_TRY h -1
  POP_TOP
  LOAD_CONST 空
  THROW
h:
  POP_TOP
  POP_TOP
  HALT
)");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("字节码有误"), std::string::npos) << r.error().message;
  EXPECT_EQ(r.vm->frame_count(), 0u);
  EXPECT_EQ(r.vm->stack_depth(), 0u);
}

TEST(VmBlocks, LoopSetupCountsDown) {
  // 循环 2.9 次: the count is truncated to 2.
  RunOutcome r = run_listing(R"(
.code <模块>
.locals n
  LOAD_CONST 2.9
  LOOP_SETUP n
  SETUP_LOOP top out
top:
  LOAD_FAST n
  LOAD_CONST 0
  COMPARE 3
  POP_JUMP_IF_FALSE out
  LOAD_FAST n
  LOAD_CONST 1
  BIN_OP 1
  STORE_FAST n
  )" PRINT("次") R"(
  JUMP top
out:
  POP_BLOCK
  HALT
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.out(), "次\n次\n");
}

}  // namespace
}  // namespace tovik::test
