// Whether the lines typed so far make an input the REPL can run, or it must
// read on with the continuation prompt.
//
// An input waits for more when its last line ends with a colon (a block
// opens; only an empty line ends it), when a round bracket is still open
// outside strings, when a string is left open (the tokenizer's E0104), or
// when its indentation has not come back to the first column. Only round
// brackets count: a list or dict left open runs at once and fails to parse.
// Strings are recognised as the tokenizer reads them: its quote pairs
// (“ closed by ”, 「 by 」, ...) and its backslash escapes.
#pragma once

#include <string>
#include <vector>

namespace tovik {

bool repl_input_complete(const std::vector<std::string>& lines);

// The lines joined with line feeds: the text of the input they make.
std::string join_input_lines(const std::vector<std::string>& lines);

}  // namespace tovik
