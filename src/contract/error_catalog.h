// The error catalogue: one row per error code, the single source of every
// code, exception class name, title, runtime kind, catch parent and
// explanation. The frontend's diagnostics, the runtime's errors and exception
// classes, the error report, the --json-errors lines, the 错误 command, the
// catalogue dump and the servers all read these rows; ErrorKind, the typed
// name of a row, is derived from them.
//
// A row: (enumerator, code, class name, title, kind, parent, flags, what it
// means, typical causes, how to fix it).
//   - code: five characters; rows stand in ascending code order, which is the
//     order of every listing. The section a code belongs to follows from its
//     first three characters (kErrorSections).
//   - kind: the RunError kind whose errors carry this code, the name a script
//     sees and, for exception classes, the name it catches; empty for the
//     frontend's codes, whose errors take the title as their kind.
//   - parent: the kind that a 捕获 of the parent also catches; empty: none.
//   - flags: kInCatalogue rows are the 33 the 错误 command explains and the
//     dump lists (E0000, E2010 and E2100 are not: they have no entry);
//     kInternalSignal marks the carriers a script never sees;
//     kExceptionClass the nine kinds that exist as exception-class values;
//     kNoCodeByKind the kind 运行期错误, whose errors carry E2000 only when
//     their maker says so (run_error_generic), not by their kind.
//   - the texts: empty for rows outside the catalogue. The backquotes, the
//     full-width space inside 「　」 and the ⚠️ sign belong to the texts.
// The static_asserts at the end check the rows' shape.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace tovik {

struct ErrorSection {
  std::string_view prefix;  // the first three characters of the section's codes
  std::string_view name;
  std::string_view description;
};

inline constexpr std::array<ErrorSection, 5> kErrorSections = {{
    {"E01", "词法", "程序还没读进去就发现的问题（报错的位置就是出错处）"},
    {"E02", "语法", "结构不符合语法"},
    {"E03", "语义", "结构对了，但名字 / 类型 / 用法说不通"},
    {"E20", "运行期", "跑起来才暴露的问题"},
    {"E29", "内部信号", "解释器自己用的，正常不该让用户看到"},
}};

enum ErrorRowFlag : uint8_t {
  kInCatalogue = 1,
  kInternalSignal = 2,
  kExceptionClass = 4,
  kNoCodeByKind = 8,
};

// One to four typical causes, in order.
struct ErrorCauses {
  static constexpr std::size_t kMax = 4;
  std::array<std::string_view, kMax> items{};
  std::size_t count = 0;
};

namespace error_catalog_detail {
constexpr ErrorCauses causes(std::initializer_list<std::string_view> list) {
  ErrorCauses c;
  for (std::string_view cause : list) c.items[c.count++] = cause;
  return c;
}
}  // namespace error_catalog_detail

#define TOVIK_WHY(...) ::tovik::error_catalog_detail::causes({__VA_ARGS__})

// clang-format off
#define TOVIK_ERROR_ROWS(X) \
  X(Unknown, "E0000", "TovikError", "未知错误", "", "", 0,  \
    "",  \
    TOVIK_WHY(),  \
    "")  \
  X(Lex, "E0100", "LexError", "词法错误", "", "", kInCatalogue,  \
    "程序还没读进去就发现的问题（词法阶段）。这是词法类错误的「基类」，具体原因看更具体的码。",  \
    TOVIK_WHY("出现了词法器不认识的字符", "引号 / 括号没闭合", "缩进有问题"),  \
    "看报错指的那一行那一列，通常是符号或引号写错了。")  \
  X(LexIndent, "E0101", "LexIndentError", "缩进错误", "", "", kInCatalogue,  \
    "同一个代码块里的缩进不一致。",  \
    TOVIK_WHY("几行之间缩进的空格数不同（比如有的 4 个、有的 2 个）", "块的第一行缩进了，后面的行没跟上", "手动调缩进时漏改了几行"),  \
    "跑 `tovik 格式化 文件.tvk -w` 统一缩进；本项目约定「一级 4 个空格」。")  \
  X(LexTab, "E0102", "LexTabError", "缩进混用了 Tab 和空格", "", "", kInCatalogue,  \
    "缩进里混用了 Tab 和空格。",  \
    TOVIK_WHY("编辑器没把 Tab 转成空格", "从别处粘来的代码带的是 Tab"),  \
    "跑 `tovik 格式化 文件.tvk -w` —— 它会统一成空格。")  \
  X(LexFullWidthSpace, "E0103", "LexFullWidthSpaceError", "缩进中出现了全角空格", "", "", kInCatalogue,  \
    "缩进里出现了「全角空格」（中文输入法打出的「　」）。",  \
    TOVIK_WHY("输入法在中文状态下打空格", "从文档/网页粘代码时带进来的"),  \
    "把缩进换成 ASCII 空格；`tovik 格式化 文件.tvk -w` 也能修。")  \
  X(LexString, "E0104", "LexStringError", "字符串没有正常结束", "", "", kInCatalogue,  \
    "字符串（引号）没有正常结束。",  \
    TOVIK_WHY("引号不配对（`'…` 少了右引号）", "文本里本身有引号却没转义", "想写多行文本却没按多行写法写"),  \
    "检查这一行到文件末尾的引号是否成对。")  \
  X(LexChar, "E0105", "LexCharError", "无法识别的字符", "", "", kInCatalogue,  \
    "出现了词法器不认识的字符。",  \
    TOVIK_WHY("用了全角标点（`（` `）` `，` `：`）—— 中文输入法很容易带出来", "打了不支持的符号"),  \
    "把全角标点换成半角：`（` → `(`、`，` → `,`、`：` 在语句末尾才是对的。")  \
  X(LexKeywordGlue, "E0106", "LexKeywordGlueError", "关键字与后面的内容粘连了", "", "", kInCatalogue,  \
    "关键字与后面的内容粘连了，被读成了一个词。",  \
    TOVIK_WHY("`如果真：` 会被读成名字「如果真」", "`返回-1` 这类紧贴着写"),  \
    "关键字后面补一个空格：`如果 真：`、`返回 -1`。")  \
  X(LexIntRange, "E0107", "LexIntRangeError", "整数超出了范围", "", "", kInCatalogue,  \
    "程序里写的整数太大：整数是 128 位的，最大 170141183460469231731687303715884105727，最小 -170141183460469231731687303715884105728。",  \
    TOVIK_WHY("数字多写了几位", "想直接写一个很大的数（比如 2 的 128 次方）"),  \
    "改成范围里的数；真要这么大的数，写成小数（`3.4e38`，会有舍入）。")  \
  X(Parse, "E0200", "ParseError", "语法错误", "", "", kInCatalogue,  \
    "结构不符合语法。这是语法类错误的「基类」，具体原因看更具体的码。",  \
    TOVIK_WHY("语句结构写错", "少了关键字或标点"),  \
    "对照 `docs/语言规格.md` 或 `tovik --ai-card` 里的惯用写法。")  \
  X(ParseUnexpected, "E0201", "ParseUnexpectedError", "这里出现了意外的内容", "", "", kInCatalogue,  \
    "这里出现了意外的内容 —— 当前位置的东西不符合语法。",  \
    TOVIK_WHY("关键字用在了不该用的地方（例如 `超()` 写在了类方法之外）", "表达式中多写了东西", "少了运算符或逗号"),  \
    "看报错下方的 `提示` 行，那里通常直接给了写法。")  \
  X(ParseBlock, "E0202", "ParseBlockError", "这个语句需要一个代码块", "", "", kInCatalogue,  \
    "这个语句需要一个代码块。",  \
    TOVIK_WHY("`如果 …` / `遍历 …` / `函数 …` 后面没跟 `：` 加缩进块", "`否则：` 下面空着"),  \
    "在语句末尾加 `：`，下一行开始缩进写块的内容。")  \
  X(ParseMissingColon, "E0203", "ParseMissingColonError", "这里少了冒号「：」", "", "", kInCatalogue,  \
    "这里少了冒号「：」。",  \
    TOVIK_WHY("块语句（`如果` / `函数` / `类` / `循环`）末尾忘了 `：`"),  \
    "在那一行末尾补上全角冒号 `：`。")  \
  X(ParseMissingName, "E0204", "ParseMissingNameError", "这里需要一个名字", "", "", kInCatalogue,  \
    "这里需要一个名字。",  \
    TOVIK_WHY("`函数 （）：` 少了函数名", "`类 ：` 少了类名"),  \
    "补上名字。⚠️ 名字「不能是关键字」（`从`/`用`/`在`/`为`/`与`/`非`/`新建`…）—— 想用就换个词。")  \
  X(ParseUnclosed, "E0205", "ParseUnclosedError", "括号没有闭合", "", "", kInCatalogue,  \
    "括号没有闭合 —— 一直读到文件末尾都没等到那个右括号。",  \
    TOVIK_WHY("少了 `)` / `]` / `}`", "括号嵌套层级对不上（多了一个左括号 / 少了一个右括号）"),  \
    "报错位置指的就是那个没闭合的开括号 —— 给它补上对应的右括号。")  \
  X(Semantic, "E0300", "SemanticError", "语义错误", "", "", kInCatalogue,  \
    "结构对了，但名字 / 类型 / 用法说不通。语义类错误的「基类」。",  \
    TOVIK_WHY("名字没定义", "类型不匹配", "重复定义"),  \
    "看更具体的码（E0301 起）。")  \
  X(NameNotFound, "E0301", "SemanticNameError", "找不到这个名字", "找不到这个名字", "", kInCatalogue,  \
    "用了一个「没定义过」的名字（变量 / 函数 / 内建 / 标准库模块）。",  \
    TOVIK_WHY("名字打错了 —— 报错里常会带「你是不是想写「X」？」", "标准库忘了导入（内建不用导入，但 `数学.开方` 要先 `导入 数学`）", "写成了英文名（青简的内建是中文：`长度` 不是 `len`）"),  \
    "照报错给的候选名改；想看有哪些名字，跑 `tovik --ai-card`。")  \
  X(FunctionNotFound, "E0302", "SemanticFuncError", "找不到这个函数", "找不到这个函数", "", kInCatalogue,  \
    "模块里没有这个名字。",  \
    TOVIK_WHY("模块名对了、成员名写错", "该成员属于另一个模块"),  \
    "看该模块有哪些函数：`tovik --lang-spec`（JSON 里有完整清单）。")  \
  X(SemanticType, "E0303", "SemanticTypeError", "类型不匹配", "", "", kInCatalogue,  \
    "类型不匹配（静态检查阶段就能看出来的那种）。",  \
    TOVIK_WHY("把文本当数字算", "把列表当下标用"),  \
    "用 `整数()` / `文本()` / `小数()` 显式转换，再运算。")  \
  X(SemanticRedefine, "E0304", "SemanticRedefineError", "这个名字不能重复定义", "", "", kInCatalogue,  \
    "同一个作用域里重复定义了这个名字。",  \
    TOVIK_WHY("同一个名字定义了两次", "与函数参数同名"),  \
    "改掉其中一个名字。")  \
  X(SemanticNotCallable, "E0305", "SemanticNotCallableError", "这个东西不能调用", "", "", kInCatalogue,  \
    "这个东西不能调用（不是函数）。",  \
    TOVIK_WHY("把变量当函数调了", "把内建名赋值覆盖掉了"),  \
    "看 `类型(它)` 是不是「函数」；赋值时别用内建的名字。")  \
  X(RuntimeError, "E2000", "RunError", "运行期错误", "运行期错误", "异常", kInCatalogue | kExceptionClass | kNoCodeByKind,  \
    "运行期错误的「基类」 —— 代码跑起来才暴露的问题。",  \
    TOVIK_WHY("除零", "类型不对", "下标越界", "文件打不开"),  \
    "看更具体的码（E2001 起）。")  \
  X(ZeroDivision, "E2001", "RunZeroDivisionError", "不能除以零", "除零错误", "运行期错误", kInCatalogue | kExceptionClass,  \
    "除数（或取模的第二个数）是零。",  \
    TOVIK_WHY("变量在某次循环里变成了 0", "分母来自用户输入没校验"),  \
    "先判断：`如果 除数 == 0：…` 再相除。")  \
  X(TypeError, "E2002", "RunTypeError", "类型错误", "类型错误", "运行期错误", kInCatalogue | kExceptionClass,  \
    "值的「类型」不对（这是运行期最常见的一类）。",  \
    TOVIK_WHY("把文本当数字算", "给内建传了不对的参数类型", "参数「个数」不对（报错会说「需要 N 个参数，但传了 K 个」）"),  \
    "看报错里说的「需要什么、拿到了什么」，用转换函数对齐。")  \
  X(IndexError, "E2003", "RunIndexError", "索引越界", "索引错误", "运行期错误", kInCatalogue | kExceptionClass,  \
    "下标越界（或切片越界）。",  \
    TOVIK_WHY("下标从 0 起算，却写了 `长度(列表)`", "列表比想象中短"),  \
    "合法范围是 `0` 到 `长度(列表) - 1`。")  \
  X(KeyError, "E2004", "RunKeyError", "找不到这个键", "键错误", "运行期错误", kInCatalogue | kExceptionClass,  \
    "字典里没有这个键。",  \
    TOVIK_WHY("键名打错", "该键还没写进去"),  \
    "先判断：`如果 键 在 字典：` 再取值；或用 `字典.取(键, 默认值)`。")  \
  X(ValueError, "E2005", "RunValueError", "数值不对", "值错误", "运行期错误", kInCatalogue | kExceptionClass,  \
    "值不对（类型对，但内容不合法）。",  \
    TOVIK_WHY("`整数(\"abc\")` 这种转不动的转换", "数值超出允许范围"),  \
    "转之前在报错里看到底给了什么值；必要时先校验输入。")  \
  X(NotCallable, "E2006", "RunNotCallableError", "这个东西不能调用", "这个东西不能调用", "", kInCatalogue,  \
    "这个东西不能调用（运行期发现）。",  \
    TOVIK_WHY("变量里装的不是函数", "属性名取错了"),  \
    "`打印(类型(它))` 看看实际拿到了什么。")  \
  X(FileError, "E2007", "RunFileError", "文件错误", "文件错误", "运行期错误", kInCatalogue | kExceptionClass,  \
    "文件操作失败。",  \
    TOVIK_WHY("路径不存在 / 写错", "以「读」模式打开了不存在的文件", "文件被别的程序占着"),  \
    "先用 `文件.存在(路径)` 判断；确认路径与打开模式。")  \
  X(AssertionError, "E2008", "RunAssertionError", "断言没通过", "断言错误", "运行期错误", kInCatalogue | kExceptionClass,  \
    "`断言(条件, 消息)` 没通过。",  \
    TOVIK_WHY("程序状态与预期不符（这正是断言要抓的）"),  \
    "看断言后面写的消息；那是作者留的线索。可以被 `捕获 断言错误 为 e` 接住。")  \
  X(Exception, "E2009", "RunCustomError", "异常", "异常", "", kInCatalogue | kExceptionClass,  \
    "`抛出` 了一个「不是异常类型」的值，被包装成通用的「异常」。",  \
    TOVIK_WHY("`抛出 \"出错了\"` 这种抛文本的写法"),  \
    "想带类型就抛内建异常类型：`抛出 值错误(\"…\")`。")  \
  X(EndOfInput, "E2010", "", "输入结束", "输入结束", "", 0,  \
    "",  \
    TOVIK_WHY(),  \
    "")  \
  X(Interrupted, "E2100", "", "程序被中断", "程序被中断", "", 0,  \
    "",  \
    TOVIK_WHY(),  \
    "")  \
  X(InternalContinue, "E2997", "RunContinue", "（内部）继续", "", "", kInCatalogue | kInternalSignal,  \
    "「内部信号」：`继续` 穿过 `最终` 块时的载体。",  \
    TOVIK_WHY("正常程序不会看到它"),  \
    "如果你看到了它，那是解释器的 bug —— 请提 issue。")  \
  X(InternalStopIteration, "E2998", "RunStopIteration", "（内部）迭代结束", "", "", kInCatalogue | kInternalSignal,  \
    "「内部信号」：循环耗尽的结束标记。",  \
    TOVIK_WHY("正常程序不会看到它"),  \
    "同上 —— 看到就是 bug。")  \
  X(InternalBreak, "E2999", "RunBreak", "（内部）中断", "", "", kInCatalogue | kInternalSignal,  \
    "「内部信号」：`中断` 穿过 `最终` 块时的载体。",  \
    TOVIK_WHY("正常程序不会看到它"),  \
    "同上 —— 看到就是 bug。")

// clang-format on

enum class ErrorKind : uint8_t {
#define TOVIK_ERROR_ENUM(id, ...) id,
  TOVIK_ERROR_ROWS(TOVIK_ERROR_ENUM)
#undef TOVIK_ERROR_ENUM
};

struct ErrorRow {
  ErrorKind id;
  std::string_view code;
  std::string_view class_name;  // empty for E2010 and E2100
  std::string_view title;
  std::string_view kind;
  std::string_view parent;
  uint8_t flags;
  std::string_view what;
  ErrorCauses causes;
  std::string_view fix;

  constexpr bool in_catalogue() const { return flags & kInCatalogue; }
  constexpr bool internal_signal() const { return flags & kInternalSignal; }
  constexpr bool exception_class() const { return flags & kExceptionClass; }
  constexpr std::span<const std::string_view> why() const { return {causes.items.data(), causes.count}; }
  // The kind text of an error of this row: the kind, or the title for the
  // frontend's codes.
  constexpr std::string_view kind_text() const { return kind.empty() ? title : kind; }
};

inline constexpr ErrorRow kErrorRows[] = {
#define TOVIK_ERROR_ROW(id, code, class_name, title, kind, parent, flags, what, why, fix) \
  {ErrorKind::id, code, class_name, title, kind, parent, flags, what, why, fix},
    TOVIK_ERROR_ROWS(TOVIK_ERROR_ROW)
#undef TOVIK_ERROR_ROW
};

inline constexpr std::size_t kErrorRowCount = std::size(kErrorRows);

constexpr const ErrorRow& error_row(ErrorKind kind) { return kErrorRows[static_cast<std::size_t>(kind)]; }
constexpr std::string_view error_code(ErrorKind kind) { return error_row(kind).code; }

// The row of a code (any row, in the catalogue or not), or null.
constexpr const ErrorRow* find_error_row(std::string_view code) {
  for (const ErrorRow& row : kErrorRows)
    if (row.code == code) return &row;
  return nullptr;
}

// The title of a code in the catalogue, or none (E2010, E2100, E0000 and
// unknown codes give none).
constexpr std::optional<std::string_view> error_title_for_code(std::string_view code) {
  const ErrorRow* row = find_error_row(code);
  if (!row || !row->in_catalogue()) return std::nullopt;
  return row->title;
}

// The section of a code, or null.
constexpr const ErrorSection* error_section_of(std::string_view code) {
  for (const ErrorSection& section : kErrorSections)
    if (code.starts_with(section.prefix)) return &section;
  return nullptr;
}

// Codes in the catalogue (the 错误 command's count).
inline constexpr std::size_t kCatalogueCodeCount = [] {
  std::size_t n = 0;
  for (const ErrorRow& row : kErrorRows) n += row.in_catalogue();
  return n;
}();

// ---- kinds as texts ------------------------------------------------------
// An error's kind travels as text (exception values keep it, scripts read
// it); these look a kind text up among the rows' kinds, byte for byte.

// The row whose kind is exactly this text, or null.
constexpr const ErrorRow* find_kind_row(std::string_view kind) {
  if (kind.empty()) return nullptr;
  for (const ErrorRow& row : kErrorRows)
    if (row.kind == kind) return &row;
  return nullptr;
}

// The code an error of this kind carries: none for texts that are no row's
// kind, and none for 运行期错误.
constexpr std::optional<std::string_view> error_code_for_kind(std::string_view kind) {
  const ErrorRow* row = find_kind_row(kind);
  if (!row || (row->flags & kNoCodeByKind)) return std::nullopt;
  return row->code;
}

// The plain title people see for a kind: 值错误 gives 数值不对; a text that is
// no row's kind is its own title.
constexpr std::string_view error_title_for_kind(std::string_view kind) {
  const ErrorRow* row = find_kind_row(kind);
  return row ? row->title : kind;
}

// The kind a 捕获 clause also catches for this kind (类型错误 -> 运行期错误 -> 异常).
constexpr std::optional<std::string_view> error_kind_parent(std::string_view kind) {
  const ErrorRow* row = find_kind_row(kind);
  if (!row || row->parent.empty()) return std::nullopt;
  return row->parent;
}

// ---- shape checks ----------------------------------------------------------

namespace error_catalog_detail {
// Counts rather than pointers: the sanitizer builds do not take comparisons
// of addresses as constant expressions.
constexpr int rows_with_kind(std::string_view kind) {
  int n = 0;
  for (const ErrorRow& row : kErrorRows) n += row.kind == kind;
  return n;
}
constexpr bool in_a_section(std::string_view code) {
  for (const ErrorSection& section : kErrorSections)
    if (code.starts_with(section.prefix)) return true;
  return false;
}
constexpr bool rows_well_formed() {
  for (std::size_t i = 0; i < kErrorRowCount; ++i) {
    const ErrorRow& row = kErrorRows[i];
    if (static_cast<std::size_t>(row.id) != i || row.code.size() != 5 || row.title.empty()) return false;
    if (i > 0 && !(kErrorRows[i - 1].code < row.code)) return false;  // ascending, so unique
    if (row.in_catalogue() &&
        (row.causes.count == 0 || row.what.empty() || row.fix.empty() || !in_a_section(row.code)))
      return false;
    if (!row.in_catalogue() && (row.causes.count != 0 || !row.what.empty())) return false;
    if (row.exception_class() && row.kind.empty()) return false;
    if (!row.parent.empty() && rows_with_kind(row.parent) != 1) return false;
    if (!row.kind.empty() && rows_with_kind(row.kind) != 1) return false;  // kinds are unique
  }
  return true;
}
}  // namespace error_catalog_detail
static_assert(error_catalog_detail::rows_well_formed(),
              "every error row needs a unique code in order, its texts, and known parents");
static_assert(kCatalogueCodeCount == 33);

}  // namespace tovik
