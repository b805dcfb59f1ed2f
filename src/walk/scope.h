// Scopes of the tree walker and the builtin table it falls back on.
//
// A WalkScope is a shared record of the names bound in one module body,
// function call or class body, with the scope around it as parent. Every
// binding construct stores into the current scope's own entries only;
// reading a name walks up the parents. Entries keep the order in which the
// names were first bound (the debugger lists them so). Lookups compare
// interned Symbols, one pointer each, so a scan of the few names of a call
// beats hashing; a scope that grows large (a module with many names) keeps
// an index beside its entries.
//
// The builtin table is built once per process and never changes: its
// values (native functions and exception types) hold no shared payload, so
// every walker and thread reads the same table.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/object.h"
#include "runtime/value.h"
#include "walk/symbols.h"

namespace tovik {

class ScopeRegistry;

struct WalkScope final : Object {
  struct Entry {
    Symbol name;
    Value value;
  };

  explicit WalkScope(Ref<WalkScope> parent_scope = nullptr) : parent(std::move(parent_scope)) {}
  ~WalkScope() override;

  // The value bound here (not in a parent), or null.
  Value* find_own(Symbol name) noexcept {
    if (!index_.empty()) {
      auto it = index_.find(name);
      return it == index_.end() ? nullptr : &entries_[it->second].value;
    }
    for (Entry& e : entries_)
      if (e.name == name) return &e.value;
    return nullptr;
  }
  // Binds the name here, replacing an earlier value.
  void store(Symbol name, Value value);
  // Takes every entry out, leaving the scope empty.
  std::vector<Entry> take_entries();
  const std::vector<Entry>& entries() const noexcept { return entries_; }
  void reserve(size_t n) { entries_.reserve(n); }

  Ref<WalkScope> parent;

 private:
  friend class ScopeRegistry;
  ScopeRegistry* registry_ = nullptr;
  size_t registry_slot_ = 0;
  std::vector<Entry> entries_;
  std::unordered_map<Symbol, size_t> index_;  // filled once entries_ grows past a few
};

// The scopes a walker must empty when it goes. A function keeps the scope
// it was defined in alive, and that scope (or one below it) usually holds
// the function: reference counts alone never free such a pair. A scope
// joins the registry when a function captures it and leaves it when it
// dies; empty_all() takes the entries out of every scope still alive.
class ScopeRegistry {
 public:
  ScopeRegistry() = default;
  ScopeRegistry(const ScopeRegistry&) = delete;
  ScopeRegistry& operator=(const ScopeRegistry&) = delete;
  ~ScopeRegistry() { empty_all(); }

  void add(WalkScope& scope);
  void forget(WalkScope& scope) noexcept;
  void empty_all();

 private:
  std::vector<WalkScope*> scopes_;
};

// The value of the name in the scope or the nearest parent that binds it.
const Value* walk_lookup_name(WalkScope* scope, Symbol name) noexcept;

struct BuiltinTable {
  std::vector<std::pair<Symbol, Value>> entries;  // table order
  std::vector<std::string> names;                 // the same, as texts
  const Value* find(Symbol name) const noexcept;

 private:
  friend const BuiltinTable& walker_builtins();
  std::unordered_map<Symbol, size_t> index_;
};

const BuiltinTable& walker_builtins();

}  // namespace tovik
