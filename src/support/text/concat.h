// Joining texts: concat({"「", name, "」"}). One allocation for the whole
// result; it also sidesteps GCC 12's false -Wrestrict warnings on some
// inlined `literal + std::string` chains.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tovik {

inline std::string concat(std::initializer_list<std::string_view> parts) {
  size_t n = 0;
  for (std::string_view s : parts) n += s.size();
  std::string out;
  out.reserve(n);
  for (std::string_view s : parts) out.append(s);
  return out;
}

}  // namespace tovik
