// ValueVector: the items of a list, Values side by side in one block.
//
// It reads and changes like std::vector<Value>, but it grows its block
// without holding the old items beside the new ones where that matters: a
// Value is moved by its bytes (a tag, a flag and one word, nothing that
// points at itself), so a block may move without a Value being told. A
// vector grows by about an eighth of what it holds, at every length: a
// short one's block comes from malloc and grows by realloc; from 512 KiB on
// the block is a mapping of its own, whose room grows by an eighth up to a
// fixed step (runtime/value_vector.cpp) and which is moved, when it must
// be, by having its pages mapped anew (mremap), never copied. A list that
// grows to n items so holds at most about n/8 slots it does not fill,
// wherever n falls between two steps, and at its peak never the 3n slots
// of doubling with a copy.
//
// Values copy and move without failing, so every operation either fails on
// its memory before anything changed (std::bad_alloc, through the new handler
// as operator new does) or does not fail.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "runtime/value.h"

namespace tovik {

class ValueVector {
 public:
  using value_type = Value;
  using size_type = size_t;
  using difference_type = ptrdiff_t;
  using reference = Value&;
  using const_reference = const Value&;
  using pointer = Value*;
  using const_pointer = const Value*;
  using iterator = Value*;
  using const_iterator = const Value*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  ValueVector() noexcept = default;
  explicit ValueVector(size_t n) { resize(n); }
  ValueVector(size_t n, const Value& v) { assign(n, v); }
  ValueVector(std::initializer_list<Value> values) : ValueVector(values.begin(), values.end()) {}
  // Made through the empty vector, so that a value that fails to copy
  // leaves the destructor to free what was made before it.
  template <std::input_iterator It>
  ValueVector(It first, It last) : ValueVector() {
    if constexpr (std::sized_sentinel_for<It, It>) {
      reserve(static_cast<size_t>(last - first));
      for (; first != last; ++first, ++end_) new (end_) Value(*first);
    } else {
      for (; first != last; ++first) push_back(*first);
    }
  }
  // From a std::vector: its elements are copied, or moved out of it (which
  // is then empty).
  ValueVector(const std::vector<Value>& values) : ValueVector(values.begin(), values.end()) {}
  ValueVector(std::vector<Value>&& values);
  ValueVector(const ValueVector& other) : ValueVector(other.begin(), other.end()) {}
  ValueVector(ValueVector&& other) noexcept : data_(other.data_), end_(other.end_), cap_(other.cap_) {
    other.data_ = other.end_ = other.cap_ = nullptr;
  }
  ValueVector& operator=(const ValueVector& other) {
    if (this != &other) {
      ValueVector copy(other);
      swap(copy);
    }
    return *this;
  }
  ValueVector& operator=(ValueVector&& other) noexcept {
    ValueVector gone(std::move(other));  // this one's old values go last
    swap(gone);
    return *this;
  }
  ValueVector& operator=(std::initializer_list<Value> values) { return *this = ValueVector(values); }
  ~ValueVector() {
    destroy(data_, end_);
    if (data_ != nullptr) release_block();
  }

  void swap(ValueVector& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(end_, other.end_);
    std::swap(cap_, other.cap_);
  }
  friend void swap(ValueVector& a, ValueVector& b) noexcept { a.swap(b); }

  // A std::vector holding copies of the items.
  std::vector<Value> to_vector() const { return std::vector<Value>(begin(), end()); }

  // ---- reading ------------------------------------------------------------
  size_t size() const noexcept { return static_cast<size_t>(end_ - data_); }
  bool empty() const noexcept { return end_ == data_; }
  size_t capacity() const noexcept { return static_cast<size_t>(cap_ - data_); }
  static constexpr size_t max_size() noexcept { return (SIZE_MAX / 2) / sizeof(Value); }
  Value* data() noexcept { return data_; }
  const Value* data() const noexcept { return data_; }
  iterator begin() noexcept { return data_; }
  iterator end() noexcept { return end_; }
  const_iterator begin() const noexcept { return data_; }
  const_iterator end() const noexcept { return end_; }
  const_iterator cbegin() const noexcept { return data_; }
  const_iterator cend() const noexcept { return end_; }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  Value& operator[](size_t i) noexcept { return data_[i]; }
  const Value& operator[](size_t i) const noexcept { return data_[i]; }
  Value& front() noexcept { return *data_; }
  const Value& front() const noexcept { return *data_; }
  Value& back() noexcept { return end_[-1]; }
  const Value& back() const noexcept { return end_[-1]; }

  // ---- room ---------------------------------------------------------------
  // Room for n items in all, exactly (no growth step on top).
  void reserve(size_t n) {
    if (n > capacity()) reallocate(n);
  }
  void shrink_to_fit();

  // ---- adding at the end --------------------------------------------------
  void push_back(const Value& v) {
    if (end_ != cap_) [[likely]] {
      new (end_) Value(v);
      ++end_;
      return;
    }
    push_back_growing(v);
  }
  void push_back(Value&& v) {
    if (end_ != cap_) [[likely]] {
      new (end_) Value(std::move(v));
      ++end_;
      return;
    }
    push_back_growing(std::move(v));
  }
  template <class... Args>
  Value& emplace_back(Args&&... args) {
    push_back(Value(std::forward<Args>(args)...));
    return back();
  }
  // Appends the values of a range (which may be this vector's own items),
  // growing by the usual step, so that appending again and again stays
  // linear.
  template <std::input_iterator It>
  void append(It first, It last) {
    if constexpr (std::forward_iterator<It>) {
      insert(end(), first, last);
    } else {
      for (; first != last; ++first) push_back(*first);
    }
  }

  // ---- inserting ----------------------------------------------------------
  iterator insert(const_iterator pos, const Value& v) { return insert(pos, Value(v)); }
  iterator insert(const_iterator pos, Value&& v);
  template <std::input_iterator It>
  iterator insert(const_iterator pos, It first, It last) {
    const size_t at = static_cast<size_t>(pos - data_);
    if constexpr (!std::forward_iterator<It>) {  // one pass only (std::move_iterator, say)
      ValueVector more;
      for (; first != last; ++first) more.push_back(*first);
      return insert_relocating(at, more);
    }
    const auto count = static_cast<size_t>(std::distance(first, last));
    if (count == 0) return data_ + at;
    if (overlaps(first)) {  // the range is this vector's: copy it before the room moves it
      ValueVector copies(first, last);
      return insert_relocating(at, copies);
    }
    room_for_a_first_range(count);
    open_gap(at, count);
    for (Value* out = data_ + at; first != last; ++first, ++out) new (out) Value(*first);
    return data_ + at;
  }

  // ---- removing -------------------------------------------------------------
  void pop_back() noexcept {
    --end_;
    end_->~Value();
  }
  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last);
  // Keeps the block, as std::vector does.
  void clear() noexcept {
    Value* const old_end = end_;
    end_ = data_;
    destroy(data_, old_end);
  }

  // ---- whole -----------------------------------------------------------------
  void resize(size_t n);
  void resize(size_t n, const Value& v);
  void assign(size_t n, const Value& v) {
    ValueVector fresh;
    fresh.reserve(n);
    for (size_t i = 0; i < n; ++i, ++fresh.end_) new (fresh.end_) Value(v);
    *this = std::move(fresh);
  }
  template <std::input_iterator It>
  void assign(It first, It last) {
    *this = ValueVector(first, last);
  }

 private:
  // The block for `capacity` items (at least; the vector may round it up).
  void reallocate(size_t capacity);
  void release_block() noexcept;
  // Room for `needed` items, with the growth step when there is too little.
  void make_room(size_t needed) {
    if (needed > capacity()) grow(needed);
  }
  void grow(size_t needed);
  // Room for the `count` items of a range given to an empty vector with
  // less room, and no more but to an even count (as CPython's list.extend
  // does): a list made by `+=` of another holds no room past it until it
  // grows again, and one of two made by `+=` of one item twice holds two.
  void room_for_a_first_range(size_t count) {
    if (empty() && count > capacity()) reserve(count + (count & 1));
  }
  // push_back when there is no room; v may be one of the items.
  void push_back_growing(Value&& v);
  void push_back_growing(const Value& v);
  // Moves the items from `at` on `count` places up, leaving slots that hold
  // nothing (to be constructed into) and counting them in the size.
  void open_gap(size_t at, size_t count);
  // Inserts `more`'s items at `at` by their bytes, leaving `more` empty.
  iterator insert_relocating(size_t at, ValueVector& more);
  template <class It>
  bool overlaps(It first) const noexcept {
    if constexpr (std::contiguous_iterator<It>) {
      if (data_ == nullptr) return false;
      const auto* p = reinterpret_cast<const char*>(std::to_address(first));
      return p >= reinterpret_cast<const char*>(data_) && p < reinterpret_cast<const char*>(cap_);
    } else {
      return true;  // cannot tell: copy first
    }
  }
  static void destroy(Value* first, Value* last) noexcept {
    for (; first != last; ++first) first->~Value();
  }

  // The items are [data_, end_), the room [data_, cap_). Pointers, as
  // std::vector keeps them: a store into an item can then not be taken
  // for a change of the size, which a loop of appends would read again.
  Value* data_ = nullptr;
  Value* end_ = nullptr;
  Value* cap_ = nullptr;
};

}  // namespace tovik
