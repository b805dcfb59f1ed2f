// Interned names of the tree walker.
//
// Every name the walker binds or reads (variables, parameters, module
// aliases, the 为 names of handlers) is interned once, when the tree is
// lowered, into a process-wide table that never shrinks. A Symbol is the
// address of the one stored copy, so two Symbols name the same text exactly
// when they are equal pointers: scopes compare names by one pointer compare.
// Interning takes a lock; running a tree never interns.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

using Symbol = const std::string*;

// The one stored copy of `name`; stable for the life of the process.
Symbol intern_name(std::string_view name);

}  // namespace tovik
