// The error-code catalogue: four constant tables shared by every front end
// (the runner, the REPL, the checker, the servers and the 错误 command), so a
// code shows the same title and explanation everywhere. Lookups scan from the
// first row and take the first row whose code is equal.
//
// kErrorCodes and kErrorCodeInfo have one row per code, in the same order;
// kErrorClasses repeats those codes with the same titles and adds E0000,
// E2010 and E2100. The static_asserts at the end keep the three in step.
// The kind -> code mapping of errors.cpp gives E2010 and E2100 to kinds that
// have no row in kErrorCodes: the 错误 command does not know those codes.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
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

struct ErrorCodeEntry {
  std::string_view code;
  std::string_view title;
};

inline constexpr std::array<ErrorCodeEntry, 32> kErrorCodes = {{
    {"E0100", "词法错误"},
    {"E0101", "缩进错误"},
    {"E0102", "缩进混用了 Tab 和空格"},
    {"E0103", "缩进中出现了全角空格"},
    {"E0104", "字符串没有正常结束"},
    {"E0105", "无法识别的字符"},
    {"E0106", "关键字与后面的内容粘连了"},
    {"E0200", "语法错误"},
    {"E0201", "这里出现了意外的内容"},
    {"E0202", "这个语句需要一个代码块"},
    {"E0203", "这里少了冒号「：」"},
    {"E0204", "这里需要一个名字"},
    {"E0205", "括号没有闭合"},
    {"E0300", "语义错误"},
    {"E0301", "找不到这个名字"},
    {"E0302", "找不到这个函数"},
    {"E0303", "类型不匹配"},
    {"E0304", "这个名字不能重复定义"},
    {"E0305", "这个东西不能调用"},
    {"E2000", "运行期错误"},
    {"E2001", "不能除以零"},
    {"E2002", "类型错误"},
    {"E2003", "索引越界"},
    {"E2004", "找不到这个键"},
    {"E2005", "数值不对"},
    {"E2006", "这个东西不能调用"},
    {"E2007", "文件错误"},
    {"E2008", "断言没通过"},
    {"E2009", "异常"},
    {"E2997", "（内部）继续"},
    {"E2998", "（内部）迭代结束"},
    {"E2999", "（内部）中断"},
}};

// What a code means, one to four typical causes in order, and how to repair it.
struct ErrorCodeInfo {
  static constexpr std::size_t kMaxCauses = 4;
  std::string_view code;
  std::string_view what;
  std::array<std::string_view, kMaxCauses> causes;
  std::size_t cause_count;
  std::string_view fix;

  constexpr std::span<const std::string_view> why() const { return {causes.data(), cause_count}; }
};

namespace errcodes_detail {
constexpr ErrorCodeInfo info(std::string_view code, std::string_view what,
                             std::initializer_list<std::string_view> why, std::string_view fix) {
  ErrorCodeInfo row{code, what, {}, 0, fix};
  for (std::string_view cause : why) row.causes[row.cause_count++] = cause;
  return row;
}
}  // namespace errcodes_detail

// The backquotes, the full-width space inside 「　」 and the ⚠️ sign belong to
// the texts.
inline constexpr std::array<ErrorCodeInfo, 32> kErrorCodeInfo = {{
    errcodes_detail::info("E0100",
        "程序还没读进去就发现的问题（词法阶段）。这是词法类错误的「基类」，具体原因看更具体的码。",
        {"出现了词法器不认识的字符", "引号 / 括号没闭合", "缩进有问题"},
        "看报错指的那一行那一列，通常是符号或引号写错了。"),
    errcodes_detail::info("E0101",
        "同一个代码块里的缩进不一致。",
        {"几行之间缩进的空格数不同（比如有的 4 个、有的 2 个）", "块的第一行缩进了，后面的行没跟上", "手动调缩进时漏改了几行"},
        "跑 `tovik 格式化 文件.tvk -w` 统一缩进；本项目约定「一级 4 个空格」。"),
    errcodes_detail::info("E0102",
        "缩进里混用了 Tab 和空格。",
        {"编辑器没把 Tab 转成空格", "从别处粘来的代码带的是 Tab"},
        "跑 `tovik 格式化 文件.tvk -w` —— 它会统一成空格。"),
    errcodes_detail::info("E0103",
        "缩进里出现了「全角空格」（中文输入法打出的「　」）。",
        {"输入法在中文状态下打空格", "从文档/网页粘代码时带进来的"},
        "把缩进换成 ASCII 空格；`tovik 格式化 文件.tvk -w` 也能修。"),
    errcodes_detail::info("E0104",
        "字符串（引号）没有正常结束。",
        {"引号不配对（`'…` 少了右引号）", "文本里本身有引号却没转义", "想写多行文本却没按多行写法写"},
        "检查这一行到文件末尾的引号是否成对。"),
    errcodes_detail::info("E0105",
        "出现了词法器不认识的字符。",
        {"用了全角标点（`（` `）` `，` `：`）—— 中文输入法很容易带出来", "打了不支持的符号"},
        "把全角标点换成半角：`（` → `(`、`，` → `,`、`：` 在语句末尾才是对的。"),
    errcodes_detail::info("E0106",
        "关键字与后面的内容粘连了，被读成了一个词。",
        {"`如果真：` 会被读成名字「如果真」", "`返回-1` 这类紧贴着写"},
        "关键字后面补一个空格：`如果 真：`、`返回 -1`。"),
    errcodes_detail::info("E0200",
        "结构不符合语法。这是语法类错误的「基类」，具体原因看更具体的码。",
        {"语句结构写错", "少了关键字或标点"},
        "对照 `docs/语言规格.md` 或 `tovik --ai-card` 里的惯用写法。"),
    errcodes_detail::info("E0201",
        "这里出现了意外的内容 —— 当前位置的东西不符合语法。",
        {"关键字用在了不该用的地方（例如 `超()` 写在了类方法之外）", "表达式中多写了东西", "少了运算符或逗号"},
        "看报错下方的 `提示` 行，那里通常直接给了写法。"),
    errcodes_detail::info("E0202",
        "这个语句需要一个代码块。",
        {"`如果 …` / `遍历 …` / `函数 …` 后面没跟 `：` 加缩进块", "`否则：` 下面空着"},
        "在语句末尾加 `：`，下一行开始缩进写块的内容。"),
    errcodes_detail::info("E0203",
        "这里少了冒号「：」。",
        {"块语句（`如果` / `函数` / `类` / `循环`）末尾忘了 `：`"},
        "在那一行末尾补上全角冒号 `：`。"),
    errcodes_detail::info("E0204",
        "这里需要一个名字。",
        {"`函数 （）：` 少了函数名", "`类 ：` 少了类名"},
        "补上名字。⚠️ 名字「不能是关键字」（`从`/`用`/`在`/`为`/`与`/`非`/`新建`…）—— 想用就换个词。"),
    errcodes_detail::info("E0205",
        "括号没有闭合 —— 一直读到文件末尾都没等到那个右括号。",
        {"少了 `)` / `]` / `}`", "括号嵌套层级对不上（多了一个左括号 / 少了一个右括号）"},
        "报错位置指的就是那个没闭合的开括号 —— 给它补上对应的右括号。"),
    errcodes_detail::info("E0300",
        "结构对了，但名字 / 类型 / 用法说不通。语义类错误的「基类」。",
        {"名字没定义", "类型不匹配", "重复定义"},
        "看更具体的码（E0301 起）。"),
    errcodes_detail::info("E0301",
        "用了一个「没定义过」的名字（变量 / 函数 / 内建 / 标准库模块）。",
        {"名字打错了 —— 报错里常会带「你是不是想写「X」？」", "标准库忘了导入（内建不用导入，但 `数学.开方` 要先 `导入 数学`）", "写成了英文名（青简的内建是中文：`长度` 不是 `len`）"},
        "照报错给的候选名改；想看有哪些名字，跑 `tovik --ai-card`。"),
    errcodes_detail::info("E0302",
        "模块里没有这个名字。",
        {"模块名对了、成员名写错", "该成员属于另一个模块"},
        "看该模块有哪些函数：`tovik --lang-spec`（JSON 里有完整清单）。"),
    errcodes_detail::info("E0303",
        "类型不匹配（静态检查阶段就能看出来的那种）。",
        {"把文本当数字算", "把列表当下标用"},
        "用 `整数()` / `文本()` / `小数()` 显式转换，再运算。"),
    errcodes_detail::info("E0304",
        "同一个作用域里重复定义了这个名字。",
        {"同一个名字定义了两次", "与函数参数同名"},
        "改掉其中一个名字。"),
    errcodes_detail::info("E0305",
        "这个东西不能调用（不是函数）。",
        {"把变量当函数调了", "把内建名赋值覆盖掉了"},
        "看 `类型(它)` 是不是「函数」；赋值时别用内建的名字。"),
    errcodes_detail::info("E2000",
        "运行期错误的「基类」 —— 代码跑起来才暴露的问题。",
        {"除零", "类型不对", "下标越界", "文件打不开"},
        "看更具体的码（E2001 起）。"),
    errcodes_detail::info("E2001",
        "除数（或取模的第二个数）是零。",
        {"变量在某次循环里变成了 0", "分母来自用户输入没校验"},
        "先判断：`如果 除数 == 0：…` 再相除。"),
    errcodes_detail::info("E2002",
        "值的「类型」不对（这是运行期最常见的一类）。",
        {"把文本当数字算", "给内建传了不对的参数类型", "参数「个数」不对（报错会说「需要 N 个参数，但传了 K 个」）"},
        "看报错里说的「需要什么、拿到了什么」，用转换函数对齐。"),
    errcodes_detail::info("E2003",
        "下标越界（或切片越界）。",
        {"下标从 0 起算，却写了 `长度(列表)`", "列表比想象中短"},
        "合法范围是 `0` 到 `长度(列表) - 1`。"),
    errcodes_detail::info("E2004",
        "字典里没有这个键。",
        {"键名打错", "该键还没写进去"},
        "先判断：`如果 键 在 字典：` 再取值；或用 `字典.取(键, 默认值)`。"),
    errcodes_detail::info("E2005",
        "值不对（类型对，但内容不合法）。",
        {"`整数(\"abc\")` 这种转不动的转换", "数值超出允许范围"},
        "转之前在报错里看到底给了什么值；必要时先校验输入。"),
    errcodes_detail::info("E2006",
        "这个东西不能调用（运行期发现）。",
        {"变量里装的不是函数", "属性名取错了"},
        "`打印(类型(它))` 看看实际拿到了什么。"),
    errcodes_detail::info("E2007",
        "文件操作失败。",
        {"路径不存在 / 写错", "以「读」模式打开了不存在的文件", "文件被别的程序占着"},
        "先用 `文件.存在(路径)` 判断；确认路径与打开模式。"),
    errcodes_detail::info("E2008",
        "`断言(条件, 消息)` 没通过。",
        {"程序状态与预期不符（这正是断言要抓的）"},
        "看断言后面写的消息；那是作者留的线索。可以被 `捕获 断言错误 为 e` 接住。"),
    errcodes_detail::info("E2009",
        "`抛出` 了一个「不是异常类型」的值，被包装成通用的「异常」。",
        {"`抛出 \"出错了\"` 这种抛文本的写法"},
        "想带类型就抛内建异常类型：`抛出 值错误(\"…\")`。"),
    errcodes_detail::info("E2997",
        "「内部信号」：`继续` 穿过 `最终` 块时的载体。",
        {"正常程序不会看到它"},
        "如果你看到了它，那是解释器的 bug —— 请提 issue。"),
    errcodes_detail::info("E2998",
        "「内部信号」：循环耗尽的结束标记。",
        {"正常程序不会看到它"},
        "同上 —— 看到就是 bug。"),
    errcodes_detail::info("E2999",
        "「内部信号」：`中断` 穿过 `最终` 块时的载体。",
        {"正常程序不会看到它"},
        "同上 —— 看到就是 bug。"),
}};

// The exception class name tools show for a code (empty for E2010 and E2100).
struct ErrorClassEntry {
  std::string_view code;
  std::string_view class_name;
  std::string_view title;
  bool internal;  // an internal signal a script never sees
};

inline constexpr std::array<ErrorClassEntry, 35> kErrorClasses = {{
    {"E0000", "TovikError", "未知错误", false},
    {"E0100", "LexError", "词法错误", false},
    {"E0101", "LexIndentError", "缩进错误", false},
    {"E0102", "LexTabError", "缩进混用了 Tab 和空格", false},
    {"E0103", "LexFullWidthSpaceError", "缩进中出现了全角空格", false},
    {"E0104", "LexStringError", "字符串没有正常结束", false},
    {"E0105", "LexCharError", "无法识别的字符", false},
    {"E0106", "LexKeywordGlueError", "关键字与后面的内容粘连了", false},
    {"E0200", "ParseError", "语法错误", false},
    {"E0201", "ParseUnexpectedError", "这里出现了意外的内容", false},
    {"E0202", "ParseBlockError", "这个语句需要一个代码块", false},
    {"E0203", "ParseMissingColonError", "这里少了冒号「：」", false},
    {"E0204", "ParseMissingNameError", "这里需要一个名字", false},
    {"E0205", "ParseUnclosedError", "括号没有闭合", false},
    {"E0300", "SemanticError", "语义错误", false},
    {"E0301", "SemanticNameError", "找不到这个名字", false},
    {"E0302", "SemanticFuncError", "找不到这个函数", false},
    {"E0303", "SemanticTypeError", "类型不匹配", false},
    {"E0304", "SemanticRedefineError", "这个名字不能重复定义", false},
    {"E0305", "SemanticNotCallableError", "这个东西不能调用", false},
    {"E2000", "RunError", "运行期错误", false},
    {"E2001", "RunZeroDivisionError", "不能除以零", false},
    {"E2002", "RunTypeError", "类型错误", false},
    {"E2003", "RunIndexError", "索引越界", false},
    {"E2004", "RunKeyError", "找不到这个键", false},
    {"E2005", "RunValueError", "数值不对", false},
    {"E2006", "RunNotCallableError", "这个东西不能调用", false},
    {"E2007", "RunFileError", "文件错误", false},
    {"E2008", "RunAssertionError", "断言没通过", false},
    {"E2009", "RunCustomError", "异常", false},
    {"E2010", "", "输入结束", false},
    {"E2100", "", "程序被中断", false},
    {"E2997", "RunContinue", "（内部）继续", true},
    {"E2998", "RunStopIteration", "（内部）迭代结束", true},
    {"E2999", "RunBreak", "（内部）中断", true},
}};

namespace errcodes_detail {
constexpr bool codes_in_step() {
  for (std::size_t i = 0; i < kErrorCodes.size(); ++i) {
    const ErrorCodeInfo& info = kErrorCodeInfo[i];
    if (info.code != kErrorCodes[i].code || info.cause_count == 0) return false;
    bool found = false;
    for (const ErrorClassEntry& cls : kErrorClasses)
      if (cls.code == kErrorCodes[i].code) found = cls.title == kErrorCodes[i].title;
    if (!found) return false;
  }
  return true;
}
}  // namespace errcodes_detail
static_assert(errcodes_detail::codes_in_step(), "the catalogue tables must list the same codes in the same order");

// The title of the first kErrorCodes row with this code, or none.
std::optional<std::string_view> error_title_for_code(std::string_view code);
// Older name of the same lookup.
inline std::optional<std::string_view> error_code_title(std::string_view code) { return error_title_for_code(code); }
// The explanation of a code of kErrorCodes, or null.
const ErrorCodeInfo* error_code_info(std::string_view code);

// The 错误 command (also --errcode): what it prints on standard output and
// standard error, written as they are without an added line end, and its exit
// status. `word` is what followed the command, empty when nothing did.
struct ErrcodeCommandOutput {
  std::string out;
  std::string err;
  int status = 0;
};
ErrcodeCommandOutput run_errcode_command(std::string_view word);

// The code the command looks up for a word: trimmed, upper-cased, "E" put in
// front when missing, and two to four character codes of digits padded to
// four digits (301, e301 and E301 all give E0301).
std::string normalize_error_code_word(std::string_view word);

// The whole catalogue as one line of JSON: {"sections":[...],"codes":[...],"info":[...]}.
std::string dump_errcodes_json();

}  // namespace tovik
