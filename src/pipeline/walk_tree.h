// The road from source text to what the tree walker runs (walk/walker.h):
// the text is tokenized and parsed, and the syntax tree handed over in its
// JSON form, which the walker lowers itself. The REPL's inputs, both
// debuggers' scripts and the expressions they evaluate take this road; a
// run of a document takes pipeline/script.h.
//
// Failures are RunErrors: the first lexical or syntax error as its
// diagnostic, at its position in the text as given. Nothing is compiled:
// the walker needs no document.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/result.h"
#include "support/json/json.h"

namespace tovik {

// Source text (its name goes into the tree, and so into every error
// position the walker reports) to the walker's tree. A tree of text that
// continues earlier input has every position moved `line_offset` lines
// down; a syntax error keeps the position in the text itself.
Result<Json> walker_tree(std::string_view source, std::string_view file_name, uint32_t line_offset = 0);

// The same for the text of one expression (a trailing line end allowed),
// as the debuggers evaluate it in a frame: the expression node's tree.
Result<Json> walker_expression_tree(std::string_view text);

}  // namespace tovik
