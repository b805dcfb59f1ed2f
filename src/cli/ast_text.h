// The syntax tree as indented text for people (--ast). Each node prints as
// its kind name and, one per line, its fields other than line and col, two
// blanks deeper; lists print their elements one below the other. Texts are
// quoted the way the repr form of a text reads, so a tree shows exactly
// which characters the parser saw.
#pragma once

#include <cstddef>
#include <string>

#include "ast.h"

namespace tovik {

// The value at nesting depth `depth` (indent of two blanks per level).
std::string print_ast_text(const AstValue& value, size_t depth);

// The text of a leaf value: None, True/False, digits, a float's repr form, a
// quoted text; empty for lists and nodes.
std::string ast_leaf_text(const AstValue& value);

}  // namespace tovik
