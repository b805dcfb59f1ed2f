// Hexadecimal digits, both ways: the digit tables, lower and upper case,
// that every hex writer indexes by nibble, and the value of a digit of
// either case.
#pragma once

namespace tovik {

inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for anything else.
constexpr int hex_digit_value(char32_t c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

}  // namespace tovik
