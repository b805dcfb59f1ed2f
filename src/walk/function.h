// The definition record behind a tree walker's function value
// (WalkFunctionObject::definition): the shape its FuncDef or Lambda node
// gave, the defaults evaluated when the definition ran, and the lowered
// tree that holds the nodes, kept alive for as long as the function is.
#pragma once

#include "runtime/bind.h"
#include "runtime/object.h"
#include "runtime/objects.h"
#include "walk/nodes.h"

namespace tovik {

struct WalkFunctionDef final : Object {
  Ref<WalkTree> tree;
  const FunctionShape* shape = nullptr;  // a node of `tree`
  // One entry per parameter: the default, or none. An item the tree left
  // null has none; a default written 空 is the value 空.
  ParamDefaults defaults;
};

inline const WalkFunctionDef& walk_function_def(const WalkFunctionObject& fn) {
  return static_cast<const WalkFunctionDef&>(*fn.definition);
}

}  // namespace tovik
