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
//   result ends with one LF. A byte-order mark is kept at the start.
//
// The only failure is the tokenizer's error for a text that does not
// tokenize; nothing partial is returned. The indentation unit is the width
// in blanks (0 counts as 1); callers bound the width (the command line
// refuses more than kMaxFormatIndentWidth), since depth times width blanks
// are written per line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/expected.h"
#include "frontend/lex/token.h"

namespace tovik {

inline constexpr uint64_t kMaxFormatIndentWidth = 16;

Expected<std::string, TokenizeError> format_source_text(std::string_view source, uint64_t indent_width);

// The re-spaced text of one line of code (no comment, no line end), its
// leading and trailing whitespace removed. A tokenizer error has positions
// relative to the code, on line 1. Code that leaves a triple-quoted string
// open comes back trimmed but otherwise as written.
Expected<std::string, TokenizeError> respace_code_line(std::string_view code);

}  // namespace tovik
