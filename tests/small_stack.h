// Runs a function on a thread whose machine stack is small, the way a
// script meets `ulimit -s`: code that recurses on the shape of its input must
// answer with its own error there rather than overflow the stack.
#pragma once

#include <pthread.h>

#include <functional>
#include <stdexcept>

namespace tovik::test {

inline void run_on_small_stack(size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  auto entry = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  const int started = pthread_create(&thread, &attr, entry, &work);
  pthread_attr_destroy(&attr);
  if (started != 0) throw std::runtime_error("could not start a thread");
  pthread_join(thread, nullptr);
}

}  // namespace tovik::test
