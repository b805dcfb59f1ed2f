// The native-function dispatcher: counts checked against the row in each
// family's wording, keyword arguments bound by the row's parameter names,
// and what a row derives (signature, qualified name).
#include "runtime/native.h"

#include <gtest/gtest.h>

#include "runtime/display.h"
#include "runtime/fake_host.h"
#include "runtime/test_values.h"

namespace tovik::testing {
namespace {

// Gives its arguments back as a list, so a call shows what reached it.
RunResult echo(std::span<const Value> args, Host&) { return make_list(std::vector<Value>(args.begin(), args.end())); }

constexpr bool kVariadic = true;
constexpr NativeFunctionDef kMathRows[] = {
    {"幂", {"底数", "指数"}, 2, false, echo, ""},
    {"对数", {"x", "底"}, 1, false, echo, ""},
};
constexpr NativeFunctionDef kTextRows[] = {
    {"左对齐", {"文本", "宽度", "填充"}, 2, false, echo, ""},
    {"格式化", {"模板"}, 1, kVariadic, echo, ""},
};
constexpr NativeFunctionDef kMiscRows[] = {
    {"随机小数", {}, 0, false, echo, ""},
    {"打包", {"zip路径"}, 2, kVariadic, echo, ""},
    {"连接", {}, 0, kVariadic, echo, ""},
    {"写文件", {"路径", "对象", "缩进"}, 2, false, echo, ""},
    {"近似", {"实际", "期望", "误差", "说明"}, 2, false, echo, ""},
};
constexpr NativeFunctionDef kBuiltinRows[] = {
    {"打印", {}, 0, kVariadic, echo, ""},
    {"长度", {"值"}, 1, false, echo, ""},
    {"断言", {"条件", "消息"}, 1, false, echo, ""},
    {"最大", {"值"}, 1, kVariadic, echo, ""},
    {"范围", {"起点", "终点", "步长"}, 1, false, echo, ""},
};
static_assert(native_rows_well_formed(kMathRows) && native_rows_well_formed(kMiscRows));

std::optional<std::string> range_wording(const NativeFunctionDef& fn, size_t) {
  if (fn.name == "范围") return std::string("「范围」最多接受 3 个参数");
  return std::nullopt;
}

const NativeModule kMath{"数学", NativeFamily::Library, kMathRows};
const NativeModule kText{"文本", NativeFamily::Library, kTextRows};
const NativeModule kMisc{"杂项", NativeFamily::Library, kMiscRows};
const NativeModule kBuiltins{"", NativeFamily::Builtin, kBuiltinRows, nullptr, range_wording};

// The function of that name in one of the modules above.
NativeFunction fn(std::string_view qualified) {
  for (const NativeModule* module : {&kMath, &kText, &kMisc, &kBuiltins})
    for (const NativeFunctionDef& row : module->functions)
      if (NativeFunction{&row, module}.qualified_name() == qualified) return NativeFunction{&row, module};
  ADD_FAILURE() << "no function " << qualified;
  return NativeFunction{&kBuiltinRows[0], &kBuiltins};
}

std::string show(const Result<std::vector<Value>>& r) {
  if (!r.ok()) return r.error().message;
  return value_to_repr_string(make_list(r.value()));
}

TEST(NativeKeywords, BindByTheRowsParameterNames) {
  struct Case {
    const char* function;
    std::vector<Value> positional;
    std::vector<std::string> names;
    std::vector<Value> values;
    const char* expected;  // repr of the bound list, or the error message
  };
  const Case cases[] = {
      {"数学.幂", {}, {"指数", "底数"}, {I(3), I(2)}, "[2, 3]"},
      {"数学.对数", {I(100)}, {"底"}, {I(10)}, "[100, 10]"},
      {"数学.对数", {}, {"底"}, {I(10)}, "函数「数学.对数」缺少必填参数「x」"},
      {"数学.幂", {I(2)}, {"底数"}, {I(3)}, "函数「数学.幂」的参数「底数」被给了两次"},
      {"数学.幂", {}, {"底数", "底数"}, {I(2), I(3)}, "函数「数学.幂」的参数「底数」被给了两次"},
      {"数学.幂", {I(1), I(2), I(3)}, {"底数"}, {I(3)}, "函数「数学.幂」最多接受 2 个参数，但传了 3 个"},
      {"数学.幂", {}, {"指数x"}, {I(3)}, "函数「数学.幂」没有名为「指数x」的参数（可用：底数、指数）"},
      // 宽度 is required, and the required parameters are checked before gaps.
      {"文本.左对齐", {}, {"文本", "填充"}, {T("a"), T("*")}, "函数「文本.左对齐」缺少必填参数「宽度」"},
      {"文本.左对齐", {T("a")}, {"宽度"}, {I(5)}, "['a', 5]"},
      // Builtins take no keywords at all.
      {"打印", {}, {"内容"}, {I(1)}, "宿主上「打印」暂不支持命名参数（内容）—— 请改用位置参数"},
      {"打印", {}, {"a", "b"}, {I(1), I(2)}, "宿主上「打印」暂不支持命名参数（a、b）—— 请改用位置参数"},
      {"杂项.随机小数", {}, {"种子"}, {I(1)}, "函数「杂项.随机小数」没有名为「种子」的参数（可用：无）"},
      {"杂项.打包", {T("a.zip"), T("x"), T("y"), T("z")}, {"zip路径"}, {T("b.zip")},
       "函数「杂项.打包」的参数「zip路径」被给了两次"},
      // A variadic function passes its further positional arguments on.
      {"文本.格式化", {T("{}{}"), I(1), I(2)}, {}, {}, "['{}{}', 1, 2]"},
      {"杂项.打包", {}, {"zip路径"}, {T("a.zip")}, "['a.zip']"},
      // Without keywords nothing is looked up or counted.
      {"杂项.连接", {T("a"), T("b"), T("c")}, {}, {}, "['a', 'b', 'c']"},
      {"长度", {I(1), I(2)}, {}, {}, "[1, 2]"},
      // Only as many pairs as the shorter sequence holds.
      {"数学.对数", {I(8)}, {"底", "多余"}, {I(2)}, "[8, 2]"},
      // The last filled slot ends the result; optional ones after it are left out.
      {"杂项.写文件", {}, {"对象", "路径"}, {L({}), T("p")}, "['p', []]"},
      {"杂项.近似", {}, {"期望", "实际", "说明"}, {I(1), I(1), T("x")},
       "函数「杂项.近似」的命名参数跳过了「误差」（它没有给值），而宿主是按位置调用的、中间不能留空 —— "
       "请把「误差」也补上，或全部改用位置参数"},
  };
  for (const Case& c : cases) {
    auto r = bind_keyword_args(fn(c.function), c.positional, c.names, c.values);
    if (!r.ok()) {
      EXPECT_EQ(r.error().kind, "类型错误") << c.function;
    }
    EXPECT_EQ(show(r), c.expected) << c.function;
  }
}

TEST(NativeKeywords, RejectNamesTheCallee) {
  EXPECT_TRUE(reject_keyword_args("类「点」", {}).ok());
  const std::vector<std::string> names = {"x", "y"};
  Status r = reject_keyword_args("类「点」", names);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "类型错误");
  EXPECT_EQ(r.error().message, "类「点」暂不支持命名参数（x、y）—— 请改用位置参数");
}

// The dispatcher counts before the implementation runs, in the family's
// wording: library functions by their short name, builtins by their name.
TEST(NativeDispatch, CountsAreCheckedAgainstTheRow) {
  FakeHost host;
  struct Case {
    const char* function;
    std::vector<Value> args;
    const char* expected;
  };
  const Case cases[] = {
      {"数学.幂", {I(1)}, "类型错误: 函数「幂」需要 2 个参数，但传了 1 个"},
      {"数学.对数", {I(1), I(2), I(3)}, "类型错误: 函数「对数」需要 1 到 2 个参数，但传了 3 个"},
      {"数学.对数", {I(1), I(2)}, "[1, 2]"},
      {"文本.格式化", {}, "类型错误: 函数「格式化」需要 1 到 18446744073709551615 个参数，但传了 0 个"},
      {"杂项.打包", {T("a.zip")}, "类型错误: 函数「打包」需要 2 到 18446744073709551615 个参数，但传了 1 个"},
      {"杂项.连接", {}, "[]"},
      {"长度", {}, "类型错误: 「长度」需要 1 个参数，但传了 0 个"},
      {"断言", {I(1), I(2), I(3)}, "类型错误: 「断言」需要 1 到 2 个参数，但传了 3 个"},
      {"最大", {}, "类型错误: 「最大」至少要 1 个参数，但传了 0 个"},
      {"打印", {I(1), I(2), I(3), I(4), I(5)}, "[1, 2, 3, 4, 5]"},
      // A module may word its refusals itself.
      {"范围", {}, "类型错误: 「范围」最多接受 3 个参数"},
  };
  for (const Case& c : cases) {
    RunResult r = call_native(fn(c.function), c.args, host);
    const std::string got = r.ok() ? value_to_repr_string(r.value()) : r.error().kind + ": " + r.error().message;
    EXPECT_EQ(got, c.expected) << c.function;
  }
  // Keywords are bound first, then counted.
  const std::vector<std::string> names = {"底数"};
  const std::vector<Value> values = {I(2)};
  RunResult r = call_native_with_keywords(fn("数学.幂"), std::vector<Value>{}, names, values, host);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "函数「数学.幂」缺少必填参数「指数」");
}

TEST(NativeRows, DeriveSignatureAndQualifiedName) {
  EXPECT_EQ(kMathRows[0].signature(), "幂(底数, 指数)");
  EXPECT_EQ(kMiscRows[0].signature(), "随机小数()");
  EXPECT_EQ(kTextRows[1].signature(), "格式化(模板)");
  EXPECT_EQ(fn("数学.幂").qualified_name(), "数学.幂");
  EXPECT_EQ(fn("长度").qualified_name(), "长度");
  const NativeFunction loose{&kBuiltinRows[1]};
  EXPECT_EQ(loose.qualified_name(), "长度");
  EXPECT_EQ(loose.family(), NativeFamily::Builtin);
  EXPECT_EQ(value_to_display_string(Value::native(&loose)), "<内建 长度>");

  std::vector<NativeFunction> bound = bind_native_module(kMath);
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound[1].def, &kMathRows[1]);
  EXPECT_EQ(bound[1].module, &kMath);

  constexpr NativeFunctionDef kGap[] = {{"甲", {"a", "", "c"}, 0, false, echo, ""}};
  constexpr NativeFunctionDef kTooMany[] = {{"乙", {"a"}, 2, false, echo, ""}};
  constexpr NativeFunctionDef kTwice[] = {{"丙", {}, 0, false, echo, ""}, {"丙", {}, 0, false, echo, ""}};
  static_assert(!native_rows_well_formed(kGap) && !native_rows_well_formed(kTooMany) &&
                !native_rows_well_formed(kTwice));
}

}  // namespace
}  // namespace tovik::testing
