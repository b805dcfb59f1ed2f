// The methods of 精确小数 values. A decimal is immutable: every method
// answers a new value.
#include <string>

#include "builtins/method_families.h"
#include "runtime/decimal.h"
#include "runtime/method_table.h"
#include "runtime/objects.h"

namespace tovik::methods {

namespace {

const Decimal& decimal_of(const Value& v) { return v.as_decimal().value; }

// 舍入(places = 2): rounds halves away from zero to `places` digits after the
// point. A positive places keeps exactly that many fraction digits (5 gives
// 5.00); a negative one rounds to tens, hundreds, ... and the result carries
// no fraction digits and no exponent (1250 to -2 places is 1300).
RunResult decimal_round(Host&, Value& self, std::span<const Value> args) {
  int64_t places = 2;
  if (!args.empty()) {
    if (!args[0].is_int()) return run_error(ErrorKind::TypeError, "「舍入」的位数要是整数");
    const i128 n = args[0].as_int();
    // The target exponent is -places and must be an int32 as well.
    if (n > INT32_MAX || n < -static_cast<i128>(INT32_MAX))
      return count_out_of_range_error("舍入", "位数", args[0]);
    places = static_cast<int64_t>(n);
  }
  auto rounded = rescale_decimal(decimal_of(self), static_cast<int32_t>(-places), RoundingMode::HalfUp);
  if (!rounded) return count_out_of_range_error("舍入", "位数", Value::integer(places));
  Decimal d = std::move(*rounded);
  if (d.scale > 0) {
    // Write the tens and hundreds out as digits. A zero needs none; a
    // coefficient that would need more digits than the decimals allow
    // anywhere keeps its exponent instead.
    if (d.is_zero()) {
      d.scale = 0;
    } else if (d.scale <= kDecimalMaxScaleUp) {
      DecimalCoeff c = decimal_scale_up(d, 0);
      d.limbs = std::move(c.limbs);
      d.scale = 0;
    }
  }
  return make_decimal(std::move(d));
}

RunResult decimal_abs(Host&, Value& self, std::span<const Value>) {
  Decimal d = decimal_of(self);
  d.negative = false;
  return make_decimal(std::move(d));
}

RunResult decimal_to_text(Host&, Value& self, std::span<const Value>) {
  return Value::text(decimal_to_string(decimal_of(self)));
}

// ORDER: the 精确小数 row of the method-name table.
constexpr MethodRow kDecimalRows[] = {
    {"舍入", 0, 1, decimal_round},
    {"绝对值", 0, 0, decimal_abs},
    {"转文本", 0, 0, decimal_to_text},
};
static_assert(rows_follow(kDecimalRows, method_names::kDecimal));

}  // namespace

std::span<const MethodRow> decimal_method_rows() { return kDecimalRows; }

}  // namespace tovik::methods
