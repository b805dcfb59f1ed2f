// The syntax tree as indented text for people (`--ast`) and for golden
// tests. Each node prints as its kind and its fields in order, one per line
// (line and col left out), nested nodes and lists indented by two blanks per
// level:
//
//   Program(
//     body:
//     ExprStmt(
//       expr: Call(
//         func: Name(
//           id: '打印'
//         )
//         …
//
// Leaves print as None, True/False, their digits, floats in repr form and
// texts quoted in the repr manner ('…', or "…" for a text holding only the
// apostrophe kind of quote).
#pragma once

#include <cstddef>
#include <string>

#include "frontend/ast/ast.h"

namespace tovik {

// The value printed at indentation depth `depth` (two blanks per level).
std::string print_ast_text(const AstValue& value, size_t depth);
std::string print_ast_text(const AstNode& node, size_t depth);

// The text of a leaf (Null, Bool, Int, BigInt, Float, Str); empty for a List
// or a Node.
std::string ast_leaf_text(const AstValue& value);

}  // namespace tovik
