/*
 * Checks reading and writing through subscripts: whole-number indexes, dict keys and slices, on
 * lists, texts and dicts. The tests build values with the short builders, call get_subscript or
 * set_subscript, and compare the outcome with tables of positions, printed lists or error
 * messages. Texts are indexed by character and not by byte, so they are tried with characters of
 * one to four bytes. Assignment tests watch the target through a second handle or after a failure,
 * to see what was changed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/display.h"
#include "runtime/objects.h"
#include "runtime/subscript.h"
#include "runtime/test_values.h"
#include "runtime/text.h"
#include "support/text/utf8.h"

namespace tovik {
namespace {

using namespace tovik::testing;

using Bound = std::optional<i128>;
// The ends of the 128-bit range, where plain arithmetic overflows: negating MIN, or adding a step
// of MAX to a position above 0.
constexpr i128 MAX = kI128Max;
constexpr i128 MIN = kI128Min;

// An empty bound means it was left out, which differs from 0: a missing step acts as 1, a step of
// 0 is an error.
Value SL(Bound start, Bound stop, Bound step = std::nullopt) { return make_slice({start, stop, step}); }

// Comparing printed forms covers a whole list at once and still tells the number 1 from the text
// '1'.
std::string repr(const Value& v) { return value_to_repr_string(v); }

// Splits by decoding from the front, without the offset table of a text, and so gives a reference
// to check that table against. The loop ends because decode moves pos past the character it reads.
std::vector<std::string> chars_of(std::string_view s) {
  std::vector<std::string> out;
  for (size_t pos = 0; pos < s.size();) {
    const size_t start = pos;
    utf8::decode(s, pos);
    out.emplace_back(s.substr(start, pos - start));
  }
  return out;
}

// ASSERT_FALSE returns from this helper before error() is read on a success; the calling test goes
// on.
void expect_error(const RunResult& r, std::string_view kind, std::string_view message) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, kind);
  EXPECT_EQ(r.error().message, message);
}

// The same check for set_subscript, whose Status is a type of its own.
void expect_error(const Status& r, std::string_view kind, std::string_view message) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, kind);
  EXPECT_EQ(r.error().message, message);
}

TEST(Subscript, WholeNumberIndexOfListsAndTexts) {
  const Value list = L({I(10), I(20), I(30)});
  const Value text = T("你好");
  struct Case {
    i128 index;
    std::optional<int64_t> list_item;     // none: 列表下标越界
    std::optional<std::string> text_char;  // none: 文本下标越界
  };
  // The list has three items and the text two characters, so 2 and -3 are valid for the list
  // alone: -3 + 3 = 0, but -3 + 2 = -1. pow2(64) would become 0 and find the first item if the
  // index were cut to 64 bits.
  const Case cases[] = {
      {0, 10, "你"}, {2, 30, std::nullopt}, {-1, 30, "好"}, {-2, 20, "你"}, {-3, 10, std::nullopt},
      {3, std::nullopt, std::nullopt}, {-4, std::nullopt, std::nullopt},
      {pow2(64), std::nullopt, std::nullopt}, {MAX, std::nullopt, std::nullopt}, {MIN, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The cast gives the trace a type that streams can print; huge indexes appear rounded.
    SCOPED_TRACE(static_cast<double>(c.index));
    RunResult li = get_subscript(list, Big(c.index));
    if (c.list_item) {
      ASSERT_TRUE(li.ok());
      EXPECT_EQ(li.value().as_int(), *c.list_item);
    } else {
      expect_error(li, "索引错误", "列表下标越界");
    }
    RunResult ti = get_subscript(text, Big(c.index));
    if (c.text_char) {
      ASSERT_TRUE(ti.ok());
      EXPECT_EQ(ti.value().as_text(), *c.text_char);
    } else {
      expect_error(ti, "索引错误", "文本下标越界");
    }
  }
}

TEST(Subscript, OnlyIntegersIndexSequences) {
  // Booleans and whole doubles are not converted to an index. The message names the target and not
  // the index that was wrong.
  expect_error(get_subscript(L({I(1)}), B(true)), "类型错误", "「列表」不能取下标");
  expect_error(get_subscript(L({I(1)}), F(0.0)), "类型错误", "「列表」不能取下标");
  expect_error(get_subscript(T("ab"), T("a")), "类型错误", "「文本」不能取下标");
  expect_error(get_subscript(I(5), I(0)), "类型错误", "「整数」不能取下标");
  expect_error(get_subscript(S({I(1)}), I(0)), "类型错误", "「集合」不能取下标");
  // The kind of the target is checked before the step.
  expect_error(get_subscript(D({}), SL(std::nullopt, std::nullopt, 0)), "类型错误", "「字典」不能切片，切片需要列表或文本");
  expect_error(get_subscript(I(5), SL(1, 2)), "类型错误", "「整数」不能切片，切片需要列表或文本");
}

TEST(Subscript, DictEntries) {
  Value d = D({{T("k"), I(1)}, {I(2), T("二")}});
  EXPECT_EQ(get_subscript(d, T("k")).value().as_int(), 1);
  // Keys that are equal as numbers are one key, so 2.0 finds the entry stored under 2, though a
  // list refuses 0.0 as an index.
  EXPECT_EQ(get_subscript(d, F(2.0)).value().as_text(), "二");
  RunResult miss = get_subscript(d, T("缺"));
  expect_error(miss, "键错误", "字典里没有键「缺」");
  EXPECT_EQ(miss.error().code, "E2004");
}

// One table of slices, checked on a list, an ASCII text and a text of
// three-byte characters of the same length.
TEST(Subscript, SlicesClampWithoutOverflow) {
  struct Case {
    Bound start, stop, step;
    // Positions in the order of the result, so a negative step lists them downwards.
    std::vector<int> positions;
  };
  const std::optional<i128> none;
  // Negative bounds count from the end once and are then clamped. With step -1, a stop of -6
  // becomes -6 + 5 = -1, before the first item, so position 0 is included; a stop of -1 becomes 4,
  // equal to the start, and gives nothing. With start 3 and step MAX the next position, 3 + MAX,
  // does not fit in 128 bits, so the walk must end without computing it.
  const Case cases[] = {
      {none, none, none, {0, 1, 2, 3, 4}},
      {none, none, -1, {4, 3, 2, 1, 0}},
      {1, 3, none, {1, 2}},
      {3, 1, none, {}},
      {2, 2, 1, {}},
      {-2, none, none, {3, 4}},
      {-100, 2, none, {0, 1}},
      {none, -100, -1, {4, 3, 2, 1, 0}},
      {none, -1, -1, {}},
      {-1, -6, -1, {4, 3, 2, 1, 0}},
      {7, none, -1, {4, 3, 2, 1, 0}},
      {0, 5, 2, {0, 2, 4}},
      {4, 0, -2, {4, 2}},
      {1, none, 3, {1, 4}},
      {MIN, MAX, 1, {0, 1, 2, 3, 4}},
      {MAX, MIN, -1, {4, 3, 2, 1, 0}},
      {MIN, MAX, MAX, {0}},
      {MAX, MIN, MIN, {4}},
      {none, none, MIN, {4}},
      {3, none, MAX, {3}},
      {MIN + 1, -1, MAX - 1, {0}},
      {MAX, 3, -1, {4}},
      {MIN, MIN, -1, {}},
      {MAX, MAX, 1, {}},
  };
  const std::vector<std::string> cjk = {"零", "一", "二", "三", "四"};
  const Value list = L({I(0), I(1), I(2), I(3), I(4)});
  for (const Case& c : cases) {
    // The leading colons are needed: inside tovik a plain testing would mean tovik::testing, which
    // has no Message.
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    std::vector<Value> items;
    std::string ascii, wide;
    // One list of positions yields the expected list, ASCII text and three-byte text, so the three
    // kinds cannot drift apart.
    for (int p : c.positions) {
      items.push_back(I(p));
      ascii += static_cast<char>('a' + p);
      wide += cjk[p];
    }
    RunResult l = get_subscript(list, SL(c.start, c.stop, c.step));
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(repr(l.value()), repr(make_list(items)));
    RunResult a = get_subscript(T("abcde"), SL(c.start, c.stop, c.step));
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value().as_text(), ascii);
    RunResult w = get_subscript(T("零一二三四"), SL(c.start, c.stop, c.step));
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.value().as_text(), wide);
  }
  expect_error(get_subscript(list, SL(1, 2, 0)), "值错误", "切片的步长不能为 0");
  expect_error(get_subscript(T("ab"), SL(none, none, 0)), "值错误", "切片的步长不能为 0");
  // With nothing to select, a negative step and the extreme bounds must still give an empty
  // result, not an error.
  EXPECT_EQ(repr(get_subscript(L({}), SL(none, none, -1)).value()), "[]");
  EXPECT_EQ(get_subscript(T(""), SL(MIN, MAX, MIN)).value().as_text(), "");
}

TEST(Subscript, LongMixedTextIndexAndSliceByCharacter) {
  // Mixed widths across several 64-character strides of the offset table.
  std::string s;
  // Widths repeat every five characters as 1, 2, 3, 4 and 1 bytes. Since 64 is no multiple of 5,
  // the boundaries at 64, 128, 192 and 256 fall on different places of the pattern.
  for (int i = 0; i < 300; ++i) {
    switch (i % 5) {
      case 0: s += "a"; break;
      case 1: s += "é"; break;
      case 2: s += "好"; break;
      case 3: s += "😀"; break;
      default: s += static_cast<char>('0' + i % 10);
    }
  }
  const std::vector<std::string> chars = chars_of(s);
  ASSERT_EQ(chars.size(), 300u);
  const Value text = T(s);
  EXPECT_EQ(text_char_count(text.text_object()), 300u);
  for (size_t i = 0; i < chars.size(); ++i) {
    RunResult c = get_subscript(text, I(static_cast<int64_t>(i)));
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.value().as_text(), chars[i]) << i;
    ASSERT_EQ(text_byte_offset(text.text_object(), i), utf8::offset_of_char(s, i)) << i;
  }
  // The index one past the last character is valid here and gives the end of the bytes, which a
  // slice needs as its stop.
  EXPECT_EQ(text_byte_offset(text.text_object(), 300), s.size());
  struct Case {
    Bound start, stop, step;
  };
  // 63 to 65 and 127 to 129 straddle a stride boundary; steps of -64, 63 and 7 jump between
  // strides.
  const Case cases[] = {{0, 300, 1}, {63, 65, 1}, {64, 192, 1}, {127, 129, 1},   {250, 10, -1},
                        {std::nullopt, std::nullopt, -1}, {5, 290, 7}, {299, 0, -64}, {1, 299, 63}, {200, 100, 1}};
  for (const Case& c : cases) {
    std::string expected;
    // The expected positions come from the library's own clamp_slice, so this loop tests finding
    // characters, not clamping. value() may be read unchecked because no step here is 0.
    SliceRange r = clamp_slice({c.start, c.stop, c.step}, chars.size()).value();
    for (size_t p : slice_positions(r.start, r.stop, r.step)) expected += chars[p];
    RunResult got = get_subscript(text, SL(c.start, c.stop, c.step));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value().as_text(), expected);
  }
}

TEST(Subscript, SliceAssignment) {
  struct Case {
    const char* what;
    std::vector<int> list;
    Bound start, stop, step;
    std::vector<int> fresh;
    const char* result;
  };
  const std::optional<i128> none;
  // Without a step the replaced part may grow or shrink; the stepped rows give as many values as
  // there are positions. Step -1 fills from the back: 7 goes to position 2, 8 to 1 and 9 to 0,
  // hence [9, 8, 7]. Start 10 on two items is clamped to 2 and so appends.
  const Case cases[] = {
      {"grow", {1, 2, 3}, 1, 2, none, {7, 8, 9}, "[1, 7, 8, 9, 3]"},
      {"shrink", {1, 2, 3, 4}, 0, 3, none, {}, "[4]"},
      {"same size", {1, 2, 3}, 0, 2, none, {8, 9}, "[8, 9, 3]"},
      {"stop before start inserts at start", {1, 2, 3}, 2, 1, none, {9}, "[1, 2, 9, 3]"},
      {"append past the end", {1, 2}, 10, 20, none, {3}, "[1, 2, 3]"},
      {"into empty", {}, none, none, none, {1, 2}, "[1, 2]"},
      {"step 2", {1, 2, 3}, none, none, 2, {8, 9}, "[8, 2, 9]"},
      {"step -1", {1, 2, 3}, none, none, -1, {7, 8, 9}, "[9, 8, 7]"},
      {"huge step", {1, 2, 3}, MIN, MAX, MAX, {9}, "[9, 2, 3]"},
      {"most negative step", {1, 2, 3}, none, none, MIN, {9}, "[1, 2, 9]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Value> items, fresh;
    for (int x : c.list) items.push_back(I(x));
    for (int x : c.fresh) fresh.push_back(I(x));
    Value list = make_list(items);
    // A second handle on the same list: it shows the result just if the assignment changes the
    // list in place.
    Value handle = list;
    ASSERT_TRUE(set_subscript(list, SL(c.start, c.stop, c.step), make_list(fresh)).ok());
    EXPECT_EQ(repr(handle), c.result);
  }
}

TEST(Subscript, SliceAssignmentOfAListToItself) {
  Value a = L({I(1), I(2), I(3)});
  // The empty slice at 1 inserts the three old items there: 1, then 1, 2, 3, then 2, 3. The source
  // must be taken as it was before the list starts to change.
  ASSERT_TRUE(set_subscript(a, SL(1, 1), a).ok());
  EXPECT_EQ(repr(a), "[1, 1, 2, 3, 2, 3]");
  Value b = L({I(1), I(2), I(3)});
  // Copying item by item would first write 1 to position 2 and later read it back, giving [1, 2,
  // 1].
  ASSERT_TRUE(set_subscript(b, SL(std::nullopt, std::nullopt, -1), b).ok());
  EXPECT_EQ(repr(b), "[3, 2, 1]");
  Value c = L({I(1), I(2), I(3)});
  ASSERT_TRUE(set_subscript(c, SL(std::nullopt, std::nullopt), c).ok());
  EXPECT_EQ(repr(c), "[1, 2, 3]");
}

TEST(Subscript, FailedAssignmentsLeaveTheTargetAlone) {
  // Six failed assignments run against this one list, and the check after them shows that none
  // left a partial change.
  Value list = L({I(1), I(2), I(3)});
  // Step 2 over three items selects positions 0 and 2, so one value is too few and nothing may be
  // written.
  expect_error(set_subscript(list, SL(std::nullopt, std::nullopt, 2), L({I(9)})), "值错误",
               "切片赋值长度不匹配：目标有 2 个位置，却给了 1 个值");
  expect_error(set_subscript(list, SL(0, 1), T("ab")), "类型错误", "切片赋值的值要是序列，得到了「文本」");
  // The step is refused even though the value to assign is empty.
  expect_error(set_subscript(list, SL(0, 1, 0), L({})), "值错误", "切片的步长不能为 0");
  expect_error(set_subscript(list, I(3), I(0)), "索引错误", "列表下标越界");
  expect_error(set_subscript(list, Big(MIN), I(0)), "索引错误", "列表下标越界");
  expect_error(set_subscript(list, B(false), I(0)), "类型错误", "「列表」不能按下标赋值");
  EXPECT_EQ(repr(list), "[1, 2, 3]");
  expect_error(set_subscript(T("ab"), SL(0, 1), L({})), "类型错误", "「文本」不能按下标赋值");
  expect_error(set_subscript(T("ab"), I(0), T("c")), "类型错误", "「文本」不能按下标赋值");
  expect_error(set_subscript(I(1), I(0), I(0)), "类型错误", "「整数」不能按下标赋值");
}

TEST(Subscript, ElementAndEntryAssignment) {
  Value list = L({I(1), I(2), I(3)});
  Value handle = list;
  ASSERT_TRUE(set_subscript(list, I(-1), T("末")).ok());
  ASSERT_TRUE(set_subscript(list, I(0), N()).ok());
  // Index -1 became 3 - 1 = 2, and the first item now prints as 空: items may change kind.
  EXPECT_EQ(repr(handle), "[空, 2, '末']");

  Value d = D({{T("a"), I(1)}});
  Value dh = d;
  ASSERT_TRUE(set_subscript(d, T("b"), I(2)).ok());
  // Assigning to an existing key replaces its value and keeps its place, so 'a' still prints
  // before 'b'.
  ASSERT_TRUE(set_subscript(d, T("a"), I(3)).ok());
  EXPECT_EQ(repr(dh), "{'a': 3, 'b': 2}");
}

}  // namespace
}  // namespace tovik
