// List methods: in-place changes seen through the receiver, the stable sort
// over mixed lists, and the call-back methods with a FakeHost.
#include <gtest/gtest.h>

#include <random>

#include "method_calls.h"
#include "runtime/compare.h"
#include "runtime/native.h"
#include "support/cancel.h"

namespace tovik::testing {
namespace {

// Calls a method and gives "result | list afterwards".
std::string change(Value list, std::string_view method, std::vector<Value> args = {}) {
  FakeHost host;
  // The Value copied into the call still refers to the same list, so a change made in place shows
  // when list is rendered below. The outcome has to be taken first, because the second text must
  // show the state after the call.
  std::string r = outcome(call_method(host, method, list, std::move(args)));
  return r + " | " + value_to_repr_string(list);
}

TEST(ListMethods, ChangesInPlace) {
  struct Case {
    Value list;
    std::string_view method;
    std::vector<Value> args;
    std::string expected;
  };
  // 插入 adds the size to a negative position and then clamps: on three items -1 gives 2, -10 gives
  // 0 and 10 gives 3, and a position of 2**100 clamps the same way. 弹出 does not clamp, so -4 on
  // three items is an index error. It tests for an empty list before it looks at its argument,
  // which is why a text position on an empty list still gives the value error. Refused calls leave
  // the list as it was.
  const Case cases[] = {
      {L({I(1)}), "追加", {T("a")}, "空 | [1, 'a']"},
      {L({I(1), I(2), I(3)}), "插入", {I(-1), I(9)}, "空 | [1, 2, 9, 3]"},
      {L({I(1), I(2), I(3)}), "插入", {I(10), I(9)}, "空 | [1, 2, 3, 9]"},
      {L({I(1), I(2), I(3)}), "插入", {I(-10), I(9)}, "空 | [9, 1, 2, 3]"},
      {L({I(1)}), "插入", {Big(pow2(100)), I(9)}, "空 | [1, 9]"},
      {L({I(1)}), "插入", {Big(-pow2(100)), I(9)}, "空 | [9, 1]"},
      {L({I(1)}), "插入", {T("1"), I(9)}, "类型错误: 需要整数 | [1]"},
      {L({I(1)}), "插入", {B(true), I(9)}, "类型错误: 需要整数 | [1]"},
      {L({I(1), I(2), I(1)}), "移除", {F(1.0)}, "空 | [2, 1]"},
      {L({I(1), I(2)}), "移除", {I(5)}, "值错误: 列表里没有「5」，没法移除 | [1, 2]"},
      {L({T("a")}), "移除", {T("b")}, "值错误: 列表里没有「b」，没法移除 | ['a']"},
      {L({I(1), I(2), I(3)}), "弹出", {}, "3 | [1, 2]"},
      {L({I(1), I(2), I(3)}), "弹出", {I(-1)}, "3 | [1, 2]"},
      {L({I(1), I(2), I(3)}), "弹出", {I(0)}, "1 | [2, 3]"},
      {L({I(1), I(2), I(3)}), "弹出", {I(3)}, "索引错误: 列表下标越界 | [1, 2, 3]"},
      {L({I(1), I(2), I(3)}), "弹出", {I(-4)}, "索引错误: 列表下标越界 | [1, 2, 3]"},
      {L({I(1)}), "弹出", {Big(pow2(64))}, "索引错误: 列表下标越界 | [1]"},
      {L({I(1)}), "弹出", {T("0")}, "类型错误: 需要整数 | [1]"},
      {L({}), "弹出", {}, "值错误: 列表是空的，没有东西可以弹出 | []"},
      {L({}), "弹出", {T("x")}, "值错误: 列表是空的，没有东西可以弹出 | []"},
      {L({I(3), I(1), I(2)}), "排序", {}, "空 | [1, 2, 3]"},
      {L({I(1), I(2), I(3)}), "反转", {}, "空 | [3, 2, 1]"},
      {L({I(1), I(2)}), "清空", {}, "空 | []"},
      {L({T("a"), T("b"), T("b")}), "索引", {T("b")}, "1 | ['a', 'b', 'b']"},
      {L({T("a")}), "索引", {T("b")}, "值错误: 找不到元素 | ['a']"},
      {L({I(1), F(1.0), B(true), T("1")}), "计数", {I(1)}, "3 | [1, 1.0, 真, '1']"},
      {L({I(1), Dec("2.0")}), "包含", {I(2)}, "真 | [1, 2.0]"},
      {L({I(1)}), "包含", {T("1")}, "假 | [1]"},
  };
  // Each row holds a list of its own, so the changes made by one row do not reach the next.
  for (const Case& c : cases) EXPECT_EQ(change(c.list, c.method, c.args), c.expected) << c.method;
}

// In the first list 1.0, 1 and 1.00 are equal and keep that input order, while 0.5 moves in front
// of them and 2 behind.
TEST(ListMethods, SortIsStableAndAscending) {
  // Equal elements of different kinds keep their order.
  EXPECT_EQ(change(L({I(2), F(1.0), I(1), F(0.5), Dec("1.00")}), "排序"), "空 | [0.5, 1.0, 1, 1.00, 2]");
  // Texts go by code point: B is U+0042, a is U+0061 and 中 is U+4E2D.
  EXPECT_EQ(change(L({T("b"), T("B"), T("中"), T("a")}), "排序"), "空 | ['B', 'a', 'b', '中']");
  // Lists compare item by item and a prefix comes first, so [1] precedes [1, 5], and both precede
  // [2].
  EXPECT_EQ(change(L({L({I(2)}), L({I(1), I(5)}), L({I(1)})}), "排序"), "空 | [[1], [1, 5], [2]]");
}

// Mixed lists: no failure, nothing lost or repeated, whatever the order.
TEST(ListMethods, SortOfIncomparableMixNeitherFailsNorLosesElements) {
  EXPECT_TRUE(change(L({I(2), T("a"), I(1)}), "排序").starts_with("空 | "));
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::vector<Value> items;
    // Lengths from 1 to 200 give lists that fit in one 16-item run as well as lists that need
    // several merges.
    const int n = 1 + static_cast<int>(rng() % 200);
    for (int i = 0; i < n; ++i) {
      // The value ranges are narrow on purpose of the check below: repeated values make a lost or
      // doubled element show as a wrong count.
      switch (rng() % 5) {
        case 0: items.push_back(I(static_cast<int64_t>(rng() % 10))); break;
        case 1: items.push_back(T(std::string(1, static_cast<char>('a' + rng() % 5)))); break;
        case 2: items.push_back(F(kNaN)); break;
        case 3: items.push_back(N()); break;
        default: items.push_back(L({I(static_cast<int64_t>(rng() % 3))})); break;
      }
    }
    Value list = make_list(items);
    FakeHost host;
    ASSERT_TRUE(call_method(host, "排序", list).ok());
    const ValueVector& sorted = list.as_list().items;
    ASSERT_EQ(sorted.size(), items.size());
    // Same multiset of payloads: every original element appears once.
    std::vector<std::string> a, b;
    // The comparison goes through texts because NaN is not equal to itself. Sorting both sides
    // then removes the order, which is not fixed for such a mix.
    for (const Value& v : items) a.push_back(value_to_repr_string(v));
    for (const Value& v : sorted) b.push_back(value_to_repr_string(v));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
  }
}

TEST(ListMethods, SortOfLargeListIsStable) {
  // An integer and a float of one value compare equal; the kinds show
  // whether equal elements kept their order.
  std::mt19937 rng(11);
  std::vector<Value> items;
  // One string for each key 0 to 19, with a letter per element in list order: 3, 3.0, 3 gives
  // "ifi" at index 3.
  std::vector<std::string> kinds_before(20);
  for (int i = 0; i < 1000; ++i) {
    const int64_t key = static_cast<int64_t>(rng() % 20);
    const bool as_float = rng() % 2;
    items.push_back(as_float ? F(static_cast<double>(key)) : I(key));
    kinds_before[key] += as_float ? 'f' : 'i';
  }
  Value list = make_list(items);
  FakeHost host;
  ASSERT_TRUE(call_method(host, "排序", list).ok());
  std::vector<std::string> kinds_after(20);
  // Starts below the smallest key, 0, so the first element passes the order check.
  int64_t last = -1;
  for (const Value& v : list.as_list().items) {
    const int64_t key = v.is_float() ? static_cast<int64_t>(v.as_float()) : v.as_small_int();
    ASSERT_GE(key, last);
    last = key;
    kinds_after[key] += v.is_float() ? 'f' : 'i';
  }
  // Equal strings prove both that no element changed place among its equals and that each key
  // still has the same number of elements.
  EXPECT_EQ(kinds_after, kinds_before);
}

// A sort cancelled part way (the run's signal raised) fails with the
// cancellation error, and no element is lost or repeated: sorted in place,
// the list is left a permutation of itself (here cut inside a merge, where
// both runs still have elements); sorted as a copy, it is left as it was.
TEST(ListMethods, CancelledSortsKeepEveryElement) {
  const std::string cancelled = "运行期错误: 运行被取消（超出时限）";
  std::mt19937 rng(5);
  std::vector<Value> items;
  for (int i = 0; i < 20000; ++i) items.push_back(I(static_cast<int64_t>(rng() % 1000)));
  std::vector<std::string> before;
  for (const Value& v : items) before.push_back(value_to_repr_string(v));
  std::sort(before.begin(), before.end());

  CancelSignal signal;
  // Raised before the sort begins, so where the sort stops depends on its own progress and not on
  // timing.
  signal.raise();
  CancelScope scope(signal);
  FakeHost host;
  Value list = make_list(items);
  EXPECT_EQ(outcome(call_method(host, "排序", list)), cancelled);
  const ValueVector& left = list.as_list().items;
  // Guards the test itself: a sort that finished and only then reported the cancellation would
  // also keep its elements. The comparison may use as_small_int because the items are still
  // integers only.
  EXPECT_FALSE(std::is_sorted(left.begin(), left.end(),
                              [](const Value& a, const Value& b) { return a.as_small_int() < b.as_small_int(); }))
      << "the sort ran to its end";
  std::vector<std::string> after;
  for (const Value& v : left) after.push_back(value_to_repr_string(v));
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);

  // One list among the integers switches 排序 to sorting a copy, so the exact former order is
  // expected afterwards, not just the same elements.
  items.push_back(L({I(1)}));
  Value with_list = make_list(items);
  const std::string shown = value_to_repr_string(with_list);
  EXPECT_EQ(outcome(call_method(host, "排序", with_list)), cancelled);
  EXPECT_EQ(value_to_repr_string(with_list), shown);

  // A key function that never reaches a machine is not called for every element.
  Value key = host.script_function("键", [](std::span<const Value> a) { return RunResult(a[0]); });
  EXPECT_EQ(outcome(call_method(host, "排序按", make_list(items), {key})), cancelled);
  // The count covers the whole host, but the two plain sorts above call no function. Out of 20001
  // items fewer than 1000 keys may have been computed.
  EXPECT_LT(host.calls, 1000);
}

// The sort merges in place through a half-size buffer; over mixes where the
// comparison is no order at all it must still decide exactly as a plain
// merge into a full second array does, so results do not depend on the
// buffer. The reference below is that plain merge.
std::vector<Value> reference_sort(std::vector<Value> v) {
  // Only -1 counts as less. Equal and incomparable pairs both answer false, so the element on the
  // left stays first.
  auto less = [](const Value& a, const Value& b) { return three_way_compare(a, b) == -1; };
  const size_t n = v.size();
  // Insertion sort within runs of 16; the last run may be shorter. An element moves left only
  // while it is strictly less, which keeps equal elements in order.
  for (size_t s = 0; s < n; s += 16) {
    for (size_t i = s + 1; i < std::min(s + 16, n); ++i)
      for (size_t j = i; j > s && less(v[j], v[j - 1]); --j) std::swap(v[j], v[j - 1]);
  }
  // With 33 items the runs are 16, 16 and 1. Width 16 merges the first two and copies the single
  // item, width 32 merges 32 with 1, and width 64 ends the loop.
  for (size_t width = 16; width < n; width *= 2) {
    std::vector<Value> out;
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Clamping to n lets a run without a partner pass through: mid and hi are then equal and
      // only the left run is copied.
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid;
      while (i < mid && j < hi) out.push_back(less(v[j], v[i]) ? v[j++] : v[i++]);
      while (i < mid) out.push_back(v[i++]);
      while (j < hi) out.push_back(v[j++]);
    }
    v = std::move(out);
  }
  return v;
}

TEST(ListMethods, SortDecidesAsAPlainMergeDoes) {
  std::mt19937 rng(5);
  // The lengths sit around the run size: 15, 16 and 17 are just under, exactly and just over one
  // run, and 272 is 17 full runs.
  for (const size_t n : {0, 1, 15, 16, 17, 33, 272, 500, 1000, 1100}) {
    std::vector<Value> items;
    for (size_t i = 0; i < n; ++i) {
      switch (rng() % 5) {
        case 0: items.push_back(I(static_cast<int64_t>(rng() % 50))); break;
        case 1: items.push_back(T(std::string(1, static_cast<char>('a' + rng() % 5)))); break;
        case 2: items.push_back(F(rng() % 9 == 0 ? kNaN : static_cast<double>(rng() % 50))); break;
        case 3: items.push_back(N()); break;
        default: items.push_back(B(rng() % 2 == 0)); break;
      }
    }
    // Texts are compared so that 1, 1.0 and 真, which are equal as values, must also stand in the
    // same places.
    const std::string expected = value_to_repr_string(make_list(reference_sort(items)));
    Value list = make_list(items);
    FakeHost host;
    ASSERT_TRUE(call_method(host, "排序", list).ok());
    EXPECT_EQ(value_to_repr_string(list), expected) << n << " items";
    // A list that holds a list is sorted as a copy, by the same decisions.
    items.push_back(L({I(1)}));
    // This list has n + 1 items, so the copying sort also meets lengths such as 1, 16 and 18.
    Value with_list = make_list(items);
    ASSERT_TRUE(call_method(host, "排序", with_list).ok());
    EXPECT_EQ(value_to_repr_string(with_list), value_to_repr_string(make_list(reference_sort(items)))) << n;
  }
}

TEST(ListMethods, SortOfListHoldingItselfEnds) {
  Value list = L({I(2), I(1)});
  // The list now holds itself, so a comparison or a rendering that followed it without limit would
  // not return.
  list.as_list().items.push_back(list);
  FakeHost host;
  EXPECT_TRUE(call_method(host, "排序", list).ok());
  EXPECT_EQ(list.as_list().items.size(), 3u);
  // The search for 5 has to pass the element that is the list itself before it can report the
  // value as missing.
  EXPECT_TRUE(call_method(host, "移除", list, {I(5)}).error().kind == "值错误");
  list.as_list().items.clear();  // break the cycle so the list is freed
}

// ---- call-back methods -----------------------------------------------------------

struct Callbacks : ::testing::Test {
  FakeHost host;
  std::vector<std::string> calls;

  // Wraps fn so that each call is logged as text, such as "加(0, 1)", before fn runs; a call that
  // fails is therefore logged too. The closure copies name and fn but reaches calls through this,
  // so the function must not be used after the fixture is gone.
  Value recording(std::string name, std::function<RunResult(std::span<const Value>)> fn) {
    return host.script_function(name, [this, name, fn](std::span<const Value> args) {
      std::string line = name + "(";
      for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + value_to_repr_string(args[i]);
      calls.push_back(line + ")");
      return fn(args);
    });
  }
};

TEST_F(Callbacks, MapFilterReduce) {
  Value twice = recording("twice", [](std::span<const Value> a) { return RunResult(I(a[0].as_small_int() * 2)); });
  EXPECT_EQ(outcome(call_method(host, "映射", L({I(1), I(2), I(3)}), {twice})), "[2, 4, 6]");

  // Answers 1 or 0, not a bool: 过滤 goes by whether the result counts as true.
  Value odd = recording("odd", [](std::span<const Value> a) { return RunResult(I(a[0].as_small_int() % 2)); });
  EXPECT_EQ(outcome(call_method(host, "过滤", L({I(1), I(2), I(3)}), {odd})), "[1, 3]");

  calls.clear();
  Value add = recording("加", [](std::span<const Value> a) {
    return RunResult(I(a[0].as_small_int() + a[1].as_small_int()));
  });
  EXPECT_EQ(outcome(call_method(host, "归约", L({I(1), I(2), I(3)}), {add, I(0)})), "6");
  // The accumulator comes first and each result feeds the next call: 0 + 1 is 1, 1 + 2 is 3, 3 + 3
  // is 6.
  EXPECT_EQ(calls, (std::vector<std::string>{"加(0, 1)", "加(1, 2)", "加(3, 3)"}));

  calls.clear();
  // The initial value comes back untouched; add could not have handled a text.
  EXPECT_EQ(outcome(call_method(host, "归约", L({}), {add, T("init")})), "'init'");
  EXPECT_EQ(outcome(call_method(host, "排序按", L({}), {add})), "[]");
  EXPECT_TRUE(calls.empty());
}

TEST_F(Callbacks, NativeFunctionsAndBoundMethodsAreCallable) {
  constexpr NativeFn negate = [](std::span<const Value> a, Host&) { return RunResult(I(-a[0].as_small_int())); };
  // Static, because the value made below is built from the address of neg, and neg from the
  // address of this row.
  static const NativeFunctionDef neg_row{"取负", {"x"}, 1, false, negate, ""};
  static const NativeFunction neg{&neg_row};
  EXPECT_EQ(outcome(call_method(host, "映射", L({I(1), I(2)}), {Value::native(&neg)})), "[-1, -2]");
}

TEST_F(Callbacks, NonCallableArgumentsAreRefused) {
  struct Case {
    std::string_view method;
    Value arg;
    std::string expected;
  };
  const Case cases[] = {
      {"映射", Value::null(), "类型错误: 「映射」需要一个函数作为参数，但给的是「空」"},
      {"过滤", I(1), "类型错误: 「过滤」需要一个函数作为参数，但给的是「整数」"},
      {"排序按", Value::exception_type(ErrorKind::ValueError),
       "类型错误: 「排序按」需要一个函数作为参数，但给的是「异常类型」"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(call_method(host, c.method, L({I(1)}), {c.arg})), c.expected);
  EXPECT_EQ(outcome(call_method(host, "归约", L({I(1)}), {T("f"), I(0)})),
            "类型错误: 「归约」需要一个函数作为参数，但给的是「文本」");
  // The lists above are not empty, so a count of 0 shows that the argument is refused before the
  // first item is handed over.
  EXPECT_EQ(host.calls, 0);
}

TEST_F(Callbacks, TheFirstFailingCallEndsTheMethod) {
  Value fails_on_2 = recording("f", [](std::span<const Value> a) {
    if (a[0].as_small_int() == 2) return RunResult(run_error(ErrorKind::ValueError, "坏了"));
    return RunResult(a[0]);
  });
  for (std::string_view m : {"映射", "过滤", "排序按"}) {
    calls.clear();
    Value list = L({I(1), I(2), I(3)});
    EXPECT_EQ(outcome(call_method(host, m, list, {fails_on_2})), "值错误: 坏了") << m;
    // The calls for 1 and 2 are logged and the third item is never reached.
    EXPECT_EQ(calls.size(), 2u) << m;
    EXPECT_EQ(value_to_repr_string(list), "[1, 2, 3]");
  }
}

TEST_F(Callbacks, CallbacksWorkOnASnapshot) {
  // The function appends to the very list being mapped, and clears it in the
  // end: 映射 still sees exactly the three items it started with.
  Value list = L({I(1), I(2), I(3)});
  // Captures the variable, not one list: after list is assigned again below, the same function
  // grows and clears the new list.
  Value grow = recording("grow", [&](std::span<const Value> a) {
    list.as_list().items.push_back(I(99));
    if (a[0].as_small_int() == 3) list.as_list().items.clear();
    return RunResult(a[0]);
  });
  EXPECT_EQ(outcome(call_method(host, "映射", list, {grow})), "[1, 2, 3]");
  EXPECT_EQ(value_to_repr_string(list), "[]");

  list = L({I(3), I(1), I(2)});
  // Here the first item is 3, so the receiver is cleared during the first key call, and items 1
  // and 2 must still come from the snapshot.
  EXPECT_EQ(outcome(call_method(host, "排序按", list, {grow})), "[1, 2, 3]");
}

TEST_F(Callbacks, SortByKeys) {
  Value neg = recording("neg", [](std::span<const Value> a) { return RunResult(I(-a[0].as_small_int())); });
  Value list = L({I(3), I(1), I(2)});
  // The keys are -3, -1 and -2, so ascending keys give the items 3, 2, 1.
  EXPECT_EQ(outcome(call_method(host, "排序按", list, {neg})), "[3, 2, 1]");
  EXPECT_EQ(value_to_repr_string(list), "[3, 1, 2]");

  // Stable: equal keys keep the items' order.
  Value parity = recording("parity", [](std::span<const Value> a) { return RunResult(I(a[0].as_small_int() % 2)); });
  // The keys are 1, 0, 1, 0, 1: the even items 2 and 4 come first, then 5, 3, 1 in their input
  // order.
  EXPECT_EQ(outcome(call_method(host, "排序按", L({I(5), I(2), I(3), I(4), I(1)}), {parity})), "[2, 4, 5, 3, 1]");

  // Keys that do not compare with the first key.
  Value mixed = recording("mixed", [](std::span<const Value> a) {
    return RunResult(a[0].as_small_int() == 2 ? T("a") : a[0]);
  });
  EXPECT_EQ(outcome(call_method(host, "排序按", L({I(1), I(2)}), {mixed})),
            "类型错误: 「排序按」算出来的排序键没法互相比较");
  Value nan_key = recording("nan", [](std::span<const Value>) { return RunResult(F(kNaN)); });
  // With a single item the key is checked against itself, and NaN fails even that.
  EXPECT_EQ(outcome(call_method(host, "排序按", L({I(1)}), {nan_key})),
            "类型错误: 「排序按」算出来的排序键没法互相比较");
}

}  // namespace
}  // namespace tovik::testing
