/*
 * Finds Python spellings by exact lookup in constant word tables, builds the E0201 for them, and
 * turns tokens into the words that messages quote. In python_word_hint the context picks which
 * tables are consulted, and an operator word is tried as a pair through python_word_pair_hint
 * before it is reported alone. Both outcomes go through operator_spelling_error, so one word and
 * two get the same wording. The tables hold views of string literals, so a word found in them
 * stays valid after the lookup.
 */
#include "frontend/parse/python_hints.h"

#include <array>
#include <cmath>
#include <utility>

#include "frontend/parse/parser.h"
#include "support/text/float_text.h"

namespace tovik {

namespace {

using WordPair = std::pair<std::string_view, std::string_view>;

// Python keywords that have a 青简 keyword.
constexpr std::array<WordPair, 17> kPythonKeywords = {{
    {"if", "如果"}, {"while", "当"}, {"return", "返回"}, {"def", "函数"}, {"class", "类"},
    {"import", "导入"}, {"for", "遍历"}, {"raise", "抛出"}, {"except", "捕获"}, {"try", "尝试"},
    {"break", "中断"}, {"finally", "最终"}, {"else", "否则"}, {"from", "从"}, {"continue", "继续"},
    {"elif", "否则如果"}, {"with", "用"},
}};

// Two-word keys have exactly one space, the form in which python_word_pair_hint joins its tokens.
// True, False and None sit here rather than among the keywords, so they are also reported in the
// Newline context.
constexpr std::array<WordPair, 10> kPythonOperatorWords = {{
    {"or", "或"}, {"and", "与"}, {"not", "非"}, {"in", "在"}, {"is", "是"},
    {"not in", "不在"}, {"is not", "不是"}, {"True", "真"}, {"False", "假"}, {"None", "空"},
}};

constexpr std::array<WordPair, 12> kPythonBuiltins = {{
    {"print", "打印"}, {"input", "输入"}, {"len", "长度"}, {"range", "范围"}, {"int", "整数"},
    {"float", "小数"}, {"str", "文本"}, {"type", "类型"}, {"min", "最小"}, {"max", "最大"},
    {"sum", "总和"}, {"reversed", "反转"},
}};

// Python words without a counterpart, with the advice each one gets.
constexpr std::array<WordPair, 7> kPythonUnsupported = {{
    {"del", "青简没有 del，变量不需要手动删除"},
    {"pass", "空代码块直接写一个冒号「:」占位，不需要 pass"},
    {"yield", "青简暂不支持生成器 yield"},
    {"async", "青简暂不支持异步 async"},
    {"await", "青简暂不支持异步 await"},
    {"global", "青简没有 global，函数内可直接读写外层变量"},
    {"lambda", "青简没有匿名函数，请用「函数 名字(参数)：」定义"},
}};

template <size_t N>
std::optional<std::string_view> lookup(const std::array<WordPair, N>& table, std::string_view word) noexcept {
  // Compares whole words, case included: "None" is found, "none" is not.
  for (const WordPair& row : table)
    if (row.first == word) return row.second;
  return std::nullopt;
}

// The E0201 for a Python operator spelling `written` (one word or two),
// whose 青简 word is `word`, placed at `at`.
SyntaxError operator_spelling_error(std::string_view written, std::string_view word, const Token& at, Fix fix) {
  return syntax_error_at_token(concat({"「", written, "」是英文写法，青简用中文——你是不是想写「", word, "」？"}),
                               concat({"把「", written, "」换成「", word, "」即可"}), at, std::move(fix));
}

std::string float_text(double v) {
  if (std::isnan(v)) return "nan";
  // Settled before the test for a point below, which would otherwise add ".0" to a text like
  // "inf".
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The shortest digits that read back as v, written without an exponent.
  std::string s = float_to_positional_string(v);
  // A whole value such as 3.0 arrives as "3" and leaves as "3.0"; 0.5 already has its point and
  // stays as it is.
  if (s.find('.') == std::string::npos) s.append(".0");
  return s;
}

}  // namespace

std::optional<std::string_view> python_operator_word(std::string_view word) noexcept {
  return lookup(kPythonOperatorWords, word);
}

std::optional<std::string_view> python_builtin_name(std::string_view word) noexcept {
  return lookup(kPythonBuiltins, word);
}

std::optional<SyntaxError> python_word_pair_hint(const Token& first, const Token& second) {
  if (!first.is_name() || !second.is_name()) return std::nullopt;
  const std::string pair = concat({first.text(), " ", second.text()});
  const std::optional<std::string_view> word = python_operator_word(pair);
  if (!word) return std::nullopt;
  // The end is given explicitly because the source may hold more blanks than the single space in
  // `pair`, so the length of `pair` can't tell where the second word stops.
  return operator_spelling_error(pair, *word, first,
                                 Fix{pair, std::string(*word), std::make_pair(second.line, second.end_col)});
}

std::optional<SyntaxError> python_word_hint(const Token& token, PythonWordContext context, const Token& next) {
  const std::string* text = token.value.str_if();
  if (!text) return std::nullopt;
  const std::string_view w = *text;

  // "not" before "in" is half of 不在, not 非: the pair is replaced whole.
  auto operator_case = [&](std::string_view word) {
    // With "not" followed by "in", the joined "not in" is in the table and gives 不在; with "not"
    // followed by "x", the lookup of "not x" fails and the single word gives 非.
    if (auto pair = python_word_pair_hint(token, next)) return std::move(*pair);
    return operator_spelling_error(w, word, token, Fix{std::string(w), std::string(word)});
  };

  // Keywords, unsupported words and builtins are passed over here: "if" gives nothing in this
  // context but is reported in the other two.
  if (context == PythonWordContext::Newline) {
    if (auto word = python_operator_word(w)) return operator_case(*word);
    return std::nullopt;
  }
  if (auto keyword = lookup(kPythonKeywords, w)) {
    SyntaxError e =
        syntax_error_at_token(concat({"「", w, "」是英文关键字，青简用中文——你是不是想写「", *keyword, "」？"}),
                              concat({"把英文关键字换成对应的中文关键字即可。\n例如：", w, " → ", *keyword}), token);
    e.fix = Fix{std::string(w), std::string(*keyword)};
    return e;
  }
  if (auto word = python_operator_word(w)) return operator_case(*word);
  // No fix is attached, since the table holds advice to read, not a word to put in place.
  if (auto advice = lookup(kPythonUnsupported, w))
    return syntax_error_at_token(concat({"「", w, "」是 Python 的写法，青简里没有这个关键字"}), std::string(*advice),
                                 token);
  // A builtin's spelling can also be an ordinary name, so `len(x)` is reported as an operand and
  // `len + 1` is not.
  if (context == PythonWordContext::Atom && next.is_op("(")) {
    if (auto name = python_builtin_name(w)) {
      SyntaxError e = syntax_error_at_token(concat({"「", w, "」是 Python 的内建函数，青简里叫「", *name, "」"}),
                                            concat({"把 ", w, "(…) 改成 ", *name, "(…)"}), token);
      e.fix = Fix{std::string(w), std::string(*name)};
      return e;
    }
  }
  return std::nullopt;
}

std::string token_text(const Token& token) {
  if (token.kind == TokenKind::Eof) return "文件末尾";
  const TokenValue& v = token.value;
  switch (v.tag()) {
    case TokenValue::Tag::Int: return std::to_string(v.as_int());
    case TokenValue::Tag::BigInt: return v.as_big_int();
    case TokenValue::Tag::Str: return v.as_str();
    case TokenValue::Tag::Float: return float_text(v.as_float());
    case TokenValue::Tag::FString: return "插值字符串";
    case TokenValue::Tag::None: break;
  }
  // Reached for a token without a value. The switch has no default, so compiler switch warnings
  // can point out a tag added later.
  return "None";
}

std::string describe_token(const Token& token) {
  std::string_view before = "「";
  switch (token.kind) {
    case TokenKind::Op: before = "符号「"; break;
    case TokenKind::Name: before = "名字「"; break;
    case TokenKind::Keyword: before = "关键字「"; break;
    // Other kinds keep the bare bracket: the integer 42 reads 「42」, and the end of the file
    // 「文件末尾」.
    default: break;
  }
  return concat({before, token_text(token), "」"});
}

}  // namespace tovik
