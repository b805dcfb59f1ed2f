// Dict and set methods, and the collection helpers the builtins share.
#include <gtest/gtest.h>

#include "method_calls.h"

namespace tovik::testing {
namespace {

// A dict or set inside a Value is shared by its copies, so a change made by the call can be seen
// through `receiver` even though the case is const.
struct Case {
  Value receiver;
  std::string_view method;
  std::vector<Value> args;
  std::string expected;  // "result | receiver afterwards"
};

// Joins the outcome of the call and the state of the receiver after it, so one string checks both
// the answer and the side effect, also when the call fails.
std::string change(const Case& c) {
  FakeHost host;
  // The call is a statement of its own because C++ does not fix the order of operands within one
  // expression; the receiver must be rendered after the call.
  std::string r = outcome(call_method(host, c.method, c.receiver, c.args));
  return r + " | " + value_to_repr_string(c.receiver);
}

void run_cases(const std::vector<Case>& cases) {
  // The method name is added to a failure, since the two compared strings do not contain it.
  for (const Case& c : cases) EXPECT_EQ(change(c), c.expected) << c.method;
}

// 获取 gives 空 or the given default for a missing key and does not add the key. 真 and 1.0 find the
// entry stored under 1, and the rendering keeps the original key. 键 and 值 follow the order of
// insertion, and 空 is itself a valid key.
TEST(DictMethods, ReadingMethods) {
  run_cases({
      {D({{T("a"), I(1)}}), "获取", {T("b")}, "空 | {'a': 1}"},
      {D({{T("a"), I(1)}}), "获取", {T("b"), I(0)}, "0 | {'a': 1}"},
      {D({{I(1), T("x")}}), "获取", {B(true)}, "'x' | {1: 'x'}"},
      {D({{I(1), T("x")}}), "获取", {F(1.0)}, "'x' | {1: 'x'}"},
      {D({{T("b"), I(1)}, {T("a"), I(2)}}), "键", {}, "['b', 'a'] | {'b': 1, 'a': 2}"},
      {D({{T("b"), I(1)}, {T("a"), I(2)}}), "值", {}, "[1, 2] | {'b': 1, 'a': 2}"},
      {D({{N(), I(1)}}), "包含", {N()}, "真 | {空: 1}"},
      {D({{T("a"), I(1)}}), "包含", {T("A")}, "假 | {'a': 1}"},
  });
}

// 更新 changes the receiver and gives 空, while 合并 leaves it alone and gives a new dict. In both the
// argument wins, but an existing key keeps its place: updating a and b with c and a gives a, b, c.
// 弹出 fails on a missing key unless it has a default.
TEST(DictMethods, ChangingMethods) {
  run_cases({
      {D({{T("a"), I(1)}, {T("b"), I(2)}}), "更新", {D({{T("c"), I(3)}, {T("a"), I(9)}})}, "空 | {'a': 9, 'b': 2, 'c': 3}"},
      {D({{T("a"), I(1)}}), "更新", {L({I(1)})}, "类型错误: 「更新」需要一个字典参数，但传了「[1]」（列表） | {'a': 1}"},
      {D({{T("a"), I(1)}}), "合并", {T("x")}, "类型错误: 「合并」需要一个字典参数，但传了「x」（文本） | {'a': 1}"},
      {D({{T("a"), I(1)}}), "合并", {D({{T("a"), I(2)}, {T("b"), I(3)}})}, "{'a': 2, 'b': 3} | {'a': 1}"},
      {D({{T("a"), I(1)}}), "弹出", {T("b")}, "键错误: " + missing_key_message(T("b")) + " | {'a': 1}"},
      {D({{T("a"), I(1)}}), "弹出", {T("b"), I(0)}, "0 | {'a': 1}"},
      {D({{T("a"), I(1)}, {T("b"), I(2)}, {T("c"), I(3)}}), "弹出", {T("b")}, "2 | {'a': 1, 'c': 3}"},
      {D({{T("a"), I(1)}}), "清空", {}, "空 | {}"},
  });
}

TEST(DictMethods, UpdateWithItselfAndLookupAfterPop) {
  Value d = D({{T("a"), I(1)}, {T("b"), I(2)}});
  FakeHost host;
  // The dict is read and written by the same call here, so the update has to cope with changing
  // what it is walking.
  ASSERT_TRUE(call_method(host, "更新", d, {d}).ok());
  EXPECT_EQ(value_to_repr_string(d), "{'a': 1, 'b': 2}");

  // After a pop the index still finds the entries that moved down.
  Value big = make_dict();
  for (int i = 0; i < 100; ++i) insert_dict_entry(big.as_dict(), I(i), I(i * 10));
  // Removes 34 of the 100 entries, from the front on, so that nearly all the others move down,
  // most of them many times.
  for (int i = 0; i < 100; i += 3) ASSERT_TRUE(call_method(host, "弹出", big, {I(i)}).ok());
  // Key 4 must still give 40, and key 3 was popped and gives 空. An index left at an old position
  // would show up as a wrong value or a missing one.
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(outcome(call_method(host, "获取", big, {I(i)})), i % 3 ? std::to_string(i * 10) : "空");
}

TEST(DictMethods, DictUsedAsItsOwnKeyDoesNotHang) {
  // A dict may not be an indexed key, but it can stand as a scanned one.
  Value d = make_dict();
  // The dict now holds itself as a key, so comparing it by content would come back to the same
  // comparison without end.
  insert_dict_entry(d.as_dict(), d, I(1));
  FakeHost host;
  EXPECT_EQ(outcome(call_method(host, "获取", d, {d})), "1");
  EXPECT_EQ(outcome(call_method(host, "弹出", d, {d})), "1");
  // The pop found the same entry, and removing it also ends the dict's reference to itself.
  EXPECT_EQ(d.as_dict().size(), 0u);
}

TEST(SetMethods, AddRemoveContains) {
  const Value fn = make_function("f");
  // Equal numbers are one member whatever their kind, so 1.0 and 真 add nothing to {1}, but the
  // text '1' does. NaN equals nothing, so it can be added twice and is not found. A missing member
  // is an error for 移除 and ignored by 丢弃. 包含 answers 假 for a list, which 添加 refuses.
  run_cases({
      {S({I(1)}), "添加", {F(1.0)}, "空 | {1}"},
      {S({I(1)}), "添加", {B(true)}, "空 | {1}"},
      {S({I(1)}), "添加", {T("1")}, "空 | {1, '1'}"},
      {S({F(kNaN)}), "添加", {F(kNaN)}, "空 | {NaN, NaN}"},
      {S({I(1)}), "添加", {L({I(1)})}, "类型错误: 「[1]」不能放进集合 | {1}"},
      {S({I(1)}), "添加", {Dec("1")}, "类型错误: 「1」不能放进集合 | {1}"},
      {S({I(1)}), "添加", {fn}, "类型错误: 「<函数 f>」不能放进集合（Telv 宿主没有可用的身份） | {1}"},
      {S({I(1), I(2)}), "移除", {I(3)}, "值错误: 集合里没有「3」，没法移除 | {1, 2}"},
      {S({I(1), I(2)}), "移除", {F(1.0)}, "空 | {2}"},
      {S({I(1), I(2)}), "丢弃", {I(3)}, "空 | {1, 2}"},
      {S({F(kNaN)}), "包含", {F(kNaN)}, "假 | {NaN}"},
      {S({T("a")}), "包含", {L({})}, "假 | {'a'}"},
      {S({I(1), I(2)}), "清空", {}, "空 | 集合()"},
      {S({I(2), I(1)}), "转列表", {}, "[2, 1] | {2, 1}"},
      {S({I(2), I(1)}), "复制", {}, "{2, 1} | {2, 1}"},
  });
  // The hint of the refusal of containers.
  FakeHost host;
  // The hint is a field of its own beside the message, so it is read from the error directly.
  RunResult r = call_method(host, "添加", S({}), {D({})});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().hint, "集合的元素要是不可变的（数字、文本…）；列表和字典放不进去");
}

TEST(SetMethods, OperationsKeepTheSpecifiedOrder) {
  // Results start from the receiver's order; 并集 and 对称差 then append the new values in the
  // argument's order, each once. {1, 2, 3} against [5, 2, 4] keeps 1 and 3 and appends 5 and 4. 交集
  // and 差集 only look values up, so a list among them simply matches nothing, while the two
  // operations that would have to store it fail and leave the receiver unchanged.
  run_cases({
      {S({I(1), I(2)}), "并集", {L({I(2), I(3), I(3)})}, "{1, 2, 3} | {1, 2}"},
      {S({I(3), I(1)}), "并集", {L({I(2), I(0)})}, "{3, 1, 2, 0} | {3, 1}"},
      {S({I(1), I(2), I(3)}), "对称差", {L({I(3), I(4), I(4)})}, "{1, 2, 4} | {1, 2, 3}"},
      {S({I(1), I(2), I(3)}), "对称差", {L({I(5), I(2), I(4)})}, "{1, 3, 5, 4} | {1, 2, 3}"},
      {S({I(3), I(2), I(1)}), "交集", {L({I(1), I(2)})}, "{2, 1} | {3, 2, 1}"},
      {S({I(3), I(2), I(1)}), "差集", {L({I(2)})}, "{3, 1} | {3, 2, 1}"},
      {S({T("a"), T("b")}), "交集", {T("ab")}, "{'a', 'b'} | {'a', 'b'}"},
      {S({T("k"), T("z")}), "交集", {D({{T("k"), I(1)}})}, "{'k'} | {'k', 'z'}"},
      {S({I(1)}), "交集", {L({Dec("1")})}, "集合() | {1}"},
      {S({I(1)}), "交集", {L({L({I(1)})})}, "集合() | {1}"},
      {S({I(1)}), "差集", {L({L({I(1)})})}, "{1} | {1}"},
      {S({I(1), I(2)}), "并集", {I(5)},
       "类型错误: 「5」不能当「并集」的另一个集合用，需要列表、文本、集合或字典 | {1, 2}"},
      {S({I(1)}), "差集", {N()}, "类型错误: 「空」不能当「差集」的另一个集合用，需要列表、文本、集合或字典 | {1}"},
      {S({I(1)}), "并集", {L({L({I(1)})})}, "类型错误: 「[1]」不能放进集合 | {1}"},
      {S({I(1)}), "对称差", {L({L({I(1)})})}, "类型错误: 「[1]」不能放进集合 | {1}"},
      // A set argument is looked up where it stands, with the same answers.
      {S({I(3), I(2), I(1)}), "交集", {S({I(1), I(2), I(7)})}, "{2, 1} | {3, 2, 1}"},
      {S({I(3), I(2), I(1)}), "差集", {S({I(2), F(1.0)})}, "{3} | {3, 2, 1}"},
      {S({I(1), I(2), I(3)}), "对称差", {S({I(5), I(2), I(4)})}, "{1, 3, 5, 4} | {1, 2, 3}"},
      {S({I(1)}), "交集", {S({Dec("1")})}, "集合() | {1}"},
  });
}

TEST(SetMethods, UnkeyedMembersAreFoundByEquality) {
  const Value dt = make_datetime({2024, 3, 5, 7, 8, 9, 1});
  // A separate object with the same fields, so a match below cannot come from identity.
  const Value same = make_datetime({2024, 3, 5, 7, 8, 9, 1});
  Value s = S({dt, I(1)});
  FakeHost host;
  EXPECT_EQ(outcome(call_method(host, "包含", s, {same})), "真");
  EXPECT_EQ(outcome(call_method(host, "交集", s, {L({same})})), "{2024-03-05 07:08:09}");
  EXPECT_EQ(outcome(call_method(host, "差集", s, {L({same})})), "{1}");
  // The same through a set argument, and through the set itself.
  EXPECT_EQ(outcome(call_method(host, "交集", s, {S({same, I(2)})})), "{2024-03-05 07:08:09}");
  EXPECT_EQ(outcome(call_method(host, "差集", s, {S({same, I(2)})})), "{1}");
  // The two equal datetimes cancel out although they are different objects, which leaves 1 from
  // the receiver and 2 from the argument.
  EXPECT_EQ(outcome(call_method(host, "对称差", s, {S({same, I(2)})})), "{1, 2}");
  // With the set as its own argument each member matches itself, so 交集 gives all of it and 差集
  // nothing.
  EXPECT_EQ(outcome(call_method(host, "交集", s, {s})), "{2024-03-05 07:08:09, 1}");
  EXPECT_EQ(outcome(call_method(host, "差集", s, {s})), "集合()");
}

TEST(SetMethods, OrderSurvivesManyRemovals) {
  Value s = make_set();
  for (int i = 0; i < 100; ++i) add_set_member(s.as_set(), I(i));
  FakeHost host;
  // Takes out 75 of the 100 members and leaves the multiples of 4, 0 to 96.
  for (int i = 0; i < 100; ++i)
    if (i % 4) {
      ASSERT_TRUE(call_method(host, "移除", s, {I(i)}).ok());
    }
  // A member added after the removals must go to the end and not into a place that came free.
  ASSERT_TRUE(call_method(host, "添加", s, {I(-1)}).ok());
  std::string expected = "[";
  for (int i = 0; i < 100; i += 4) expected += std::to_string(i) + ", ";
  expected += "-1]";
  EXPECT_EQ(outcome(call_method(host, "转列表", s)), expected);
  // 96 is the last of the original members left, with 72 removed ahead of it, so finding it shows
  // that lookup kept up with the removals.
  EXPECT_EQ(outcome(call_method(host, "包含", s, {I(96)})), "真");
}

TEST(CollectionHelpers, ValuesOfCollectionAndMakeSet) {
  // Turns either outcome into one string: the message of an error, or the values each followed by
  // a space.
  auto texts = [](const Result<std::vector<Value>>& r) {
    if (!r.ok()) return r.error().message;
    std::string out;
    for (const Value& v : r.value()) out += value_to_repr_string(v) + " ";
    return out;
  };
  // The second argument names the use of the values and appears only in the error text, so "x"
  // does for the calls that succeed.
  EXPECT_EQ(texts(values_of_collection(T("中a"), "x")), "'中' 'a' ");
  EXPECT_EQ(texts(values_of_collection(D({{T("k"), I(1)}, {I(2), I(3)}}), "x")), "'k' 2 ");
  EXPECT_EQ(texts(values_of_collection(S({I(2), I(1)}), "x")), "2 1 ");
  EXPECT_EQ(texts(values_of_collection(I(3), "集合的初始内容")),
            "「3」不能当集合的初始内容用，需要列表、文本、集合或字典");
  EXPECT_EQ(outcome(make_set_from_values(std::vector<Value>{I(1), T("a"), F(1.0)})), "{1, 'a'}");
  // One value that cannot be a member fails the whole call; the 1 before it does not come back as
  // a partial set.
  EXPECT_EQ(outcome(make_set_from_values(std::vector<Value>{I(1), S({})})), "类型错误: 「集合()」不能放进集合");
}

}  // namespace
}  // namespace tovik::testing
