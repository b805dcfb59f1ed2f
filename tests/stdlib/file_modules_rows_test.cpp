// The rows of 文件, 路径 and 配置 give the signatures their documentation
// shows, each with a doc text, in registration order.
#include <gtest/gtest.h>

#include <string>

#include "stdlib/mod.h"

namespace tovik::testing {
namespace {

// Joins the signatures of each module's functions into one text and compares it with a literal, so
// a renamed parameter, an added or dropped function or a changed order fails the test.
TEST(StdlibRegistry, FilePathAndConfigRows) {
  const std::pair<std::string_view, const char*> modules[] = {
      {"文件",
       "写文本(路径, 内容); 读文本(路径); 追加文本(路径, 内容); 写行(路径, 行列表); 按行读(路径); 文件存在(路径); "
       "是文件(路径); 是目录(路径); 列出目录(路径); 创建目录(路径); 删除文件(路径); 复制(源路径, 目标路径); "
       "文件大小(路径); 路径拼接(); 文件名(路径); 扩展名(路径); "},
      {"路径",
       "连接(); 存在(路径); 是文件(路径); 是目录(路径); 绝对路径(路径); 父目录(路径); 文件名(路径); 后缀(路径); "
       "无后缀名(路径); 当前目录(); 主目录(); 创建目录(路径, 递归); 删除(路径); 列出(路径); 递归列出(路径, 后缀); "
       "重命名(旧路径, 新路径); 大小(路径); 修改时间(路径); "},
      {"配置",
       "读JSON(路径, 默认); 写JSON(路径, 数据, 缩进); 读键值(路径, 默认, 分隔符); 写键值(路径, 配置, 分隔符); "
       "取(配置, 路径, 默认); 设(配置, 路径, 值); 合并(基础, 覆盖); 展开(配置, 前缀); "},
  };
  // A module absent from the table, or present only with a null pointer, leaves the text empty and
  // fails the comparison. Each signature adds "; ", the last one too, so the expected texts end
  // with it.
  for (const auto& [name, expected] : modules) {
    std::string signatures;
    for (const StdlibModuleRow& row : stdlib_module_table()) {
      if (row.name != name || row.module == nullptr) continue;
      for (const NativeFunctionDef& fn : row.module->functions) {
        signatures += fn.signature() + "; ";
        EXPECT_FALSE(fn.doc.empty()) << name << "." << fn.name;
      }
    }
    EXPECT_EQ(signatures, expected) << name;
  }
}

}  // namespace
}  // namespace tovik::testing
