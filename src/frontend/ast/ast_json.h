// The JSON form of the syntax tree, which the tree walker runs: every node
// is an object whose key "类型" holds its kind and whose other keys are its
// fields (line and col included), plus "_super_ok": true on a marked 超.
// Keys follow the Json type's sorted order; field order carries no meaning.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/ast/ast.h"
#include "support/json/json.h"

namespace tovik {

Json ast_node_to_json(const AstNode& node);

// The tree as the JSON text `--walk` reads (the tree document), on one
// line: a float literal too large for a double (1e400) is written as a
// number that reads back as the same infinity, where the plain writer
// would write null.
std::string ast_tree_document(const AstNode& node);

// Null, Bool, Float, Str, List and Node convert to their JSON kinds; Int to
// an integer; BigInt to an integer when its text is an optionally signed
// decimal within signed 128 bits, otherwise to the text itself.
Json json_field_value_to_json(const AstValue& value);

// How deep the JSON form of `value` nests (an object for each node, an
// array for each list; 0 for anything else), measured no further than
// `most`: a value that nests deeper gives most + 1.
uint32_t ast_json_depth(const AstValue& value, uint32_t most);

}  // namespace tovik
