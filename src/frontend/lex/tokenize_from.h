// The source tokenizer fed from a checkpoint: the one entry the
// re-tokenizer (retokenize.cpp) needs besides the public ones, so that the
// tokenizer's state machine stays inside source_tokenizer.cpp; the line
// tokenizer's entry for a line cut at a place; and where the code of a
// `{…}` part begins, which the parser's reading of a part and the part a
// place cuts share.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "frontend/lex/tokenizer.h"

namespace tovik {

// Tokenizes text[start.byte..] from a checkpoint (nothing open there),
// appending to `tokens` and `checkpoints` (the start one first); tokens[0]
// will stand at index `token_base`. Stops at the first line that begins at
// or after `stop_byte` with nothing open and answers that line's
// checkpoint; at the end of the text it finishes and answers nothing.
Expected<std::optional<TokenizerCheckpoint>, TokenizeError> tokenize_from(
    std::string_view text, TokenizerCheckpoint start, size_t token_base, size_t stop_byte,
    std::vector<Token>& tokens, std::vector<TokenizerCheckpoint>& checkpoints);

// tokenize_line_into for the line that a place cuts (tokenize_before): a
// text still open where the line ends is written into `open` instead of
// failing.
std::optional<TokenizeError> tokenize_cut_line_into(std::vector<Token>& out, std::u32string_view chars, size_t start,
                                                    uint32_t line_index, uint32_t line_no,
                                                    std::optional<PendingString>& pending,
                                                    std::optional<OpenText>& open);

// The code of a `{…}` part: its text past the blanks that begin it. They
// stand inside the line of the backtick text, so they are passed over as
// blanks inside a line are, whatever they are (a full-width space, a tab,
// spaces and tabs mixed): read as a text of its own, the part would take
// them for a first line's indentation and refuse a full-width space or a
// mix there.
std::string_view interpolated_part_code(std::string_view text);

}  // namespace tovik
