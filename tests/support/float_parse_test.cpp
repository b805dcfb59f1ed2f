/*
 * Checks two ways of turning decimal text into a double. decimal_literal_to_double is given
 * well-formed literals and must return a value even when the magnitude does not fit, while
 * parse_float_text judges a whole text and returns nullopt for anything it does not accept.
 * Results are compared for exact equality, with no tolerance.
 */
#include "support/text/float_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace tovik {
namespace {

TEST(FloatParse, NearestDoubleAndOutOfRangeMagnitudes) {
  const double inf = std::numeric_limits<double>::infinity();
  // The long exponents do not fit in 64 bits, or sit beside digits that shift the point the other
  // way, yet the result must still settle at zero or infinity. A zero significand wins over any
  // exponent, so 0e999999999999999999999 is 0.
  const std::pair<const char*, double> cases[] = {
      {"0.1", 0.1},        {".5", 0.5},         {"5.", 5.0},          {"+2", 2.0},
      {"-2.5e3", -2500.0}, {"5e-324", 5e-324},  {"1e400", inf},       {"-1e400", -inf},
      {"0.000001e-999999999999999999999", 0.0}, {"123456789e-99999999999", 0.0},
      {"0.00001e+99999999999", inf},            {"0e999999999999999999999", 0.0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decimal_literal_to_double(text), expected) << text;
  // The sign needs its own check because -0.0 == 0.0 holds, so the equality below would accept
  // either zero.
  EXPECT_TRUE(std::signbit(decimal_literal_to_double("-1e-400")));
  EXPECT_EQ(decimal_literal_to_double("-1e-400"), 0.0);
}

// Whole texts as 小数(), 文本.转小数 and --timeout read them.
TEST(FloatParse, WholeTextsAndNamedValues) {
  struct Case {
    const char* word;
    std::optional<double> want;
  };
  // Comparing optionals checks acceptance and value together: an empty one equals only nullopt,
  // never 0.0.
  for (const Case& c : std::vector<Case>{{"1", 1.0},
                                         {"+1.5", 1.5},
                                         {"-0.5e1", -5.0},
                                         {".5", 0.5},
                                         {"5.", 5.0},
                                         {"1E2", 100.0},
                                         {"1e+2", 100.0},
                                         {"inf", INFINITY},
                                         {"-Infinity", -INFINITY},
                                         {"", std::nullopt},
                                         {".", std::nullopt},
                                         {"e5", std::nullopt},
                                         {"1e", std::nullopt},
                                         {" 1", std::nullopt},
                                         {"1 ", std::nullopt},
                                         {"0x10", std::nullopt},
                                         {"1_0", std::nullopt},
                                         {"nan(1)", std::nullopt},
                                         {"abc", std::nullopt}}) {
    EXPECT_EQ(parse_float_text(c.word), c.want) << c.word;
  }
  // NaN differs from itself, so it cannot be a row of the table above and is tested with isnan.
  std::optional<double> nan = parse_float_text("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

}  // namespace
}  // namespace tovik
