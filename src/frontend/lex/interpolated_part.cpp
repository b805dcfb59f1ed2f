// The code of a backtick text's `{…}` part, tokenized where it stands.
//
// The part is tokenized as a text of its own (from its first line, so a
// byte-order mark there is a character like any other, as it is anywhere
// but at the start of a file), then every place is moved from the part's
// own columns to the file's. A backtick text inside the part is a token
// whose parts hold columns too; they are moved with it, which is what keeps
// the places right at every depth: each level is read from a part whose
// column is already the file's.
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/lex/char_tables.h"
#include "frontend/lex/tokenize_from.h"
#include "frontend/lex/tokenizer.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Where the part's own first line and column 1 stand in the file.
struct Base {
  std::optional<uint32_t> source_line;
  uint32_t line = 1;
  uint32_t shift = 0;  // added to a column of the part's first line
};

// The part holds no line end (it comes from one line), so everything is on
// its first line; the lines are carried all the same.
uint32_t line_in_file(const Base& base, uint32_t line) { return base.line + (line - 1); }
uint32_t column_in_file(const Base& base, uint32_t line, uint32_t col) { return line == 1 ? col + base.shift : col; }

void place(Token& t, const Base& base) {
  if (auto* parts = t.value.fstring_if())
    for (FStringPart& part : *parts)
      if (part.col > 0) part.col = column_in_file(base, t.line, part.col);
  t.col = column_in_file(base, t.line, t.col);
  t.end_col = column_in_file(base, t.line, t.end_col);
  t.line = line_in_file(base, t.line);
  t.source_line = base.source_line;
}

void place(TokenizeError& e, const Base& base) {
  if (e.span) e.span = std::make_pair(column_in_file(base, e.line, e.span->first), column_in_file(base, e.line, e.span->second));
  e.col = column_in_file(base, e.line, e.col);
  e.line = line_in_file(base, e.line);
  e.source_line = base.source_line;
}

}  // namespace

std::string_view interpolated_part_code(std::string_view text) {
  size_t bytes = 0;
  while (bytes < text.size()) {
    size_t next = bytes;
    if (!is_line_blank(utf8::decode(text, next))) break;
    bytes = next;
  }
  return text.substr(bytes);
}

Expected<std::vector<Token>, TokenizeError> tokenize_interpolated_part(const Token& fstring,
                                                                       const FStringPart& part) {
  const std::string_view code = interpolated_part_code(part.text);
  const auto skip_chars =
      static_cast<uint32_t>(utf8::char_count(std::string_view(part.text).substr(0, part.text.size() - code.size())));
  const Base base{fstring.source_line, fstring.line, (part.col > 0 ? part.col - 1 : fstring.col) + skip_chars};
  std::vector<Token> tokens;
  std::vector<TokenizerCheckpoint> checkpoints;
  auto tokenized = tokenize_from(code, TokenizerCheckpoint{}, 0, std::numeric_limits<size_t>::max(), tokens,
                                 checkpoints);
  if (!tokenized) {
    TokenizeError e = tokenized.take_error();
    place(e, base);
    return e;
  }
  // The code ends at the part's closing `}`.
  const uint32_t closing = base.shift + static_cast<uint32_t>(utf8::char_count(code)) + 1;
  for (Token& t : tokens) {
    if (t.kind == TokenKind::Newline || t.kind == TokenKind::Eof) {
      t.line = base.line;
      t.source_line = base.source_line;
      t.col = t.end_col = closing;
    } else {
      place(t, base);
    }
  }
  return tokens;
}

}  // namespace tovik
