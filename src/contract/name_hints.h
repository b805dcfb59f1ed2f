// Hint texts that the compiler and the tree walker give for the same error,
// so that a script's error reads the same under both executors.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// The hint for a local name read before its function assigns it, when an
// enclosing scope binds the name too: the compiler stores it with the
// function's local slots, the walker gives it when the read fails.
inline std::string outer_name_hint(std::string_view name) {
  constexpr std::string_view kOuterNameHint =
      "外层也有一个叫「{name}」的变量。在这个函数里给它赋过值，它就成了这个函数的局部变量，赋值之前不能读取";
  std::string text(kOuterNameHint);
  const std::string_view placeholder = "{name}";
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + name.size())) {
    text.replace(at, placeholder.size(), name);
  }
  return text;
}

}  // namespace tovik
