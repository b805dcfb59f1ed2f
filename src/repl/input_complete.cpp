#include "repl/input_complete.h"

#include <cstdint>
#include <string_view>

#include "frontend/lex/lexicon.h"
#include "frontend/lex/tokenizer.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

bool ends_with_colon(std::string_view line) {
  std::string_view t = trim_white_space(line);
  return t.ends_with(":") || t.ends_with("：");
}

// Whether more "(" than ")" stand outside strings. The scan runs over the
// joined lines, so a quote left open on one line still holds on the next;
// the tokenizer reports such a string itself.
bool round_bracket_open(std::string_view text) {
  char32_t closer = 0;  // of the string being read, or 0 outside strings
  int64_t depth = 0;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::decode(text, pos);
    if (closer != 0) {
      if (c == U'\\' && pos < text.size()) {
        utf8::decode(text, pos);
      } else if (c == closer) {
        closer = 0;
      }
    } else if (char32_t close = string_closer(c)) {
      closer = close;
    } else if (c == U'(') {
      ++depth;
    } else if (c == U')') {
      --depth;
    }
  }
  return depth > 0;
}

bool string_left_open(const std::string& text) {
  auto tokens = tokenize_source(text);
  return !tokens && tokens.error().kind == ErrorKind::LexString;
}

size_t leading_blanks(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return n;
}

// Whether the indentation of the non-blank lines comes back to where the
// first opened: each line closes the deeper levels above it and opens its
// own when it stands deeper (a line ending in a colon opens one at its own
// depth too).
bool indentation_closed(const std::vector<std::string>& lines) {
  std::vector<size_t> indents{0};
  for (const std::string& line : lines) {
    if (trim_white_space(line).empty()) continue;
    const size_t indent = leading_blanks(line);
    while (indents.size() > 1 && indents.back() > indent) indents.pop_back();
    if (ends_with_colon(line) ? indents.back() <= indent : indents.back() < indent) indents.push_back(indent);
  }
  return indents.size() == 1;
}

}  // namespace

bool repl_input_complete(const std::vector<std::string>& lines) {
  if (lines.empty()) return false;
  if (ends_with_colon(lines.back())) return false;
  const std::string joined = join_input_lines(lines);
  if (round_bracket_open(joined)) return false;
  if (string_left_open(joined)) return false;
  return indentation_closed(lines);
}

std::string join_input_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

}  // namespace tovik
