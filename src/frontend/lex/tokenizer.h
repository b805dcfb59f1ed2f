// The tokenizer: source text to tokens, one physical line at a time.
//
// `tokenize_source` splits the text into lines (any line end; a leading byte
// order mark is dropped), measures indentation against a stack of widths and
// emits INDENT, DEDENT and NEWLINE, skips blank lines, comment lines and block
// comments (#- … -#), carries triple-quoted strings over lines and counts
// brackets so that a bracketed expression may span lines without layout
// tokens. The code on each line goes through `tokenize_line`.
//
// Tokenizing stops at the first error; nothing partial is returned. Both
// entries keep no state between calls and allocate nothing per character
// beyond the texts the tokens own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/expected.h"
#include "contract/syntax_error.h"
#include "frontend/lex/token.h"
#include "support/text/line_ends.h"

namespace tovik {

// E0104 for a string that reaches the end of its line, or a triple-quoted
// one that reaches the end of the text.
inline constexpr std::string_view kUnterminatedStringMessage = "字符串没有正常结束，是不是漏了结束引号？";

// Tokenizes chars[start..] of one line: every token but the layout ones
// (never NEWLINE, INDENT, DEDENT or EOF). Tokens carry `source_line` =
// line_index and `line` = line_no. When a triple-quoted string is still open
// at the end of the line, it is written into `pending` (replacing what was
// there) and the tokens before it are returned; `pending` is not touched
// otherwise.
Expected<std::vector<Token>, TokenizeError> tokenize_line(std::u32string_view chars, size_t start,
                                                          uint32_t line_index, uint32_t line_no,
                                                          std::optional<PendingString>& pending);

// The same, appending to `out`. On error `out` may hold tokens of this line.
std::optional<TokenizeError> tokenize_line_into(std::vector<Token>& out, std::u32string_view chars, size_t start,
                                                uint32_t line_index, uint32_t line_no,
                                                std::optional<PendingString>& pending);

// The one or two characters an escape stands for.
struct EscapeChars {
  char32_t chars[2] = {0, 0};
  uint8_t count = 0;
};

// The escape whose backslash is chars[index]: \" \' \0 \\ \n \r \t give one
// character; a backslash before anything else stays with it as two. A
// backslash that ends the line is E0104. The caller moves on by two.
Expected<EscapeChars, TokenizeError> read_string_escape(std::u32string_view chars, size_t index, uint32_t line_index,
                                                        uint32_t line_no);

// Index of the '-' of the first "-#" in chars[from..], or npos: where a
// block comment ends. An in-line "#-" searches from two characters after its
// '#' (so "#-#" stays open); a line that starts with "#-" searches from its
// '-' (so a line "#-#" is a plain comment).
size_t find_block_comment_close(std::u32string_view chars, size_t from) noexcept;

struct TokenizedSource {
  std::vector<Token> tokens;      // ends with EOF
  std::vector<std::string> lines;  // each physical line, without its line end
};

Expected<TokenizedSource, TokenizeError> tokenize_source(std::string_view text);

// Whether tokenizing the text, whose last character is a NUL or a U+FFFD,
// fails the same way whatever follows it: then so does tokenizing every text
// that begins with it. Tokenizing goes left to right, a line at a time, and
// stops at the first error. An error in a line that a line end follows is
// settled by that line. In the last line, which that final character ends
// for now, the characters before the error settle it when they alone find
// it: a character no token takes (E0105, the final one among them; no token
// but a string or a comment takes it in, and one of those still open there
// would leave the error elsewhere or none), a keyword glued to a name, the
// line's indentation. A string left open is found only at the line's end,
// which is still to come. A reader of a source that may not end (a device,
// a pipe) stops reading there (io/io.h).
bool tokenizing_stops_at_final_char(std::string_view text);

// A byte-order mark that begins a text is no part of the source: the
// tokenizer reads past one there, and only one, so a second is a character
// like any other (E0105). Every reader that places, keeps or strips the mark
// of a source text (the formatter, the language server's columns, the
// readers of source lines) goes by the one rule, kByteOrderMark and
// without_byte_order_mark in support/text/line_ends.h, as every reader of its
// lines goes by the line ends there.

// ---- Tokenizing again after an edit ------------------------------------------
// The tokens of a text depend on it line by line through what is open at
// each line's start (indented blocks, brackets, a string, a block comment).
// Where nothing is open, the rest is tokenized as if the text began there,
// line numbers apart: such a line is a checkpoint. After an edit, the text
// is tokenized from the last checkpoint before the first changed byte until
// a line past the last changed byte is a checkpoint of both texts; the
// tokens after it are the old ones with their lines moved. The result is
// always exactly tokenize_source's tokens.

struct TokenizerCheckpoint {
  uint32_t line = 0;  // 0-based index of the line
  size_t byte = 0;    // where it begins, after any byte order mark
  size_t token = 0;   // index of its first token
};

struct TokenizedText {
  std::vector<Token> tokens;                     // as tokenize_source gives them
  std::vector<TokenizerCheckpoint> checkpoints;  // in text order
};

// What retokenizing replaced: old tokens [first, old_end) became new tokens
// [first, new_end), and the tokens after them moved by line_shift lines.
struct TokenSplice {
  size_t first = 0;
  size_t old_end = 0;
  size_t new_end = 0;
  int64_t line_shift = 0;
};

// Tokenizes the whole text into `out`; on error `out` is left as it was.
std::optional<TokenizeError> tokenize_text(std::string_view text, TokenizedText& out);

// Brings `out`, which holds the tokens of old_text (from tokenize_text or
// an earlier call), to those of `text`. On error `out` is left as it was.
Expected<TokenSplice, TokenizeError> retokenize_text(std::string_view old_text, std::string_view text,
                                                     TokenizedText& out);

// ---- Reading up to a place ---------------------------------------------------
// An editor asks about the code before its cursor while that code is being
// written, so a text may still be open at the cursor. The text before the
// place is read as tokenize_source reads a whole text, with one difference:
// a text that is open where it ends (a quoted one on its last line, a
// triple-quoted one on any line, a backtick text, perhaps inside one of its
// `{…}` parts, or any of them right after a backslash) is no error but
// handed back; and a word the place cuts is a name, since it is still being
// written (否则如, which 否则如果 begins, is no keyword glued to a name).
// Every other error is one, as in the whole text.

// The text the place falls in: where its opening quote stands (1-based
// line and column) and, for a backtick text cut inside one of its `{…}`
// parts, that part's code up to the place, which is code of its own: as
// the parser reads a part's code, it starts after the blanks that begin
// the part.
struct OpenText {
  uint32_t line = 1;
  uint32_t col = 1;
  std::optional<std::string> code;
};

struct TokensBefore {
  std::vector<Token> tokens;  // no closing DEDENT and no EOF
  std::optional<OpenText> open;
};

// `text` ends at the place and has lost any byte-order mark. Reading starts
// at `start` as if nothing were open there (a line a checkpoint names, or a
// fresh start at any line).
Expected<TokensBefore, TokenizeError> tokenize_before(std::string_view text, TokenizerCheckpoint start = {});

// ---- The code of an interpolated text -----------------------------------------
// A `{…}` part of a backtick text is code of its own, tokenized when the
// parser reaches it, and it may hold a backtick text whose parts are read
// the same way in turn. Every token (and every error) it gives stands where
// its text stands in the file: on the backtick text's line, at the column
// of the file's line, and the parts of a backtick text inside it carry
// their file columns too, so that each level down starts from its own place
// and nothing read at any depth is placed relative to the part it came from.
// Blanks before the code are passed over as blanks inside a line are (they
// are no indentation, so a full-width space is no error there); the tokens
// end with the EOF, after a NEWLINE when there is code, both at the closing
// `}`. A part with no column (made elsewhere than by the tokenizer) starts
// one column after the backtick.
Expected<std::vector<Token>, TokenizeError> tokenize_interpolated_part(const Token& fstring,
                                                                       const FStringPart& part);

// The frontend's error record for a tokenizer error: every field carries
// over except `source_line`; there is no fix.
SyntaxError tokenize_error_to_syntax_error(TokenizeError error);

}  // namespace tovik
