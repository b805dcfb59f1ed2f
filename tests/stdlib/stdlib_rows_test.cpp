// The rows of each built module are the one description of its functions:
// the members in registration order, the signatures the documentation shows
// and the counts the dispatcher enforces.
#include <gtest/gtest.h>

#include <string>

#include "runtime/display.h"
#include "stdlib/mod.h"

namespace tovik::testing {
namespace {

const NativeModule* module_named(std::string_view name) {
  for (const StdlibModuleRow& row : stdlib_module_table())
    if (row.name == name) return row.module;
  return nullptr;
}

TEST(StdlibRegistry, RowsGiveTheDocumentedSignatures) {
  const std::pair<const char*, const char*> modules[] = {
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
      {"加密",
       "摘要(文本, 算法); md5(文本); sha1(文本); sha256(文本); sha512(文本); 文件摘要(文件路径, 算法); 支持的算法(); "},
      {"压缩", "打包(zip路径); 解压(zip路径, 目标目录); 列出内容(zip路径); "},
      {"正则",
       "匹配(模式, 文本); 搜索(模式, 文本); 查找全部(模式, 文本); 替换(模式, 替换为, 文本); 拆分(模式, 文本); "
       "分组(模式, 文本); "},
      {"网络", "获取(网址, 超时); 提交(网址, 数据, 超时); 获取JSON(网址, 超时); "},
  };
  for (const auto& [name, expected] : modules) {
    const NativeModule* module = module_named(name);
    ASSERT_NE(module, nullptr) << name;
    std::string signatures;
    for (const NativeFunctionDef& row : module->functions) {
      signatures += row.signature() + "; ";
      EXPECT_FALSE(row.doc.empty()) << name << "." << row.name;
    }
    EXPECT_EQ(signatures, expected) << name;

    // An import holds exactly these members, named by module and short name.
    RunResult loaded = load_stdlib_module(name);
    ASSERT_TRUE(loaded.ok()) << name;
    std::string members;
    for (const auto& e : loaded.value().as_module().members.entries()) members += value_to_display_string(e.value) + " ";
    std::string wanted;
    for (const NativeFunctionDef& row : module->functions) wanted += "<内建 " + std::string(name) + "." + std::string(row.name) + "> ";
    EXPECT_EQ(members, wanted);
  }
}

}  // namespace
}  // namespace tovik::testing
