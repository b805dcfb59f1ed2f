// Exact decimals. Coefficients are magnitudes in base 10^9, least significant
// limb first, with a separate sign; every routine keeps them trimmed (no high
// zero limb, zero is empty).
//
// Rounding works on decimal digits of the magnitude directly: dropping the k
// lowest digits looks at digit k-1 (the first dropped one) and at whether any
// digit below it is nonzero, which is the same as comparing twice the
// remainder with 10^k.
//
// Intermediate results carry a 64-bit scale (Wide) so that sums of two 32-bit
// scales, and the 30 extra digits of division, never wrap; only the finished
// result is checked against the 32-bit range.
#include "runtime/decimal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "runtime/errors.h"
#include "runtime/objects.h"
#include "runtime/result.h"
#include "runtime/value.h"
#include "support/text/float_text.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

using Limbs = std::vector<uint32_t>;

constexpr uint64_t kBase = kDecimalBase;
constexpr int kLimbDigits = 9;
constexpr uint32_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                 100000, 1000000, 10000000, 100000000, 1000000000};
constexpr int64_t kScaleMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kScaleMax = std::numeric_limits<int32_t>::max();
// Extra digits of the dividend in division.
constexpr uint64_t kDivisionGuardDigits = 30;

// ---- magnitudes ------------------------------------------------------------

void trim(Limbs& l) {
  while (!l.empty() && l.back() == 0) l.pop_back();
}

int limb_digits(uint32_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    ++n;
  }
  return n;
}

int64_t digit_count(const Limbs& l) {
  if (l.empty()) return 0;
  return static_cast<int64_t>(l.size() - 1) * kLimbDigits + limb_digits(l.back());
}

int compare_mag(const Limbs& a, const Limbs& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

Limbs add_mag(const Limbs& a, const Limbs& b) {
  const Limbs& big = a.size() >= b.size() ? a : b;
  const Limbs& small = a.size() >= b.size() ? b : a;
  Limbs out;
  out.reserve(big.size() + 1);
  uint32_t carry = 0;
  for (size_t i = 0; i < big.size(); ++i) {
    uint32_t s = big[i] + carry + (i < small.size() ? small[i] : 0);
    carry = s >= kBase ? 1 : 0;
    out.push_back(carry ? s - static_cast<uint32_t>(kBase) : s);
  }
  if (carry) out.push_back(1);
  return out;
}

// a - b for a >= b.
Limbs sub_mag(const Limbs& a, const Limbs& b) {
  Limbs out;
  out.reserve(a.size());
  int64_t borrow = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    int64_t d = static_cast<int64_t>(a[i]) - borrow - (i < b.size() ? b[i] : 0);
    borrow = d < 0 ? 1 : 0;
    out.push_back(static_cast<uint32_t>(d < 0 ? d + static_cast<int64_t>(kBase) : d));
  }
  trim(out);
  return out;
}

Limbs mul_mag(const Limbs& a, const Limbs& b) {
  if (a.empty() || b.empty()) return {};
  // Each cell stays below 10^9 between rows, and a product plus a cell plus
  // a carry is below 10^18 + 2 * 10^9, well inside 64 bits.
  std::vector<uint64_t> acc(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    uint64_t carry = 0;
    const uint64_t ai = a[i];
    for (size_t j = 0; j < b.size(); ++j) {
      uint64_t t = acc[i + j] + ai * b[j] + carry;
      acc[i + j] = t % kBase;
      carry = t / kBase;
    }
    size_t k = i + b.size();
    while (carry) {
      uint64_t t = acc[k] + carry;
      acc[k] = t % kBase;
      carry = t / kBase;
      ++k;
    }
  }
  Limbs out(acc.begin(), acc.end());
  trim(out);
  return out;
}

// a * m for m < 10^9.
Limbs mul_small(const Limbs& a, uint32_t m) {
  if (a.empty() || m == 0) return {};
  Limbs out;
  out.reserve(a.size() + 1);
  uint64_t carry = 0;
  for (uint32_t limb : a) {
    uint64_t t = static_cast<uint64_t>(limb) * m + carry;
    out.push_back(static_cast<uint32_t>(t % kBase));
    carry = t / kBase;
  }
  if (carry) out.push_back(static_cast<uint32_t>(carry));
  return out;
}

void add_one(Limbs& a) {
  for (uint32_t& limb : a) {
    if (++limb < kBase) return;
    limb = 0;
  }
  a.push_back(1);
}

bool is_odd(const Limbs& a) { return !a.empty() && (a[0] & 1); }  // 10^9 is even

// a * 10^n.
Limbs shift_up(const Limbs& a, uint64_t n) {
  if (a.empty() || n == 0) return a;
  Limbs scaled = mul_small(a, kPow10[n % kLimbDigits]);
  Limbs out(n / kLimbDigits, 0);
  out.insert(out.end(), scaled.begin(), scaled.end());
  return out;
}

// floor(a / 10^n).
Limbs shift_down(const Limbs& a, uint64_t n) {
  const uint64_t whole = n / kLimbDigits;
  if (whole >= a.size()) return {};
  const int m = static_cast<int>(n % kLimbDigits);
  Limbs out(a.begin() + static_cast<std::ptrdiff_t>(whole), a.end());
  if (m != 0) {
    for (size_t i = 0; i < out.size(); ++i) {
      uint32_t high = i + 1 < out.size() ? out[i + 1] % kPow10[m] : 0;
      out[i] = out[i] / kPow10[m] + high * kPow10[kLimbDigits - m];
    }
  }
  trim(out);
  return out;
}

// The decimal digit at position pos (0 is the units digit).
uint32_t digit_at(const Limbs& a, uint64_t pos) {
  const uint64_t limb = pos / kLimbDigits;
  if (limb >= a.size()) return 0;
  return a[limb] / kPow10[pos % kLimbDigits] % 10;
}

// Whether any digit below position pos is nonzero.
bool any_digit_below(const Limbs& a, uint64_t pos) {
  const uint64_t limb = pos / kLimbDigits;
  const size_t full = static_cast<size_t>(std::min<uint64_t>(limb, a.size()));
  for (size_t i = 0; i < full; ++i)
    if (a[i] != 0) return true;
  return limb < a.size() && a[limb] % kPow10[pos % kLimbDigits] != 0;
}

uint64_t trailing_zero_digits(const Limbs& a) {
  uint64_t n = 0;
  size_t i = 0;
  while (i < a.size() && a[i] == 0) {
    n += kLimbDigits;
    ++i;
  }
  if (i < a.size()) {
    uint32_t v = a[i];
    while (v % 10 == 0) {
      v /= 10;
      ++n;
    }
  }
  return n;
}

// Drops the k >= 1 lowest digits, rounding the kept part by the dropped ones.
Limbs round_off_digits(const Limbs& mag, uint64_t k, RoundingMode mode) {
  Limbs q = shift_down(mag, k);
  const uint32_t first = digit_at(mag, k - 1);
  bool up;
  if (first < 5) {
    up = false;
  } else if (first > 5 || any_digit_below(mag, k - 1)) {
    up = true;
  } else {  // exactly half
    up = mode == RoundingMode::HalfUp || is_odd(q);
  }
  if (up) add_one(q);
  return q;
}

// Truncating long division of magnitudes, one base-10^9 quotient limb at a
// time. Each limb is the largest q with divisor * q <= remainder, found by
// binary search; the search starts from bounds read off the leading limbs,
// which only narrows it (the answer is the same).
std::pair<Limbs, Limbs> divmod_mag(const Limbs& a, const Limbs& b) {
  if (b.empty() || compare_mag(a, b) < 0) return {Limbs{}, a};
  if (b.size() == 1) {
    const uint64_t d = b[0];
    Limbs q(a.size(), 0);
    uint64_t rem = 0;
    for (size_t i = a.size(); i-- > 0;) {
      uint64_t cur = rem * kBase + a[i];
      q[i] = static_cast<uint32_t>(cur / d);
      rem = cur % d;
    }
    trim(q);
    Limbs r;
    if (rem) r.push_back(static_cast<uint32_t>(rem));
    return {std::move(q), std::move(r)};
  }
  const size_t n = b.size();
  const uint64_t top = b[n - 1];
  Limbs q(a.size(), 0);
  Limbs rem;
  rem.reserve(n + 1);
  for (size_t i = a.size(); i-- > 0;) {
    rem.insert(rem.begin(), a[i]);
    trim(rem);
    if (compare_mag(rem, b) < 0) continue;
    // rem < b * 10^9, so rem has n or n + 1 limbs.
    const uint64_t lead = (rem.size() > n ? static_cast<uint64_t>(rem[n]) * kBase : 0) + rem[n - 1];
    uint64_t lo = lead / (top + 1);
    uint64_t hi = std::min<uint64_t>(kBase - 1, (lead + 1) / top);
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo + 1) / 2;
      if (compare_mag(mul_small(b, static_cast<uint32_t>(mid)), rem) <= 0) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    q[i] = static_cast<uint32_t>(lo);
    rem = sub_mag(rem, mul_small(b, static_cast<uint32_t>(lo)));
  }
  trim(q);
  return {std::move(q), std::move(rem)};
}

// ---- signed values with a wide scale ----------------------------------------

struct Wide {
  Limbs mag;
  bool negative = false;
  int64_t scale = 0;
};

void signed_add(const Limbs& a, bool a_neg, const Limbs& b, bool b_neg, Limbs& out, bool& out_neg) {
  if (a_neg == b_neg) {
    out = add_mag(a, b);
    out_neg = a_neg && !out.empty();
    return;
  }
  const int c = compare_mag(a, b);
  if (c == 0) {
    out.clear();
    out_neg = false;
  } else if (c > 0) {
    out = sub_mag(a, b);
    out_neg = a_neg;
  } else {
    out = sub_mag(b, a);
    out_neg = b_neg;
  }
}

void limit_wide(Wide& w) {
  const int64_t n = digit_count(w.mag);
  if (n <= kDecimalPrecision) return;
  const uint64_t k = static_cast<uint64_t>(n - kDecimalPrecision);
  // Not limited again after a carry: 29 nines become 10^28.
  w.mag = round_off_digits(w.mag, k, RoundingMode::HalfEven);
  w.scale += static_cast<int64_t>(k);
}

void strip_wide(Wide& w) {
  if (w.scale >= 0) return;
  // A zero divides by ten for ever, so it ends at scale 0.
  const uint64_t room = static_cast<uint64_t>(-w.scale);
  const uint64_t k = w.mag.empty() ? room : std::min(room, trailing_zero_digits(w.mag));
  if (k == 0) return;
  w.mag = shift_down(w.mag, k);
  w.scale += static_cast<int64_t>(k);
}

int64_t adjusted_exponent(const Limbs& mag, int64_t scale) { return scale + digit_count(mag) - 1; }

// The finished decimal, or none when it falls outside the exponent range.
std::optional<Decimal> finish(Wide&& w) {
  if (w.scale < kScaleMin || w.scale > kScaleMax) return std::nullopt;
  if (!w.mag.empty() && adjusted_exponent(w.mag, w.scale) > kScaleMax) return std::nullopt;
  Decimal d;
  d.limbs = std::move(w.mag);
  d.negative = w.negative && !d.limbs.empty();
  d.scale = static_cast<int32_t>(w.scale);
  return d;
}

Decimal decimal_one() {
  Decimal d;
  d.limbs.push_back(1);
  return d;
}

// Exact a + (±b) at the smaller scale, limited to 28 digits.
std::optional<Decimal> add_signed(const Decimal& a, const Decimal& b, bool negate_b) {
  const Decimal* hi = &a;
  const Decimal* lo = &b;
  bool hi_neg = a.negative;
  bool lo_neg = b.negative != negate_b;
  if (a.scale < b.scale) {
    std::swap(hi, lo);
    std::swap(hi_neg, lo_neg);
  }
  int64_t k = static_cast<int64_t>(hi->scale) - lo->scale;
  const Limbs* lo_mag = &lo->limbs;
  int64_t lo_scale = lo->scale;
  static const Limbs kOne{1};
  static const Limbs kZero{};
  // When the lower-scale addend lies wholly below the rounding digit of the
  // sum (at least one digit of room under the 28 kept), it can only push the
  // rounding one way: its own digits cannot reach the first dropped digit,
  // and in a difference it turns that digit into a 9. A single unit at the
  // same depth below the kept digits does exactly the same, so the sum and
  // its rounding are computed with that instead of scaling the other addend
  // up by an unbounded number of digits (1E+999999999 + 1).
  if (!hi->is_zero()) {
    const int64_t lo_digits = digit_count(lo->limbs);
    if (k > lo_digits + kDecimalPrecision + 1) {
      lo_mag = lo->is_zero() ? &kZero : &kOne;
      k = digit_count(*lo_mag) + kDecimalPrecision + 1;
      lo_scale = hi->scale - k;
    }
  }
  const Limbs hi_mag = shift_up(hi->limbs, static_cast<uint64_t>(k));
  Wide w;
  signed_add(hi_mag, hi_neg, *lo_mag, lo_neg, w.mag, w.negative);
  w.scale = lo_scale;
  limit_wide(w);
  return finish(std::move(w));
}

int sign_of(const Decimal& d) { return d.is_zero() ? 0 : (d.negative ? -1 : 1); }

// Compares |a| and |b| without aligning unless their leading digits stand at
// the same power of ten (and then the shift is below the digit count).
int compare_abs(const Decimal& a, const Decimal& b) {
  if (a.is_zero() || b.is_zero()) return a.is_zero() ? (b.is_zero() ? 0 : -1) : 1;
  const int64_t adj_a = adjusted_exponent(a.limbs, a.scale);
  const int64_t adj_b = adjusted_exponent(b.limbs, b.scale);
  if (adj_a != adj_b) return adj_a < adj_b ? -1 : 1;
  if (a.scale == b.scale) return compare_mag(a.limbs, b.limbs);
  if (a.scale > b.scale)
    return compare_mag(shift_up(a.limbs, static_cast<uint64_t>(static_cast<int64_t>(a.scale) - b.scale)), b.limbs);
  return compare_mag(a.limbs, shift_up(b.limbs, static_cast<uint64_t>(static_cast<int64_t>(b.scale) - a.scale)));
}

// Both halves of truncating division at the smaller scale: the quotient
// (scale 0) and the remainder (sign of a, the smaller scale).
std::optional<std::pair<Decimal, Decimal>> truncating_divide(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) return std::nullopt;
  const int32_t s = std::min(a.scale, b.scale);
  const uint64_t up_a = static_cast<uint64_t>(static_cast<int64_t>(a.scale) - s);
  const uint64_t up_b = static_cast<uint64_t>(static_cast<int64_t>(b.scale) - s);
  Decimal quotient;
  Decimal remainder;
  remainder.scale = s;
  if (compare_abs(a, b) < 0) {
    // Quotient zero, remainder a itself. a's scale is above s only by less
    // than b's digit count here, so the shift is bounded by the operands.
    remainder.limbs = shift_up(a.limbs, up_a);
    remainder.negative = a.negative && !a.is_zero();
    return std::make_pair(std::move(quotient), std::move(remainder));
  }
  if (static_cast<int64_t>(std::max(up_a, up_b)) > kDecimalMaxScaleUp) return std::nullopt;
  auto [q, r] = divmod_mag(shift_up(a.limbs, up_a), shift_up(b.limbs, up_b));
  quotient.negative = (a.negative != b.negative) && !q.empty();
  quotient.limbs = std::move(q);
  remainder.negative = a.negative && !r.empty();
  remainder.limbs = std::move(r);
  return std::make_pair(std::move(quotient), std::move(remainder));
}

// ---- text -----------------------------------------------------------------

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_space(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t pos = start;
    if (!is_unicode_space(utf8::decode(s, pos))) break;
    start = pos;
  }
  size_t end = s.size();
  while (end > start) {
    size_t lead = end - 1;
    while (lead > start && end - lead < 4 && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80) --lead;
    size_t pos = lead;
    const char32_t c = utf8::decode(s, pos);
    if (pos != end || !is_unicode_space(c)) break;
    end = lead;
  }
  return s.substr(start, end - start);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Limbs of a run of ASCII digits (leading zeros allowed).
Limbs limbs_from_digits(std::string_view digits) {
  size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return {};
  digits.remove_prefix(first);
  Limbs out;
  out.reserve(digits.size() / kLimbDigits + 1);
  size_t end = digits.size();
  while (end > 0) {
    const size_t begin = end >= static_cast<size_t>(kLimbDigits) ? end - kLimbDigits : 0;
    uint32_t limb = 0;
    for (size_t i = begin; i < end; ++i) limb = limb * 10 + static_cast<uint32_t>(digits[i] - '0');
    out.push_back(limb);
    end = begin;
  }
  return out;
}

std::string digits_of(const Limbs& l) {
  if (l.empty()) return "0";
  std::string out = std::to_string(l.back());
  for (size_t i = l.size() - 1; i-- > 0;) {
    const std::string part = std::to_string(l[i]);
    out.append(static_cast<size_t>(kLimbDigits) - part.size(), '0');
    out += part;
  }
  return out;
}

Decimal decimal_from_i128(i128 n) {
  Decimal d;
  u128 mag = n < 0 ? static_cast<u128>(0) - static_cast<u128>(n) : static_cast<u128>(n);
  while (mag != 0) {
    d.limbs.push_back(static_cast<uint32_t>(mag % kBase));
    mag /= kBase;
  }
  d.negative = n < 0;
  return d;
}

}  // namespace

// ---- parsing and text ---------------------------------------------------------

std::optional<Decimal> parse_decimal(std::string_view text) {
  std::string_view s = trim_unicode_space(text);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }

  int64_t exponent = 0;
  const size_t e_pos = s.find_first_of("eE");
  if (e_pos != std::string_view::npos) {
    std::string_view ex = s.substr(e_pos + 1);
    s = s.substr(0, e_pos);
    bool ex_negative = false;
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
      ex_negative = ex[0] == '-';
      ex.remove_prefix(1);
    }
    if (ex.empty()) return std::nullopt;
    for (char c : ex) {
      if (!is_digit(c)) return std::nullopt;
      exponent = exponent * 10 + (c - '0');
      if (exponent > kScaleMax + 1) return std::nullopt;  // beyond int32 whatever the sign
    }
    if (ex_negative) exponent = -exponent;
    if (exponent < kScaleMin || exponent > kScaleMax) return std::nullopt;
  }

  const size_t point = s.find('.');
  std::string_view int_part = s.substr(0, point);
  std::string_view frac_part = point == std::string_view::npos ? std::string_view() : s.substr(point + 1);
  if (int_part.empty() && frac_part.empty()) return std::nullopt;
  for (char c : int_part)
    if (!is_digit(c)) return std::nullopt;
  for (char c : frac_part)
    if (!is_digit(c)) return std::nullopt;

  // The fraction length is bounded by the text, far inside 64 bits.
  const int64_t scale = exponent - static_cast<int64_t>(frac_part.size());
  if (scale < kScaleMin) return std::nullopt;

  Wide w;
  if (frac_part.empty()) {
    w.mag = limbs_from_digits(int_part);
  } else {
    std::string all;
    all.reserve(int_part.size() + frac_part.size());
    all.append(int_part);
    all.append(frac_part);
    w.mag = limbs_from_digits(all);
  }
  w.negative = negative;
  w.scale = scale;
  return finish(std::move(w));
}

std::string decimal_to_string(const Decimal& d) {
  std::string digits;
  if (d.is_zero()) {
    const int64_t zeros = std::max<int64_t>(-static_cast<int64_t>(d.scale), 1);
    // Written out in full this would be a text of that many zeros; past the
    // bound the same number reads as 0E-n.
    digits.assign(zeros > kDecimalMaxScaleUp ? 1 : static_cast<size_t>(zeros), '0');
  } else {
    digits = digits_of(d.limbs);
  }
  const int64_t n = static_cast<int64_t>(digits.size());
  const int64_t c = static_cast<int64_t>(d.scale) + n;

  std::string out;
  if (d.negative) out.push_back('-');
  if (d.scale > 0 || c < -5) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('E');
    if (c - 1 >= 0) out.push_back('+');
    out += std::to_string(c - 1);
  } else if (c <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-c), '0');
    out += digits;
  } else if (c < n) {
    out.append(digits, 0, static_cast<size_t>(c));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(c), std::string::npos);
  } else {
    out += digits;
  }
  return out;
}

Result<Decimal> value_to_decimal(const Value& v) {
  switch (v.tag()) {
    case Tag::Decimal:
      return v.as_decimal().value;
    case Tag::Int:
      return decimal_from_i128(v.as_int());
    case Tag::Float: {
      const double f = v.as_float();
      if (std::isnan(f)) return run_error(ErrorKind::TypeError, "「NaN」不能变成精确小数（不是有限数）");
      if (std::isinf(f))
        return run_error(ErrorKind::TypeError,
                         f > 0 ? "「inf」不能变成精确小数（不是有限数）" : "「-inf」不能变成精确小数（不是有限数）");
      std::string text = float_to_positional_string(f);
      if (text.find('.') == std::string::npos) text += ".0";
      // Shortest digits of a finite double always parse, and stay far inside
      // the exponent range.
      if (auto d = parse_decimal(text)) return std::move(*d);
      return run_error(ErrorKind::TypeError, "不能把「" + text + "」当作精确小数");
    }
    case Tag::Text: {
      if (auto d = parse_decimal(v.as_text())) return std::move(*d);
      return run_error(ErrorKind::TypeError, "不能把「" + std::string(v.as_text()) + "」当作精确小数");
    }
    case Tag::Bool:
      return run_error(ErrorKind::TypeError,
                       std::string("布尔值「") + (v.as_bool() ? "真" : "假") + "」不能当精确小数");
    default: return run_error(ErrorKind::TypeError, "不能把「" + value_type_name(v) + "」转成精确小数");
  }
}

int decimal_cmp(const Decimal& a, const Decimal& b) {
  const int sa = sign_of(a);
  const int sb = sign_of(b);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  const int m = compare_abs(a, b);
  return sa > 0 ? m : -m;
}

// ---- arithmetic ---------------------------------------------------------------

std::optional<Decimal> add_decimals(const Decimal& a, const Decimal& b) { return add_signed(a, b, false); }

std::optional<Decimal> subtract_decimals(const Decimal& a, const Decimal& b) { return add_signed(a, b, true); }

std::optional<Decimal> multiply_decimals(const Decimal& a, const Decimal& b) {
  Wide w;
  w.mag = mul_mag(a.limbs, b.limbs);
  w.negative = a.negative != b.negative;
  w.scale = static_cast<int64_t>(a.scale) + b.scale;
  limit_wide(w);
  return finish(std::move(w));
}

std::optional<Decimal> divide_decimals(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) return std::nullopt;
  auto [q, r] = divmod_mag(shift_up(a.limbs, kDivisionGuardDigits), b.limbs);
  // Round the last of the guard digits half to even by the remainder; the
  // precision limit below then rounds again.
  const int c = compare_mag(mul_small(r, 2), b.limbs);
  if (c > 0 || (c == 0 && is_odd(q))) add_one(q);
  Wide w;
  w.mag = std::move(q);
  w.negative = a.negative != b.negative;
  w.scale = static_cast<int64_t>(a.scale) - b.scale - static_cast<int64_t>(kDivisionGuardDigits);
  limit_wide(w);
  strip_wide(w);
  return finish(std::move(w));
}

std::optional<Decimal> decimal_reciprocal(const Decimal& x) { return divide_decimals(decimal_one(), x); }

std::optional<Decimal> decimal_power(const Decimal& x, int64_t n) {
  if (n == 0) return decimal_one();
  Decimal base;
  uint64_t e;
  if (n < 0) {
    auto r = decimal_reciprocal(x);
    if (!r) return std::nullopt;
    base = std::move(*r);
    // The magnitude as unsigned, so the smallest int64 needs no negation.
    e = static_cast<uint64_t>(-(n + 1)) + 1;
  } else {
    base = x;
    e = static_cast<uint64_t>(n);
  }
  Decimal result = decimal_one();
  for (;;) {
    if (e & 1) {
      auto p = multiply_decimals(result, base);
      if (!p) return std::nullopt;
      result = std::move(*p);
    }
    e >>= 1;
    if (e == 0) break;
    auto sq = multiply_decimals(base, base);
    if (!sq) return std::nullopt;
    base = std::move(*sq);
  }
  return result;
}

std::optional<int64_t> decimal_to_i64(const Decimal& x) {
  const Decimal s = strip_decimal_fraction_zeros(x);
  if (s.scale < 0) return std::nullopt;
  if (s.is_zero()) return 0;
  if (s.scale > 18 || s.limbs.size() > 3) return std::nullopt;  // at least 10^19
  u128 mag = 0;
  for (size_t i = s.limbs.size(); i-- > 0;) mag = mag * kBase + s.limbs[i];
  for (int32_t i = 0; i < s.scale; ++i) mag *= 10;
  const u128 limit = s.negative ? static_cast<u128>(1) << 63 : (static_cast<u128>(1) << 63) - 1;
  if (mag > limit) return std::nullopt;
  if (s.negative) return static_cast<int64_t>(static_cast<u128>(0) - mag);  // two's complement wrap is defined
  return static_cast<int64_t>(mag);
}

RunError decimal_exponent_error(const Decimal& x) {
  return run_error(ErrorKind::TypeError, "「**」的指数要整数，但给的是 " + decimal_to_string(x));
}

Decimal limit_decimal_precision(const Decimal& x) {
  const int64_t n = digit_count(x.limbs);
  if (n <= kDecimalPrecision) return x;
  const int64_t target = static_cast<int64_t>(x.scale) + (n - kDecimalPrecision);
  // target is the adjusted exponent minus 27, inside int32 for every decimal
  // this module makes; anything else is returned as it is rather than wrap.
  if (target > kScaleMax) return x;
  Decimal out;
  out.limbs = round_off_digits(x.limbs, static_cast<uint64_t>(n - kDecimalPrecision), RoundingMode::HalfEven);
  out.negative = x.negative && !out.limbs.empty();
  out.scale = static_cast<int32_t>(target);
  return out;
}

std::optional<Decimal> rescale_decimal(const Decimal& x, int32_t target_scale, RoundingMode mode) {
  Wide w;
  w.scale = target_scale;
  if (target_scale == x.scale) return x;
  if (target_scale < x.scale) {
    const int64_t up = static_cast<int64_t>(x.scale) - target_scale;
    if (!x.is_zero() && up > kDecimalMaxScaleUp) return std::nullopt;
    w.mag = shift_up(x.limbs, static_cast<uint64_t>(up));
  } else {
    w.mag = round_off_digits(x.limbs, static_cast<uint64_t>(static_cast<int64_t>(target_scale) - x.scale), mode);
  }
  w.negative = x.negative;
  return finish(std::move(w));
}

Decimal strip_decimal_fraction_zeros(const Decimal& x) {
  Wide w{x.limbs, x.negative, x.scale};
  strip_wide(w);
  Decimal out;
  out.limbs = std::move(w.mag);
  out.negative = w.negative && !out.limbs.empty();
  out.scale = static_cast<int32_t>(w.scale);  // only ever raised towards 0
  return out;
}

Decimal negate_decimal(const Decimal& x) {
  Decimal out = x;
  out.negative = !x.negative && !x.is_zero();
  return out;
}

std::optional<Decimal> decimal_truncating_quotient(const Decimal& a, const Decimal& b) {
  auto parts = truncating_divide(a, b);
  if (!parts) return std::nullopt;
  return std::move(parts->first);
}

std::optional<Decimal> decimal_truncating_remainder(const Decimal& a, const Decimal& b) {
  auto parts = truncating_divide(a, b);
  if (!parts) return std::nullopt;
  return std::move(parts->second);
}

// ---- coefficient routines -------------------------------------------------------

DecimalCoeff decimal_scale_up(const Decimal& x, int32_t target_scale) {
  DecimalCoeff c;
  const int64_t up = static_cast<int64_t>(x.scale) - target_scale;
  c.limbs = up > 0 ? shift_up(x.limbs, static_cast<uint64_t>(up)) : x.limbs;
  c.negative = x.negative && !c.limbs.empty();
  return c;
}

DecimalCoeff decimal_power_of_ten(uint32_t n) {
  DecimalCoeff c;
  c.limbs = shift_up(Limbs{1}, n);
  return c;
}

DecimalCoeff decimal_times_ten(const DecimalCoeff& c) {
  DecimalCoeff out;
  out.limbs = mul_small(c.limbs, 10);
  out.negative = c.negative && !out.limbs.empty();
  return out;
}

DecimalCoeff add_decimal_limbs(const DecimalCoeff& a, const DecimalCoeff& b) {
  DecimalCoeff out;
  signed_add(a.limbs, a.negative, b.limbs, b.negative, out.limbs, out.negative);
  return out;
}

DecimalCoeff subtract_decimal_limbs(const DecimalCoeff& a, const DecimalCoeff& b) {
  DecimalCoeff out;
  signed_add(a.limbs, a.negative, b.limbs, !b.negative && !b.is_zero(), out.limbs, out.negative);
  return out;
}

std::vector<uint32_t> subtract_decimal_magnitudes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  return sub_mag(a, b);
}

DecimalCoeff multiply_decimal_limbs(const DecimalCoeff& a, const DecimalCoeff& b) {
  DecimalCoeff out;
  out.limbs = mul_mag(a.limbs, b.limbs);
  out.negative = (a.negative != b.negative) && !out.limbs.empty();
  return out;
}

std::pair<DecimalCoeff, DecimalCoeff> divide_decimal_limbs(const DecimalCoeff& dividend, const DecimalCoeff& divisor) {
  if (divisor.is_zero()) return {DecimalCoeff{}, dividend};
  auto [q, r] = divmod_mag(dividend.limbs, divisor.limbs);
  DecimalCoeff quotient;
  quotient.negative = (dividend.negative != divisor.negative) && !q.empty();
  quotient.limbs = std::move(q);
  DecimalCoeff remainder;
  remainder.negative = dividend.negative && !r.empty();
  remainder.limbs = std::move(r);
  return {std::move(quotient), std::move(remainder)};
}

}  // namespace tovik
