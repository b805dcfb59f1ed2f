#include "runtime/value_vector.h"

#include <sys/mman.h>

#include <algorithm>

namespace tovik {

namespace {

// A block of at least this many bytes is a mapping of its own rather than a
// block of the C library's heap (which here keeps blocks up to 32 MiB): a
// mapping grows by having its pages mapped anew (mremap), never by a copy,
// and goes back to the system whole when it is freed. Below it, blocks
// come and go in the heap as any other; the large ones a growing heap block
// would leave behind make the heap slow to reuse what is freed around them.
constexpr size_t kMappedBytes = size_t{512} << 10;
// A mapped block's room grows by an eighth of its items, as a heap block's
// does, but by at most this many bytes, each step brought in at once (its
// pages by one call, not a fault each): a long list holds at most one step
// more memory than its items need. The mapping itself lies some way ahead
// of the room, so that it is moved seldom (see mapping_bytes).
constexpr size_t kRoomStep = size_t{256} << 10;
// A mapped room is whole pages.
constexpr size_t kPage = 4096;

size_t round_up(size_t n, size_t step) { return (n + step - 1) / step * step; }

// The bytes mapped for a room of `room` bytes: the first of 512 KiB, 1 MiB,
// 1.5 MiB, 2 MiB, ..., 4.5 MiB, 5.5 MiB, 6.5 MiB, ... (each an eighth more
// than the one before, in whole 512 KiB) that holds it. Room not yet
// brought in is address space only, and a mapping is moved at most once
// for each of these it passes.
size_t mapping_bytes(size_t room) {
  size_t bytes = kMappedBytes;
  while (bytes < room) bytes = round_up(bytes + bytes / 8, kMappedBytes);
  return bytes;
}

bool is_mapped(size_t capacity) { return capacity * sizeof(Value) >= kMappedBytes; }

// Asks the new handler for room, as operator new does when an allocation
// fails (the tool's memory reserve, support/memory_reserve.h); throws
// std::bad_alloc when it has none.
void ask_for_room() {
  const std::new_handler handler = std::get_new_handler();
  if (handler == nullptr) throw std::bad_alloc();
  handler();
}

// malloc or realloc, failing as operator new fails. A failed realloc leaves
// the old block as it was.
void* resize_heap_block(void* old, size_t bytes) {
  for (;;) {
    if (void* block = old != nullptr ? std::realloc(old, bytes) : std::malloc(bytes)) return block;
    ask_for_room();
  }
}

// A new mapping of `bytes`, or the mapping `old` of `old_bytes` moved to
// `bytes` (its pages kept, not copied), failing as operator new fails.
void* map_block(void* old, size_t old_bytes, size_t bytes) {
  for (;;) {
    void* block = old != nullptr ? mremap(old, old_bytes, bytes, MREMAP_MAYMOVE)
                                 : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block != MAP_FAILED) return block;
    ask_for_room();
  }
}

}  // namespace

ValueVector::ValueVector(std::vector<Value>&& values) {
  reserve(values.size());
  for (Value& v : values) new (end_++) Value(std::move(v));
  std::vector<Value>().swap(values);
}

void ValueVector::release_block() noexcept {
  if (is_mapped(capacity())) {
    munmap(data_, mapping_bytes(capacity() * sizeof(Value)));
  } else {
    std::free(data_);
  }
}

void ValueVector::reallocate(size_t capacity) {
  const size_t size = this->size();
  const size_t old_capacity = this->capacity();
  if (data_ == nullptr && capacity != 0 && !is_mapped(capacity)) {  // the first block of most vectors
    data_ = end_ = static_cast<Value*>(resize_heap_block(nullptr, capacity * sizeof(Value)));
    cap_ = data_ + capacity;
    return;
  }
  if (capacity > max_size()) throw std::bad_alloc();
  if (capacity == 0) {
    release_block();
    data_ = end_ = cap_ = nullptr;
    return;
  }
  // Values move by their bytes (see the header), so the block may move too.
  if (!is_mapped(capacity)) {
    if (!is_mapped(old_capacity)) {
      data_ = static_cast<Value*>(resize_heap_block(data_, capacity * sizeof(Value)));
    } else {  // a mapping shrinks into the heap
      void* block = resize_heap_block(nullptr, capacity * sizeof(Value));
      std::memcpy(block, static_cast<const void*>(data_), size * sizeof(Value));
      munmap(data_, mapping_bytes(old_capacity * sizeof(Value)));
      data_ = static_cast<Value*>(block);
    }
    end_ = data_ + size;
    cap_ = data_ + capacity;
    return;
  }
  const size_t room = round_up(capacity * sizeof(Value), kPage);
  const size_t mapped = mapping_bytes(room);
  size_t written;  // the bytes of the new room whose pages are in already
  if (is_mapped(old_capacity)) {
    const size_t old_room = old_capacity * sizeof(Value);
    const size_t old_mapped = mapping_bytes(old_room);
    char* const block = reinterpret_cast<char*>(data_);
    if (room < old_room) madvise(block + room, std::min(old_room, mapped) - room, MADV_DONTNEED);
    if (mapped != old_mapped) data_ = static_cast<Value*>(map_block(data_, old_mapped, mapped));
    written = std::min(old_room, room);
  } else {  // a heap block grows into a mapping of its own
    void* block = map_block(nullptr, 0, mapped);
    if (size != 0) std::memcpy(block, static_cast<const void*>(data_), size * sizeof(Value));
    std::free(data_);
    data_ = static_cast<Value*>(block);
    written = 0;
  }
  // Brings the pages of the new room in with one call; where the system
  // cannot, the first write to each page does.
  if (room > written) madvise(reinterpret_cast<char*>(data_) + written, room - written, MADV_POPULATE_WRITE);
  end_ = data_ + size;
  cap_ = data_ + room / sizeof(Value);
}

void ValueVector::grow(size_t needed) {
  if (needed > max_size()) throw std::bad_alloc();
  // An eighth more and a few, in steps of four, at every length: a list
  // grows to 4, 8, 16, 24, 32, 40, 52, 64, 76, ... and holds at most about
  // an eighth more room than items. Appending stays linear: each move of
  // the block copies the items once, and the next comes only after an
  // eighth as many again were added. A mapping's room grows by at most its
  // step (see reallocate).
  size_t capacity = (needed + (needed >> 3) + 6) & ~size_t{3};
  if (is_mapped(capacity)) capacity = std::min(capacity, needed + kRoomStep / sizeof(Value));
  // A range that adds more than the step at once gets room for itself alone.
  if (needed - size() > capacity - needed) capacity = needed;
  reallocate(capacity);
}

void ValueVector::push_back_growing(Value&& v) {
  Value held(std::move(v));  // before the items move
  grow(size() + 1);
  new (end_) Value(std::move(held));
  ++end_;
}

void ValueVector::push_back_growing(const Value& v) {
  Value held(v);
  grow(size() + 1);
  new (end_) Value(std::move(held));
  ++end_;
}

void ValueVector::shrink_to_fit() {
  if (cap_ != end_) reallocate(size());
}

void ValueVector::open_gap(size_t at, size_t count) {
  if (count == 0) return;  // nothing to move, and an empty vector has no block to move within
  const size_t size = this->size();
  if (count > max_size() - size) throw std::bad_alloc();
  make_room(size + count);
  std::memmove(static_cast<void*>(data_ + at + count), static_cast<const void*>(data_ + at), (size - at) * sizeof(Value));
  end_ = data_ + size + count;
}

ValueVector::iterator ValueVector::insert_relocating(size_t at, ValueVector& more) {
  const size_t count = more.size();
  if (count == 0) return data_ + at;
  room_for_a_first_range(count);
  open_gap(at, count);
  std::memcpy(static_cast<void*>(data_ + at), static_cast<const void*>(more.data_), count * sizeof(Value));
  more.end_ = more.data_;
  return data_ + at;
}

ValueVector::iterator ValueVector::insert(const_iterator pos, Value&& v) {
  const size_t at = static_cast<size_t>(pos - data_);
  Value held(std::move(v));  // v may be one of the items, which the gap moves
  open_gap(at, 1);
  new (data_ + at) Value(std::move(held));
  return data_ + at;
}

ValueVector::iterator ValueVector::erase(const_iterator first, const_iterator last) {
  Value* const from = data_ + (first - data_);
  Value* const to = data_ + (last - data_);
  if (from == to) return from;
  destroy(from, to);
  std::memmove(static_cast<void*>(from), static_cast<const void*>(to), static_cast<size_t>(end_ - to) * sizeof(Value));
  end_ -= to - from;
  return from;
}

void ValueVector::resize(size_t n) {
  if (n <= size()) {
    Value* const old_end = end_;
    end_ = data_ + n;
    destroy(end_, old_end);
    return;
  }
  make_room(n);
  for (Value* const last = data_ + n; end_ != last; ++end_) new (end_) Value();
}

void ValueVector::resize(size_t n, const Value& v) {
  if (n <= size()) {
    resize(n);
    return;
  }
  const Value fill(v);  // v may be one of the items
  make_room(n);
  for (Value* const last = data_ + n; end_ != last; ++end_) new (end_) Value(fill);
}

}  // namespace tovik
