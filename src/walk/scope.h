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

#include <memory>
#include <new>
#include <span>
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
  // A call's scope: outside the heap until a function made in it captures
  // it (join_current_heap), the only way a value comes to hold a scope.
  WalkScope(Ref<WalkScope> parent_scope, Unlisted unlisted) : Container(unlisted), parent(std::move(parent_scope)) {}
  ~WalkScope() override;
  WalkScope(const WalkScope&) = delete;
  WalkScope& operator=(const WalkScope&) = delete;

  // The value bound here (not in a parent), or null.
  Value* find_own(Symbol name) noexcept {
    if (index_) [[unlikely]] {
      auto it = index_->find(name);
      return it == index_->end() ? nullptr : &data_[it->second].value;
    }
    for (uint32_t i = 0; i < size_; ++i)
      if (data_[i].name == name) return &data_[i].value;
    return nullptr;
  }
  // Binds the name here, replacing an earlier value.
  void store(Symbol name, Value value) {
    if (Value* slot = find_own(name)) [[likely]] {
      *slot = std::move(value);
      return;
    }
    add(name, std::move(value));
  }
  // Binds a name not bound here yet (a call's distinct parameters).
  [[gnu::always_inline]] void store_new(Symbol name, Value value) {
    if (size_ == capacity_ || index_ || size_ >= kIndexThreshold) [[unlikely]] {
      add(name, std::move(value));
      return;
    }
    new (&data_[size_]) Entry{name, std::move(value)};
    ++size_;
  }
  // Unbinds the name here, if bound; the other entries keep their order.
  // Rare (an evaluated expression's own names), and defined in walker.cpp.
  void erase(Symbol name) noexcept;
  // Takes every entry out, leaving the scope empty.
  std::vector<Entry> take_entries();
  std::span<const Entry> entries() const noexcept { return {data_, size_}; }
  void reserve(size_t n) {
    if (n > capacity_) [[unlikely]]
      grow(n);
  }
  void drop_values() noexcept override;

  // A call makes a scope and drops it again, over and over: scopes are
  // recycled through a per-thread pool instead of the general heap.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;
  // Asks the caches for the scope's fields and first entries, which a
  // call that makes it, or one that drops it, touches.
  static void prefetch(const void* scope) noexcept {
    const char* at = static_cast<const char*>(scope);
    __builtin_prefetch(at, 1, 3);
    __builtin_prefetch(at + 63, 1, 3);
    __builtin_prefetch(at + 64 + 2 * sizeof(Entry) - 1, 1, 3);
  }

  Ref<WalkScope> parent;

 private:
  // The entries of a call's few names live in the scope itself.
  static constexpr uint32_t kInline = 8;
  // Past this many entries a scope keeps a hash index beside its list.
  static constexpr uint32_t kIndexThreshold = 24;
  void grow(size_t capacity);
  // Binds a name not bound here.
  void add(Symbol name, Value value);
  void destroy_entries() noexcept;

  // What a call touches of its scope: the fields (the object's own with
  // them, 64 bytes), then its first entries.
  Entry* data_ = reinterpret_cast<Entry*>(inline_);
  uint32_t size_ = 0;
  uint32_t capacity_ = kInline;
  // Made once the entries grow past a few.
  std::unique_ptr<std::unordered_map<Symbol, size_t>> index_;
  alignas(Entry) unsigned char inline_[kInline * sizeof(Entry)];
};

// Gives back to the heap what the pool of freed scopes holds beyond a few,
// once a run is over: a deep recursion leaves a scope per level in it.
void walk_trim_scope_pool() noexcept;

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
