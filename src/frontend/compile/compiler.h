// The bytecode compiler: a Program syntax tree in, a BytecodeProgram out.
//
// Two passes over the tree decide, for the module and every function body,
// which names are its own variables, which of them inner functions capture
// (cells) and which it takes from enclosing functions (free variables). The
// rules are lexical: a name a function binds anywhere is its variable for
// the whole body; a name it only reads is looked up in the enclosing
// functions, innermost first, and becomes a shared cell there; everything
// else is a global. Class bodies have no scope of their own. Code
// generation then emits one code object per body (entry 0 is the module)
// with a single name table, a single constant pool and one keyword-name
// list per call site that passes keywords.
//
// Break and continue are left to the machine: they compile to
// BREAK_LOOP/CONTINUE_LOOP where they stand, and the machine resolves them
// against the loop and try blocks of the running frames. The compiler folds
// no constants and keeps no state between calls.
//
// Compilation cannot fail: every tree the parser makes compiles. A tree
// built by hand that breaks the parser's invariants (an unknown kind, a
// non-node assignment target, an operator outside the tables) makes
// compile_program throw std::logic_error with the internal failure's text.
#pragma once

#include <string>
#include <string_view>

#include "frontend/bytecode/bytecode.h"

namespace tovik {

struct AstNode;

// `program` is the Program node of parse_source; `filename` goes into the
// program (and so into every error position the machine reports).
BytecodeProgram compile_program(const AstNode& program, std::string_view filename);

}  // namespace tovik
