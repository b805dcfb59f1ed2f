// How the names of a tree in its JSON form resolve, read once before the
// tree is lowered (lower.cpp): each function body's LocalSet (nodes.h), the
// reads a class body takes from its own names, and the names the tree binds
// outside any function. The rules are the compiled program's, so that both
// executors find the same variable for every name: the one walk of names
// (frontend/ast/name_walk.h) says what binds and where a read resolves
// first, the chain of bodies (frontend/ast/scope_chain.h) which body around
// holds a name a function reads without binding it.
#pragma once

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "walk/nodes.h"

namespace tovik {

class Json;

struct ResolvedNames {
  // The LocalSet of every FuncDef and Lambda, keyed by its JSON node.
  std::unordered_map<const Json*, LocalSet> sets;
  // The reads a class body takes from its own names, keyed by the Name
  // node (the ClassDef for a base).
  std::unordered_set<const Json*> class_reads;
  // What the root binds outside any function and any class body, sorted
  // by address.
  std::vector<Symbol> module_binds;
};

// `in_class_body`: the root is an expression evaluated where a class body
// stands (a debugger's, at a stop there), whose reads take the class's
// names first.
ResolvedNames resolve_names(const Json& root, bool in_class_body);

// The text under 类型 of a node of the JSON form, when there is one.
std::optional<std::string_view> json_kind_name(const Json& node);

}  // namespace tovik
