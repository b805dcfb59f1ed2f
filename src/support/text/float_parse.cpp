/*
 * Turns decimal text into doubles through std::from_chars, with signs and the words for infinity
 * and NaN handled apart. parse_float_text checks the shape of the whole text before handing it on,
 * since decimal_literal_to_double does not report malformed input. When from_chars reports a range
 * error, the literal is scanned again to choose between infinity and zero.
 */
#include "support/text/float_parse.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace tovik {

namespace {

// The power of ten at which the first significant digit of an out-of-range
// literal stands: far above zero for an overflow, far below for an underflow.
int64_t leading_exponent(std::string_view s) {
  size_t i = 0;
  int64_t int_digits = 0, zero_fraction = 0;
  bool seen_nonzero = false, after_point = false;
  for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
    const char ch = s[i];
    if (ch == '.') {
      after_point = true;
      continue;
    }
    if (!seen_nonzero) {
      if (ch == '0') {
        if (after_point) ++zero_fraction;
        continue;
      }
      seen_nonzero = true;
    }
    if (!after_point) ++int_digits;
  }
  if (!seen_nonzero) return 0;  // a zero is never out of range upwards
  // Before the exponent is added, 123.4 gives 3 and 0.001 gives -2: a nonzero value lies from
  // 10^(lead-1) up to, but not including, 10^lead.
  int64_t lead = int_digits > 0 ? int_digits : -zero_fraction;
  if (i < s.size()) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t exp = 0;
    for (; i < s.size(); ++i) {
      // The bound keeps exp below 10^13, so a long run of exponent digits cannot overflow int64_t.
      if (exp < 1'000'000'000'000) exp = exp * 10 + (s[i] - '0');  // saturates far beyond any double
    }
    lead += negative ? -exp : exp;
  }
  return lead;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_ascii_case(std::string_view s, std::string_view lower_word) {
  if (s.size() != lower_word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// Whether the text (after any sign) has the shape decimal_literal_to_double reads.
bool is_decimal_literal(std::string_view s) {
  size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Trailing characters, such as the x in 1.5x, are refused here because the conversion ignores
  // where from_chars stopped.
  return i == s.size();
}

}  // namespace

std::optional<double> parse_float_text(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  std::string_view body = text;
  // Only one sign is removed, so +-5 fails the shape check.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equals_ignoring_ascii_case(body, "nan"))
    return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal_literal(body)) return std::nullopt;
  return decimal_literal_to_double(text);
}

double out_of_range_literal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // 1e400 gives 401 and so infinity; 0.001e-400 gives -402 and so zero.
  double d = leading_exponent(text) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -d : d;
}

double decimal_literal_to_double(std::string_view text) {
  std::string_view magnitude = text;
  // from_chars accepts no leading plus, so the sign is removed here and applied to the result,
  // which also keeps -0 negative.
  if (!magnitude.empty() && (magnitude[0] == '+' || magnitude[0] == '-')) magnitude.remove_prefix(1);
  double d = 0;
  auto [end, ec] = std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), d, std::chars_format::general);
  (void)end;
  if (ec == std::errc::result_out_of_range) return out_of_range_literal(text);
  return !text.empty() && text[0] == '-' ? -d : d;
}

}  // namespace tovik
