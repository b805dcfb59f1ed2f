/*
 * Pins down the exact text that runtime values turn into. There are two forms: display, which
 * shows a top-level text bare, and repr, which quotes it; a container shows its members in the
 * repr form whichever form was asked for. The Display tests call the plain functions, while the
 * DisplayWithHook tests pass a TextHook that is asked for an instance's text and may answer with
 * an error. Both paths must mark containers that hold themselves and must cope with very deep
 * nesting on a small stack.
 */
#include <gtest/gtest.h>

#include <functional>

#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/test_values.h"
#include "small_stack.h"

namespace tovik {
namespace {

using namespace tovik::testing;

TEST(Display, Floats) {
  // No row uses an exponent, however small or large the number is. Fractions keep short digits
  // (0.1 stays 0.1), while whole numbers are written out exactly and end in .0. Negative zero
  // keeps its sign, and NaN and the infinities get no .0.
  const std::pair<double, const char*> cases[] = {
      {3.0, "3.0"},
      {0.5, "0.5"},
      {-1.25, "-1.25"},
      {0.1, "0.1"},
      {1e-7, "0.0000001"},
      {1e16, "10000000000000000.0"},
      {1e20, "100000000000000000000.0"},
      {1e23, "99999999999999991611392.0"},  // the exact value, not the shortest digits
      {1.2345678901234568e20, "123456789012345683968.0"},
      {9223372036854775808.0, "9223372036854775808.0"},  // 2^63
      {18446744073709551616.0, "18446744073709551616.0"},
      {-1180591620717411303424.0, "-1180591620717411303424.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(value_to_display_string(F(d)), text);

  // The largest finite double has 309 digits before the point, and ".0" makes 311 characters. The
  // first 24 digits go past the 17 in the literal, so padding with zeros would fail here.
  const std::string max = float_to_display_string(1.7976931348623157e308);
  EXPECT_EQ(max.size(), 311u);
  EXPECT_EQ(max.substr(0, 24), "179769313486231570814527");
  EXPECT_EQ(max.substr(max.size() - 11), "124858368.0");
}

TEST(Display, EveryVariant) {
  Value cls = make_class("点");
  auto* module = new ModuleObject();
  module->name = "数学";
  auto* walk = new WalkFunctionObject();
  walk->name = "走";
  // Same type and name as walk; having bound_self set is what turns the text into <方法>, which
  // leaves the name out.
  auto* bound = new WalkFunctionObject();
  bound->name = "走";
  bound->bound_self = I(1);
  // Two rows against three columns, so swapped counts would show up in the expected text.
  auto* table = new TableObject();
  table->header = {T("a"), T("b"), T("c")};
  table->rows = {{I(1), I(2), I(3)}, {I(4), I(5), I(6)}};
  auto* sup = new SuperObject();
  sup->class_name = "动物";
  // The value below is made from the address of kLen, which in turn points at kLenRow. Static
  // storage keeps both addresses good for as long as any value holds them.
  static const NativeFunctionDef kLenRow = {"长度", {"值"}, 1, false, nullptr, ""};
  static const NativeFunction kLen{&kLenRow};

  // Some rows pin down less obvious rules. A datetime drops its last field and pads the year to
  // four digits, so 12 becomes 0012. Missing slice parts show as 空. Raw HTML stays unquoted even
  // inside a list, unlike the text beside it. For an exception with a code, the title of the code
  // leads and the message follows in brackets, unless it is empty or equals the title: 太大了 is
  // added to 数值不对, but 数值不对 is not repeated. Without a code, the kind stands in the brackets
  // instead.
  const std::pair<Value, const char*> cases[] = {
      {N(), "空"},
      {B(true), "真"},
      {B(false), "假"},
      {I(-42), "-42"},
      {Big(pow2(100)), "1267650600228229401496703205376"},
      {Big(kI128Min), "-170141183460469231731687303715884105728"},
      {T("a"), "a"},
      {Dec("1.50"), "1.50"},
      {L({Dec("1E+3"), Dec("0.001")}), "[1E+3, 0.001]"},
      {make_datetime({2024, 3, 5, 7, 8, 9, 1}), "2024-03-05 07:08:09"},
      {make_datetime({12, 1, 2, 3, 4, 5, 0}), "0012-01-02 03:04:05"},
      {make_slice({std::nullopt, 5, std::nullopt}), "切片(空, 5, 空)"},
      {make_slice({-1, pow2(70), 2}), "切片(-1, 1180591620717411303424, 2)"},
      {Value::object(Tag::Table, table), "<表格 2 行 x 3 列>"},
      {L({}), "[]"},
      {L({T("a"), I(1), N(), B(true)}), "['a', 1, 空, 真]"},
      {D({}), "{}"},
      {D({{T("k"), L({F(1.0)})}}), "{'k': [1.0]}"},
      {S({}), "集合()"},
      {S({I(2), T("x")}), "{2, 'x'}"},
      {make_file("a.txt", "r", false), "<文件 a.txt（r）>"},
      {make_file("a.txt", "r", true), "<文件 a.txt（已关闭）>"},
      {make_function("加"), "<函数 加>"},
      {Value::object(Tag::WalkFunction, walk), "<函数 走>"},
      {Value::object(Tag::WalkFunction, bound), "<方法>"},
      {cls, "<类 点>"},
      {make_instance(cls), "<点 实例>"},
      {Value::object(Tag::Module, module), "<模块 数学>"},
      {Value::native(&kLen), "<内建 长度>"},
      {Value::exception_type(ErrorKind::KeyError), "<异常类型 键错误>"},
      {make_html_raw("<b>"), "<b>"},
      {L({make_html_raw("<b>"), T("<b>")}), "[<b>, '<b>']"},
      {Value::control_signal(ControlSignal::Break), "中断"},
      {Value::control_signal(ControlSignal::Continue), "继续"},
      {Value::object(Tag::BoundMethod, new BoundMethodObject()), "<方法>"},
      {Value::object(Tag::Cell, new CellObject()), "<单元>"},
      {Value::object(Tag::Super, sup), "<超 动物>"},
      {Value::object(Tag::ListIterator, new ListIteratorObject()), "<迭代器>"},
      {Value::object(Tag::KeyIterator, new KeyIteratorObject()), "<迭代器>"},
      {make_exception("值错误", "数值不对", "E2005"), "错误 E2005：数值不对"},
      {make_exception("值错误", "", "E2005"), "错误 E2005：数值不对"},
      {make_exception("值错误", "太大了", "E2005"), "错误 E2005：数值不对（太大了）"},
      {make_exception("类型错误", "坏", "E2002"), "错误 E2002：类型错误（坏）"},
      {make_exception("异常", "坏了", std::nullopt), "错误（异常）：坏了"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(value_to_display_string(v), text) << value_type_name(v);
}

TEST(Display, ReprQuotesOnlyTexts) {
  EXPECT_EQ(value_to_repr_string(T("a")), "'a'");
  EXPECT_EQ(value_to_repr_string(T("it's\n")), "'it's\n'");  // nothing is escaped
  EXPECT_EQ(value_to_repr_string(N()), "空");
  EXPECT_EQ(value_to_repr_string(B(false)), "假");
  EXPECT_EQ(value_to_repr_string(L({T("a")})), "['a']");
  EXPECT_EQ(value_to_repr_string(make_html_raw("x")), "x");
  // Each value is shown as if it stood alone, so "a" comes out bare while "b", being inside a
  // list, is quoted.
  const Value values[] = {T("a"), I(1), L({T("b")})};
  EXPECT_EQ(values_to_display_strings(values), (std::vector<std::string>{"a", "1", "['b']"}));
}

TEST(Display, SelfHoldingContainersShowMarkers) {
  Value list = L({I(1)});
  // Copying a Value shares the container behind it, so this makes a true cycle. Rendering meets
  // the list again while it is still open and writes the marker instead of going in.
  list.as_list().items.push_back(list);
  EXPECT_EQ(value_to_display_string(list), "[1, [...]]");

  Value dict = D({{T("a"), I(1)}});
  insert_dict_entry(dict.as_dict(), T("self"), dict);
  // The new list is not open when it is reached, so its own brackets show; the dict inside it is,
  // and gets {...}. The marker's brackets follow the kind of container met again.
  insert_dict_entry(dict.as_dict(), T("list"), L({dict}));
  EXPECT_EQ(value_to_display_string(dict), "{'a': 1, 'self': {...}, 'list': [{...}]}");

  Value set = make_set();
  Value holder = L({set});
  add_set_member(set.as_set(), holder);
  EXPECT_EQ(value_to_display_string(set), "{[{...}]}");

  // A list met twice side by side is no cycle and shows in full both times.
  Value inner = L({I(1)});
  EXPECT_EQ(value_to_display_string(L({inner, inner})), "[[1], [1]]");

  // Break the cycles so the test frees everything.
  list.as_list().items.clear();
  // Clearing the dict cuts both of its cycles, the direct one and the one through the list under
  // 'list'.
  clear_dict(dict.as_dict());
  clear_set(set.as_set());
}

// Nesting that holds nothing of itself shows in full at any depth, with
// no marker, on a small machine stack too.
TEST(Display, DeepNestingShowsInFull) {
  constexpr size_t kDeep = 200000;
  Value deep = nested_lists(kDeep);
  std::string text;
  // 128 KiB is 131072 bytes for 200001 nested lists, less than one byte per level, so a renderer
  // that recursed once per level could not pass.
  test::run_on_small_stack(size_t{128} << 10, [&] { text = value_to_display_string(deep); });
  EXPECT_EQ(text, std::string(kDeep + 1, '[') + std::string(kDeep + 1, ']'));
  EXPECT_EQ(value_to_display_string(nested_lists(3)), "[[[[]]]]");

  Value dicts = T("x");
  // Each round adds a list and a dict around the last value: 'x', then {0: ['x']}, then {1: [{0:
  // ['x']}]}. The loop below builds the expected text in the same order, ending with key 49
  // outermost.
  for (int i = 0; i < 50; ++i) dicts = D({{I(i), L({std::move(dicts)})}});
  std::string expected = "'x'";
  for (int i = 0; i < 50; ++i) {
    std::string outer = "{";
    outer += std::to_string(i);
    outer += ": [";
    outer += expected;
    outer += "]}";
    expected = std::move(outer);
  }
  EXPECT_EQ(value_to_display_string(dicts), expected);
}

// Around the depth where the open containers start being kept in a hash
// set, with many members passing in and out of it: a container shown
// twice side by side is no marker, one that holds itself is.
TEST(Display, SharedAndSelfHoldingMembersAroundTheSetDepth) {
  for (size_t depth = 28; depth <= 36; ++depth) {
    Value root = L({});
    Value inner = root;
    // Starts at 1 because root is already the first level; afterwards inner is the list at exactly
    // the given depth.
    for (size_t i = 1; i < depth; ++i) {
      Value next = L({});
      inner.as_list().items.push_back(next);
      inner = next;
    }
    Value shared = L({I(1)});
    // A container must be forgotten once it is closed, or the second and third copies would show
    // as [...].
    for (int i = 0; i < 3; ++i) inner.as_list().items.push_back(shared);
    // root was opened first, before any switch to the hash set, so containers opened earlier must
    // still be found after it.
    inner.as_list().items.push_back(root);
    const std::string expected =
        std::string(depth, '[') + "[1], [1], [1], [...]" + std::string(depth, ']');
    EXPECT_EQ(value_to_display_string(root), expected) << depth;
    inner.as_list().items.clear();
  }
}

// A hook like the executors': 点 instances have a 文本 method whose text is
// given; 坏 instances raise; anything else has no method.
class FakeHook : public TextHook {
 public:
  // Runs before the text is chosen, which lets a test change a container in the middle of its
  // rendering.
  std::function<void()> on_call;
  int calls = 0;
  Result<std::optional<std::string>> instance_text(const Value& instance) override {
    ++calls;
    if (on_call) on_call();
    const std::string& name = instance.as_instance().cls->name;
    if (name == "点") return std::optional<std::string>("点(1, 2)");
    if (name == "坏") return run_error(ErrorKind::ValueError, "文本方法坏了");
    // An empty optional is a success, not an error: the renderer falls back to its default text,
    // such as <其他 实例>.
    return std::optional<std::string>();
  }
};

TEST(DisplayWithHook, InstancesRenderThroughTheHook) {
  FakeHook hook;
  Value point = make_instance(make_class("点"));
  Value plain = make_instance(make_class("其他"));
  Value broken = make_instance(make_class("坏"));

  struct Case {
    Value v;
    // True asks for the display form, false for repr. It matters for a top-level text, shown as a
    // or 'a'; text from the hook is never quoted.
    bool plain;
    const char* text;
  };
  const Case cases[] = {
      {point, true, "点(1, 2)"},
      {L({point, T("a")}), true, "[点(1, 2), 'a']"},
      {D({{T("p"), point}}), false, "{'p': 点(1, 2)}"},
      {plain, true, "<其他 实例>"},
      {T("a"), true, "a"},
      {T("a"), false, "'a'"},
      {S({}), true, "集合()"},
      {S({I(1), T("b")}), true, "{1, 'b'}"},
      {F(2.0), false, "2.0"},
  };
  for (const auto& c : cases) {
    auto r = value_to_display_string_with_hook(c.v, c.plain, hook);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(r.value(), c.text);
  }

  // One failing member fails the whole call: the finished 1 is dropped, and the hook's message
  // arrives unchanged.
  auto failed = value_to_display_string_with_hook(L({I(1), broken, point}), true, hook);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "文本方法坏了");
}

TEST(DisplayWithHook, ContainersAreCopiedBeforeTheHookRuns) {
  FakeHook hook;
  Value point = make_instance(make_class("点"));
  Value list = L({point, I(1)});
  Value dict = D({{T("p"), point}, {T("n"), I(2)}});
  // The "文本 method" empties the container that is being rendered.
  hook.on_call = [&] { list.as_list().items.clear(); };
  auto from_list = value_to_display_string_with_hook(list, true, hook);
  ASSERT_TRUE(from_list.ok());
  EXPECT_EQ(from_list.value(), "[点(1, 2), 1]");
  hook.on_call = [&] { clear_dict(dict.as_dict()); };
  auto from_dict = value_to_display_string_with_hook(dict, true, hook);
  ASSERT_TRUE(from_dict.ok());
  EXPECT_EQ(from_dict.value(), "{'p': 点(1, 2), 'n': 2}");
}

TEST(DisplayWithHook, SelfHoldingListShowsMarker) {
  FakeHook hook;
  Value list = L({I(1)});
  list.as_list().items.push_back(list);
  auto r = value_to_display_string_with_hook(list, true, hook);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "[1, [...]]");
  list.as_list().items.clear();
}

// Deep nesting renders in full through the hook too, and an error from
// the bottom still ends the whole rendering.
TEST(DisplayWithHook, DeepNestingReachesTheHook) {
  constexpr size_t kDeep = 100000;
  FakeHook hook;
  // The leaf is no list itself, so the text has exactly kDeep bracket pairs, not one more as with
  // nested_lists.
  auto wrap = [&](Value leaf) {
    for (size_t i = 0; i < kDeep; ++i) leaf = L({std::move(leaf)});
    return leaf;
  };
  Value good = wrap(make_instance(make_class("点")));
  Value bad = wrap(make_instance(make_class("坏")));
  // Both start as successes with empty text, so a result that was never assigned fails the checks
  // below.
  Result<std::string> shown = std::string();
  Result<std::string> failed = std::string();
  test::run_on_small_stack(size_t{128} << 10, [&] {
    shown = value_to_display_string_with_hook(good, true, hook);
    failed = value_to_display_string_with_hook(bad, true, hook);
  });
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown.value(), std::string(kDeep, '[') + "点(1, 2)" + std::string(kDeep, ']'));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "文本方法坏了");
}

}  // namespace
}  // namespace tovik
