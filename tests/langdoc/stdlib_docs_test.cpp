// The standard-library documentation derived from the module rows: the
// modules sorted by name, and for every module this build has, the
// signature texts and the fixed documentation texts as the language's
// reference gives them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "langdoc/stdlib_docs.h"
#include "stdlib/mod.h"

namespace tovik {
namespace {

// Every module's signature texts, in row order: 228 in all. Only functions
// a module has are documented, so 时间 lists no 计时: it has no such member.
const std::vector<std::pair<std::string, std::vector<std::string>>> kSignatures = {
{"html", {"转义(值)", "原样(值)", "标签(名, 内容, 属性)", "空元素(名, 属性)", "链接(文字, 地址, 属性)", "属性文本(值)", "有序列表(项目, 属性)", "无序列表(项目, 属性)"}},
    {"json", {"转文本(对象, 缩进)", "解析(文本)", "读文件(路径)", "写文件(路径, 对象, 缩进)"}},
    {"加密", {"摘要(文本, 算法)", "md5(文本)", "sha1(文本)", "sha256(文本)", "sha512(文本)", "文件摘要(文件路径, 算法)", "支持的算法()"}},
    {"压缩", {"打包(zip路径)", "解压(zip路径, 目标目录)", "列出内容(zip路径)"}},
    {"参数", {"新建(名字, 说明)", "选项(句柄, 名, 默认, 说明)", "标志(句柄, 名, 说明)", "用法(句柄)", "解析(句柄, 参数们)"}},
    {"容器", {"计数(可迭代)", "最多(可迭代, 个数)", "按值排序(频次字典, 降序)", "分组(可迭代, 键函数)", "取前(可迭代, 个数)", "取后(可迭代, 个数)", "分块(可迭代, 每块个数)"}},
    {"对比", {"逐行(旧, 新, 带行号)", "统一(旧, 新, 上下文)", "并排(旧, 新, 宽)", "相似度(甲, 乙)", "最相似(目标, 候选)"}},
    {"数学", {"开方(x)", "平方(x)", "幂(底数, 指数)", "绝对值(x)", "向上取整(x)", "向下取整(x)", "四舍五入(x, 位数)", "正弦(角度_弧度)", "余弦(角度_弧度)", "正切(角度_弧度)", "角度转弧度(角度)", "对数(x, 底)", "常用对数(x)", "最大公约数(a, b)", "最小公倍数(a, b)", "阶乘(n)"}},
    {"文件", {"写文本(路径, 内容)", "读文本(路径)", "追加文本(路径, 内容)", "写行(路径, 行列表)", "按行读(路径)", "文件存在(路径)", "是文件(路径)", "是目录(路径)", "列出目录(路径)", "创建目录(路径)", "删除文件(路径)", "复制(源路径, 目标路径)", "文件大小(路径)", "路径拼接()", "文件名(路径)", "扩展名(路径)"}},
    {"文本", {"拼接(序列, 分隔符)", "居中(文本, 宽度, 填充)", "左对齐(文本, 宽度, 填充)", "右对齐(文本, 宽度, 填充)", "补零(文本, 宽度)", "重复(文本, 次数)", "计数(文本, 子串)", "是数字(文本)", "是字母(文本)", "是空白(文本)", "是大写(文本)", "是小写(文本)", "首字母大写(文本)", "去前缀(文本, 前缀)", "去后缀(文本, 后缀)", "格式化(模板)", "切成三段(文本, 分隔符)", "按行拆分(文本)", "截断(文本, 宽度, 省略号)", "填充(文本, 宽度, 填充字符)"}},
    {"日志", {"级别们()", "设级别(级别)", "取级别()", "设前缀(前缀)", "调试()", "信息()", "警告()", "错误()"}},
    {"日期", {"今天()", "解析(日期文本)", "格式化(日期文本, 格式)", "加天数(天数, 日期文本)", "减天数(天数, 日期文本)", "相差天数(日期文本1, 日期文本2)", "早于(日期文本1, 日期文本2)", "晚于(日期文本1, 日期文本2)", "相等(日期文本1, 日期文本2)", "星期名(日期文本)", "今年()", "本月()", "本年天数()"}},
    {"时间", {"现在()", "今天()", "此刻()", "时间戳()", "格式化时间戳(时间戳)", "睡眠(秒)", "高精度时间()", "星期名(日期文本)", "加天数(天数, 日期文本)"}},
    {"标识", {"唯一标识(去掉横线)", "唯一标识短()", "唯一标识字节()"}},
    {"正则", {"匹配(模式, 文本)", "搜索(模式, 文本)", "查找全部(模式, 文本)", "替换(模式, 替换为, 文本)", "拆分(模式, 文本)", "分组(模式, 文本)"}},
    {"测试", {"重置()", "用例(名字, 函数)", "相等(实际, 期望, 说明)", "不等(实际, 不该等于, 说明)", "为真(条件, 说明)", "为假(条件, 说明)", "近似(实际, 期望, 误差, 说明)", "包含(容器, 元素, 说明)", "抛出(函数, 说明)", "统计()", "汇总()"}},
    {"系统", {"系统名()", "系统版本()", "机器架构()", "处理器()", "当前目录()", "改目录(路径)", "环境变量(名字, 默认)", "设环境变量(名字, 值)", "执行(命令, 超时)", "退出码(命令, 超时)", "主机名()", "参数()"}},
    {"统计", {"求和(数据)", "平均(数据)", "中位数(数据)", "众数(数据)", "方差(数据, 样本)", "标准差(数据, 样本)", "极差(数据)", "分位数(数据, p)", "去极值平均(数据, 去掉个数)", "加权平均(数据, 权重)"}},
    {"编码", {"base64编码(值)", "base64解码(值)", "十六进制编码(值, 大写)", "十六进制解码(值)", "url编码(值, 保留斜杠)", "url解码(值)", "文本字节(值)", "字节文本(值)"}},
    {"网络", {"获取(网址, 超时)", "提交(网址, 数据, 超时)", "获取JSON(网址, 超时)"}},
    {"表格", {"读表格(路径)", "写表格(路径, 行列表)", "写字典表格(路径, 字典列表)", "读字典表格(路径)", "追加(路径, 行)", "表头(t)", "数据行(t)", "挑选(t, 列)", "筛选(t, 列名, 值)", "排序按(t, 列名, 倒序)", "汇总(t, 列名)", "转置(行列表)"}},
    {"路径", {"连接()", "存在(路径)", "是文件(路径)", "是目录(路径)", "绝对路径(路径)", "父目录(路径)", "文件名(路径)", "后缀(路径)", "无后缀名(路径)", "当前目录()", "主目录()", "创建目录(路径, 递归)", "删除(路径)", "列出(路径)", "递归列出(路径, 后缀)", "重命名(旧路径, 新路径)", "大小(路径)", "修改时间(路径)"}},
    {"迭代", {"分组(可迭代, 每组个数)", "滑窗(可迭代, 窗口大小, 步长)", "去重(可迭代)", "展开(嵌套)", "取前(可迭代, 个数)", "取后(可迭代, 个数)", "求和(可迭代)", "计数(可迭代, 条件)", "累积(可迭代, 初值)", "组合(可迭代, 取几个)", "排列(可迭代, 取几个)", "笛卡尔积()"}},
    {"配置", {"读JSON(路径, 默认)", "写JSON(路径, 数据, 缩进)", "读键值(路径, 默认, 分隔符)", "写键值(路径, 配置, 分隔符)", "取(配置, 路径, 默认)", "设(配置, 路径, 值)", "合并(基础, 覆盖)", "展开(配置, 前缀)"}},
    {"随机", {"随机整数(最小, 最大)", "随机小数()", "随机选择(序列)", "洗牌(序列)"}},
};

// Holds the table to the order in which kSignatures is written, which is that of the names' UTF-8
// bytes. ASCII names therefore come first: html starts with the byte 0x68 and 加密 with 0xE5. The
// signature test below pairs both tables by index and relies on this order.
TEST(StdlibDocs, ModulesSortedByTheBytesOfTheirNames) {
  auto table = stdlib_doc_table();
  ASSERT_EQ(table.size(), kSignatures.size());
  // Every module row has an entry in the documentation, even a module this build lacks; such an
  // entry simply has no functions.
  ASSERT_EQ(table.size(), stdlib_module_table().size());
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].module, kSignatures[i].first);
}

TEST(StdlibDocs, SignaturesOfEveryModuleThisBuildHas) {
  // Counts the signatures that were really compared, for the total at the end.
  size_t compared = 0;
  for (size_t i = 0; i < kSignatures.size(); ++i) {
    const StdlibDocModule& module = stdlib_doc_table()[i];
    // Skipping keeps the index in step with kSignatures, which lists the signatures of every
    // module whether it is built or not.
    if (module.functions.empty()) continue;  // a module this build lacks
    std::vector<std::string> signatures;
    for (const StdlibDocEntry& f : module.functions) {
      signatures.push_back(f.signature);
      // The parenthesis has to follow the name directly. With the name 唯一标识, the text 唯一标识(去掉横线)
      // passes, but 唯一标识短() does not, although it starts with the same characters.
      EXPECT_TRUE(f.signature.starts_with(std::string(f.name) + "(")) << f.signature;
      EXPECT_FALSE(f.doc.empty()) << module.module << "." << f.name;
    }
    // Whole lists are compared, so a missing, additional or reordered function fails as well as a
    // changed parameter name.
    EXPECT_EQ(signatures, kSignatures[i].second) << module.module;
    compared += signatures.size();
  }
  size_t built = 0;
  // A row without a module has a null pointer; the comparison adds 0 for it and 1 for a module
  // that is built.
  for (const StdlibModuleRow& row : stdlib_module_table()) built += row.module != nullptr;
  // The total holds only when all 25 modules are built, since a smaller build skips some of them
  // above. It also catches what the loop lets pass: a built module whose functions have all
  // vanished from the documentation is skipped there as if it were lacking, and the sum then falls
  // short of 228.
  if (built == kSignatures.size()) {
    EXPECT_EQ(compared, 228u);
  }
}

TEST(StdlibDocs, FixedDocumentationTexts) {
  // A sample of texts compared to the letter, with their backquotes, quotation marks, arrows and
  // bold marks. The key needs the module as well as the function, because names recur: 格式化 is in
  // both 文本 and 日期, and 汇总 in both 测试 and 表格.
  const std::map<std::pair<std::string, std::string>, std::string> fixed = {
      {{"html", "标签"}, "生成一个标签：`标签(\"p\", \"你好\", {\"类名\": \"提示\"})` → `<p class=\"提示\">你好</p>`。"},
      {{"文本", "格式化"}, "把 {} 占位符依次替换成参数：格式化(\"{}今年{}岁\", \"小明\", 12)。"},
      {{"文件", "扩展名"}, "取出文件的扩展名（带点），例如 a.tvk → .tvk。"},
      {{"配置", "取"}, "按点号路径取嵌套值：`取(配置, \"数据库.端口\", 5432)`。"},
      {{"测试", "汇总"}, "打印汇总；**有任何失败就报错**（CLI 于是以退出码 1 结束）。"},
      {{"随机", "随机整数"}, "返回 [最小, 最大] 之间的随机整数（含两端）。"},
  };
  for (const auto& [where, doc] : fixed) {
    for (const StdlibDocModule& module : stdlib_doc_table()) {
      // A module without functions is passed over, so a smaller build is not asked for the texts
      // of modules it lacks. In a module that has functions, the function must be there.
      if (module.module != where.first || module.functions.empty()) continue;
      const StdlibDocEntry* found = nullptr;
      for (const StdlibDocEntry& f : module.functions)
        if (f.name == where.second) found = &f;
      // Stops the test before the null pointer would be read; the message names the module and the
      // function.
      ASSERT_NE(found, nullptr) << where.first << "." << where.second;
      EXPECT_EQ(found->doc, doc) << where.first << "." << where.second;
    }
  }
}

}  // namespace
}  // namespace tovik
