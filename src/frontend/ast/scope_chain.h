// The bodies around a body, and which of them binds a name: where a name
// that a function body reads without binding it resolves, and whether a
// name a body binds is also bound around it (the hint of an unbound local).
// The compiler's closures and the walker's lowering both ask here, each
// over the bodies it built from the one walk of names (name_walk.h), so
// both executors find the same variable for every name.
//
// A chain is any view of those bodies, the module's and each function's:
//   using Body;                                  a handle, cheap to copy
//   std::optional<Body> parent(Body) const;      the body around; none for the module
//   bool binds(Body, const Name&) const;         the body binds the name itself
// A class body is no body here: its names are its class's (bindings.h).
//
// The search goes out one body at a time, the module last, and asks each
// body once; a local is looked up so rather than against a set of every
// outer name, which would cost as much as the module has names for every
// function and make resolving quadratic.
#pragma once

#include <cstdint>
#include <optional>

namespace tovik {

template <class Body>
struct BinderAround {
  Body body;       // the nearest body around that binds the name
  uint32_t depth;  // how many bodies out it stands: 1 for the one directly around
};

// The nearest body around `body` (not `body` itself) that binds `name`. A
// function that binds it holds the read's variable. The module binding it
// makes it a global, read from the module as is any name no body binds,
// unless the module keeps it as a cell (the compiler's hidden names of a
// class body that a conditional expression's function reads).
template <class Chain, class Name>
auto nearest_binder_around(const Chain& chain, typename Chain::Body body, const Name& name)
    -> std::optional<BinderAround<typename Chain::Body>> {
  uint32_t depth = 1;
  for (std::optional<typename Chain::Body> at = chain.parent(body); at; at = chain.parent(*at), ++depth)
    if (chain.binds(*at, name)) return BinderAround<typename Chain::Body>{*at, depth};
  return std::nullopt;
}

// Whether a body around `body`, a function or the module, binds `name`.
template <class Chain, class Name>
bool bound_in_an_outer_body(const Chain& chain, typename Chain::Body body, const Name& name) {
  return nearest_binder_around(chain, body, name).has_value();
}

}  // namespace tovik
