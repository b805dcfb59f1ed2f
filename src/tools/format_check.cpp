/*
 * Tokenizes the formatted text again and holds it against the source, first token by token and
 * then as two parses advanced in step. Each stage runs only when the one before found nothing, and
 * the first difference comes back as a finished sentence, with an empty optional meaning
 * agreement. The comparison helpers look at kinds, values and fields and skip positions; lines and
 * columns serve the wording of the report, apart from the line inside a hidden loop name.
 */
#include "tools/format_check.h"

#include <vector>

#include "frontend/ast/ast.h"
#include "frontend/lex/tokenizer.h"
#include "frontend/parse/top_level.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// ---- Tokens ----------------------------------------------------------------

bool same_fstring(const std::vector<FStringPart>& a, const std::vector<FStringPart>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].text != b[i].text) return false;
  return true;
}

bool same_token(const Token& a, const Token& b) {
  if (a.kind != b.kind) return false;
  // Equal kinds are enough here, so a block indented by 2 in the source and by 4 in the result
  // still matches.
  if (a.kind == TokenKind::Indent || a.kind == TokenKind::Dedent) return true;
  if (a.value.is_fstring() && b.value.is_fstring()) return same_fstring(a.value.as_fstring(), b.value.as_fstring());
  return a.value == b.value;
}

// A token as a reader of the report knows it: its text when it has a short
// one, else what kind of token it is.
std::string token_shown(const Token& t) {
  switch (t.kind) {
    case TokenKind::Newline: return "换行";
    case TokenKind::Indent: return "缩进";
    case TokenKind::Dedent: return "缩进结束";
    case TokenKind::Eof: return "文件结尾";
    case TokenKind::String: return "一段文本";
    case TokenKind::FString: return "一段插值文本";
    default: break;
  }
  const TokenValue& v = t.value;
  std::string text;
  // Numbers are printed from their value, not their spelling: a float written 1.5 shows as
  // 1.500000.
  if (v.is_int()) text = std::to_string(v.as_int());
  else if (v.is_big_int()) text = v.as_big_int();
  else if (v.is_float()) text = std::to_string(v.as_float());
  else text = std::string(t.text());
  // The limit counts characters, not bytes: 20 Chinese characters, 60 bytes in UTF-8, are still
  // quoted, and 21 are not.
  if (utf8::char_count(text) > 20) return "一个词";
  return "「" + text + "」";
}

// The end of the file gets no line number, so the sentence built around it reads on without one.
std::string line_of(const Token& t) {
  return t.kind == TokenKind::Eof ? std::string() : "第 " + std::to_string(t.line) + " 行";
}

std::optional<std::string> token_difference(std::span<const Token> before, std::span<const Token> after) {
  size_t i = 0;
  while (i < before.size() && i < after.size() && same_token(before[i], after[i])) ++i;
  // These exits come before the last return because it indexes both spans. With five source tokens
  // and a result that stops after three equal ones, i is 3 and before[3] is reported as lost.
  if (i == before.size() && i == after.size()) return std::nullopt;
  if (i == after.size()) return "结果少了原文" + line_of(before[i]) + "的" + token_shown(before[i]);
  if (i == before.size()) return "结果的" + line_of(after[i]) + "多出了" + token_shown(after[i]);
  return "原文" + line_of(before[i]) + "的" + token_shown(before[i]) + "在结果里成了" + token_shown(after[i]);
}

// ---- Trees -----------------------------------------------------------------

// A 遍历 over several names binds them from a hidden name that spells the
// line and column of its keyword (the parser's "__遍历项_<line>_<col>__"):
// the part of it up to the column, or empty when the text is no such name.
std::string_view hidden_loop_name_line(std::string_view text) {
  constexpr std::string_view kPrefix = "__遍历项_";
  if (!text.starts_with(kPrefix) || !text.ends_with("__")) return {};
  // The search starts after the prefix, whose own underscores would match first: "__遍历项_12_5__" is
  // cut before the 5 and gives "__遍历项_12".
  const size_t cut = text.find('_', kPrefix.size());
  return cut == std::string_view::npos ? std::string_view() : text.substr(0, cut);
}

// Declared ahead because nodes and values compare each other recursively.
bool same_value(const AstValue& a, const AstValue& b);

bool is_position(FieldKey key) { return key == FieldKey::Line || key == FieldKey::Col; }

bool same_node(const AstNode& a, const AstNode& b) {
  if (a.kind != b.kind || a.super_ok != b.super_ok) return false;
  size_t i = 0, j = 0;
  // Each side skips its position fields on its own, so nodes match even if only one carries them.
  // The remaining fields must agree in order as well as content.
  for (;;) {
    while (i < a.fields.size() && is_position(a.fields[i].key)) ++i;
    while (j < b.fields.size() && is_position(b.fields[j].key)) ++j;
    if (i == a.fields.size() || j == b.fields.size()) return i == a.fields.size() && j == b.fields.size();
    if (a.fields[i].key != b.fields[j].key || !same_value(a.fields[i].value, b.fields[j].value)) return false;
    ++i;
    ++j;
  }
}

bool same_value(const AstValue& a, const AstValue& b) {
  // Equal tags are what allow b to be read below through the accessor chosen for a.
  if (a.tag() != b.tag()) return false;
  switch (a.tag()) {
    case AstValue::Tag::Node: return same_node(a.as_node(), b.as_node());
    case AstValue::Tag::List: {
      const AstList& x = a.as_list();
      const AstList& y = b.as_list();
      if (x.size() != y.size()) return false;
      for (size_t k = 0; k < x.size(); ++k)
        if (!same_value(x[k], y[k])) return false;
      return true;
    }
    case AstValue::Tag::Str: {
      if (a.as_str() == b.as_str()) return true;
      const std::string_view line = hidden_loop_name_line(a.as_str());
      // Without the empty test any two different ordinary strings would compare equal, since both
      // give an empty line part.
      return !line.empty() && line == hidden_loop_name_line(b.as_str());
    }
    default: return a == b;
  }
}

// The line where the statement that begins at the token does, in words.
std::string statement_at(std::span<const Token> tokens, size_t position) {
  while (position < tokens.size() && tokens[position].kind == TokenKind::Newline) ++position;
  return position < tokens.size() ? line_of(tokens[position]) : std::string();
}

// The two texts' statements in step: the source's first error ends the
// comparison (nothing can be held to what does not parse), and the
// result's statements must match every one the source parsed.
std::optional<std::string> tree_difference(std::span<const Token> before, std::span<const Token> after) {
  TopLevelParser source(before, "<原文>"), result(after, "<格式化结果>");
  for (;;) {
    // Taken before parsing moves the parser on; read later, it would point past the statement
    // being reported.
    const size_t start = source.position();
    AstList mine, theirs;
    auto parsed = source.next_statement(mine);
    if (!parsed) return std::nullopt;
    auto reparsed = result.next_statement(theirs);
    if (!reparsed)
      return "原文" + statement_at(before, start) + "的语句在结果里不能解析了（" + std::string(reparsed.error().code()) +
             "）";
    // The flags are compared along with the trees, so a text that ends earlier than the other
    // counts as a difference. Equal sizes also keep theirs[k] in range in the loop below.
    bool same = parsed.value() == reparsed.value() && mine.size() == theirs.size();
    for (size_t k = 0; same && k < mine.size(); ++k) same = same_value(mine[k], theirs[k]);
    if (!same) return "原文" + statement_at(before, start) + "的语句在结果里解析成了别的结构";
    // A false flag ends the loop only after the statements delivered with it have been compared.
    if (!parsed.value()) return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> format_result_difference(std::span<const Token> source_tokens, std::string_view formatted) {
  auto tokenized = tokenize_source(formatted);
  if (!tokenized) {
    const TokenizeError& e = tokenized.error();
    return "结果不能通过词法分析了（第 " + std::to_string(e.line) + " 行，" + std::string(e.code()) + "）";
  }
  // The parsers work on spans into this vector, so `tokenized` has to live until the tree
  // comparison returns.
  const std::vector<Token>& result_tokens = tokenized.value().tokens;
  if (auto difference = token_difference(source_tokens, result_tokens)) return difference;
  return tree_difference(source_tokens, result_tokens);
}

std::optional<std::string> format_result_difference(std::string_view source, std::string_view formatted) {
  auto tokenized = tokenize_source(source);
  // A source that does not tokenize also yields a message, so a caller cannot read every non-empty
  // result as a fault of the formatted text.
  if (!tokenized) return "原文不能通过词法分析（" + std::string(tokenized.error().code()) + "）";
  return format_result_difference(tokenized.value().tokens, formatted);
}

}  // namespace tovik
