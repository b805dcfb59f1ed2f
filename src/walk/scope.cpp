#include "walk/scope.h"

#include "builtins/builtin_table.h"

namespace tovik {

namespace {

// Past this many entries a scope keeps a hash index beside its list.
constexpr size_t kIndexThreshold = 24;

}  // namespace

void WalkScope::drop_values() noexcept {
  std::vector<Entry>().swap(entries_);
  std::unordered_map<Symbol, size_t>().swap(index_);
}

void WalkScope::store(Symbol name, Value value) {
  if (Value* slot = find_own(name)) {
    *slot = std::move(value);
    return;
  }
  entries_.push_back({name, std::move(value)});
  if (!index_.empty()) {
    index_.emplace(name, entries_.size() - 1);
  } else if (entries_.size() > kIndexThreshold) {
    for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].name, i);
  }
}

std::vector<WalkScope::Entry> WalkScope::take_entries() {
  std::vector<Entry> out = std::move(entries_);
  entries_.clear();
  index_.clear();
  return out;
}

const Value* walk_lookup_name(WalkScope* scope, Symbol name) noexcept {
  for (; scope; scope = scope->parent.get())
    if (const Value* v = scope->find_own(name)) return v;
  return nullptr;
}

const Value* BuiltinTable::find(Symbol name) const noexcept {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries[it->second].second;
}

const BuiltinTable& walker_builtins() {
  static const BuiltinTable* table = [] {
    auto* t = new BuiltinTable();
    for (BuiltinEntry& e : build_builtin_table()) {
      Symbol name = intern_name(e.name);
      t->index_.emplace(name, t->entries.size());
      t->entries.emplace_back(name, std::move(e.value));
      t->names.emplace_back(e.name);
    }
    return t;
  }();
  return *table;
}

}  // namespace tovik
