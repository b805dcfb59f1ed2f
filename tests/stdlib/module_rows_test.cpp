// The rows of each module are the one description of its functions: the
// members in registration order, the signatures the documentation shows
// and the counts the dispatcher enforces.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "runtime/display.h"
#include "stdlib/mod.h"

namespace tovik::testing {
namespace {

// Checks the table of native modules from two sides: the signatures and docs of its rows against
// literal text, and the members of a loaded module against those same rows. Both tests get their
// module from module_named, which walks the table and returns nullptr for an unknown name, so the
// ASSERT_NE has to come before the pointer is followed. Signatures are joined in row order, so a
// moved, added or dropped function fails just like a renamed parameter.
const NativeModule* module_named(std::string_view name) {
  for (const StdlibModuleRow& row : stdlib_module_table())
    if (row.name == name) return row.module;
  return nullptr;
}

TEST(StdlibRegistry, ModuleRowsGiveTheDocumentedSignatures) {
  const std::pair<const char*, const char*> modules[] = {
      {"文本",
       "拼接(序列, 分隔符); 居中(文本, 宽度, 填充); 左对齐(文本, 宽度, 填充); 右对齐(文本, 宽度, 填充); "
       "补零(文本, 宽度); 重复(文本, 次数); 计数(文本, 子串); 是数字(文本); 是字母(文本); 是空白(文本); "
       "是大写(文本); 是小写(文本); 首字母大写(文本); 去前缀(文本, 前缀); 去后缀(文本, 后缀); 格式化(模板); "
       "切成三段(文本, 分隔符); 按行拆分(文本); 填充(文本, 宽度, 填充字符); 截断(文本, 宽度, 省略号); "},
      {"数学",
       "开方(x); 平方(x); 幂(底数, 指数); 绝对值(x); 向上取整(x); 向下取整(x); 四舍五入(x, 位数); "
       "正弦(角度_弧度); 余弦(角度_弧度); 正切(角度_弧度); 角度转弧度(角度); 对数(x, 底); 常用对数(x); "
       "最大公约数(a, b); 最小公倍数(a, b); 阶乘(n); "},
      {"随机", "随机整数(最小, 最大); 随机小数(); 随机选择(序列); 洗牌(序列); "},
      {"日期",
       "今天(); 解析(日期文本); 格式化(日期文本, 格式); 加天数(天数, 日期文本); 减天数(天数, 日期文本); "
       "相差天数(日期文本1, 日期文本2); 早于(日期文本1, 日期文本2); 晚于(日期文本1, 日期文本2); "
       "相等(日期文本1, 日期文本2); 星期名(日期文本); 今年(); 本月(); 本年天数(); "},
      {"时间",
       "现在(); 今天(); 此刻(); 时间戳(); 格式化时间戳(时间戳); 睡眠(秒); 高精度时间(); 星期名(日期文本); "
       "加天数(天数, 日期文本); "},
      {"系统",
       "系统名(); 系统版本(); 机器架构(); 处理器(); 当前目录(); 改目录(路径); 环境变量(名字, 默认); "
       "设环境变量(名字, 值); 执行(命令, 超时); 退出码(命令, 超时); 主机名(); 参数(); "},
  };
  for (const auto& [name, expected] : modules) {
    const NativeModule* module = module_named(name);
    ASSERT_NE(module, nullptr) << name;
    std::string signatures;
    for (const NativeFunctionDef& row : module->functions) {
      // The separator follows the last signature too, which is why each expected text above ends
      // in "; ".
      signatures += row.signature() + "; ";
      EXPECT_FALSE(row.doc.empty()) << name << "." << row.name;
    }
    EXPECT_EQ(signatures, expected) << name;

    // An import holds exactly these members, named by module and short name.
    RunResult loaded = load_stdlib_module(name);
    ASSERT_TRUE(loaded.ok()) << name;
    std::string members;
    // A member's display text carries module and function name, as in <内建 随机.洗牌>, so one
    // comparison of the joined texts covers names, number and order. Both sides end in the same
    // trailing space.
    for (const auto& e : loaded.value().as_module().members.entries()) members += value_to_display_string(e.value) + " ";
    std::string wanted;
    for (const NativeFunctionDef& row : module->functions) wanted += "<内建 " + std::string(name) + "." + std::string(row.name) + "> ";
    EXPECT_EQ(members, wanted);
  }
}

// The doc texts that the documentation gives word for word.
TEST(StdlibRegistry, FixedDocTexts) {
  const std::tuple<const char*, const char*, const char*> fixed[] = {
      {"文本", "格式化", "把 {} 占位符依次替换成参数：格式化(\"{}今年{}岁\", \"小明\", 12)。"},
      {"随机", "随机整数", "返回 [最小, 最大] 之间的随机整数（含两端）。"},
  };
  for (const auto& [module_name, name, doc] : fixed) {
    const NativeModule* module = module_named(module_name);
    ASSERT_NE(module, nullptr) << module_name;
    // Stays null when no row has the name, so a renamed function stops at the assertion below
    // instead of being dereferenced.
    const NativeFunctionDef* row = nullptr;
    for (const NativeFunctionDef& r : module->functions)
      if (r.name == name) row = &r;
    ASSERT_NE(row, nullptr) << module_name << "." << name;
    EXPECT_EQ(row->doc, doc);
  }
}

}  // namespace
}  // namespace tovik::testing
