/*
 * Converts between editor positions, character offsets, byte offsets and frontend columns by
 * decoding UTF-8 from a known point and adding up UTF-16 units. An editor position first becomes a
 * byte offset, from which the character offset is counted; word lookup works on character offsets
 * and converts its result back for the reply. Frontend columns start from the line as the frontend
 * sees it, so a dropped byte-order mark is added back. The two classes that cache line starts or
 * column marks hold views, so their text must stay alive and unchanged.
 */
#include "lsp/positions.h"

#include <algorithm>

#include "frontend/lex/tokenizer.h"
#include "lsp/params.h"
#include "support/json/json.h"
#include "support/text/line_ends.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

int64_t utf16_units(char32_t c) noexcept { return c >= 0x10000 ? 2 : 1; }

}  // namespace

std::u32string decode_text(std::string_view text) {
  std::u32string chars;
  // A character takes at least one byte, so the byte count is enough room for all of them. The
  // decoder moves i on, which is why the loop has no step of its own.
  chars.reserve(text.size());
  for (size_t i = 0; i < text.size();) chars.push_back(utf8::decode(text, i));
  return chars;
}

int64_t utf16_length(std::string_view text) {
  int64_t units = 0;
  for (size_t i = 0; i < text.size();) units += utf16_units(utf8::decode(text, i));
  return units;
}

std::string get_text_document_uri(const Json& params) {
  const Json* document = params.find("textDocument");
  return std::string(param_text(document ? document->find("uri") : nullptr));
}

LspPosition read_lsp_position(const Json* value) {
  if (!value || !value->is_obj()) return {};
  return {param_i64(value->find("line")).value_or(0), param_i64(value->find("character")).value_or(0)};
}

int64_t position_to_offset(std::string_view text, int64_t line, int64_t character) {
  return static_cast<int64_t>(utf8::char_count(text.substr(0, position_to_byte(text, line, character))));
}

size_t position_to_byte(std::string_view text, int64_t line, int64_t character) {
  int64_t missing = line;
  size_t pos = skip_line_ends(text, 0, missing);  // past the last line: on it
  int64_t units = 0;
  // Stopping at the line end is what clamps a large `character`. In a line "a😀b", character 2
  // falls inside the pair: the units go 0, 1, 3, and the loop stops at byte 5, before "b".
  while (units < character && pos < text.size() && !line_end_length(text, pos))
    units += utf16_units(utf8::decode(text, pos));
  return pos;
}

LspPosition offset_to_position(std::string_view text, int64_t offset) {
  LspPosition at;
  int64_t walked = 0;
  for (size_t i = 0; i < text.size() && walked < offset; ++walked) {
    if (const size_t end = line_end_length(text, i)) {
      // With "a\r\nb", offset 2 lies between CR and LF and gives (0, 1), while offset 3 passes
      // this test and gives (1, 0).
      if (end == 2 && walked + 1 == offset) break;  // inside a CR LF pair: the end of the line
      ++at.line;
      at.character = 0;
      i += end;
      // The loop header counts one character for the line end, so only the second one of a CR LF
      // pair is added here.
      walked += static_cast<int64_t>(end) - 1;
    } else {
      at.character += utf16_units(utf8::decode(text, i));
    }
  }
  return at;
}

LspPosition end_position(std::string_view text) {
  return {count_line_ends(text), utf16_length(text.substr(last_line_start(text)))};
}

int64_t char_column_to_utf16(std::string_view line_text, int64_t count) {
  int64_t units = 0;
  for (size_t i = 0; i < line_text.size() && count > 0; --count) units += utf16_units(utf8::decode(line_text, i));
  return units;
}

FrontendLine frontend_line(std::string_view line_text, int64_t line) noexcept {
  if (line != 0) return {line_text, 0};
  const std::string_view text = without_byte_order_mark(line_text);
  return {text, text.size() == line_text.size() ? 0 : 1};
}

LineUtf16Columns::LineUtf16Columns(std::string_view line_text, int64_t line) {
  const FrontendLine counted = frontend_line(line_text, line);
  text_ = counted.text;
  units_before_ = counted.units_before;
  // This mark for character 0 keeps the list from being empty, so the subtraction of 1 from its
  // size in at() cannot wrap.
  marks_.push_back({0, 0});
  int64_t units = 0, chars = 0;
  for (size_t i = 0; i < text_.size();) {
    units += utf16_units(utf8::decode(text_, i));
    // The decoder has already moved i past the character, so the mark names the byte where the
    // next one starts: after 64 characters, the start of character 64.
    if (++chars % kStride == 0) marks_.push_back({i, units});
  }
}

int64_t LineUtf16Columns::at(int64_t count) const {
  if (count <= 0) return units_before_;
  // Takes the nearest mark at or before the column, or the last mark when the column is past the
  // line. On a line of 200 characters, column 130 uses mark 2 (character 128) and decodes two more
  // characters.
  const size_t k = std::min(static_cast<size_t>(count / kStride), marks_.size() - 1);
  count -= static_cast<int64_t>(k) * kStride;
  int64_t units = marks_[k].units;
  for (size_t i = marks_[k].byte; i < text_.size() && count > 0; --count) units += utf16_units(utf8::decode(text_, i));
  return units_before_ + units;
}

TextLines::TextLines(std::string_view text) : text_(text) {
  LineEndFinder ends(text);
  starts_.push_back(0);
  for (size_t next = ends.next_line(0); next != LineEndFinder::npos; next = ends.next_line(next))
    starts_.push_back(next);
}

std::string_view TextLines::operator[](int64_t line) const noexcept {
  // The negative test has to come first, because a negative number cast to unsigned would be huge.
  if (line < 0 || static_cast<uint64_t>(line) >= starts_.size()) return {};
  const size_t i = static_cast<size_t>(line);
  const size_t start = starts_[i];
  if (i + 1 == starts_.size()) return text_.substr(start);  // the last line runs to the end
  // The next line starts just after this one's line end.
  const size_t end = starts_[i + 1] - line_end_before(text_, starts_[i + 1]);
  return text_.substr(start, end - start);
}

int64_t line_column_to_lsp(std::string_view line_text, int64_t line, int64_t column) {
  const FrontendLine counted = frontend_line(line_text, line);
  int64_t units = counted.units_before, walked = 0;
  for (size_t i = 0; i < counted.text.size() && walked < column; ++walked)
    units += utf16_units(utf8::decode(counted.text, i));
  // Unlike LineUtf16Columns::at, this does not clamp to the line: on a line of three ASCII
  // characters, column 5 walks 3 and adds the excess of 2, giving 5. A negative column adds
  // nothing.
  return units + std::max<int64_t>(column - walked, 0);
}

JsonOut make_range_json(int64_t start_line, int64_t start_character, int64_t end_line, int64_t end_character) {
  return json_out_object_from_pairs({
      {"start", json_out_object_from_pairs({{"line", JsonOut::integer(start_line)},
                                            {"character", JsonOut::integer(start_character)}})},
      {"end", json_out_object_from_pairs({{"line", JsonOut::integer(end_line)},
                                          {"character", JsonOut::integer(end_character)}})},
  });
}

JsonOut line_columns_range_json(std::string_view line_text, int64_t line, int64_t start_column, int64_t end_column) {
  return make_range_json(line, line_column_to_lsp(line_text, line, start_column), line,
                         line_column_to_lsp(line_text, line, end_column));
}

bool is_word_char(char32_t c) noexcept {
  return c == U'_' || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || is_alphanumeric(c);
}

WordAtPosition find_word_at_position(std::string_view text, int64_t line, int64_t character) {
  std::u32string chars = decode_text(text);
  const int64_t n = static_cast<int64_t>(chars.size());
  int64_t i = position_to_offset(text, line, character);
  auto word_at = [&](int64_t k) { return is_word_char(chars[static_cast<size_t>(k)]); };
  // In "foo bar" with the cursor at offset 3, the space is no word character but the "o" before it
  // is, so i becomes 2 and the loops below find 0 to 3. At the end of the text there is no
  // character to test, and the backward loop alone finds the word.
  if (i < n && !word_at(i) && i > 0 && word_at(i - 1)) --i;
  int64_t start = i;
  while (start > 0 && word_at(start - 1)) --start;
  int64_t end = i;
  while (end < n && word_at(end)) ++end;
  WordAtPosition found;
  found.start = start;
  found.end = end;
  for (int64_t k = start; k < end; ++k) utf8::append(found.word, chars[static_cast<size_t>(k)]);
  return found;
}

JsonOut word_range_json(std::string_view text, const WordAtPosition& word) {
  // The word's offsets count characters, so this must be the same text the word was found in.
  LspPosition start = offset_to_position(text, word.start), end = offset_to_position(text, word.end);
  return make_range_json(start.line, start.character, end.line, end.character);
}

JsonOut workspace_edit_json(const std::string& uri, JsonOut::Array edits) {
  JsonOut::Object changes;
  changes.push_back({uri, JsonOut::array(std::move(edits))});
  return json_out_object_from_pairs({{"changes", JsonOut::object(std::move(changes))}});
}

}  // namespace tovik
