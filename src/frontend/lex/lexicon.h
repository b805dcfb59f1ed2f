// The fixed word and operator lists of the language. The tokenizer, the
// formatter, the language server (completion, semantic tokens) and the table
// dumps all read these one tables.
#pragma once

#include <array>
#include <string_view>

namespace tovik {

// The 36 keywords. A keyword is only ever a whole name made of Chinese
// characters: 如果x and 令甲 are names.
inline constexpr std::array<std::string_view, 36> kKeywords = {
    "令",   "当",   "在",   "从",   "为",   "真",   "假",   "空",   "与",   "或",   "非",   "是",
    "次",   "类",   "用",   "如果", "否则", "遍历", "循环", "中断", "继续", "函数", "返回", "导入",
    "不是", "不在", "继承", "新建", "尝试", "捕获", "最终", "抛出", "匹配", "情形", "枚举", "否则如果",
};

bool is_keyword(std::string_view word) noexcept;
// The same for a name given as code points.
bool is_keyword_chars(std::u32string_view name) noexcept;

// The two-character keywords that must not be glued to what follows: a name
// of three or more Chinese characters starting with one of them (如果真,
// 返回甲) is reported rather than read as a name. 不是, 不在, 匹配 and 枚举
// and the one-character keywords start ordinary words (匹配结果, 类型), so
// they are not here.
inline constexpr std::array<std::string_view, 16> kGlueCheckedKeywords = {
    "如果", "否则", "遍历", "循环", "中断", "继续", "函数", "返回",
    "导入", "继承", "新建", "尝试", "捕获", "最终", "抛出", "情形",
};

// The keyword a name made of Chinese characters is glued to, or empty: a
// name longer than 否则如果 that starts with it, or a name of three or more
// characters starting with one of kGlueCheckedKeywords.
std::string_view glued_keyword(std::u32string_view name) noexcept;

// The ASCII operators, longest first: at a position the first that matches
// wins. Nothing else is an ASCII operator.
inline constexpr std::array<std::string_view, 32> kOperators = {
    "//=", "**=", "**", "//", "==", "!=", "<=", ">=", "+=", "-=", "*=", "/=", "%=", "->", "+", "-",
    "*",   "/",   "%",  "<",  ">",  "=",  "(",  ")",  "[",  "]",  "{",  "}",  ",",  ".",  ":", "^",
};

// The string quotes: each opening character with the one that closes it.
// Tripled, an opener starts a multi-line string. A full-width closing quote
// used as an opener closes itself, like the ASCII quotes.
struct StringQuote {
  char32_t open;
  char32_t close;
};
inline constexpr std::array<StringQuote, 6> kStringQuotes = {{
    {U'"', U'"'}, {U'\'', U'\''}, {U'‘', U'’'}, {U'“', U'”'}, {U'「', U'」'}, {U'『', U'』'},
}};

// The closing quote of a string opened by c, or 0 when c opens none.
constexpr char32_t string_closer(char32_t c) noexcept {
  for (const StringQuote& q : kStringQuotes)
    if (c == q.open || c == q.close) return q.close;
  return 0;
}

}  // namespace tovik
