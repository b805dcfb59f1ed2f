// Heap objects and the intrusive reference count that shares them.
//
// Every shared payload of a value derives from Object. Counts are plain
// integers: values never cross threads. A new object starts at count 0 and
// the first Ref or Value that adopts it takes it to 1. Releasing the last
// handle deletes the object through its virtual destructor; objects freed
// while another object is being freed are queued instead of recursing, so a
// list nested a million deep is freed without exhausting the native stack.
#pragma once

#include <cstdint>
#include <utility>

namespace tovik {

struct Object {
  // `spare` is the kind's to set (see below): making any object stores no
  // more than its count.
  Object() noexcept : refcount(0) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  // An object waiting in its thread's free queue has a count of zero it no
  // longer needs, so the same word links it to the next one waiting: freeing
  // never allocates, and a structure of millions of objects is freed even
  // when memory has run out.
  union {
    struct {
      uint32_t refcount;
      // Four bytes beside the count that an object's kind may use while it
      // lives (a text keeps what it knows of its characters there), so that
      // they cost no room of their own. Gone once the object waits to be
      // freed: a destructor must not read them.
      mutable uint32_t spare;
    };
    Object* next_to_free;
  };
};

// Frees an object whose count reached zero (see the note above).
void destroy_object(Object* obj) noexcept;

// GCC 12 misreads the payload word of a Value, inlined here, as a pointer
// into a zero-length array and warns; the pointer is always a live object.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
inline void retain(Object* obj) noexcept { ++obj->refcount; }
inline void release(Object* obj) noexcept {
  if (--obj->refcount == 0) destroy_object(obj);
}
#pragma GCC diagnostic pop

// An owning handle on a heap object of type T.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  explicit Ref(T* p) noexcept : p_(p) {
    if (p_) retain(p_);
  }
  Ref(const Ref& o) noexcept : p_(o.p_) {
    if (p_) retain(p_);
  }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class U>
  Ref(const Ref<U>& o) noexcept : p_(o.get()) {
    if (p_) retain(p_);
  }
  ~Ref() {
    if (p_) release(p_);
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  template <class... Args>
  static Ref make(Args&&... args) {
    return Ref(new T(std::forward<Args>(args)...));
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator==(const Ref& o) const noexcept { return p_ == o.p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace tovik
