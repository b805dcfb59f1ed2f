/*
 * Tests how doubles are written as text: the shortest digits that read back, the repr and
 * positional forms built on the same values, and fixed or exponent notation with a given
 * precision. Tables pin the edge cases, then seeded random values test the general properties
 * against from_chars and printf as independent references. Because the seeds are constants,
 * mt19937_64 yields the same bits on each run and a failure can be repeated. Round trips are
 * compared bit by bit, through the two helpers read_back and same_bits.
 */
#include "support/text/float_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tovik {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(FloatRepr, Table) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows straddle both switches to exponent form: 0.0001 stays positional while 0.00001
  // becomes 1e-05, and 9999999999999998.0 stays positional while 1e16 becomes 1e+16. Whole numbers
  // keep a ".0", and exponents have a sign and at least two digits.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {0.000015, "1.5e-05"},
      {-0.00012, "-0.00012"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {12345678901234567.0, "1.2345678901234568e+16"},
      {1e100, "1e+100"},
      {-1e-100, "-1e-100"},
      {123.456, "123.456"},
      {1e23, "1e+23"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(float_to_repr_string(c.value), c.text) << c.text;
}

TEST(FloatPositional, Table) {
  struct Case {
    double value;
    std::string text;
  };
  // Unlike the repr, this form never uses an exponent and adds no ".0". For 5e-324 the 5 is the
  // 324th decimal, hence 323 zeros before it.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {3.0, "3"},
      {0.1, "0.1"},
      {2.5, "2.5"},
      {-1.25, "-1.25"},
      {1e-7, "0.0000001"},
      {1e20, "100000000000000000000"},
      {1e23, "100000000000000000000000"},  // shortest digits, not the exact value
      {123.456, "123.456"},
      {5e-324, "0." + std::string(323, '0') + "5"},
  };
  for (const Case& c : cases) EXPECT_EQ(float_to_positional_string(c.value), c.text) << c.text;
}

// The value is 0.DIGITS times ten to the power point: 123.45 is 0.12345 × 10^3, so point is 3, and
// 0.00123 is 0.123 × 10^-2, so point is -2. Zero is the digit "0" with point 1, and its sign is
// kept.
TEST(ShortestDigits, PointAndSign) {
  ShortestDigits z = shortest_digits(-0.0);
  EXPECT_EQ(z.digits, "0");
  EXPECT_EQ(z.point, 1);
  EXPECT_TRUE(z.negative);

  ShortestDigits a = shortest_digits(123.45);
  EXPECT_EQ(a.digits, "12345");
  EXPECT_EQ(a.point, 3);
  EXPECT_FALSE(a.negative);

  ShortestDigits b = shortest_digits(-0.00123);
  EXPECT_EQ(b.digits, "123");
  EXPECT_EQ(b.point, -2);
  EXPECT_TRUE(b.negative);

  ShortestDigits c = shortest_digits(1e300);
  EXPECT_EQ(c.digits, "1");
  EXPECT_EQ(c.point, 301);
}

// Checking res.ptr makes sure the whole text was consumed, as from_chars stops quietly at the
// first character it cannot use. The checks are EXPECT because ASSERT needs a function returning
// void.
double read_back(const std::string& s) {
  double d = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), d);
  EXPECT_EQ(res.ec, std::errc()) << s;
  EXPECT_EQ(res.ptr, s.data() + s.size()) << s;
  return d;
}

// Comparing bytes tells -0.0 from 0.0, which == would not.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Random bit patterns cover every exponent, subnormals included. Besides
// reading back, the digits are checked against printf's correctly rounded
// forms: n digits must be the value rounded to n digits (so they are the
// nearest of their length), and n - 1 digits must not read back (so none
// shorter exists).
TEST(FloatText, RandomDoublesRoundTripWithShortestDigits) {
  std::mt19937_64 rng(20240531);
  int checked = 0;
  while (checked < 5000) {
    const uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Infinities and NaNs are skipped before the count goes up, so 5000 finite values are really
    // checked.
    if (!std::isfinite(d)) continue;
    ++checked;

    const std::string repr = float_to_repr_string(d);
    EXPECT_TRUE(same_bits(read_back(repr), d)) << repr;
    const std::string positional = float_to_positional_string(d);
    EXPECT_TRUE(same_bits(read_back(positional), d)) << positional;

    const ShortestDigits sd = shortest_digits(d);
    const int n = static_cast<int>(sd.digits.size());
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 17);
    // A trailing zero would mean that a shorter digit string has the same value.
    EXPECT_NE(sd.digits.back(), '0') << repr;

    char buf[64];
    // %e puts one digit before the point, so precision n - 1 gives n digits. fabs removes the
    // sign, which sd.digits does not carry.
    std::snprintf(buf, sizeof buf, "%.*e", n - 1, std::fabs(d));
    std::string rounded;
    for (const char* p = buf; *p && *p != 'e'; ++p)
      if (*p != '.') rounded.push_back(*p);
    EXPECT_EQ(rounded, sd.digits) << repr;
    // printf places the point after the first digit and ShortestDigits before it, so the exponents
    // differ by one: 1.2345e+02 goes with point 3.
    EXPECT_EQ(std::atoi(std::strchr(buf, 'e') + 1) + 1, sd.point) << repr;

    // With a single digit the precision would be -1, which printf treats as absent and replaces
    // with 6.
    if (n > 1) {
      std::snprintf(buf, sizeof buf, "%.*e", n - 2, d);
      EXPECT_FALSE(same_bits(read_back(buf), d)) << repr << " has a shorter form " << buf;
    }
  }
}

// Integral and small-exponent values exercise the positional branches of the
// repr more than random bits do.
TEST(FloatText, RandomModerateValuesRoundTrip) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  // Powers from -8 to 20 reach past both ends of the repr's positional range.
  std::uniform_int_distribution<int> exponent(-8, 20);
  for (int i = 0; i < 3000; ++i) {
    double d = mantissa(rng) * std::pow(10.0, exponent(rng));
    // Every third value is made whole. Small ones become 0.0 or -0.0, so the sign of zero is
    // covered as well.
    if (i % 3 == 0) d = std::trunc(d);
    const std::string repr = float_to_repr_string(d);
    EXPECT_TRUE(same_bits(read_back(repr), d)) << repr;
    const bool has_exponent = repr.find('e') != std::string::npos;
    const bool has_point = repr.find('.') != std::string::npos;
    // A bare "3" would read as an integer, so the repr must show a point or an exponent.
    EXPECT_TRUE(has_exponent || has_point) << repr;
    const std::string positional = float_to_positional_string(d);
    EXPECT_EQ(positional.find('e'), std::string::npos) << positional;
    EXPECT_TRUE(same_bits(read_back(positional), d)) << positional;
  }
}


// ---- fixed and exponent notation with a precision ----------------------------

TEST(FloatFixed, HalfToEvenOnTheExactValue) {
  struct Case {
    double value;
    int precision;
    const char* fixed;
    const char* exponent;
  };
  // Precision counts digits after the point in both notations. 2.5 and 0.125 are exact ties and go
  // to the even digit, giving 2 and 0.12. 2.675 is stored slightly below its decimal spelling, so
  // it is no tie and gives 2.67.
  const Case cases[] = {
      {2.5, 0, "2", "2e0"},           {3.5, 0, "4", "4e0"},
      {0.125, 2, "0.12", "1.25e-1"},  {2.675, 2, "2.67", "2.67e0"},
      {-0.0, 2, "-0.00", "-0.00e0"},  {0.0, 6, "0.000000", "0.000000e0"},
      {1234.5, 2, "1234.50", "1.23e3"}, {0.00012, 1, "0.0", "1.2e-4"},
      {1e300, 0,
       "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864"
       "0437044438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689"
       "53234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160",
       "1e300"},
      {5e-324, 3, "0.000", "4.941e-324"},
      {-1.5, 0, "-2", "-2e0"},        {9.995, 2, "9.99", "9.99e0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(float_to_fixed_string(c.value, c.precision), c.fixed) << c.value << " " << c.precision;
    EXPECT_EQ(float_to_exponent_string(c.value, c.precision), c.exponent) << c.value << " " << c.precision;
  }
  // The largest precision writes every digit; the exact value of 0.1 has 55.
  const std::string wide = float_to_fixed_string(0.1, kMaxFloatTextPrecision);
  // The two extra characters are "0.", and with the 55 digits they make the 57 compared next; the
  // rest must be zeros.
  EXPECT_EQ(wide.size(), size_t{2} + kMaxFloatTextPrecision);
  EXPECT_EQ(wide.substr(0, 57), "0.1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(wide.find_first_not_of('0', 57), std::string::npos);
}

// The C library's printf renders the exact value too: the two must agree on
// every double and precision, the exponent written in the short form.
TEST(FloatFixed, AgreesWithPrintf) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> precision(0, 20);
  // The longest text is a sign, 309 integer digits, the point and 20 decimals, so snprintf never
  // truncates here.
  std::vector<char> buf(2048);
  for (int i = 0; i < 20000; ++i) {
    double d;
    const uint64_t bits = rng();
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    // Half the cases near the digits that matter: ties and short decimals.
    if (i % 2) d = std::ldexp(static_cast<double>(static_cast<int64_t>(rng() % 2000001) - 1000000), -static_cast<int>(rng() % 12));
    const int p = precision(rng);
    std::snprintf(buf.data(), buf.size(), "%.*f", p, d);
    EXPECT_EQ(float_to_fixed_string(d, p), buf.data()) << d << " " << p;
    std::snprintf(buf.data(), buf.size(), "%.*e", p, d);
    std::string e = buf.data();
    const size_t at = e.find('e');
    // printf pads the exponent and signs it, as in e+03. Going through an int turns that into e3,
    // and e-05 into e-5.
    const int exponent = std::atoi(e.c_str() + at + 1);
    e = e.substr(0, at + 1) + std::to_string(exponent);
    EXPECT_EQ(float_to_exponent_string(d, p), e) << d << " " << p;
  }
}

}  // namespace
}  // namespace tovik
