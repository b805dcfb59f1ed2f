// The operand codes of the instruction set: which operator a BIN_OP, COMPARE
// or UNARY_OP applies, which parts a BUILD_SLICE takes from the stack, and
// the control signals a try handler can receive in place of an exception.
//
// Each operator table is one X-macro list of (name, symbol) rows. The codes
// are the rows' positions and are fixed by the document format (version 3):
// the compiler maps a symbol to its code, the verifier refuses a code at or
// beyond the count, the machine and the tree walker dispatch on the enum, and
// the disassembler prints the symbol. ORDER BINOP / CMPOP / UNOP
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik {

#define TOVIK_BINARY_OPS(X) \
  X(Add, "+")               \
  X(Sub, "-")               \
  X(Mul, "*")               \
  X(Div, "/")               \
  X(FloorDiv, "//")         \
  X(Mod, "%")               \
  X(Pow, "**")

#define TOVIK_COMPARE_OPS(X) \
  X(Eq, "==")                \
  X(Ne, "!=")                \
  X(Lt, "<")                 \
  X(Gt, ">")                 \
  X(Le, "<=")                \
  X(Ge, ">=")                \
  X(In, "在")                \
  X(NotIn, "不在")           \
  X(Is, "是")                \
  X(IsNot, "不是")

#define TOVIK_UNARY_OPS(X) \
  X(Negate, "-")           \
  X(Not, "非")

#define TOVIK_OPERATOR_ENUM(name, symbol) name,
#define TOVIK_OPERATOR_SYMBOL(name, symbol) symbol,

// Operand a of BIN_OP.
enum class BinaryOp : uint8_t { TOVIK_BINARY_OPS(TOVIK_OPERATOR_ENUM) };
inline constexpr auto kBinaryOpSymbols = std::to_array<std::string_view>({TOVIK_BINARY_OPS(TOVIK_OPERATOR_SYMBOL)});
inline constexpr int kBinaryOpCount = static_cast<int>(kBinaryOpSymbols.size());

// Operand a of COMPARE. The first six compare by order; Eq through Ge are
// the codes the machine's integer fast path answers itself.
enum class CompareOp : uint8_t { TOVIK_COMPARE_OPS(TOVIK_OPERATOR_ENUM) };
inline constexpr auto kCompareOpSymbols = std::to_array<std::string_view>({TOVIK_COMPARE_OPS(TOVIK_OPERATOR_SYMBOL)});
inline constexpr int kCompareOpCount = static_cast<int>(kCompareOpSymbols.size());

// Operand a of UNARY_OP.
enum class UnaryOp : uint8_t { TOVIK_UNARY_OPS(TOVIK_OPERATOR_ENUM) };
inline constexpr auto kUnaryOpSymbols = std::to_array<std::string_view>({TOVIK_UNARY_OPS(TOVIK_OPERATOR_SYMBOL)});
inline constexpr int kUnaryOpCount = static_cast<int>(kUnaryOpSymbols.size());

#undef TOVIK_OPERATOR_ENUM
#undef TOVIK_OPERATOR_SYMBOL

// The code of an operator symbol in one of the tables, or none.
template <size_t N>
constexpr std::optional<int> operator_code(const std::array<std::string_view, N>& symbols, std::string_view symbol) {
  for (size_t i = 0; i < N; ++i)
    if (symbols[i] == symbol) return static_cast<int>(i);
  return std::nullopt;
}

// The symbol of a code, or none when the code is outside the table.
template <size_t N>
constexpr std::optional<std::string_view> operator_symbol(const std::array<std::string_view, N>& symbols, int64_t code) {
  if (code < 0 || static_cast<uint64_t>(code) >= N) return std::nullopt;
  return symbols[static_cast<size_t>(code)];
}

// Operand a of BUILD_SLICE: a mask of the parts pushed (start below stop
// below step); the parts left out are none.
namespace slice_part {
inline constexpr int kStart = 1;
inline constexpr int kStop = 2;
inline constexpr int kStep = 4;
inline constexpr int kAll = kStart | kStop | kStep;
}  // namespace slice_part

// What a try handler receives instead of an exception when 中断 or 继续
// passes through a 最终 part: the payload of a control-signal value.
enum class ControlSignal : uint8_t { Break = 1, Continue = 2 };

}  // namespace tovik
