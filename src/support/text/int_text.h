// Decimal text of 128-bit integers (the language's integers), written
// without going through a slower general formatter.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

namespace tovik {

void append_i128(std::string& out, __int128 n);
void append_u128(std::string& out, unsigned __int128 n);

// The longest text of a 128-bit integer: a sign and 39 digits.
inline constexpr size_t kI128TextMax = 40;

// The text of n written into `buf`, for writers that do not build a
// std::string.
std::string_view i128_text(__int128 n, char (&buf)[kI128TextMax]);

inline std::string i128_to_string(__int128 n) {
  std::string s;
  append_i128(s, n);
  return s;
}

inline std::string u128_to_string(unsigned __int128 n) {
  std::string s;
  append_u128(s, n);
  return s;
}

// A byte count for messages: "1 GiB" or "256 MiB" when it is a whole number
// of those units, else the number and 字节.
std::string byte_size_text(uint64_t bytes);

}  // namespace tovik
