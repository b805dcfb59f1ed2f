#include "support/float_parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tovik {
namespace {

TEST(FloatParse, NearestDoubleAndOutOfRangeMagnitudes) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<const char*, double> cases[] = {
      {"0.1", 0.1},        {".5", 0.5},         {"5.", 5.0},          {"+2", 2.0},
      {"-2.5e3", -2500.0}, {"5e-324", 5e-324},  {"1e400", inf},       {"-1e400", -inf},
      {"0.000001e-999999999999999999999", 0.0}, {"123456789e-99999999999", 0.0},
      {"0.00001e+99999999999", inf},            {"0e999999999999999999999", 0.0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(decimal_literal_to_double(text), expected) << text;
  EXPECT_TRUE(std::signbit(decimal_literal_to_double("-1e-400")));
  EXPECT_EQ(decimal_literal_to_double("-1e-400"), 0.0);
}

}  // namespace
}  // namespace tovik
