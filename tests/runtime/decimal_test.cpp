/*
 * Checks decimal arithmetic, conversion and text form largely by comparing printed results, so
 * that the scale a result keeps is tested along with its value: "1.50" and "1.5" do not match.
 * Operands are parsed from text, and a few tests then overwrite the scale to reach exponents
 * directly. An operation that refuses its input yields an empty optional, which is either compared
 * as the text "none" or tested for directly. A table file drives the broad coverage, a seeded
 * random test compares addition with a literal computation, and the remaining tests pin limits and
 * internal routines by hand. The tests share no mutable state, so they can run in any order.
 */
#include "runtime/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/objects.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {
namespace {

// A text that does not parse is recorded as a failure without stopping the test. The default value
// is returned then, because dereferencing the empty optional would be undefined.
Decimal dec(std::string_view text) {
  auto d = parse_decimal(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d ? *d : Decimal{};
}

// Folding a refusal into a plain string lets one EXPECT_EQ cover both outcomes, and lets a table
// row expect "none".
std::string text_of(const std::optional<Decimal>& d) { return d ? decimal_to_string(*d) : "none"; }

// Keeps empty fields: "a\t\tb" gives three and a trailing tab gives an empty last one. Callers
// that count fields from the end rely on this.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    // On the last field tab is npos, so the count is a huge number, which substr cuts down to the
    // end of the line.
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// The generated table: each row is an operation, its operands, the expected
// text and (when Python's decimal module answers otherwise) why ours differs.
TEST(DecimalTable, MatchesGeneratedCases) {
  std::ifstream in(std::string(TOVIK_TEST_DATA) + "/decimal_cases.tsv");
  // Without this stop a missing file would run no rows, and the real cause would be buried under
  // the count failures at the end.
  ASSERT_TRUE(in) << "missing decimal_cases.tsv";
  std::map<std::string, int> seen;
  std::string line;
  int line_no = 0;
  while (std::getline(in, line)) {
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = split_tabs(line);
    // The shortest row is an operation, one operand, the expected text and the reason. The reason
    // field must be there even when it is empty, or the index of the expected text shifts.
    ASSERT_GE(f.size(), 4u) << "line " << line_no;
    const std::string& op = f[0];
    // Counted from the end because the number of operands varies: with one operand this is f[2],
    // with two it is f[3].
    const std::string& expected = f[f.size() - 2];
    const std::string where = "line " + std::to_string(line_no) + ": " + line;
    ++seen[op];
    std::string got;
    if (op == "parse") {
      auto d = parse_decimal(f[1]);
      got = d ? decimal_to_string(*d) : "invalid";
    } else if (op == "str") {
      // The digits are parsed first and the scale is then replaced by the second operand, so
      // printing is tested on a coefficient and exponent chosen independently of each other.
      Decimal d = dec(f[1]);
      d.scale = static_cast<int32_t>(std::stol(f[2]));
      got = decimal_to_string(d);
    } else if (op == "add") {
      got = text_of(add_decimals(dec(f[1]), dec(f[2])));
    } else if (op == "sub") {
      got = text_of(subtract_decimals(dec(f[1]), dec(f[2])));
    } else if (op == "mul") {
      got = text_of(multiply_decimals(dec(f[1]), dec(f[2])));
    } else if (op == "div") {
      got = text_of(divide_decimals(dec(f[1]), dec(f[2])));
    } else if (op == "quot") {
      got = text_of(decimal_truncating_quotient(dec(f[1]), dec(f[2])));
    } else if (op == "rem") {
      got = text_of(decimal_truncating_remainder(dec(f[1]), dec(f[2])));
    } else if (op == "cmp") {
      got = std::to_string(decimal_cmp(dec(f[1]), dec(f[2])));
    } else if (op == "pow") {
      // The exponent is a 64-bit integer, unlike the scales elsewhere in the table, which are
      // narrowed to 32 bits.
      got = text_of(decimal_power(dec(f[1]), std::stoll(f[2])));
    } else if (op == "limit") {
      got = decimal_to_string(limit_decimal_precision(dec(f[1])));
    } else if (op == "rescale_even" || op == "rescale_up") {
      const RoundingMode mode = op == "rescale_even" ? RoundingMode::HalfEven : RoundingMode::HalfUp;
      got = text_of(rescale_decimal(dec(f[1]), static_cast<int32_t>(std::stol(f[2])), mode));
    } else if (op == "i64") {
      auto n = decimal_to_i64(dec(f[1]));
      got = n ? std::to_string(*n) : "none";
    } else {
      ADD_FAILURE() << "unknown operation in " << where;
      // Skips the comparison below, since got is still empty and would add a second, misleading
      // failure.
      continue;
    }
    EXPECT_EQ(got, expected) << where;
  }
  // Guards against a table that has lost all its rows for an operation and would otherwise pass
  // silently. Indexing the map creates a zero count for a name that was not seen.
  for (const char* op : {"parse", "str", "add", "sub", "mul", "div", "quot", "rem", "cmp", "pow", "limit",
                         "rescale_even", "rescale_up", "i64"})
    EXPECT_GT(seen[op], 0) << op;
}

// The literal way to add: scale both coefficients to the smaller exponent,
// add, limit. add_decimals shortcuts addends far below the rounding digit;
// for gaps small enough to compute literally both must agree exactly.
TEST(DecimalAdd, FarApartAddendsRoundAsTheFullSum) {
  // The fixed seed, together with plain remainders instead of library distributions, gives the
  // same cases on every platform, so a failure can be repeated.
  std::mt19937_64 rng(99);
  // Draws a signed coefficient of 1 to max_digits digits and a scale from lo to hi, both
  // inclusive. Beside random digits, the patterns aim at rounding edges: all nines carry through
  // the whole number, a one followed by zeros borrows when something tiny is subtracted, and a
  // leading five sits at or just above a half.
  auto random_decimal = [&](int max_digits, int lo, int hi) {
    std::string digits;
    const int n = 1 + static_cast<int>(rng() % static_cast<uint64_t>(max_digits));
    const int pattern = static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) {
      char c = static_cast<char>('0' + rng() % 10);
      if (pattern == 1) c = '9';
      if (pattern == 2) c = i == 0 ? '1' : '0';
      if (pattern == 3 && i == 0) c = '5';
      digits.push_back(c);
    }
    Decimal d = dec((rng() % 2 ? "-" : "") + digits);
    // The text has no point or exponent, so this assignment alone decides the scale. With -20 and
    // 20 the remainder is taken by 41, which gives -20 to 20.
    d.scale = lo + static_cast<int32_t>(rng() % static_cast<uint64_t>(hi - lo + 1));
    return d;
  };
  for (int i = 0; i < 4000; ++i) {
    Decimal a = random_decimal(40, -20, 20);
    Decimal b = random_decimal(12, -20, 20);
    // Replaces the scale drawn above, putting b's 20 to 79 places below a's. That range covers
    // gaps where the digits still overlap the kept precision as well as gaps where b can only
    // influence the rounding.
    b.scale = a.scale - 20 - static_cast<int32_t>(rng() % 60);
    // The shortcut has to work whichever side the small addend is on.
    if (rng() % 2) std::swap(a, b);
    // Scaling to the smaller exponent only appends zeros, so both coefficients stay exact and the
    // single rounding happens in limit_decimal_precision.
    const int32_t s = std::min(a.scale, b.scale);
    Decimal literal;
    DecimalCoeff sum = add_decimal_limbs(decimal_scale_up(a, s), decimal_scale_up(b, s));
    literal.limbs = sum.limbs;
    literal.negative = sum.negative;
    literal.scale = s;
    const std::string expected = decimal_to_string(limit_decimal_precision(literal));
    EXPECT_EQ(text_of(add_decimals(a, b)), expected) << decimal_to_string(a) << " + " << decimal_to_string(b);
    // Subtraction is checked as adding the negated b. Negating leaves the scale alone, so
    // literal.scale from the sum above still holds and only the limbs and sign are replaced.
    Decimal nb = negate_decimal(b);
    DecimalCoeff diff = add_decimal_limbs(decimal_scale_up(a, s), decimal_scale_up(nb, s));
    literal.limbs = diff.limbs;
    literal.negative = diff.negative;
    EXPECT_EQ(text_of(subtract_decimals(a, b)), decimal_to_string(limit_decimal_precision(literal)))
        << decimal_to_string(a) << " - " << decimal_to_string(b);
  }
}

TEST(DecimalValue, Conversions) {
  struct Case {
    Value value;
    const char* text;
  };
  // A double converts through its short decimal text, not its exact binary value: 1e23 gives a one
  // and 23 zeros, although the nearest double is slightly less. The scale survives too, so 3.0
  // keeps its ".0", while negative zero loses its sign. The smallest 128-bit integer is included
  // because its magnitude does not fit the positive half of that type.
  const Case ok[] = {
      {Value::integer(0), "0"},
      {Value::integer(-42), "-42"},
      {Value::integer(kI128Min), "-170141183460469231731687303715884105728"},
      {Value::integer(kI128Max), "170141183460469231731687303715884105727"},
      {Value::from_double(0.1), "0.1"},
      {Value::from_double(3.0), "3.0"},
      {Value::from_double(-0.0), "0.0"},
      {Value::from_double(1e23), "100000000000000000000000.0"},
      {Value::from_double(1e-7), "1E-7"},
      {Value::from_double(-2.5), "-2.5"},
      {Value::text(" 1.50 "), "1.50"},
      {make_decimal(dec("1E+3")), "1E+3"},
  };
  for (const Case& c : ok) {
    Result<Decimal> r = value_to_decimal(c.value);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(decimal_to_string(r.value()), c.text);
  }
  // The smallest positive double becomes the single digit 5 at scale -324, far shorter than its
  // exact binary expansion.
  Result<Decimal> tiny = value_to_decimal(Value::from_double(5e-324));
  ASSERT_TRUE(tiny.ok());
  EXPECT_EQ(decimal_to_string(tiny.value()), "5E-324");
  EXPECT_EQ(tiny.value().scale, -324);

  struct Bad {
    Value value;
    const char* message;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Booleans are refused with wording of their own instead of counting as 1 and 0. All the
  // refusals share one kind and one code, so only the message tells them apart.
  const Bad bad[] = {
      {Value::from_double(std::nan("")), "「NaN」不能变成精确小数（不是有限数）"},
      {Value::from_double(inf), "「inf」不能变成精确小数（不是有限数）"},
      {Value::from_double(-inf), "「-inf」不能变成精确小数（不是有限数）"},
      {Value::text("1,5"), "不能把「1,5」当作精确小数"},
      {Value::text(""), "不能把「」当作精确小数"},
      {Value::boolean(true), "布尔值「真」不能当精确小数"},
      {Value::boolean(false), "布尔值「假」不能当精确小数"},
      {Value::null(), "不能把「空」转成精确小数"},
      {make_list(), "不能把「列表」转成精确小数"},
  };
  for (const Bad& b : bad) {
    Result<Decimal> r = value_to_decimal(b.value);
    ASSERT_FALSE(r.ok()) << b.message;
    EXPECT_EQ(r.error().kind, "类型错误");
    EXPECT_EQ(r.error().message, b.message);
    EXPECT_EQ(r.error().code, std::optional<std::string>("E2002"));
  }
}

TEST(DecimalText, ParseShapes) {
  // Surrounding blanks are trimmed, including the three-byte ideographic space. The value is the
  // coefficient times ten to the scale, so -1.50 is stored as 150 with scale -2 and its trailing
  // zero survives.
  const Decimal d = dec(" \t-1.50\n\u3000");
  EXPECT_TRUE(d.negative);
  EXPECT_EQ(d.scale, -2);
  ASSERT_EQ(d.limbs.size(), 1u);
  EXPECT_EQ(d.limbs[0], 150u);

  // Zero has no limbs and no sign, but it keeps its scale, so "-0.0" reads back as zero with one
  // fraction digit.
  const Decimal z = dec("-0.0");
  EXPECT_FALSE(z.negative);
  EXPECT_TRUE(z.limbs.empty());
  EXPECT_EQ(z.scale, -1);

  // Forty digits stay forty digits, in limbs of nine.
  const Decimal big = dec("1234567890123456789012345678901234567890");
  // Limbs are stored lowest first: four full groups of nine digits make 36, and the four leading
  // digits 1234 are left for the last limb.
  ASSERT_EQ(big.limbs.size(), 5u);
  EXPECT_EQ(big.limbs[0], 234567890u);
  EXPECT_EQ(big.limbs[4], 1234u);

  // Covers a blank between digits, a stray continuation byte, an ideographic space cut off after
  // two of its three bytes, and full-width digits in both the coefficient and the exponent. The
  // cut sequence matters because trimming must not treat it as a whole space.
  for (const char* bad : {"1\t2", "\x80", "1.5\xE3\x80", "１", "1e\xEF\xBC\x95"})
    EXPECT_FALSE(parse_decimal(bad).has_value()) << bad;
}

TEST(DecimalText, ZeroWithManyFractionDigits) {
  Decimal z;
  z.scale = -static_cast<int32_t>(kDecimalMaxScaleUp);
  const std::string full = decimal_to_string(z);
  // The two extra characters are the "0." before the zeros. At the lowest scale, checked below,
  // writing the zeros out would take over two billion characters, so the exponent form is used.
  EXPECT_EQ(full.size(), static_cast<size_t>(kDecimalMaxScaleUp) + 2);
  EXPECT_EQ(full.substr(0, 4), "0.00");
  z.scale = std::numeric_limits<int32_t>::min();
  EXPECT_EQ(decimal_to_string(z), "0E-2147483648");
}

TEST(DecimalBounds, WorkStaysBounded) {
  const Decimal huge = dec("1E+999999999");
  const Decimal three = dec("3");
  // Exact floor division would need a billion digits.
  EXPECT_FALSE(decimal_truncating_quotient(huge, three).has_value());
  // The remainder needs the same alignment of the operands as the quotient, so it is refused at
  // the same distance.
  EXPECT_FALSE(decimal_truncating_remainder(huge, three).has_value());
  // At the bound it is still computed.
  Decimal at_bound = dec("1");
  at_bound.scale = static_cast<int32_t>(kDecimalMaxScaleUp);
  auto q = decimal_truncating_quotient(at_bound, dec("7"));
  ASSERT_TRUE(q.has_value());
  // The dividend is a one followed by kDecimalMaxScaleUp zeros. Dividing by 7 loses one digit,
  // which leaves exactly kDecimalMaxScaleUp digits.
  EXPECT_EQ(decimal_to_string(*q).size(), static_cast<size_t>(kDecimalMaxScaleUp));
  // A small dividend against a huge divisor needs no alignment at all.
  EXPECT_EQ(text_of(decimal_truncating_remainder(dec("-1.5"), huge)), "-1.5");
  EXPECT_EQ(text_of(decimal_truncating_quotient(dec("-1.5"), huge)), "0");
  // Comparison and sums never scale up.
  EXPECT_EQ(decimal_cmp(huge, dec("9E+999999998")), 1);
  // The two scales differ by one, yet the values are equal: comparison goes by value, not by
  // stored form.
  EXPECT_EQ(decimal_cmp(negate_decimal(huge), dec("-1.0E+999999999")), 0);
  // The tiny addend cannot change any kept digit, but the sum is still written out to the full 28
  // digits, as the rounded exact sum would be.
  EXPECT_EQ(text_of(add_decimals(huge, dec("1E-999999999"))), "1.000000000000000000000000000E+999999999");
  // Powers of values that stay small are cheap whatever the exponent.
  EXPECT_EQ(text_of(decimal_power(dec("-1"), std::numeric_limits<int64_t>::max())), "-1");
  // The lowest 64-bit exponent is even, hence 1, and it has no positive counterpart in that type,
  // so its magnitude cannot be had by simply negating it.
  EXPECT_EQ(text_of(decimal_power(dec("-1"), std::numeric_limits<int64_t>::min())), "1");
  EXPECT_EQ(text_of(decimal_power(dec("1.0"), std::numeric_limits<int64_t>::max())),
            "1.000000000000000000000000000");
  EXPECT_FALSE(decimal_power(dec("1.5"), std::numeric_limits<int64_t>::max()).has_value());
  EXPECT_FALSE(decimal_power(dec("0"), -1).has_value());
  // The exact answer is zero with a scale of -(2^63 - 1), far outside 32 bits, so even a zero
  // result is refused.
  EXPECT_FALSE(decimal_power(dec("0.0"), std::numeric_limits<int64_t>::max()).has_value());
  // Rescaling appends at most the bound.
  EXPECT_FALSE(rescale_decimal(dec("1.5"), -static_cast<int32_t>(kDecimalMaxScaleUp) - 2, RoundingMode::HalfEven));
  // Going from scale 0 appends exactly kDecimalMaxScaleUp zeros, which is allowed. The refused
  // case above starts at scale -1 and would need one more than that.
  auto wide = rescale_decimal(dec("1"), -static_cast<int32_t>(kDecimalMaxScaleUp), RoundingMode::HalfEven);
  ASSERT_TRUE(wide.has_value());
  EXPECT_EQ(wide->scale, -kDecimalMaxScaleUp);
}

TEST(DecimalBounds, ExponentRange) {
  const int32_t max = std::numeric_limits<int32_t>::max();
  const int32_t min = std::numeric_limits<int32_t>::min();
  // A long coefficient at the top of the range can always be rounded.
  auto top = parse_decimal("9999999999999999999999999999999999999E+" + std::to_string(max - 36));
  ASSERT_TRUE(top.has_value());
  // Rounding 37 nines to 28 digits drops nine, moving the scale from max - 36 to max - 27. The
  // carry then makes the coefficient 10^28, which has 29 digits and is left that way.
  const Decimal limited = limit_decimal_precision(*top);
  EXPECT_EQ(limited.scale, max - 27);
  EXPECT_EQ(decimal_to_string(limited), "1.0000000000000000000000000000E+2147483648");
  // ... but the carry makes the value too large for anything further.
  EXPECT_FALSE(add_decimals(*top, dec("0")).has_value());
  EXPECT_FALSE(rescale_decimal(*top, max - 27, RoundingMode::HalfEven).has_value());
  // Division's 30 guard digits may dip below the range as long as the
  // quotient comes back inside it.
  Decimal low = dec("123456789");
  low.scale = min;
  // 123456789 / 3 is exactly 41152263, so the scale can return to min. With eight digits the
  // printed exponent is min + 7.
  EXPECT_EQ(text_of(divide_decimals(low, dec("3"))), "4.1152263E-2147483641");
  // Dividing by 70 does not come out even, so the digits of the rounded quotient would need a
  // scale below min.
  EXPECT_FALSE(divide_decimals(low, dec("7E+1")).has_value());
}

TEST(DecimalCoefficients, SignsAndRoutines) {
  // Drops the scale, so the texts given here have to be whole numbers without an exponent.
  auto coeff = [](std::string_view text) {
    const Decimal d = dec(text);
    return DecimalCoeff{d.limbs, d.negative};
  };
  auto as_text = [](const DecimalCoeff& c) {
    Decimal d;
    d.limbs = c.limbs;
    d.negative = c.negative;
    return decimal_to_string(d);
  };
  struct DivCase {
    const char* a;
    const char* b;
    const char* q;
    const char* r;
  };
  // Division truncates toward zero and the remainder takes the dividend's sign: -7 / 2 gives -3
  // and -1, and -3 * 2 - 1 is -7 again. The long rows need divisors of two limbs, including ones
  // of all nines, where estimating a quotient limb is hardest.
  const DivCase cases[] = {
      {"-7", "2", "-3", "-1"},
      {"7", "-2", "-3", "1"},
      {"-7", "-2", "3", "-1"},
      {"6", "-3", "-2", "0"},
      {"1", "3", "0", "1"},
      {"123456789012345678901234567890123456789", "987654321987654321", "124999998748437501153", "142745764920524676"},
      {"1000000000000000000000000000000000000", "999999999999999999", "1000000000000000001", "1"},
      {"999999999999999999999999999", "1000000000", "999999999999999999", "999999999"},
  };
  for (const DivCase& c : cases) {
    auto [q, r] = divide_decimal_limbs(coeff(c.a), coeff(c.b));
    EXPECT_EQ(as_text(q), c.q) << c.a << " / " << c.b;
    EXPECT_EQ(as_text(r), c.r) << c.a << " % " << c.b;
  }
  // Dividing by zero gives a zero quotient and the whole dividend as remainder. Nothing in the
  // result marks it, since 5 / 10 looks the same.
  auto [q0, r0] = divide_decimal_limbs(coeff("5"), DecimalCoeff{});
  EXPECT_TRUE(q0.is_zero());
  EXPECT_EQ(as_text(r0), "5");

  // Opposite values cancel to an unsigned zero. The following sums carry into a new limb and
  // change sign when the larger magnitude is negative.
  EXPECT_EQ(as_text(add_decimal_limbs(coeff("-5"), coeff("5"))), "0");
  EXPECT_FALSE(add_decimal_limbs(coeff("-5"), coeff("5")).negative);
  EXPECT_EQ(as_text(add_decimal_limbs(coeff("999999999"), coeff("1"))), "1000000000");
  EXPECT_EQ(as_text(subtract_decimal_limbs(coeff("3"), coeff("-1000000000"))), "1000000003");
  EXPECT_EQ(as_text(subtract_decimal_limbs(coeff("3"), coeff("1000000000"))), "-999999997");
  // Two limbs, 0 and 1, stand for 10^9. After the borrow the top limb is zero and must be dropped,
  // or the vectors would not compare equal.
  EXPECT_EQ(subtract_decimal_magnitudes({0, 1}, {1}), std::vector<uint32_t>{999999999});
  EXPECT_EQ(as_text(multiply_decimal_limbs(coeff("-999999999999"), coeff("999999999999"))),
            "-999999999998000000000001");
  EXPECT_TRUE(multiply_decimal_limbs(coeff("-3"), coeff("0")).limbs.empty());
  EXPECT_FALSE(multiply_decimal_limbs(coeff("-3"), coeff("0")).negative);
  // Nine digits fill one limb, so multiplying by ten has to push the leading 1 into a second limb.
  EXPECT_EQ(as_text(decimal_times_ten(coeff("-123456789"))), "-1234567890");
  EXPECT_EQ(as_text(decimal_power_of_ten(0)), "1");
  EXPECT_EQ(as_text(decimal_power_of_ten(30)), "1000000000000000000000000000000");
  // Moving from scale -1 to -4 appends three zeros to the coefficient 15.
  EXPECT_EQ(as_text(decimal_scale_up(dec("-1.5"), -4)), "-15000");
}

TEST(DecimalMisc, NegateStripAndExponentError) {
  EXPECT_EQ(decimal_to_string(negate_decimal(dec("1.50"))), "-1.50");
  EXPECT_EQ(decimal_to_string(negate_decimal(dec("-1.50"))), "1.50");
  EXPECT_FALSE(negate_decimal(dec("0.00")).negative);
  struct Case {
    const char* in;
    const char* out;
  };
  // Stripping stops at the decimal point: 100 keeps its zeros and 1E+3 is not rewritten. In the
  // last case nine zeros go, a whole limb's worth, while those of 1000000000 itself stay.
  for (const Case c : {Case{"1.500", "1.5"}, Case{"2.00", "2"}, Case{"100", "100"}, Case{"1E+3", "1E+3"},
                       Case{"0.000", "0"}, Case{"-12.3400", "-12.34"}, Case{"1000000000.000000000", "1000000000"}})
    EXPECT_EQ(decimal_to_string(strip_decimal_fraction_zeros(dec(c.in))), c.out) << c.in;
  // Builds the error without judging the value. The operand's own text goes into the message.
  RunError e = decimal_exponent_error(dec("0.5"));
  EXPECT_EQ(e.kind, "类型错误");
  EXPECT_EQ(e.message, "「**」的指数要整数，但给的是 0.5");
  EXPECT_EQ(text_of(decimal_reciprocal(dec("4"))), "0.25");
  // A zero is refused whatever its exponent, so the check has to look at the coefficient and not
  // at the scale.
  EXPECT_FALSE(decimal_reciprocal(dec("0E+5")).has_value());
}

}  // namespace
}  // namespace tovik
