#include "walk/scope.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "builtins/builtin_table.h"
#include "runtime/exec_errors.h"

namespace tovik {

namespace {

// Scopes freed on this thread, kept for reuse: an array of the freed
// blocks, the last freed taken first. A recursion makes a scope per level
// and drops them all on its way back, over and over, so during a run the
// pool keeps as many as the deepest recursion can make, as the machine
// keeps the frames a recursion reached; scopes freed beyond that (a program
// letting go of a great many closures) go back to the heap, where anything
// can use them. After the run the pool goes back to at most kKeptScopes
// (walk_trim_scope_pool).
//
// A deep recursion takes the blocks again long after it dropped them, when
// no cache holds them any more: each allocation asks for the block that
// comes kPrefetchAhead allocations later, whose address the array holds,
// so that the block is at hand when its call comes.
constexpr size_t kKeptScopes = 256;
constexpr size_t kMostPooledScopes = kMaxCallDepth + kKeptScopes;
constexpr size_t kPrefetchAhead = 8;

// Its variables need no destruction, so a scope freed late in a thread's
// exit still finds them: when the thread ends the blocks and the array go
// back to the heap, and later frees bypass the pool.
thread_local void** t_free_scopes = nullptr;
thread_local size_t t_free_count = 0;
thread_local size_t t_free_room = 0;
thread_local bool t_pool_closed = false;

void release_free_scopes(size_t keep) noexcept {
  while (t_free_count > keep) ::operator delete(t_free_scopes[--t_free_count]);
}

// Room in the array for one more block; none when memory is short (the
// block then goes back to the heap).
bool free_scope_room() noexcept {
  if (t_free_count < t_free_room) return true;
  const size_t room = std::min(std::max<size_t>(t_free_room * 2, 64), kMostPooledScopes);
  if (room <= t_free_count) return false;
  void* grown = std::realloc(static_cast<void*>(t_free_scopes), room * sizeof(void*));
  if (!grown) return false;
  t_free_scopes = static_cast<void**>(grown);
  t_free_room = room;
  return true;
}

struct ScopePoolCloser {
  ~ScopePoolCloser() {
    t_pool_closed = true;
    release_free_scopes(0);
    std::free(static_cast<void*>(t_free_scopes));
    t_free_scopes = nullptr;
    t_free_room = 0;
  }
};
thread_local ScopePoolCloser t_pool_closer;

}  // namespace

void* WalkScope::operator new(size_t size) {
  if (size == sizeof(WalkScope) && t_free_count > 0) [[likely]] {
    void* block = t_free_scopes[--t_free_count];
    if (t_free_count >= kPrefetchAhead) prefetch(t_free_scopes[t_free_count - kPrefetchAhead]);
    return block;
  }
  // The pool's closing is set up with the first scope, not at the first
  // free: that may come when the heap is full, and the system ends the
  // process when it finds no memory to note a thread's cleanup.
  (void)&t_pool_closer;
  return ::operator new(size);
}

void WalkScope::operator delete(void* p, size_t size) noexcept {
  if (size == sizeof(WalkScope) && !t_pool_closed && free_scope_room()) [[likely]] {
    (void)&t_pool_closer;  // set up to empty the pool when the thread ends
    t_free_scopes[t_free_count++] = p;
    return;
  }
  ::operator delete(p);
}

void walk_trim_scope_pool() noexcept { release_free_scopes(kKeptScopes); }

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
