// Float text. The digit generation is std::to_chars in its shortest form,
// which promises exactly what we need: the fewest digits that read back as
// the same double, and of those the one nearest the exact value. Everything
// here only rearranges those digits.
#include "support/text/float_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace tovik {

namespace {

// Text for the three non-finite values, or nullptr for a finite one.
const char* non_finite_text(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  return nullptr;
}

}  // namespace

ShortestDigits shortest_digits(double d) {
  ShortestDigits out;
  out.negative = std::signbit(d);
  // Scientific form of the magnitude: "d[.ddd]e±XX". 32 bytes hold the
  // longest (17 digits, point, exponent sign and three digits).
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  // The buffer is always large enough for a finite double; a failure here
  // would be a library fault, and the zero default is a safe answer.
  if (res.ec != std::errc() || !std::isfinite(d)) {
    out.digits.assign(1, '0');  // (not = "0": g++ 12 warns falsely on that)
    out.point = 1;
    return out;
  }
  const char* p = buf;
  const char* end = res.ptr;
  while (p < end && *p != 'e') {
    if (*p != '.') out.digits.push_back(*p);
    ++p;
  }
  int exponent = 0;
  if (p < end) {
    ++p;  // 'e'
    if (p < end && *p == '+') ++p;
    std::from_chars(p, end, exponent);
  }
  // to_chars never writes trailing zeros in shortest form except for the
  // lone digit of zero; strip defensively so the invariant always holds.
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  if (out.digits == "0") {
    out.point = 1;
  } else {
    out.point = exponent + 1;
  }
  return out;
}

std::string float_to_repr_string(double d) {
  if (const char* special = non_finite_text(d)) return special;
  const ShortestDigits sd = shortest_digits(d);
  const std::string& digits = sd.digits;
  const int n = static_cast<int>(digits.size());
  const int e = sd.point - 1;  // zero has point 1, so E = 0

  std::string out;
  if (sd.negative) out.push_back('-');
  if (e < -4 || e > 15) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(e < 0 ? '-' : '+');
    const int mag = std::abs(e);
    if (mag < 10) out.push_back('0');
    out += std::to_string(mag);
  } else if (e >= 0) {
    const int int_digits = e + 1;
    if (n > int_digits) {
      out.append(digits, 0, static_cast<size_t>(int_digits));
      out.push_back('.');
      out.append(digits, static_cast<size_t>(int_digits), std::string::npos);
    } else {
      out += digits;
      out.append(static_cast<size_t>(int_digits - n), '0');
      out += ".0";
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-e - 1), '0');
    out += digits;
  }
  return out;
}

std::string float_to_positional_string(double d) {
  // Callers decide how non-finite values read in their setting (display and
  // decimal conversion test for them first); the repr spellings are the
  // neutral answer.
  if (const char* special = non_finite_text(d)) return special;
  const ShortestDigits sd = shortest_digits(d);
  const int n = static_cast<int>(sd.digits.size());
  std::string out;
  if (sd.negative) out.push_back('-');
  if (sd.point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-sd.point), '0');
    out += sd.digits;
  } else if (sd.point < n) {
    out.append(sd.digits, 0, static_cast<size_t>(sd.point));
    out.push_back('.');
    out.append(sd.digits, static_cast<size_t>(sd.point), std::string::npos);
  } else {
    out += sd.digits;
    out.append(static_cast<size_t>(sd.point - n), '0');
  }
  return out;
}

namespace {

// std::to_chars with a precision rounds the exact binary value correctly
// (half to even on an exact tie), which is the whole contract; the buffer
// holds 309 integer digits or an exponent, the point and the precision.
std::string to_chars_with_precision(double d, int precision, std::chars_format format) {
  if (precision < 0) precision = 0;
  if (precision > kMaxFloatTextPrecision) precision = kMaxFloatTextPrecision;
  std::string out(static_cast<size_t>(precision) + 330, '\0');
  const auto res = std::to_chars(out.data(), out.data() + out.size(), d, format, precision);
  // The buffer always suffices; a failure would be a library fault.
  if (res.ec != std::errc()) return std::string();
  out.resize(static_cast<size_t>(res.ptr - out.data()));
  return out;
}

}  // namespace

std::string float_to_fixed_string(double d, int precision) {
  return to_chars_with_precision(d, precision, std::chars_format::fixed);
}

std::string float_to_exponent_string(double d, int precision) {
  std::string s = to_chars_with_precision(d, precision, std::chars_format::scientific);
  // to_chars writes the exponent as e+03 / e-04: drop the plus and the
  // leading zeros.
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  size_t digits = e + 1;
  if (s[digits] == '+') s.erase(digits, 1);
  else ++digits;  // past the '-'
  const size_t zeros = s.find_first_not_of('0', digits);
  // At least one digit stays: e+00 becomes e0.
  s.erase(digits, std::min(zeros, s.size() - 1) - digits);
  return s;
}

}  // namespace tovik
