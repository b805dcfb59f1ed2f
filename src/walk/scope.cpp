#include "walk/scope.h"

#include <memory>
#include <new>

#include "builtins/builtin_table.h"

namespace tovik {

namespace {

// Scopes kept for reuse on this thread, at most this many.
constexpr size_t kPooledScopes = 256;

// The pool itself never goes away (its parts need no destruction), so a
// scope freed late in a thread's exit still finds it; the blocks go back
// to the heap when the thread ends, and later frees bypass the pool.
thread_local void* t_pooled[kPooledScopes];
thread_local size_t t_pooled_count = 0;
thread_local bool t_pool_closed = false;

struct ScopePoolCloser {
  ~ScopePoolCloser() {
    t_pool_closed = true;
    while (t_pooled_count > 0) ::operator delete(t_pooled[--t_pooled_count]);
  }
};
thread_local ScopePoolCloser t_pool_closer;

}  // namespace

void* WalkScope::operator new(size_t size) {
  if (size == sizeof(WalkScope) && t_pooled_count > 0) return t_pooled[--t_pooled_count];
  // The pool's closing is set up with the first scope, not at the first
  // free: that may come when the heap is full, and the system ends the
  // process when it finds no memory to note a thread's cleanup.
  (void)&t_pool_closer;
  return ::operator new(size);
}

void WalkScope::operator delete(void* p, size_t size) noexcept {
  if (size == sizeof(WalkScope) && t_pooled_count < kPooledScopes && !t_pool_closed) {
    (void)&t_pool_closer;  // set up to empty the pool when the thread ends
    t_pooled[t_pooled_count++] = p;
    return;
  }
  ::operator delete(p);
}

WalkScope::~WalkScope() { destroy_entries(); }

void WalkScope::destroy_entries() noexcept {
  // Emptied before the values go, so that whatever their release sets off
  // finds the scope empty and consistent.
  Entry* const data = data_;
  const uint32_t n = size_;
  const uint32_t capacity = capacity_;
  size_ = 0;
  data_ = reinterpret_cast<Entry*>(inline_);
  capacity_ = kInline;
  for (uint32_t i = 0; i < n; ++i) data[i].~Entry();
  if (capacity > kInline) std::allocator<Entry>().deallocate(data, capacity);
}

void WalkScope::drop_values() noexcept {
  destroy_entries();
  index_.reset();
}

void WalkScope::grow(size_t capacity) {
  Entry* fresh = std::allocator<Entry>().allocate(capacity);
  for (uint32_t i = 0; i < size_; ++i) {
    new (&fresh[i]) Entry(std::move(data_[i]));
    data_[i].~Entry();
  }
  if (capacity_ > kInline) std::allocator<Entry>().deallocate(data_, capacity_);
  data_ = fresh;
  capacity_ = static_cast<uint32_t>(capacity);
}

void WalkScope::add(Symbol name, Value value) {
  if (size_ == capacity_) grow(size_t{capacity_} * 2);
  new (&data_[size_]) Entry{name, std::move(value)};
  ++size_;
  if (index_) {
    index_->emplace(name, size_ - 1);
  } else if (size_ > kIndexThreshold) {
    index_ = std::make_unique<std::unordered_map<Symbol, size_t>>();
    for (uint32_t i = 0; i < size_; ++i) index_->emplace(data_[i].name, i);
  }
}

std::vector<WalkScope::Entry> WalkScope::take_entries() {
  std::vector<Entry> out;
  out.reserve(size_);
  for (uint32_t i = 0; i < size_; ++i) out.push_back(std::move(data_[i]));
  destroy_entries();
  index_.reset();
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
