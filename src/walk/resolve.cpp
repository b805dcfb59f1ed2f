#include "walk/resolve.h"

#include <algorithm>

#include "frontend/ast/name_walk.h"
#include "frontend/ast/scope_chain.h"
#include "support/json/json.h"

namespace tovik {

std::optional<std::string_view> json_kind_name(const Json& node) {
  const Json* kind = node.find("类型");
  if (!kind || !kind->is_str()) return std::nullopt;
  return kind->as_str();
}

namespace {

// The JSON form as the walk of names reads a tree.
struct JsonBindingView {
  using Node = Json;
  using Value = Json;
  static std::optional<NodeKind> kind(const Json& node) {
    std::optional<std::string_view> name = json_kind_name(node);
    return name ? node_kind_from_name(*name) : std::nullopt;
  }
  static const Json* field(const Json& node, FieldKey key) noexcept { return node.find(field_key_name(key)); }
  static const Json* node(const Json& value) noexcept { return value.is_obj() ? &value : nullptr; }
  static std::optional<std::string_view> text(const Json* value) noexcept {
    return value && value->is_str() ? std::optional<std::string_view>(value->as_str()) : std::nullopt;
  }
  template <class F>
  static void for_each_item(const Json& value, F&& f) {
    if (value.is_arr())
      for (const Json& item : value.as_arr()) f(item);
  }
  template <class F>
  static void for_each_field(const Json& node, F&& f) {
    if (node.is_obj())
      for (const JsonMember& member : node.as_obj()) f(role(member.key), member.value);
  }
  static FieldRole role(std::string_view key) noexcept {
    for (FieldKey k : {FieldKey::Body, FieldKey::Target, FieldKey::Iter})
      if (key == field_key_name(k)) return field_role_of(k);
    return FieldRole::Other;
  }
};

// What the tree says of one body: a FuncDef's or a Lambda's, keyed by its
// JSON node, or the module's (the root's), keyed by null. A name a body
// binds anywhere is its own for the whole body.
struct BodyNames {
  const Json* parent = nullptr;                 // the function around it; null: the module
  std::unordered_set<Symbol> bound;             // every name it binds, its parameters included
  std::vector<Symbol> locals;                   // those but the parameters
  std::vector<Symbol> reads;                    // the names read in the body itself
  std::unordered_set<Symbol> shared;            // its names that a function inside reads
  LocalSet set;
};
using BodyTable = std::unordered_map<const Json*, BodyNames>;

// The table as a chain of bodies (frontend/ast/scope_chain.h); a function
// the walk did not open, and what stands around it, count as no body.
struct BodyChain {
  using Body = const Json*;
  const BodyTable& table;
  std::optional<Body> parent(Body body) const {
    if (!body) return std::nullopt;
    auto found = table.find(body);
    if (found == table.end()) return std::nullopt;
    return found->second.parent;
  }
  bool binds(Body body, Symbol name) const {
    auto found = table.find(body);
    return found != table.end() && found->second.bound.count(name);
  }
};

void sort_unique(std::vector<Symbol>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

ResolvedNames resolve_names(const Json& root, bool in_class_body) {
  BodyTable table;
  ResolvedNames resolved;
  for_each_name_in<JsonBindingView>(
      root, [&](const Json& def, const Json* around) { table[&def].parent = around; },
      [&](const BasicBinding<Json>& b) {
        // A class variable or a method is its class's, not the body's.
        if (b.class_member) return;
        BodyNames& names = table[b.scope];
        const Symbol name = intern_name(b.name);
        names.bound.insert(name);
        if (b.kind != BindingKind::Parameter) names.locals.push_back(name);
      },
      [&](const BasicNameRead<Json>& r) {
        if (r.own_class) {
          resolved.class_reads.insert(r.at);
        } else {
          table[r.scope].reads.push_back(intern_name(r.name));
        }
      },
      in_class_body);

  // A name a function reads without binding it is the nearest function's
  // around that binds it; one only the module binds, or none, is read
  // through the chain of scopes.
  const BodyChain chain{table};
  for (auto& [node, names] : table) {
    if (!node) continue;
    sort_unique(names.reads);
    for (Symbol read : names.reads) {
      if (names.bound.count(read)) continue;
      const std::optional<BinderAround<const Json*>> binder = nearest_binder_around(chain, node, read);
      if (!binder || !binder->body) continue;
      names.set.enclosing.push_back({read, binder->depth});
      table.find(binder->body)->second.shared.insert(read);
    }
  }

  for (auto& [node, names] : table) {
    if (!node) {
      resolved.module_binds = std::move(names.locals);
      sort_unique(resolved.module_binds);
      continue;
    }
    LocalSet& set = names.set;
    sort_unique(names.locals);
    set.names = names.locals;
    for (Symbol local : set.names) {
      if (names.shared.count(local)) {
        set.shared.push_back(local);
      } else if (bound_in_an_outer_body(chain, node, local)) {
        set.outer_named.push_back(local);
      }
    }
    std::sort(set.enclosing.begin(), set.enclosing.end(),
              [](const LocalSet::Enclosing& a, const LocalSet::Enclosing& b) { return a.name < b.name; });
    resolved.sets.emplace(node, std::move(set));
  }
  return resolved;
}

}  // namespace tovik
