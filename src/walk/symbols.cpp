#include "walk/symbols.h"

#include <mutex>
#include <unordered_set>

namespace tovik {

Symbol intern_name(std::string_view name) {
  // Node-based: the stored strings never move when the table grows.
  static std::mutex lock;
  static std::unordered_set<std::string>* table = new std::unordered_set<std::string>();
  std::lock_guard<std::mutex> guard(lock);
  return &*table->emplace(name).first;
}

}  // namespace tovik
