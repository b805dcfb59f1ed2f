/*
 * Replaces the global new and delete with counted malloc and free, so that a test can make one
 * chosen allocation fail. fail_allocation arms the calling thread; each operator new then counts
 * once in allocate, and a failure goes through the new handler before another try. The nothrow
 * forms turn the final bad_alloc into null.
 */
#include "out_of_memory/failing_allocator.h"

#include <cstdlib>
#include <new>

namespace tovik::test {

namespace {

thread_local uint64_t t_counted = 0;
// The count is raised before it is compared, so the next allocation is 1 and 0 matches none.
thread_local uint64_t t_fail_at = 0;
thread_local bool t_every_try = false;

// The allocation the count has reached is the one to fail.
bool fails_now() noexcept { return ++t_counted == t_fail_at; }

void* allocate(std::size_t size) {
  // Asked once, outside the loop, so retries are not counted.
  bool failing = fails_now();
  for (;;) {
    if (!failing)
      if (void* p = std::malloc(size ? size : 1)) return p;
    // With every_try set, malloc is not reached again for this request: the loop ends when the
    // handler throws or none is installed.
    failing = t_every_try;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* allocate_or_null(std::size_t size) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void fail_allocation(uint64_t nth, bool every_try) noexcept {
  t_counted = 0;
  t_fail_at = nth;
  t_every_try = every_try;
}

uint64_t allocations_counted() noexcept { return t_counted; }

}  // namespace tovik::test

// Every form that pairs with free: those the sanitizer would otherwise
// provide would see memory from malloc freed as from new.
void* operator new(std::size_t size) { return tovik::test::allocate(size); }
void* operator new[](std::size_t size) { return tovik::test::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return tovik::test::allocate_or_null(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return tovik::test::allocate_or_null(size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
