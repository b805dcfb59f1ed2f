// The frontend's entry points: source text to a syntax tree.
//
// `parse_source` is what every other part of the system calls: the runner and
// the engine's compile step, the REPL, the checker, the language server and
// the agent server. It tokenizes, parses the statements up to the end of the
// text and then rejects every 超 that is not the callee of a 超() call
// rewritten inside a method. The first lexical or syntax error is the result;
// no partial tree is returned. Nothing is kept between calls. (The language
// server parses its open documents a statement at a time through
// top_level.h, which is this same loop.)
//
// `parse_single_expression` parses the one expression the debugger is asked
// to show and hands it back in the tree walker's JSON form. Its diagnostic is
// a SyntaxError like any other; the debugger turns it into a RunError with
// run_error_from_diagnostic (the frontend knows nothing of the runtime).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "contract/expected.h"
#include "contract/syntax_error.h"
#include "frontend/ast/ast.h"
#include "support/json/json.h"

namespace tovik {

// The parser's limits. Real programs stay far below them; they only keep
// hostile or generated input from exhausting the stack of the parser and
// of everything that walks a tree after it. The parser's recursive steps
// (brackets, blocks, prefix operators) open at once at most:
inline constexpr uint32_t kMaxNestingDepth = 200;
// The height of an expression at most, however it was built (a + b + c …,
// a.b.c … and f()()… grow a tree without recursing):
inline constexpr uint32_t kMaxExpressionHeight = 1000;
// How deep the JSON form of a program's tree (ast_json.h: an object for each
// node, an array for each list) may nest: room for four levels for each
// step of recursion (an 如果 nests its branches, the branch, its body and a
// statement) and two for each level of an expression's height, so that no
// program the two limits allow comes near it. The parser measures each
// top-level statement's tree against it and refuses one deeper, so every
// tree it accepts nests within it, and the reader of a tree given as JSON
// text (`--walk`) reads as deep as this and no deeper.
inline constexpr uint32_t kMaxTreeJsonDepth = 4 * kMaxNestingDepth + 2 * kMaxExpressionHeight;

// The Program node (line 1, col 1, `body`), or the first error.
Expected<AstNode, SyntaxError> parse_source(std::string_view text, std::string_view file_name);

// Exactly one expression (a trailing line end allowed) in its JSON form.
Expected<Json, SyntaxError> parse_single_expression(std::string_view text);

// E0201 when the node is a Name 超 that the method rewrite did not mark.
std::optional<SyntaxError> check_super_name(const AstNode& node);
// The first such 超 in the value, in document order.
std::optional<SyntaxError> check_super_outside_method(const AstValue& value);

}  // namespace tovik
