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

#include "runtime/container.h"
#include "runtime/value.h"
#include "walk/symbols.h"

namespace tovik {

struct WalkScope final : Container {
  struct Entry {
    Symbol name;
    Value value;
  };

  explicit WalkScope(Ref<WalkScope> parent_scope = nullptr) : parent(std::move(parent_scope)) {}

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
  void drop_values() noexcept override;

  Ref<WalkScope> parent;

 private:
  std::vector<Entry> entries_;
  std::unordered_map<Symbol, size_t> index_;  // filled once entries_ grows past a few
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
