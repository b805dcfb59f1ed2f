// The formatter: rewrites a source text into the house style without
// parsing it. Line ends become LF, every code line is re-indented by its
// block depth and re-spaced from its tokens, comment lines follow the
// indentation of the code written at the same width, lines inside open
// brackets keep their own indentation, and block comments stay as written
// apart from trailing whitespace.
//
// Invariants:
// - Only whitespace changes: between tokens, at line starts and at line
//   ends. Comments keep their text, and the inside of every string is kept
//   byte for byte (also the blanks that end a line of a multi-line string).
// - Every fact about the text comes from the frontend's tokenizer run over
//   the whole text: block depths from its INDENT and DEDENT tokens, string
//   boundaries, bracket depth and where a comment starts from its tokens'
//   positions. So the formatter reads quotes, escapes and brackets exactly
//   as the parser will, and its output tokenizes to the same token sequence
//   with the same block structure.
// - Formatting is idempotent: formatting the output again gives the output.
// - Blank lines stay one for one; trailing blank lines are dropped and the
//   result ends with one LF. A byte-order mark is kept at the start: the
//   one the tokenizer reads past (frontend/lex/tokenizer.h), so a text the
//   tokenizer refuses (a second mark among them) is refused here too.
//
// Nothing is returned that breaks these promises. Every result that differs
// from its text is checked before it is returned (format_check.h): it must
// tokenize to the same tokens as the text (the widths of INDENT and DEDENT
// and the columns aside) and, where the text parses, parse to the same
// tree (positions aside). A result that fails is an internal error, a fault
// of the formatter and never of the text; the caller writes nothing.
//
// The indentation unit is the width in blanks (0 counts as 1); callers
// bound the width (the command line refuses more than
// kMaxFormatIndentWidth), since depth times width blanks are written per
// line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "contract/expected.h"
#include "frontend/lex/token.h"

namespace tovik {

inline constexpr uint64_t kMaxFormatIndentWidth = 16;

// Why a text was not formatted: the tokenizer's error for a text that does
// not tokenize, or else an internal error, `internal` saying what the
// rejected result lost or changed (see format_check.h).
struct FormatError {
  std::optional<TokenizeError> lexical;
  std::string internal;
};

Expected<std::string, FormatError> format_source_text(std::string_view source, uint64_t indent_width);

// The re-spaced text of one line of code (no comment, no line end), its
// leading and trailing whitespace removed. A tokenizer error has positions
// relative to the code, on line 1. Code that leaves a triple-quoted string
// open comes back trimmed but otherwise as written.
Expected<std::string, TokenizeError> respace_code_line(std::string_view code);

}  // namespace tovik
