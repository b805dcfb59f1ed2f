// The instruction families on hand-assembled programs: values, names,
// operators, jumps, containers, attributes, items, iteration and unpacking.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "runtime/display.h"
#include "vm_asm.h"

namespace tovik::test {
namespace {

// Runs a module body and returns the display text of last_value.
std::string last_of(const std::string& body) {
  // The body must leave its result on top of the stack, since STORE_LAST is put right after it.
  // The newline before STORE_LAST lets a body end in a label such as `end:`, which then marks
  // STORE_LAST. A body has only the locals a, b and c, all unbound at the start.
  RunOutcome r = run_listing(".code <模块>\n.locals a b c\n" + body + "\nSTORE_LAST\nHALT\n");
  // A failure is turned into text as well, so one table can hold both values and errors. Division
  // by zero, for example, starts with "错误：除零错误：".
  if (!r.ok()) return "错误：" + r.error().kind + "：" + r.error().message;
  // The repr form keeps a text apart from a number: the text 3 would come back as '3' with quotes,
  // the integer as 3.
  return value_to_repr_string(r.vm->last_value);
}

// One row of a table. The body owns its text because some rows are joined from pieces at run time;
// the other two fields point at literals.
struct Case {
  const char* name;
  std::string body;
  const char* expected;
};

// An expected text ending in "…" gives the start of the result.
void expect_cases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    std::string got = last_of(c.body);
    std::string want = c.expected;
    // The mark "…" takes three bytes in UTF-8, so the last three bytes are compared. The size test
    // has to come first: for an expected "5", size() - 3 would wrap round to a huge position and
    // compare would throw.
    if (want.size() >= 3 && want.compare(want.size() - 3, 3, "…") == 0) {
      // Both sides are cut to the same number of bytes. A result shorter than the wanted start is
      // not an error for substr; it comes back whole and the comparison fails normally.
      EXPECT_EQ(got.substr(0, want.size() - 3), want.substr(0, want.size() - 3)) << c.name << " got " << got;
    } else {
      EXPECT_EQ(got, want) << c.name;
    }
  }
}

// Each row runs on a fresh machine through last_of, so no row sees another's locals. Rows near the
// 64-bit limits check that results widen instead of wrapping: 4294967296 * 4294967296 gives
// 18446744073709551616.
TEST(VmInstructions, ValuesAndOperators) {
  // Operands are numbers here. BIN_OP 0 to 4 are add, subtract, multiply, divide and floor divide;
  // COMPARE 0, 2, 5 and 6 are equal, less, greater or equal, and in. The BUILD_SLICE operand is a
  // mask of the parts on the stack: 1 start, 2 stop, 4 step. Mask 5 with 1 and 2 is therefore
  // start 1, step 2, and "abcdef" gives 'bdf'. UNPACK takes the number of targets and the index of
  // the one that collects the rest, -1 for none; the first item ends on top.
  const Case cases[] = {
      {"const int", "LOAD_CONST 42", "42"},
      {"const text", "LOAD_CONST \"好\"", "'好'"},
      {"const big", "LOAD_CONST big:170141183460469231731687303715884105727", "170141183460469231731687303715884105727"},
      {"add small", "LOAD_CONST 2\nLOAD_CONST 3\nBIN_OP 0", "5"},
      {"add overflow to 128", "LOAD_CONST 9223372036854775807\nLOAD_CONST 1\nBIN_OP 0", "9223372036854775808"},
      {"sub", "LOAD_CONST 2\nLOAD_CONST 5\nBIN_OP 1", "-3"},
      {"mul overflow", "LOAD_CONST 4294967296\nLOAD_CONST 4294967296\nBIN_OP 2", "18446744073709551616"},
      {"div", "LOAD_CONST 7\nLOAD_CONST 2\nBIN_OP 3", "3.5"},
      {"floor div", "LOAD_CONST -7\nLOAD_CONST 2\nBIN_OP 4", "-4"},
      {"float add", "LOAD_CONST 1.5\nLOAD_CONST 2.25\nBIN_OP 0", "3.75"},
      {"float mul", "LOAD_CONST 1.5\nLOAD_CONST 2.0\nBIN_OP 2", "3.0"},
      {"mixed", "LOAD_CONST 1\nLOAD_CONST 0.5\nBIN_OP 0", "1.5"},
      {"text concat", "LOAD_CONST \"a\"\nLOAD_CONST \"b\"\nBIN_OP 0", "'ab'"},
      {"null plus null", "LOAD_CONST 空\nLOAD_CONST 空\nBIN_OP 0", "错误：类型错误：…"},
      {"negate", "LOAD_CONST 5\nUNARY_OP 0", "-5"},
      {"negate min64", "LOAD_CONST -9223372036854775808\nUNARY_OP 0", "9223372036854775808"},
      {"not", "LOAD_CONST 0\nUNARY_OP 1", "真"},
      {"not text", "LOAD_CONST \"x\"\nUNARY_OP 1", "假"},
      {"lt", "LOAD_CONST 1\nLOAD_CONST 2\nCOMPARE 2", "真"},
      {"ge", "LOAD_CONST 1\nLOAD_CONST 2\nCOMPARE 5", "假"},
      {"eq mixed", "LOAD_CONST 1\nLOAD_CONST 1.0\nCOMPARE 0", "真"},
      {"in", "LOAD_CONST 2\nLOAD_CONST 1\nLOAD_CONST 2\nBUILD_LIST 2\nCOMPARE 6", "真"},
      {"dup and rot", "LOAD_CONST 1\nLOAD_CONST 2\nLOAD_CONST 3\nROT_THREE\nBUILD_LIST 3", "[3, 1, 2]"},
      {"rot two", "LOAD_CONST 1\nLOAD_CONST 2\nROT_TWO\nBUILD_LIST 2", "[2, 1]"},
      {"dup two", "LOAD_CONST 1\nLOAD_CONST 2\nDUP_TWO\nBUILD_LIST 4", "[1, 2, 1, 2]"},
      {"dup top", "LOAD_CONST 7\nDUP_TOP\nBIN_OP 2", "49"},
      {"dict", "LOAD_CONST \"a\"\nLOAD_CONST 1\nLOAD_CONST \"a\"\nLOAD_CONST 2\nBUILD_DICT 2", "{'a': 2}"},
      {"empty list", "BUILD_LIST 0", "[]"},
      {"item", "LOAD_CONST 5\nLOAD_CONST 6\nBUILD_LIST 2\nLOAD_CONST -1\nGET_ITEM", "6"},
      {"item out of range", "LOAD_CONST 5\nBUILD_LIST 1\nLOAD_CONST 3\nGET_ITEM", "错误：索引错误：…"},
      {"text item", "LOAD_CONST \"青简\"\nLOAD_CONST 1\nGET_ITEM", "'简'"},
      {"set item", "LOAD_CONST 5\nBUILD_LIST 1\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 0\nLOAD_CONST 9\nSET_ITEM\nLOAD_FAST a",
       "[9]"},
      {"slice", "LOAD_CONST \"abcdef\"\nLOAD_CONST 1\nLOAD_CONST -1\nLOAD_CONST 2\nBUILD_SLICE 7\nGET_ITEM", "'bd'"},
      {"slice step zero", "LOAD_CONST 1\nLOAD_CONST 10\nLOAD_CONST 0\nBUILD_SLICE 7", "错误：值错误：切片的步长不能为 0"},
      {"slice not int", "LOAD_CONST \"x\"\nBUILD_SLICE 1", "错误：类型错误：需要整数"},
      {"slice mask 5", "LOAD_CONST \"abcdef\"\nLOAD_CONST 1\nLOAD_CONST 2\nBUILD_SLICE 5\nGET_ITEM", "'bdf'"},
      {"unpack", "LOAD_CONST 1\nLOAD_CONST 2\nLOAD_CONST 3\nBUILD_LIST 3\nUNPACK 3 -1\nSTORE_FAST a\nSTORE_FAST b\n"
                 "STORE_FAST c\nLOAD_FAST a\nLOAD_FAST b\nLOAD_FAST c\nBUILD_LIST 3",
       "[1, 2, 3]"},
      {"unpack star", "LOAD_CONST 1\nLOAD_CONST 2\nLOAD_CONST 3\nBUILD_LIST 3\nUNPACK 2 1\nSTORE_FAST a\nSTORE_FAST b\n"
                      "LOAD_FAST a\nLOAD_FAST b\nBUILD_LIST 2",
       "[1, [2, 3]]"},
      {"unpack wrong count", "LOAD_CONST 1\nBUILD_LIST 1\nUNPACK 2 -1\nPOP_TOP\nPOP_TOP\nLOAD_CONST 0", "错误：值错误：…"},
      {"loop setup float", "LOAD_CONST 2.9\nLOOP_SETUP a\nLOAD_FAST a", "2"},
      {"loop setup negative", "LOAD_CONST -2.9\nLOOP_SETUP a\nLOAD_FAST a", "-2"},
      {"loop setup nan", "LOAD_CONST nan\nLOOP_SETUP a\nLOAD_FAST a", "0"},
      {"loop setup huge", "LOAD_CONST 1e40\nLOOP_SETUP a\nLOAD_FAST a", "170141183460469231731687303715884105727"},
      {"loop setup text", "LOAD_CONST \"3\"\nLOOP_SETUP a\nLOAD_CONST 0", "错误：类型错误：「3」不是有效的循环次数"},
      {"loop setup bool", "LOAD_CONST 真\nLOOP_SETUP a\nLOAD_CONST 0", "错误：类型错误：「真」不是有效的循环次数"},
      {"jump if false or pop keeps", "LOAD_CONST 0\nJUMP_IF_FALSE_OR_POP end\nLOAD_CONST 9\nend:", "0"},
      {"jump if false or pop pops", "LOAD_CONST 1\nJUMP_IF_FALSE_OR_POP end\nLOAD_CONST 9\nend:", "9"},
      {"exception type call", "LOAD_GLOBAL 值错误\nLOAD_CONST \"坏了\"\nCALL 1\nGET_ATTR 消息", "'坏了'"},
      {"exception no args", "LOAD_GLOBAL 值错误\nCALL 0\nGET_ATTR 消息", "''"},
      {"not callable", "LOAD_CONST 5\nCALL 0", "错误：这个东西不能调用：「5」不能调用"},
      {"global from builtin", "LOAD_GLOBAL 长度\nLOAD_CONST \"abc\"\nCALL 1", "3"},
      {"store last replaced", "LOAD_CONST 1\nSTORE_LAST\nLOAD_CONST 2", "2"},
      {"keyword to class", "LOAD_GLOBAL 类型错误\nLOAD_CONST 1\nCALL 0 kw=x", "错误：类型错误：异常类型暂不支持命名参数（x）—— 请改用位置参数"},
  };
  // LOOP_SETUP rows pin how a count becomes an integer: fractions are cut toward zero (-2.9 gives
  // -2), nan gives 0, and 1e40 stops at the largest signed 128-bit value. A text or a bool is
  // refused, even "3" or 真.
  expect_cases(cases);
}

TEST(VmInstructions, ErrorPositionIsTheFailingInstruction) {
  // Each instruction has a position of its own, so the reported one tells which was blamed: the
  // division at 3:7, not the zero loaded at 2:5.
  RunOutcome r = run_listing(R"(
.code <模块>
  LOAD_CONST 1   @1:1
  LOAD_CONST 0   @2:5
  BIN_OP 3       @3:7
  HALT
)");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "除零错误");
  EXPECT_EQ(r.error().line, 3u);
  EXPECT_EQ(r.error().col, 7u);
  // An error raised in the module body itself, outside any function call, carries no traceback
  // entries.
  EXPECT_TRUE(r.error().traceback.empty());
  // A failed run must unwind completely. Neither the module's frame nor a value may remain on the
  // machine after the error is returned.
  EXPECT_EQ(r.vm->frame_count(), 0u);
  EXPECT_EQ(r.vm->stack_depth(), 0u);
}

TEST(VmInstructions, UnboundGlobalNamesTheNameWithAHint) {
  // The name is a builtin's name with one character added, close enough for the lookup to suggest
  // 打印 in its hint.
  RunOutcome r = run_listing(".code <模块>\nLOAD_GLOBAL 打印x @4:2\nHALT\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "找不到这个名字");
  EXPECT_EQ(r.error().message, "找不到名字「打印x」");
  EXPECT_EQ(r.error().code, "E0301");
  // The hint is optional and is dereferenced on the next line, so the test has to stop here when
  // there is none.
  ASSERT_TRUE(r.error().hint.has_value());
  EXPECT_NE(r.error().hint->find("打印"), std::string::npos);
  EXPECT_EQ(r.error().line, 4u);
}

TEST(VmInstructions, ReadBeforeAssignmentUsesTheRecordedHint) {
  // The .hint line ties a text to local a, and that text must replace the standard hint when a is
  // read unbound.
  RunOutcome r = run_listing(".code <模块>\n.locals a b\n.hint a 自定义提示\nLOAD_FAST a\nHALT\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "名字「a」在赋值之前被用到了");
  // Comparing the optional with a text needs no has_value() check first: an empty optional is
  // unequal to any text, so a missing hint simply fails.
  EXPECT_EQ(r.error().hint, "自定义提示");

  // Without a .hint line the machine makes the standard hint from the local's name. Reading b, the
  // second local, also shows that the name is found by the slot that was read.
  RunOutcome d = run_listing(".code <模块>\n.locals a b\nLOAD_FAST b\nHALT\n");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().hint,
            "「b」在这个函数里被赋过值，所以它是局部变量；函数一进来它还没值。想读外层同名的那个，就换个名字。");
}

TEST(VmInstructions, ForIterOverListTextAndDict) {
  // Three loops in a row share the local x. A list gives its items, a text its characters rather
  // than its bytes (青简 gives two items), and a dict its keys, so the value 1 stored under "k" is
  // not printed.
  RunOutcome r = run_listing(R"(
.code <模块>
.locals x
  LOAD_CONST 1
  LOAD_CONST "b"
  BUILD_LIST 2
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
  LOAD_CONST "青简"
  GET_ITER
t2:
  FOR_ITER d2
  STORE_FAST x
  LOAD_GLOBAL 打印
  LOAD_FAST x
  CALL 1
  POP_TOP
  JUMP t2
d2:
  LOAD_CONST "k"
  LOAD_CONST 1
  BUILD_DICT 1
  GET_ITER
t3:
  FOR_ITER d3
  STORE_FAST x
  LOAD_GLOBAL 打印
  LOAD_FAST x
  CALL 1
  POP_TOP
  JUMP t3
d3:
  HALT
)");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r.out(), "1\nb\n青\n简\nk\n");
  // No iterator or leftover call result may stay on the value stack after the three loops.
  EXPECT_EQ(r.vm->stack_depth(), 0u);
}

// The loader fuses `LOAD_FAST x; LOAD_CONST k; BIN_OP`, `LOAD_FAST x;
// LOAD_CONST k; COMPARE; POP_JUMP_IF_FALSE` and `LOAD_CONST k; BIN_OP` (k a
// 64-bit integer); every value and every way into a pattern gives what the
// instructions give one by one.
TEST(VmInstructions, FusedPatternsRunAsWritten) {
  // Opens with the four-instruction compare-and-jump pattern on local a and leaves '是' or '否'. The
  // caller puts the store to a in front, or leaves it out to test an unbound local.
  const std::string if_a_lt_2 =
      "LOAD_FAST a\nLOAD_CONST 2\nCOMPARE 2\nPOP_JUMP_IF_FALSE no\nLOAD_CONST \"是\"\nJUMP end\nno:\n"
      "LOAD_CONST \"否\"\nend:";
  // Rows come in groups: plain 64-bit integers, results too wide for 64 bits, and operands of
  // other kinds, which must give what the general operators give. Floor division rounds down, so
  // -7 by 2 is -4, and the lowest 64-bit integer by -1 gives 9223372036854775808, which 64 bits
  // cannot hold. The two jump rows enter a pattern past its LOAD_FAST while a is unbound: running
  // the fused form there would raise an error, whereas the single steps give 10 - 1 = 9, and 3 < 2
  // gives '否'.
  const Case cases[] = {
      {"local minus", "LOAD_CONST 5\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 1\nBIN_OP 1", "4"},
      {"local times", "LOAD_CONST -6\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 7\nBIN_OP 2", "-42"},
      {"local plus overflows to 128 bits",
       "LOAD_CONST 9223372036854775807\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 1\nBIN_OP 0", "9223372036854775808"},
      {"local minus overflows", "LOAD_CONST -9223372036854775808\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 1\nBIN_OP 1",
       "-9223372036854775809"},
      {"local times overflows", "LOAD_CONST 4294967296\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 4294967296\nBIN_OP 2",
       "18446744073709551616"},
      {"float local", "LOAD_CONST 1.5\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 1\nBIN_OP 0", "2.5"},
      {"text local", "LOAD_CONST \"ab\"\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 2\nBIN_OP 2", "'abab'"},
      {"big local", "LOAD_CONST big:170141183460469231731687303715884105727\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 1\nBIN_OP 1",
       "170141183460469231731687303715884105726"},
      {"unbound local", "LOAD_FAST a\nLOAD_CONST 1\nBIN_OP 0", "错误：找不到这个名字：名字「a」在赋值之前被用到了"},
      {"local floor division", "LOAD_CONST -7\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 2\nBIN_OP 4", "-4"},
      {"local floor division by -1", "LOAD_CONST -9223372036854775808\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST -1\nBIN_OP 4",
       "9223372036854775808"},
      {"local modulo by zero", "LOAD_CONST 7\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 0\nBIN_OP 5", "错误：除零错误：…"},
      {"local divided: not fused", "LOAD_CONST 7\nSTORE_FAST a\nLOAD_FAST a\nLOAD_CONST 2\nBIN_OP 3", "3.5"},
      {"const on top", "LOAD_CONST 7\nLOAD_CONST 3\nBIN_OP 1", "4"},
      {"const on a float", "LOAD_CONST 0.5\nLOAD_CONST 3\nBIN_OP 2", "1.5"},
      {"const on a big", "LOAD_CONST big:-170141183460469231731687303715884105728\nLOAD_CONST 1\nBIN_OP 0",
       "-170141183460469231731687303715884105727"},
      {"const on a list", "BUILD_LIST 0\nLOAD_CONST 1\nBIN_OP 0", "错误：类型错误：…"},
      {"compare taken", "LOAD_CONST 1\nSTORE_FAST a\n" + if_a_lt_2, "'是'"},
      {"compare not taken", "LOAD_CONST 2\nSTORE_FAST a\n" + if_a_lt_2, "'否'"},
      {"compare float", "LOAD_CONST 1.5\nSTORE_FAST a\n" + if_a_lt_2, "'是'"},
      {"compare text", "LOAD_CONST \"1\"\nSTORE_FAST a\n" + if_a_lt_2, "错误：类型错误：…"},
      {"compare unbound", if_a_lt_2, "错误：找不到这个名字：名字「a」在赋值之前被用到了"},
      {"jump into a pattern", "LOAD_CONST 10\nJUMP mid\nLOAD_FAST a\nmid:\nLOAD_CONST 1\nBIN_OP 1", "9"},
      {"jump to a fused compare's compare",
       "LOAD_CONST 3\nLOAD_CONST 2\nJUMP mid\nLOAD_FAST a\nLOAD_CONST 2\nmid:\nCOMPARE 2\nPOP_JUMP_IF_FALSE no\n"
       "LOAD_CONST \"是\"\nJUMP end\nno:\nLOAD_CONST \"否\"\nend:",
       "'否'"},
  };
  expect_cases(cases);
}

// A list display of constants iterated at once is fused: the loop walks
// the constants the loader set aside, and any other way into the pattern
// runs it as written.
TEST(VmInstructions, ConstantListsIteratedAtOnceGiveTheirItems) {
  // Appends each item to b by b = b + [a], so the final list shows which items came and in what
  // order. The leading newline separates the text from the head placed before it.
  const std::string loop =
      "\ntop:\nFOR_ITER done\nSTORE_FAST a\nLOAD_FAST b\nLOAD_FAST a\nBUILD_LIST 1\nBIN_OP 0\nSTORE_FAST b\n"
      "JUMP top\ndone:\nLOAD_FAST b";
  // b must be bound to an empty list before the loop first reads it. The head has to end with the
  // iterator on top of the stack, where FOR_ITER expects it.
  auto walked = [&](const std::string& head) { return "BUILD_LIST 0\nSTORE_FAST b\n" + head + loop; };
  // Two rows guard the pattern's edges. With 9 and 1 pushed and BUILD_LIST 1, only the 1 belongs
  // to the list, giving [1]. The jump into the list skips LOAD_CONST 1 with 5 already on the
  // stack, so the items are 5 and 2, not the two constants written next to each other.
  const Case cases[] = {
      {"every kind of constant, in order",
       walked("LOAD_CONST 1\nLOAD_CONST \"b\"\nLOAD_CONST 2.5\nLOAD_CONST 空\nLOAD_CONST 真\n"
              "LOAD_CONST big:170141183460469231731687303715884105727\nBUILD_LIST 6\nGET_ITER"),
       "[1, 'b', 2.5, 空, 真, 170141183460469231731687303715884105727]"},
      {"one constant", walked("LOAD_CONST 7\nBUILD_LIST 1\nGET_ITER"), "[7]"},
      {"a constant below the list stays", walked("LOAD_CONST 9\nLOAD_CONST 1\nBUILD_LIST 1\nGET_ITER"), "[1]"},
      {"jump into the list", walked("LOAD_CONST 5\nJUMP mid\nLOAD_CONST 1\nmid:\nLOAD_CONST 2\nBUILD_LIST 2\nGET_ITER"),
       "[5, 2]"},
      {"empty list", walked("BUILD_LIST 0\nGET_ITER"), "[]"},
      {"a local among them", walked("LOAD_CONST 3\nSTORE_FAST c\nLOAD_CONST 1\nLOAD_FAST c\nBUILD_LIST 2\nGET_ITER"),
       "[1, 3]"},
  };
  expect_cases(cases);
}

// An iterator is one object however many handles it has: where the loop's
// iterator over a list of constants is copied, stored, handed to a call or
// returned, every handle walks the same items once, as an iterator over the
// list itself does (and Python's iter()).
TEST(VmInstructions, AConstantListsIteratorIsOneObjectHoweverManyHoldIt) {
  // Leaves one iterator over 1, 2 and "中" on the stack, in the form the loader fuses. What a case
  // appends next decides who else gets hold of it.
  const std::string head = "  LOAD_CONST 1\n  LOAD_CONST 2\n  LOAD_CONST \"中\"\n  BUILD_LIST 3\n  GET_ITER\n";
  // A loop over the iterator on the stack that prints each item: `name` is
  // its label, `next` where it goes once the iterator is done.
  auto printing_loop = [](const std::string& name, const std::string& next, const std::string& after_one = "") {
    // `after_one` is placed behind the printing of an item and before the jump back, so a case can
    // leave the loop there. The iterator is still on the stack at that point, which is why such a
    // case pops it before jumping out.
    return name + ":\n  FOR_ITER " + next + "\n  STORE_FAST x\n  LOAD_GLOBAL 打印\n  LOAD_FAST x\n  CALL 1\n  POP_TOP\n" +
           after_one + "  JUMP " + name + "\n";
  };
  // Printing the global shows <迭代器>, which proves that the stored handle is an iterator and not
  // the list; it does not use up any items.
  const std::string print_it = "  LOAD_GLOBAL 打印\n  LOAD_GLOBAL 它\n  CALL 1\n  POP_TOP\n";
  struct IterCase {
    const char* name;
    std::string listing;
    const char* printed;
  };
  // The output tells shared handles from separate ones. In the first case the second loop finds
  // the iterator already used up, so 1, 2 and 中 appear once, not twice. In the second case the
  // first loop prints 1 and leaves, and the second loop goes on with 2. In the last case the
  // iterator outlives the frame of the function that made it.
  const IterCase cases[] = {
      {"copied, each copy looped over", head + "  DUP_TOP\n" + printing_loop("one", "two") + printing_loop("two", "end") +
                                            "end:\n  HALT\n",
       "1\n2\n中\n"},
      {"stored, the first loop left after one item",
       head + "  STORE_GLOBAL 它\n  LOAD_GLOBAL 它\n" + printing_loop("one", "two", "  POP_TOP\n  JUMP two\n") +
           "two:\n  LOAD_GLOBAL 它\n" + printing_loop("loop", "end") + "end:\n" + print_it + "  HALT\n",
       "1\n2\n中\n<迭代器>\n"},
      {"handed to a call, then looped over",
       head + "  STORE_GLOBAL 它\n" + print_it + "  LOAD_GLOBAL 它\n" + printing_loop("loop", "end") + "end:\n  HALT\n",
       "<迭代器>\n1\n2\n中\n"},
      {"returned by a function, looped over by its caller",
       "  MAKE_FUNCTION 造 0 0\n  CALL 0\n  DUP_TOP\n  STORE_GLOBAL 它\n" + printing_loop("loop", "end") + "end:\n" + print_it +
           "  HALT\n.code 造\n" + head + "  RETURN\n",
       "1\n2\n中\n<迭代器>\n"},
  };
  for (const IterCase& c : cases) {
    RunOutcome r = run_listing(".code <模块>\n.locals x\n" + c.listing);
    // A listing that yields no machine ends the whole test here, before the checks below read the
    // outcome.
    ASSERT_TRUE(r.vm) << c.name;
    // The message is asked for only when the run failed, because a successful outcome has no error
    // to read.
    EXPECT_TRUE(r.ok()) << c.name << " " << (r.ok() ? "" : r.error().message);
    EXPECT_EQ(r.out(), c.printed) << c.name;
  }
}

TEST(VmInstructions, FusedPatternsFailAtTheirOwnInstruction) {
  // The three columns differ, so the column alone names the instruction at fault: 3 is the load of
  // the unbound local, 5 the constant, 4 the addition.
  RunOutcome unbound = run_listing(R"(
.code <模块>
.locals a
  LOAD_FAST a    @2:3
  LOAD_CONST 1   @2:5
  BIN_OP 0       @2:4
  HALT
)");
  ASSERT_FALSE(unbound.ok());
  EXPECT_EQ(unbound.error().col, 3u);
  // Here the local is bound, to a text, so the load succeeds and the comparison with 2 is what
  // fails. Column 5 must be reported, not 3 for the load or 1 for the jump, and the jump's target
  // 0 is never taken.
  RunOutcome text = run_listing(R"(
.code <模块>
.locals a
  LOAD_CONST "x"
  STORE_FAST a
  LOAD_FAST a          @4:3
  LOAD_CONST 2         @4:7
  COMPARE 2            @4:5
  POP_JUMP_IF_FALSE 0  @4:1
  HALT
)");
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind, "类型错误");
  EXPECT_EQ(text.error().col, 5u);
}

TEST(VmInstructions, UnknownOpcodesAreRefusedAtLoad) {
  // 50 and on are the machine's fused instructions, never a document's.
  for (const char* op : {"49", "50", "52", "-1", "77"}) {
    // The number stands where an instruction name would, passes through the assembler into the
    // document, and must be stopped by the loader before anything runs.
    VmLoad loaded = load_bytecode_json(serialize_bytecode(assemble(std::string(".code <模块>\n") + op + "\nHALT\n")));
    ASSERT_FALSE(loaded.ok());
    // The message has to name the refused number, so a document with one bad instruction can be
    // traced to it.
    EXPECT_NE(loaded.error.find(std::string("未知指令 ") + op), std::string::npos) << loaded.error;
  }
}

TEST(VmInstructions, AttributesOfInstancesAndClasses) {
  // SET_ATTR takes the object first and the value above it. Field x is set on the instance and 维度
  // on the class, and both are read through p, giving [5, 3]. The attribute y is on neither, so
  // reading it fails at 9:4.
  RunOutcome r = run_listing(R"(
.code <模块>
  LOAD_CONST "点"
  BUILD_CLASS 0 0
  STORE_GLOBAL 点
  LOAD_GLOBAL 点
  LOAD_CONST 3
  SET_ATTR 维度
  LOAD_GLOBAL 点
  CALL 0
  STORE_GLOBAL p
  LOAD_GLOBAL p
  LOAD_CONST 5
  SET_ATTR x
  LOAD_GLOBAL p
  GET_ATTR x
  LOAD_GLOBAL p
  GET_ATTR 维度
  BUILD_LIST 2
  STORE_LAST
  LOAD_GLOBAL p
  GET_ATTR y  @9:4
  HALT
)");
  ASSERT_FALSE(r.ok());
  // STORE_LAST ran before the failing read, and the value it kept can still be read after the run
  // has ended in an error.
  EXPECT_EQ(value_to_repr_string(r.vm->last_value), "[5, 3]");
  EXPECT_EQ(r.error().line, 9u);
}

}  // namespace
}  // namespace tovik::test

namespace tovik::test {
namespace {

TEST(VmState, GlobalsStartBoundToBuiltinsAndHelpers) {
  // One run covers both sides of the lookup: the builtin is saved by STORE_LAST first, then the
  // unknown name ends the run.
  RunOutcome r = run_listing(".code <模块>\nLOAD_GLOBAL 打印\nSTORE_LAST\nLOAD_GLOBAL 未定义\nHALT\n");
  EXPECT_EQ(value_to_display_string(r.vm->last_value), "<内建 打印>");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "找不到名字「未定义」");

  // Cell variables and free variables share one index range, cell variables first: 0 and 1 are a
  // and b, 2 is c. Index 3 is past both lists and gives a placeholder name instead of reading out
  // of range.
  Code code;
  code.cellvars = {"a", "b"};
  code.freevars = {"c"};
  EXPECT_EQ(cell_var_name(code, 1), "b");
  EXPECT_EQ(cell_var_name(code, 2), "c");
  EXPECT_EQ(cell_var_name(code, 3), "?单元3");

  // The pop below is meant to meet an empty frame stack, so the test stops if a frame is left.
  // Popping then must change nothing, and the count stays 0.
  ASSERT_EQ(r.vm->frame_count(), 0u);
  vm_pop_frame(*r.vm);
  EXPECT_EQ(r.vm->frame_count(), 0u);
}

}  // namespace
}  // namespace tovik::test
