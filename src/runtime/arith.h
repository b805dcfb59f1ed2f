// The arithmetic operators and unary minus, shared by both executors.
#pragma once

#include <string>
#include <string_view>

#include "contract/operators.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

RunResult apply_binary_op(int code, Value left, Value right);
RunResult negate_value(Value v);
Result<std::pair<double, double>> binary_operands_to_f64(const Value& left, const Value& right, std::string_view op_text);
std::string binary_operand_type_message(const Value& left, const Value& right, std::string_view op_text);

// The text repeated `count` times (empty for a count of 0 or less), as the
// * operator does it; a result over 2 GB is a 值错误.
RunResult repeat_text(std::string_view text, i128 count);

// The 值错误 of an integer result outside the signed 128-bit range.
RunError integer_overflow_error();

}  // namespace tovik
