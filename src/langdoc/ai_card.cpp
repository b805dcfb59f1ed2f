/*
 * Renders the card as one string: a heading with the tool version and the fingerprint, a fixed
 * introduction, four lists generated from tables, and a fixed remainder. The fingerprint comes
 * from a freshly built description document, while the lists are read straight from the tables.
 * The fixed texts are not part of that document, so an edit to them changes the card but not its
 * fingerprint.
 */
#include "langdoc/ai_card.h"

#include <string_view>

#include "contract/version.h"
#include "langdoc/doc_tables.h"
#include "langdoc/lang_description.h"
#include "langdoc/stdlib_docs.h"
#include "runtime/method_table.h"

namespace tovik {

namespace {

// The raw literal keeps the line feed after its opening parenthesis, which leaves a blank line
// below the heading. It ends right after the keyword heading, so the keyword list has to be
// appended next.
constexpr std::string_view kIntro = R"card(
青简是一门**中文编程语言**，语法对标 Python 的易用性。以下是完整速查，
请严格遵守——**只写中文关键字，不要用英文关键字（def/if/print/True…）**。

## 关键字（全部）
)card";

// Everything after the method lines, fixed.
constexpr std::string_view kRest = R"card(
## 运算符
- 算术：`+ - * / // % **`
- 比较：`== != < > <= >=`（可链式：`1 < x < 10`）
- 逻辑：`与 或 非`
- 赋值：`= += -= *= /=`

## 语法速览
- 变量：`令 分数 = 60`；多赋值：`令 a, b = [1, 2]`
- 条件：`如果 分数 >= 90：` / `否则如果 分数 >= 60：` / `否则：`
- 循环：`遍历 x 在 [1, 2, 3]：` / `循环 3 次：` / `当 条件：`
- 函数：`函数 求和(a, b)：`（默认参数 `函数 f(a, b = 10)：`）
- 返回：`返回 a + b`；多值返回 `返回 a, b`（即返回列表）
- 导入：`导入 随机`；Python 桥接 `导入 math 从 python`
- 类：`类 面积：` + `函数 算(自身)：`；实例化 `新建 面积()`
- 异常：`尝试：` / `捕获 值错误 为 e：` / `最终：` / `抛出 值错误("…")`
- 推导式：`[x*2 遍历 x 在 列表 如果 x>2]`、`{k: v 遍历 ...}`
- 插值：`` `你好 {名字}，今年 {年龄} 岁` ``
- 块缩进：**用空格（4 格），禁止 Tab**

## 惯用法示例
1. 遍历统计：`令 总和 = 0` / `遍历 x 在 数据：` / `总和 += x`
2. 条件过滤：`[x 遍历 x 在 数据 如果 x > 0]`
3. 函数+默认参数：`函数 打招呼(名字, 语气 = "你好")：` / `打印(语气, 名字)`
4. 字典构建：`{x: x*x 遍历 x 在 [1, 2, 3]}`
5. 异常兜底：`尝试：` … `捕获 文件错误 为 e：` `打印(e.消息)`

## 常见错误对照（写中文，别写英文）
- `def` → `函数`；`if` → `如果`；`for` → `遍历`；`while` → `当`
- `return` → `返回`；`import` → `导入`；`class` → `类`；`try` → `尝试`
- `print` → `打印`；`len` → `长度`；`range` → `范围`；`int` → `整数`
- `True` → `真`；`False` → `假`；`None` → `空`
- `and` → `与`；`or` → `或`；`not` → `非`

## 报错怎么读、怎么查（M56）
- 报错形态：`错误 E0301：找不到这个名字（找不到名字「长渡」）` + 行列 + `提示：你是不是想写「长度」？`
- **报错里的 E 码可以直接查详情**：跑 `tovik 错误 E0301`
  —— 给「什么意思 / 常见成因 / 怎么改」三段。不写码则列出全部错误码。
- 常用异常类型（`捕获 X 为 e` 用，`e.消息` / `e.类型` 可读）：
  `异常`（基类）、`运行期错误`、`类型错误`、`值错误`、`索引错误`、`键错误`、
  `除零错误`、`文件错误`、`断言错误`
- 程序化读错误：加 `--json-errors`，错误会以 JSON 输出（含码、行列、修法建议）。
)card";

// Appends each item's name, separated by `separator`.
template <class Items, class Name>
void append_joined(std::string& out, const Items& items, std::string_view separator, Name name) {
  // The separator goes before every item but the first, so nothing trails and an empty list adds
  // nothing: a, b and c joined with "、" give "a、b、c".
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += separator;
    first = false;
    out += name(item);
  }
}

}  // namespace

std::string render_ai_card() {
  std::string card = "# 青简（tovik）语言卡 v";
  card += kToolVersion;
  card += "（";
  card += lang_description_hash(build_lang_description());
  card += "）\n";
  card += kIntro;

  append_joined(card, keyword_doc_table, " ", [](const NameDoc& row) { return row.name; });
  card += "\n\n## 内建函数\n";
  for (const NameDoc& row : builtin_doc_table()) {
    card += "- `";
    card += row.name;
    card += "`：";
    card += row.doc;
    card += '\n';
  }
  card += "\n## 标准库（`导入 模块名`）\n";
  for (const StdlibDocModule& module : stdlib_doc_table()) {
    card += "- `导入 ";
    card += module.module;
    card += "`：";
    // A module without functions still gets its line, with nothing after the colon.
    append_joined(card, module.functions, "、", [](const StdlibDocEntry& f) { return f.name; });
    card += '\n';
  }
  card += "\n## 对象方法\n";
  for (const BuiltinMethodList& list : builtin_method_table) {
    card += "- ";
    card += list.document_name;
    card += "：";
    append_joined(card, list.names, "、", [](std::string_view name) { return name; });
    card += '\n';
  }
  // kRest begins with a line feed, which sets its first heading off from the method lines, and
  // ends with one, so none is added here.
  card += kRest;
  return card;
}

}  // namespace tovik
