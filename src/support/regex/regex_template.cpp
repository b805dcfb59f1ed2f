/*
 * Turns a replacement template into a list of pieces, each literal text or a group number, then
 * appends them to the output for a match. The parser gathers plain characters and decoded escapes
 * into one literal and closes it when a group reference comes, so neighbouring text forms a single
 * piece. Expansion checks no group numbers itself: it relies on the parser having held them to the
 * pattern's group count.
 */
#include "support/regex/regex_template.h"

#include "support/regex/regex.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// The group number written between `\g<` and `>`: white space trimmed, an
// optional `+`, then ASCII digits only; false for anything else.
bool group_number(std::string_view written, size_t& number) {
  std::string_view digits = trim_white_space(written);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    // Keeps the multiplication from overflowing: a number that passes is at most (max - 9) / 10,
    // so ten times it plus a digit of 9 still fits.
    if (number > (static_cast<size_t>(-1) - 9) / 10) return false;  // beyond any group count
    number = number * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

}  // namespace

// An earlier template is dropped first, and a failed parse leaves the pieces read before the
// error, so expand suits only a parse that returned true.
bool RegexTemplate::parse(std::string_view text, size_t group_count, std::string& error) {
  pieces_.clear();
  std::string literal;
  const auto add_group = [&](size_t group) {
    if (!literal.empty()) pieces_.push_back({kText, std::move(literal)});
    // A moved-from string has unspecified contents, so it is emptied before more text is gathered.
    literal.clear();
    pieces_.push_back({group, {}});
  };
  for (size_t at = 0; at < text.size();) {
    if (text[at] != '\\') {
      literal += text[at++];
      continue;
    }
    if (++at == text.size()) {
      error = "替换模板不该以反斜杠结尾";
      return false;
    }
    const size_t escape_start = at;
    // Decoding moves `at` past the whole character, so the error below can quote a multi-byte one
    // intact.
    const char32_t c = utf8::decode(text, at);
    if (c >= '0' && c <= '9') {
      const size_t group = c - '0';
      if (group > group_count) {
        error = "替换模板引用了不存在的分组 `\\" + std::to_string(group) + "`";
        return false;
      }
      add_group(group);
    } else if (c == 'g') {
      if (at == text.size() || text[at] != '<') {
        error = "替换模板里 `\\g` 后面要跟 `<组号>`";
        return false;
      }
      const size_t close = text.find('>', at + 1);
      if (close == std::string_view::npos) {
        error = "替换模板里的 `\\g<` 没有收尾的 `>`";
        return false;
      }
      const std::string_view written = text.substr(at + 1, close - at - 1);
      size_t group = 0;
      if (!group_number(written, group) || group > group_count) {
        error = "替换模板里的 `\\g<" + std::string(written) + ">` 不是有效的分组号（本宿主不支持按名字引用分组）";
        return false;
      }
      add_group(group);
      at = close + 1;
    } else if (c == '\\' || c == 'n' || c == 'r' || c == 't') {
      literal += c == '\\' ? '\\' : c == 'n' ? '\n' : c == 'r' ? '\r' : '\t';
    } else {
      error = "替换模板里的 `\\" + std::string(text.substr(escape_start, at - escape_start)) +
              "` 不是有效的转义（想输反斜杠就写 `\\\\`）";
      return false;
    }
  }
  if (!literal.empty()) pieces_.push_back({kText, std::move(literal)});
  return true;
}

void RegexTemplate::expand(const RegexMatcher& match, std::string& out) const {
  for (const Piece& piece : pieces_) {
    if (piece.group == kText)
      out += piece.text;
    else
      out += match.group_text(piece.group);
  }
}

}  // namespace tovik
