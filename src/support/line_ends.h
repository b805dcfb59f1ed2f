// The line ends of source text, written the one way. Source is read with
// LF, CR LF and a lone CR all ending a line (the tokenizer's rule); the
// command line, the debugger and the formatter turn them all into LF before
// anything else reads the text, so that lines, columns and the formatter's
// comparisons agree whatever editor wrote the file.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// Every CR LF pair becomes LF, then every remaining CR becomes LF.
std::string normalize_line_ends(std::string_view text);

}  // namespace tovik
