#include "builtins/kwargs.h"

#include <set>

#include "builtin_test_host.h"

namespace tovik::testing {
namespace {

struct KwCase {
  const char* function;
  std::vector<Value> positional;
  std::vector<std::string> names;
  std::vector<Value> values;
  const char* expected;  // repr of the bound list, or the error message
};

TEST(KeywordBinding, Cases) {
  const KwCase cases[] = {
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
      {"打印", {}, {"内容"}, {I(1)}, "宿主上「打印」暂不支持命名参数（内容）—— 请改用位置参数"},
      {"打印", {}, {"a", "b"}, {I(1), I(2)}, "宿主上「打印」暂不支持命名参数（a、b）—— 请改用位置参数"},
      {"随机.随机小数", {}, {"种子"}, {I(1)}, "函数「随机.随机小数」没有名为「种子」的参数（可用：无）"},
      {"压缩.打包", {T("a.zip"), T("x"), T("y"), T("z")}, {"zip路径"}, {T("b.zip")},
       "函数「压缩.打包」的参数「zip路径」被给了两次"},
      // A variadic function passes its further positional arguments on.
      {"文本.格式化", {T("{}{}"), I(1), I(2)}, {}, {}, "['{}{}', 1, 2]"},
      {"压缩.打包", {}, {"zip路径"}, {T("a.zip")}, "['a.zip']"},
      // Without keywords nothing is looked up or counted.
      {"路径.连接", {T("a"), T("b"), T("c")}, {}, {}, "['a', 'b', 'c']"},
      {"不存在.函数", {I(1), I(2)}, {}, {}, "[1, 2]"},
      // Only as many pairs as the shorter sequence holds.
      {"数学.对数", {I(8)}, {"底", "多余"}, {I(2)}, "[8, 2]"},
      // The last filled slot ends the result; optional ones after it are left out.
      {"json.写文件", {}, {"对象", "路径"}, {L({}), T("p")}, "['p', []]"},
      {"测试.近似", {}, {"期望", "实际", "说明"}, {I(1), I(1), T("x")},
       "函数「测试.近似」的命名参数跳过了「误差」（它没有给值），而宿主是按位置调用的、中间不能留空 —— "
       "请把「误差」也补上，或全部改用位置参数"},
  };
  for (const KwCase& c : cases) {
    auto r = bind_stdlib_keyword_args(c.function, c.positional, c.names, c.values);
    if (r.ok()) {
      EXPECT_EQ(repr(make_list(r.value())), c.expected) << c.function;
    } else {
      EXPECT_EQ(r.error().kind, "类型错误") << c.function;
      EXPECT_EQ(r.error().message, c.expected) << c.function;
    }
  }
}

TEST(KeywordBinding, RejectNamesTheCallee) {
  EXPECT_TRUE(reject_keyword_args("类「点」", {}).ok());
  const std::vector<std::string> names = {"x", "y"};
  Status r = reject_keyword_args("类「点」", names);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "类型错误");
  EXPECT_EQ(r.error().message, "类「点」暂不支持命名参数（x、y）—— 请改用位置参数");
}

// The table is data other tools list: names are unique, each row is well
// formed, and functions within a module stay in code point order.
TEST(KeywordBinding, TableIsWellFormed) {
  std::set<std::string_view> seen;
  std::string_view previous;
  size_t modules = 0;
  for (const StdlibParams& row : stdlib_param_table()) {
    EXPECT_TRUE(seen.insert(row.name).second) << row.name;
    EXPECT_LE(row.required, row.param_count()) << row.name;
    for (size_t i = row.param_count(); i < StdlibParams::kMaxParams; ++i) EXPECT_TRUE(row.params[i].empty());
    const std::string_view module = row.name.substr(0, row.name.find('.'));
    if (previous.empty() || previous.substr(0, previous.find('.')) != module) {
      ++modules;
    } else {
      EXPECT_LT(previous, row.name);
    }
    previous = row.name;
  }
  EXPECT_EQ(modules, 25u);
  EXPECT_EQ(seen.size(), 228u);
  const StdlibParams* pow = find_stdlib_params("数学.幂");
  ASSERT_NE(pow, nullptr);
  EXPECT_EQ(pow->param_count(), 2u);
  EXPECT_EQ(find_stdlib_params("数学"), nullptr);
}

}  // namespace
}  // namespace tovik::testing
