#include <gtest/gtest.h>

#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/test_values.h"
#include "small_stack.h"

namespace tovik {
namespace {

using namespace tovik::testing;

constexpr int kEq = 0, kNe = 1, kLt = 2, kGt = 3, kLe = 4, kGe = 5, kIn = 6, kNotIn = 7, kIs = 8, kIsNot = 9;

// "真", "假", or "类型错误：message".
std::string describe(RunResult r) {
  if (!r.ok()) return r.error().kind + "：" + r.error().message;
  return value_to_display_string(r.value());
}

struct Case {
  int code;
  Value left;
  Value right;
  std::string expected;
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(describe(compare_values(c.code, c.left, c.right)), c.expected)
        << "op " << c.code << " on " << value_to_repr_string(c.left) << ", " << value_to_repr_string(c.right);
  }
}

TEST(Compare, Equality) {
  Value f = make_function("f");
  Value list = L({I(1), I(2)});
  check({
      {kEq, I(1), F(1.0), "真"},
      {kEq, B(true), I(1), "真"},
      {kEq, I(0), B(false), "真"},
      {kEq, B(false), F(0.0), "真"},
      {kEq, B(true), F(2.0), "假"},
      {kEq, T("a"), I(1), "假"},
      {kEq, N(), I(0), "假"},
      {kEq, N(), N(), "真"},
      {kEq, F(kNaN), F(kNaN), "假"},
      {kNe, F(kNaN), F(kNaN), "真"},
      {kEq, F(0.0), F(-0.0), "真"},
      {kEq, Big(pow2(53) + 1), F(9007199254740992.0), "真"},  // the integer rounds to the nearest double
      {kEq, Big(pow2(100)), Big(pow2(100)), "真"},
      {kEq, Big(pow2(100)), I(0), "假"},
      {kEq, f, f, "假"},  // functions are never equal, not even to themselves
      {kEq, list, list, "真"},
      {kEq, L({I(1), I(2)}), L({I(1), F(2.0)}), "真"},
      {kEq, L({I(1)}), L({I(1), I(2)}), "假"},
      {kEq, L({f}), L({f}), "假"},
      {kEq, D({{T("a"), I(1)}, {T("b"), I(2)}}), D({{T("b"), I(2)}, {T("a"), I(1)}}), "真"},
      {kEq, D({{T("a"), I(1)}}), D({{T("a"), I(2)}}), "假"},
      {kEq, D({{L({I(1)}), I(1)}}), D({{L({F(1.0)}), I(1)}}), "真"},
      {kEq, S({I(1), T("x")}), S({T("x"), F(1.0)}), "真"},
      {kEq, S({I(1)}), S({I(2)}), "假"},
      {kEq, make_slice({1, std::nullopt, 2}), make_slice({1, std::nullopt, 2}), "真"},
      {kEq, make_slice({1, std::nullopt, 2}), make_slice({1, 0, 2}), "假"},
      {kEq, make_datetime({2024, 1, 2, 3, 4, 5, 1}), make_datetime({2024, 1, 2, 3, 4, 5, 1}), "真"},
      {kEq, make_html_raw("x"), make_html_raw("x"), "假"},
  });
  Value cls = make_class("点");
  Value a = make_instance(cls), b = make_instance(cls);
  EXPECT_TRUE(values_equal(a, a));
  EXPECT_FALSE(values_equal(a, b));
}

// Dicts built alike hold their keys at the same places, and equality reads
// them there when the keys are the same plain key; wherever the places
// differ (removals, another order, keys equal but not alike) the answer is
// the index's.
TEST(Compare, DictsAreEqualWhateverThePlacesOfTheirKeys) {
  const auto many = [](int n, int skip) {
    Value d = make_dict();
    for (int i = 0; i < n; ++i)
      if (i != skip) insert_dict_entry(d.as_dict(), I(i), I(i * 2));
    return d;
  };
  Value moved = many(100, -1);  // every even key removed and added again at the end
  for (int i = 0; i < 100; i += 2) ASSERT_TRUE(remove_dict_key(moved.as_dict(), I(i)));
  for (int i = 0; i < 100; i += 2) insert_dict_entry(moved.as_dict(), I(i), I(i * 2));
  Value other_key = many(100, 50);
  insert_dict_entry(other_key.as_dict(), I(100), I(100));
  Value other_value = many(100, -1);
  insert_dict_entry(other_value.as_dict(), I(99), I(0));
  const Value nan = F(kNaN);
  check({
      {kEq, many(100, -1), many(100, -1), "真"},
      {kEq, many(100, -1), moved, "真"},
      {kEq, moved, many(100, -1), "真"},
      {kEq, many(100, -1), other_key, "假"},
      {kEq, many(100, -1), other_value, "假"},
      {kEq, D({{I(1), T("a")}, {I(2), T("b")}}), D({{I(2), T("a")}, {I(1), T("b")}}), "假"},
      {kEq, D({{T("键"), I(1)}, {T("值"), I(2)}}), D({{T("键"), I(1)}, {T("值"), I(2)}}), "真"},
      {kEq, D({{I(3), I(1)}}), D({{F(3.0), I(1)}}), "真"},
      {kEq, D({{Big(pow2(53)), I(1)}, {Big(pow2(53) + 1), I(2)}}), D({{Big(pow2(53)), I(1)}, {Big(pow2(53) + 1), I(2)}}),
       "真"},
      {kEq, D({{Big(pow2(53)), I(1)}, {Big(pow2(53) + 1), I(2)}}), D({{Big(pow2(53) + 1), I(1)}, {Big(pow2(53)), I(2)}}),
       "假"},
      {kEq, D({{nan, I(1)}}), D({{nan, I(1)}}), "假"},  // NaN is never found, not even at its own place
  });
}

TEST(Compare, Ordering) {
  check({
      {kLt, I(1), F(2.5), "真"},
      {kGe, I(3), I(3), "真"},
      {kGt, Big(pow2(100)), Big(pow2(100) - 1), "真"},
      {kLt, Big(-pow2(100)), I(INT64_MIN), "真"},
      {kLe, F(kNaN), F(kNaN), "假"},
      {kGe, F(kNaN), I(1), "假"},
      {kLt, I(INT64_MIN), I(INT64_MAX), "真"},
      {kLt, T("a"), T("b"), "类型错误：不能比较「a」和「b」"},
      {kLt, L({I(1)}), L({I(2)}), "类型错误：不能比较「[1]」和「[2]」"},
      {kLt, B(true), I(2), "类型错误：不能比较「真」和「2」"},
      {kGt, N(), F(1.5), "类型错误：不能比较「空」和「1.5」"},
      {10, I(1), I(2), "运行期错误：不支持的比较"},
      {-1, I(1), I(2), "运行期错误：不支持的比较"},
  });
}

TEST(Compare, ThreeWay) {
  struct ThreeWay {
    Value left;
    Value right;
    int expected;
  };
  const ThreeWay cases[] = {
      {T("ab"), T("b"), -1},
      {T("ab"), T("a"), 1},
      {T("\xc3\xa9"), T("z"), 1},  // bytes compare unsigned
      {L({I(1), I(2)}), L({I(1)}), 1},
      {L({}), L({I(1)}), -1},
      {I(5), B(true), 1},
      {B(true), I(5), -1},
      {B(false), B(true), -1},
      {N(), N(), 0},
      {I(1), T("a"), kNotComparable},
      {L({I(1), T("a")}), L({I(1), I(2)}), kNotComparable},
      {F(kNaN), I(1), kNotComparable},
      {I(2), F(1.5), 1},
      {D({{T("a"), I(1)}}), D({{T("a"), I(1)}}), 0},
      {D({{T("a"), I(1)}}), D({{T("a"), I(2)}}), kNotComparable},
      {B(true), F(1.0), 0},
      {make_datetime({2024, 1, 2, 3, 4, 5, 1}), make_datetime({2023, 12, 31, 0, 0, 0, 6}), 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(three_way_compare(c.left, c.right), c.expected)
        << value_to_repr_string(c.left) << " vs " << value_to_repr_string(c.right);
}

TEST(Compare, Membership) {
  check({
      {kIn, T("b"), T("abc"), "真"},
      {kIn, T(""), T("abc"), "真"},
      {kIn, I(1), T("a1b"), "真"},
      {kIn, F(1.5), T("x1.5"), "真"},
      {kNotIn, T("d"), T("abc"), "真"},
      {kIn, T("x"), I(5), "类型错误：「x」不能在「5」里找"},
      {kIn, F(2.0), L({I(1), I(2)}), "真"},
      {kIn, L({I(1)}), L({L({I(1)})}), "真"},
      {kIn, I(1), D({{I(1), T("a")}}), "真"},
      {kIn, B(true), D({{F(1.0), T("a")}}), "真"},
      {kIn, T("a"), D({{I(1), T("a")}}), "假"},
      {kIn, L({I(1)}), D({{T("k"), I(0)}, {L({I(1)}), I(1)}}), "真"},
      {kIn, F(2.5), D({{T("k"), I(0)}, {F(2.5), I(1)}}), "真"},
      {kNotIn, I(2), D({{T("k"), I(0)}, {F(2.5), I(1)}}), "真"},
      {kIn, F(1.0), S({I(1)}), "真"},
      {kIn, F(kNaN), S({F(kNaN)}), "假"},
  });
}

RunResult native_stub(std::span<const Value>, Host&) { return Value(); }

TEST(Compare, Identity) {
  Value f = make_function("f");
  Value cls = make_class("点");
  Value inst = make_instance(cls);
  Value list = L({I(1)});
  auto* walk = new WalkFunctionObject();
  walk->id = next_object_id();
  Value walk_fn = Value::object(Tag::WalkFunction, walk);
  auto* bound = new WalkFunctionObject();
  bound->bound_self = inst;
  Value bound_fn = Value::object(Tag::WalkFunction, bound);
  auto* m1 = new ModuleObject();
  m1->name = "数学";
  auto* m2 = new ModuleObject();
  m2->name = "数学";
  // Two names for one native function are the same function.
  static const NativeFunctionDef kARow = {"甲", {}, 0, true, &native_stub, ""};
  static const NativeFunctionDef kBRow = {"乙", {}, 0, true, &native_stub, ""};
  static const NativeFunction kA{&kARow}, kB{&kBRow};
  const Value file = make_file("a.txt", "r", false);
  const std::string file_error = "运行期错误：Telv 宿主暂不支持对「<文件 a.txt（r）>」用「是 / 不是」";

  check({
      {kIs, I(1), I(1), "真"},
      {kIs, I(1), F(1.0), "假"},
      {kIs, Big(pow2(100)), Big(pow2(100)), "真"},
      {kIs, T("a"), T("a"), "真"},
      {kIs, N(), N(), "真"},
      {kIs, N(), B(false), "假"},
      {kIsNot, I(0), N(), "真"},
      {kIs, F(kNaN), F(-kNaN), "真"},
      {kIs, F(0.0), F(-0.0), "假"},
      {kIs, f, f, "真"},
      {kIs, f, make_function("f"), "假"},
      {kIs, walk_fn, walk_fn, "真"},
      {kIs, cls, cls, "真"},
      {kIs, inst, inst, "真"},
      {kIs, list, list, "真"},
      {kIs, L({I(1)}), L({I(1)}), "假"},
      {kIs, make_slice({1, std::nullopt, std::nullopt}), make_slice({1, std::nullopt, std::nullopt}), "真"},
      {kIs, make_slice({1, std::nullopt, std::nullopt}), make_slice({std::nullopt, 1, std::nullopt}), "假"},
      {kIs, Value::object(Tag::Module, m1), Value::object(Tag::Module, m2), "真"},
      {kIs, Value::native(&kA), Value::native(&kB), "真"},
      {kIs, Value::exception_type(ErrorKind::KeyError), Value::exception_type(ErrorKind::KeyError), "真"},
      {kIs, file, file, file_error},
      {kIs, I(1), file, file_error},
      {kIsNot, file, I(1), file_error},
      {kIs, bound_fn, bound_fn, "运行期错误：Telv 宿主暂不支持对「<方法>」用「是 / 不是」"},
      {kIs, make_html_raw("x"), N(), "运行期错误：Telv 宿主暂不支持对「x」用「是 / 不是」"},
  });

  auto key = identity_key_of(I(-5));
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(key.value().kind, IdentityKey::Kind::Text);
  EXPECT_EQ(key.value().type_name, "整数");
  EXPECT_EQ(key.value().text, "-5");
  EXPECT_EQ(identity_key_of(F(0.5)).value().text, "0.5");
  EXPECT_EQ(identity_key_of(list).value().id, list.payload_id());
}

// Self-holding containers compare by their shape: a pair met again on the
// comparison path counts as equal there, and everything else keeps its
// equality.
TEST(Compare, SelfHoldingContainersCompareByShape) {
  Value a = L({I(1)});
  a.as_list().items.push_back(a);
  Value b = L({I(1)});
  b.as_list().items.push_back(b);
  Value c = L({I(2)});
  c.as_list().items.push_back(c);
  EXPECT_TRUE(values_equal(a, a));
  EXPECT_TRUE(values_equal(a, b));
  EXPECT_FALSE(values_equal(a, c));
  EXPECT_EQ(three_way_compare(a, b), 0);
  EXPECT_EQ(three_way_compare(a, c), -1);

  Value d1 = D({{T("k"), I(1)}});
  insert_dict_entry(d1.as_dict(), T("self"), d1);
  Value d2 = D({{T("k"), I(1)}});
  insert_dict_entry(d2.as_dict(), T("self"), d2);
  EXPECT_TRUE(values_equal(d1, d2));
  EXPECT_EQ(three_way_compare(d1, d2), 0);

  // A cycle does not make a NaN or a function equal to itself.
  Value nan_cycle = L({F(kNaN)});
  nan_cycle.as_list().items.push_back(nan_cycle);
  EXPECT_FALSE(values_equal(nan_cycle, nan_cycle));
  EXPECT_EQ(three_way_compare(nan_cycle, nan_cycle), kNotComparable);
  Value f = make_function("f");
  Value fn_cycle = L({});
  fn_cycle.as_list().items.push_back(fn_cycle);
  fn_cycle.as_list().items.push_back(f);
  EXPECT_FALSE(values_equal(fn_cycle, fn_cycle));

  // A set and a dict key that hold themselves, found by a scan.
  Value s1 = make_set();
  Value h1 = L({s1});
  add_set_member(s1.as_set(), h1);
  Value s2 = make_set();
  Value h2 = L({s2});
  add_set_member(s2.as_set(), h2);
  EXPECT_TRUE(values_equal(s1, s2));
  Value k1 = L({I(1)});
  Value kd1 = D({});
  k1.as_list().items.push_back(kd1);
  insert_dict_entry(kd1.as_dict(), k1, I(7));
  Value k2 = L({I(1)});
  Value kd2 = D({});
  k2.as_list().items.push_back(kd2);
  insert_dict_entry(kd2.as_dict(), k2, I(7));
  EXPECT_TRUE(values_equal(kd1, kd2));

  for (Value* v : {&a, &b, &c, &nan_cycle, &fn_cycle, &h1, &h2, &k1, &k2}) v->as_list().items.clear();
  for (Value* v : {&d1, &d2, &kd1, &kd2}) clear_dict(v->as_dict());
}

// Depth costs no machine stack: deep structures give the same answers as
// shallow ones, through lists, dicts (values and keys) and sets, on a small
// machine stack too.
TEST(Compare, DeepContainersCompareInFull) {
  constexpr int kDeep = 200000;
  auto deep_dicts = [](int depth, Value leaf) {
    Value v = std::move(leaf);
    for (int i = 0; i < depth; ++i) v = D({{T("k"), std::move(v)}});
    return v;
  };
  auto deep_keys = [](int depth, Value leaf) {  // each level a dict keyed by a list holding the level below
    Value v = std::move(leaf);
    for (int i = 0; i < depth; ++i) v = D({{L({std::move(v)}), I(i)}});
    return v;
  };
  auto deep_sets = [](int depth, Value leaf) {
    Value v = std::move(leaf);
    for (int i = 0; i < depth; ++i) {
      Value s = make_set();
      add_set_member(s.as_set(), L({std::move(v)}));
      v = s;
    }
    return v;
  };
  struct Case {
    const char* what;
    Value left, right;
    bool equal;
    int8_t order;
  };
  std::vector<Case> cases;
  cases.push_back({"lists", nested_lists(kDeep), nested_lists(kDeep), true, 0});
  cases.push_back({"lists of other depth", nested_lists(kDeep), nested_lists(kDeep + 1), false, -1});
  cases.push_back({"dict values", deep_dicts(kDeep, I(1)), deep_dicts(kDeep, I(1)), true, 0});
  cases.push_back({"dict leaf differs", deep_dicts(kDeep, I(1)), deep_dicts(kDeep, I(2)), false, kNotComparable});
  cases.push_back({"dict leaf NaN", deep_dicts(kDeep, F(kNaN)), deep_dicts(kDeep, F(kNaN)), false, kNotComparable});
  cases.push_back({"dict keys", deep_keys(kDeep / 4, I(1)), deep_keys(kDeep / 4, I(1)), true, 0});
  cases.push_back({"dict keys differ", deep_keys(kDeep / 4, I(1)), deep_keys(kDeep / 4, I(2)), false, kNotComparable});
  cases.push_back({"sets", deep_sets(kDeep / 4, I(1)), deep_sets(kDeep / 4, I(1)), true, 0});
  cases.push_back({"sets differ", deep_sets(kDeep / 4, I(1)), deep_sets(kDeep / 4, T("1")), false, kNotComparable});
  for (const Case& c : cases) {
    bool equal = !c.equal;
    int8_t order = 5;
    test::run_on_small_stack(size_t{128} << 10, [&] {
      equal = values_equal(c.left, c.right);
      order = three_way_compare(c.left, c.right);
    });
    EXPECT_EQ(equal, c.equal) << c.what;
    EXPECT_EQ(order, c.order) << c.what;
  }
  // Membership and search use the same equality.
  Value deep = nested_lists(kDeep);
  EXPECT_EQ(describe(compare_values(kIn, nested_lists(kDeep), L({I(1), deep}))), "真");
  EXPECT_EQ(three_way_compare(nested_lists(500), nested_lists(501)), -1);
}

// A shared structure compares once per pair of containers: after 60 rounds
// of `a = [a, a]` there are 2^60 paths to the bottom, and equality, search
// and membership still answer at once, with the answers they always had.
TEST(Compare, SharedStructuresCompareOncePerPair) {
  auto doubled = [](Value leaf, auto wrap) {
    Value v = wrap(std::move(leaf));
    for (int i = 0; i < 60; ++i) v = wrap(L({v, v}));
    return v;
  };
  auto in_list = [](Value v) { return L({std::move(v)}); };
  auto in_dict = [](Value v) { return D({{T("k"), v}, {T("j"), v}}); };
  auto as_key = [](Value v) { return D({{L({std::move(v)}), I(1)}}); };  // a dict keyed by a list: found by a scan
  auto in_set = [](Value v) {
    Value s = make_set();
    add_set_member(s.as_set(), L({std::move(v)}));
    return s;
  };
  Value f = make_function("f");
  struct Case {
    const char* what;
    Value left, right;
    bool equal;
    bool left_equals_itself;
  };
  const std::vector<Case> cases = {
      {"lists", doubled(I(1), in_list), doubled(I(1), in_list), true, true},
      {"lists, leaf differs", doubled(I(1), in_list), doubled(I(2), in_list), false, true},
      {"lists, NaN leaf", doubled(F(kNaN), in_list), doubled(F(kNaN), in_list), false, false},
      {"lists, function leaf", doubled(f, in_list), doubled(f, in_list), false, false},
      {"dict values", doubled(I(1), in_dict), doubled(I(1), in_dict), true, true},
      {"dict values, leaf differs", doubled(I(1), in_dict), doubled(T("1"), in_dict), false, true},
      {"dict keys", doubled(I(1), as_key), doubled(I(1), as_key), true, true},
      {"dict keys, leaf differs", doubled(I(1), as_key), doubled(I(2), as_key), false, true},
      {"sets", doubled(I(1), in_set), doubled(I(1), in_set), true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(values_equal(c.left, c.right), c.equal) << c.what;
    EXPECT_EQ(values_equal(c.left, c.left), c.left_equals_itself) << c.what << " (itself)";
    EXPECT_EQ(describe(compare_values(kIn, c.left, L({I(0), c.right}))), c.equal ? "真" : "假") << c.what;
  }
  Value a = doubled(I(1), in_list);
  EXPECT_EQ(describe(compare_values(kNotIn, a, L({doubled(I(2), in_list), doubled(I(1), in_list)}))), "假");
}

// A pair found equal only because it met a pair still open above it (a
// cycle through a candidate of a dict-key scan) is not remembered: the
// candidate may yet prove unequal, and so may the pair when it comes again
// with nothing open above it.
TEST(Compare, AnswersThatLeanOnAnOpenPairAreNotRemembered) {
  auto cycle_key = [](int last) {  // [[0 × 100, <the key>], last]
    Value key = L({});
    Value pad = L({});
    for (int i = 0; i < 100; ++i) pad.as_list().items.push_back(I(0));
    pad.as_list().items.push_back(key);
    key.as_list().items = {pad, I(last)};
    return key;
  };
  Value k1 = cycle_key(1), ca = cycle_key(2), cb = cycle_key(1);
  const Value& qa = ca.as_list().items[0];
  const Value& qk = k1.as_list().items[0];
  // Scanning for k1, the candidate ca is tried first and fails, after its
  // inner pair (qa, qk) met (ca, k1) open; the values then compare exactly
  // that pair, with nothing open: unequal (ca ends in 2, k1 in 1).
  Value left = D({});
  insert_dict_entry(left.as_dict(), k1, qa);
  insert_dict_entry(left.as_dict(), ca, I(3));
  Value right = D({});
  insert_dict_entry(right.as_dict(), ca, I(3));
  insert_dict_entry(right.as_dict(), cb, qk);
  EXPECT_FALSE(values_equal(qa, qk));
  EXPECT_FALSE(values_equal(left, right));
  for (Value* v : {&left, &right}) clear_dict(v->as_dict());
  for (Value* key : {&k1, &ca, &cb}) {
    key->as_list().items[0].as_list().items.clear();
    key->as_list().items.clear();
  }
}

TEST(Compare, ExactDecimals) {
  check({
      {kEq, Dec("2"), I(2), "真"},
      {kEq, Dec("1.0"), Dec("1.00"), "真"},
      {kNe, F(0.5), Dec("0.50"), "假"},
      {kEq, Dec("1"), T("x"), "类型错误：不能把「x」当作精确小数"},
      {kEq, N(), Dec("1"), "类型错误：不能把「空」转成精确小数"},
      {kLt, Dec("1"), T("2"), "真"},
      {kGe, Dec("0.1"), F(0.1), "真"},
      {kIs, Dec("1.0"), Dec("1.00"), "假"},
      {kIs, Dec("1.0"), Dec("1.0"), "真"},
      {kIn, Dec("1"), L({I(1)}), "真"},
      {kIn, I(1), D({{Dec("1"), T("a")}}), "真"},  // membership scans the keys
      {kIn, T("1.0"), D({{Dec("1"), T("a")}, {T("k"), I(0)}}), "真"},
  });
  // Inside values_equal and three_way_compare a failed conversion is only
  // "unequal" / "not comparable".
  EXPECT_FALSE(values_equal(Dec("1"), B(true)));
  EXPECT_FALSE(values_equal(Dec("1"), T("x")));
  EXPECT_TRUE(values_equal(T("1.50"), Dec("1.5")));
  EXPECT_EQ(three_way_compare(Dec("1.5"), I(2)), -1);
  EXPECT_EQ(three_way_compare(Dec("2"), F(1.5)), 1);
  EXPECT_EQ(three_way_compare(T("a"), Dec("1")), kNotComparable);
  EXPECT_EQ(three_way_compare(B(true), Dec("1")), kNotComparable);
}

}  // namespace
}  // namespace tovik
