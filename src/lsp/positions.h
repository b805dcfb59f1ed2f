// Places in a document: LSP positions, character offsets, frontend columns.
//
// The editor names a place as a 0-based line and a 0-based `character`
// counted in UTF-16 code units; the server keeps each document as UTF-8
// text and looks at it through character offsets (Unicode scalar values
// from the start of the text, a CR LF pair counting as two); the frontend
// reports 1-based lines and 1-based columns that count characters. Every
// handler moves between these forms through this module and no other.
//
// Lines end as the editor and the tokenizer end them: at an LF, a CR LF
// pair or a lone CR (support/text/line_ends.h), so that a client's document
// model, the frontend's line numbers and the server's positions name the same
// line. A line's text and its `character`s never include its line end; a place
// inside a CR LF pair is no place in the text and is read as the end of its
// line, as the protocol asks of a `character` past a line's end. The empty
// text has one line.
// Nothing here fails: out-of-range input is clamped, missing input reads as
// empty or 0. Texts are valid UTF-8 (protocol bodies are checked at the
// door); no line index is kept, each call scans the text it is given.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json_out.h"

namespace tovik {

class Json;

struct LspPosition {
  int64_t line = 0;
  int64_t character = 0;
};

// The "uri" text inside params.textDocument; empty when any step is missing
// or of another JSON type.
std::string get_text_document_uri(const Json& params);

// An LSP position object read leniently: "line" and "character" that are
// missing, not integers or outside 64 bits read as 0; a value that is not an
// object (or nullptr) reads as (0, 0).
LspPosition read_lsp_position(const Json* value);

// The character offset of an LSP position, clamped into the text: a line
// past the last is the last, a `character` past the line's end is the end
// (before its line end). A `character` between the two units of a surrogate
// pair lands after the pair.
int64_t position_to_offset(std::string_view text, int64_t line, int64_t character);

// The byte offset of the same place: the first byte of the character at
// position_to_offset, without counting the characters before it.
size_t position_to_byte(std::string_view text, int64_t line, int64_t character);

// The LSP position of a character offset (clamped to the text); the offset
// between the CR and the LF of a pair is the end of the CR's line.
LspPosition offset_to_position(std::string_view text, int64_t offset);

// The LSP position of the end of the text: its number of line ends, and the
// UTF-16 length of what follows the last one.
LspPosition end_position(std::string_view text);

// The characters of a text, decoded once for handlers that walk it by index.
std::u32string decode_text(std::string_view text);

// The UTF-16 length of a text (a character above U+FFFF counts 2).
int64_t utf16_length(std::string_view text);

// UTF-16 units of the first `count` characters of one line (count clamped
// to 0 .. the line's length).
int64_t char_column_to_utf16(std::string_view line_text, int64_t count);

// The LSP characters of many frontend columns on one line (0-based `line`,
// its document text given), each in a bounded number of steps: the line is
// scanned once, noting where every kStride-th character starts, so that no
// place is counted from the start of the line again. Columns are clamped to
// the line, and line 0 counts a byte-order mark as frontend_line does. The
// line's text must outlive this.
class LineUtf16Columns {
 public:
  LineUtf16Columns(std::string_view line_text, int64_t line);
  int64_t at(int64_t count) const;

 private:
  static constexpr int64_t kStride = 64;
  struct Mark {
    size_t byte;
    int64_t units;
  };
  std::string_view text_;
  int64_t units_before_ = 0;
  std::vector<Mark> marks_;  // at characters 0, kStride, 2 kStride, ...
};

// The lines of one text, split once so that many places on it convert in
// one pass; views into the text, which must outlive this.
class TextLines {
 public:
  explicit TextLines(std::string_view text);
  // Line `line` (0-based) without its line end; empty below 0 and past the
  // last.
  std::string_view operator[](int64_t line) const noexcept;

 private:
  std::string_view text_;
  std::vector<size_t> starts_;  // byte offset of each line's first byte
};

// A line of a document as the frontend counts its columns. The frontend
// drops a byte-order mark that begins the text, so on line 0 its columns
// start after the mark, which the editor counts as one UTF-16 unit. Every
// frontend column goes through this (line_column_to_lsp, LineUtf16Columns),
// so that all features place line 0 of such a document alike.
struct FrontendLine {
  std::string_view text;     // the line without the mark
  int64_t units_before = 0;  // 1 when the mark was dropped
};
// `line_text` is line `line` (0-based) as the document has it.
FrontendLine frontend_line(std::string_view line_text, int64_t line) noexcept;

// The LSP character of a 0-based frontend column on line `line` (0-based),
// whose text in the document is given: the UTF-16 length of the line's
// first min(column, n) characters, plus the excess when the column lies
// beyond the line's n characters, so that a place past the end (or on a line
// past the text, given as empty) keeps its distance; plus the mark on line 0
// (frontend_line).
int64_t line_column_to_lsp(std::string_view line_text, int64_t line, int64_t column);

// {"start": {"line", "character"}, "end": {...}} of the four numbers as given.
JsonOut make_range_json(int64_t start_line, int64_t start_character, int64_t end_line, int64_t end_character);

// The range of the character columns [start_column, end_column) on line
// `line`, whose text is given, each column converted by line_column_to_lsp.
JsonOut line_columns_range_json(std::string_view line_text, int64_t line, int64_t start_column, int64_t end_column);

// Unicode alphanumeric, "_", U+3400–U+9FFF or U+F900–U+FAFF.
bool is_word_char(char32_t c) noexcept;

// The word under the cursor, or just before it (a cursor right after a word
// takes that word), with its character offsets; empty with start == end when
// no word character touches the cursor.
struct WordAtPosition {
  std::string word;
  int64_t start = 0;
  int64_t end = 0;
};
WordAtPosition find_word_at_position(std::string_view text, int64_t line, int64_t character);

// The range of a word found in the text, in LSP positions.
JsonOut word_range_json(std::string_view text, const WordAtPosition& word);

// A WorkspaceEdit {"changes": {uri: edits}} for one document.
JsonOut workspace_edit_json(const std::string& uri, JsonOut::Array edits);

}  // namespace tovik
