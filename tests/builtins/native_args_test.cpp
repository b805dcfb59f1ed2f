/*
 * Checks how native functions and builtins turn script values into counts, items, floats and
 * integers, and the exact error text when they refuse. The conversions differ in strictness: the
 * i128 one parses text and truncates floats, the f64 one refuses text, and the builtin one takes
 * integers alone. Most tests call one helper directly with a value and compare the result or the
 * error. Only the last test needs a host, because collecting items from an instance runs a method
 * of its class.
 */
#include "builtins/native_args.h"

#include "builtin_test_host.h"

namespace tovik::testing {
namespace {

TEST(NativeArgs, ArityMessagesOfBothFamilies) {
  // The native family's message starts with 函数 and the builtin family's does not. Equal bounds
  // give a single number, so 1 and 1 read as 1 个, while 1 and 2 read as 1 到 2 个.
  EXPECT_TRUE(check_native_arity("文本.拼接", 2, 1, 2).ok());
  Status one = check_native_arity("数学.开方", 0, 1, 1);
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error().kind, "类型错误");
  EXPECT_EQ(one.error().message, "函数「数学.开方」需要 1 个参数，但传了 0 个");
  Status range = check_native_arity("文本.拼接", 3, 1, 2);
  EXPECT_EQ(range.error().message, "函数「文本.拼接」需要 1 到 2 个参数，但传了 3 个");

  EXPECT_TRUE(check_builtin_arity("长度", 1, 1, 1).ok());
  EXPECT_EQ(check_builtin_arity("长度", 2, 1, 1).error().message, "「长度」需要 1 个参数，但传了 2 个");
  EXPECT_EQ(check_builtin_arity("断言", 0, 1, 2).error().message, "「断言」需要 1 到 2 个参数，但传了 0 个");
}

TEST(NativeArgs, ItemsOfSequences) {
  // Text is cut into characters, not bytes: the four UTF-8 bytes of this text give two items.
  auto chars = native_arg_to_items(T("a你"));
  ASSERT_TRUE(chars.ok());
  EXPECT_EQ(repr(make_list(chars.value())), "['a', '你']");
  // A dictionary gives its keys in insertion order, b before a, and the set below keeps 3 before
  // 1. Sorting either would change what scripts see.
  EXPECT_EQ(repr(make_list(native_arg_to_items(D({{T("b"), I(1)}, {T("a"), I(2)}})).value())), "['b', 'a']");
  EXPECT_EQ(repr(make_list(native_arg_to_items(S({I(3), I(1)})).value())), "[3, 1]");
  EXPECT_EQ(repr(make_list(native_arg_to_items(L({I(1), N()})).value())), "[1, 空]");
  auto bad = native_arg_to_items(I(5));
  EXPECT_EQ(bad.error().message, "「5」不能当序列用，需要列表、文本、集合或字典");
}

TEST(NativeArgs, FloatArguments) {
  EXPECT_EQ(native_arg_to_f64(B(true)).value(), 1.0);
  EXPECT_EQ(native_arg_to_f64(I(-3)).value(), -3.0);
  EXPECT_EQ(native_arg_to_f64(F(2.5)).value(), 2.5);
  // Text is refused even when it spells a number, unlike in native_arg_to_i128, and so is an exact
  // decimal.
  auto text = native_arg_to_f64(T("3"));
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().kind, "类型错误");
  EXPECT_EQ(text.error().message, "需要一个数字，但得到了「3」");
  EXPECT_FALSE(native_arg_to_f64(Dec("1.5")).ok());
}

TEST(NativeArgs, IntegerArguments) {
  struct Case {
    Value in;
    i128 out;
  };
  // Text loses surrounding white space, the wide space U+3000 included. Floats are cut toward
  // zero, so -2.9 gives -2; NaN gives 0, and a float beyond the range stops at the nearest 128-bit
  // limit.
  const Case ok[] = {
      {T(" 42 "), 42},          {T("\u3000-7\t"), -7},   {T("+5"), 5},
      {F(2.9), 2},              {F(-2.9), -2},           {F(kNaN), 0},
      {F(1e300), kI128Max},     {F(-1e300), kI128Min},   {B(true), 1},
      {Big(kI128Min), kI128Min}, {T("-170141183460469231731687303715884105728"), kI128Min},
  };
  for (const Case& c : ok) {
    auto r = native_arg_to_i128(c.in);
    ASSERT_TRUE(r.ok()) << value_to_repr_string(c.in);
    EXPECT_TRUE(r.value() == c.out) << value_to_repr_string(c.in);
  }
  // Text out of range is an error, not clamped as a float is: the long number is 2^127, one above
  // the largest i128. A full-width digit, an inner space, an underscore and a hex prefix are
  // refused too.
  for (const char* text : {"4 2", "", "+", "0x10", "1_000", "170141183460469231731687303715884105728", "１"}) {
    auto r = native_arg_to_i128(T(text));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error().kind, "值错误");
    EXPECT_EQ(r.error().message, "「" + std::string(text) + "」不能转成整数");
  }
  auto other = native_arg_to_i128(L({}));
  EXPECT_EQ(other.error().kind, "类型错误");
  EXPECT_EQ(other.error().message, "需要一个整数，但得到了「[]」");
}

TEST(NativeArgs, BuiltinIntegersRefuseOtherKinds) {
  // No conversion happens here: 真, 1.0 and the text 1 are all refused, though native_arg_to_i128
  // would take each of them.
  EXPECT_TRUE(builtin_arg_to_int(I(7), "位与").value() == 7);
  EXPECT_EQ(builtin_arg_to_int(B(true), "位与").error().message, "「位与」需要整数，但收到「真」（布尔）");
  EXPECT_EQ(builtin_arg_to_int(F(1.0), "位与").error().message, "「位与」需要整数，但收到「1.0」（小数）");
  EXPECT_EQ(builtin_arg_to_int(T("1"), "位与").error().message, "「位与」需要整数，但收到「1」（文本）");
}

TEST(NativeArgs, ShiftCountBounds) {
  EXPECT_EQ(builtin_shift_count(I(0), "左移").value(), 0);
  // The limit is inclusive: 1000000 passes and 1000001 does not.
  EXPECT_EQ(builtin_shift_count(I(1000000), "左移").value(), 1000000);
  EXPECT_EQ(builtin_shift_count(I(1000001), "左移").error().message, "「左移」的位数太大（收到 1000001，上限 1000000）");
  EXPECT_EQ(builtin_shift_count(I(-1), "右移").error().message, "「右移」的位数不能是负数（收到 -1）");
  EXPECT_EQ(builtin_shift_count(Big(kI128Max), "右移").error().kind, "类型错误");
}

TEST(NativeArgs, SingleArgumentItems) {
  TestHost host;
  // The answer has two layers: an error, or a success that may hold no items. No items means the
  // argument is not a collection, which differs from an empty collection.
  auto items_of = [&](std::vector<Value> args, size_t count) {
    return collect_single_argument_items(args, count, host);
  };
  auto list = items_of({L({I(1), I(2)})}, 1);
  ASSERT_TRUE(list.ok() && list.value());
  EXPECT_EQ(list.value()->size(), 2u);
  auto empty = items_of({L({})}, 1);
  ASSERT_TRUE(empty.ok() && empty.value());
  EXPECT_TRUE(empty.value()->empty());
  EXPECT_EQ(repr(make_list(*items_of({D({{T("k"), I(1)}})}, 1).value())), "['k']");
  EXPECT_EQ(repr(make_list(*items_of({S({I(4)})}, 1).value())), "[4]");

  // Texts, numbers, several arguments and plain instances are not collections here.
  EXPECT_FALSE(items_of({T("abc")}, 1).value());
  EXPECT_FALSE(items_of({I(3)}, 1).value());
  EXPECT_FALSE(items_of({L({}), L({})}, 2).value());
  EXPECT_FALSE(items_of({}, 0).value());
  EXPECT_FALSE(items_of({make_instance(make_class("点"))}, 1).value());
  // With a count of 1 only the first argument is looked at.
  EXPECT_TRUE(items_of({L({I(1)}), I(2)}, 1).value());

  // An instance counts as a collection once its class defines 迭代, and the items are those of the
  // list that method returns.
  Value counter_class = make_class("数数");
  host.define_method(counter_class, "迭代", [](std::span<const Value>) -> RunResult { return L({I(1), I(2), I(3)}); });
  EXPECT_EQ(repr(make_list(*items_of({make_instance(counter_class)}, 1).value())), "[1, 2, 3]");
  Value broken_class = make_class("坏");
  host.define_method(broken_class, "迭代",
                     [](std::span<const Value>) -> RunResult { return run_error(ErrorKind::ValueError, "迭代坏了"); });
  // A failing 迭代 comes out as its own error and is not taken for a plain instance, which would
  // give a success without items.
  auto failed = items_of({make_instance(broken_class)}, 1);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "迭代坏了");
}

}  // namespace
}  // namespace tovik::testing
