/*
 * Writes 128-bit integers in decimal, using std::to_chars when the value fits in 64 bits and
 * otherwise filling a buffer backwards from the last digit; it also words byte counts.
 */
#include "support/text/int_text.h"

#include <charconv>
#include <cstdint>

namespace tovik {

void append_u128(std::string& out, unsigned __int128 n) {
  char buf[40];
  if (n <= UINT64_MAX) {
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(n));
    out.append(buf, res.ptr);
    return;
  }
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  } while (n != 0);
  out.append(p, end);
}

std::string_view i128_text(__int128 n, char (&buf)[kI128TextMax]) {
  // The magnitude in unsigned arithmetic, so the smallest value negates safely.
  using u128 = unsigned __int128;
  if (n >= INT64_MIN && n <= INT64_MAX) {
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(n));
    return {buf, static_cast<size_t>(res.ptr - buf)};
  }
  char* end = buf + sizeof buf;
  char* p = end;
  // Zero took the 64-bit path above, so m starts nonzero and at least one digit is written.
  for (u128 m = n < 0 ? static_cast<u128>(0) - static_cast<u128>(n) : static_cast<u128>(n); m != 0; m /= 10)
    *--p = static_cast<char>('0' + static_cast<int>(m % 10));
  if (n < 0) *--p = '-';
  // The view points into buf, not necessarily at its start, and is valid only while buf lives
  // unchanged.
  return {p, static_cast<size_t>(end - p)};
}

void append_i128(std::string& out, __int128 n) {
  char buf[kI128TextMax];
  out.append(i128_text(n, buf));
}

std::string byte_size_text(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  // The larger unit is tried first, so 2^30 gives 1 GiB rather than 1024 MiB. Zero is a multiple
  // of both units and is kept out, to be written in bytes.
  if (bytes != 0 && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  if (bytes != 0 && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " 字节";
}

}  // namespace tovik
