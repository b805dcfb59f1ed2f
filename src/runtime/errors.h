// RunError: the error record of both executors and of every front end, with
// the constructors every other module uses, the kind -> code and kind -> title
// mappings, and the two pieces of exception semantics the executors share.
//
// Errors travel as values, never by unwinding: a fallible operation returns a
// Result, the first error stops the operation and is handed up unchanged, and
// the executor that receives it adds the position and the call chain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/syntax_error.h"

namespace tovik {

class Value;
template <class T>
class Result;

struct TraceEntry {
  std::optional<uint32_t> line;
  std::optional<uint32_t> col;
  std::string function;
  bool operator==(const TraceEntry&) const = default;
};

struct RunError {
  std::optional<uint32_t> line;
  std::optional<uint32_t> col;
  std::optional<std::pair<uint32_t, uint32_t>> span;  // inclusive columns to underline
  std::string kind;     // 类型错误, ..., or a diagnostic's title
  std::string message;
  std::vector<TraceEntry> traceback;  // outermost call first
  std::optional<std::string> code;    // five characters, such as E2002
  std::optional<std::string> hint;
  std::optional<Fix> fix;
};

// The general constructor: the code follows from the kind.
RunError run_error(std::string_view kind, std::string message);
RunError run_error_from_strs(std::string_view kind, std::string_view message);
RunError run_error_with_hint(std::string_view kind, std::string message, std::string hint);
// A failure of the tool rather than of the script's values: 运行期错误, E2000.
RunError run_error_generic(std::string message, std::optional<std::string> hint = std::nullopt);
RunError run_error_from_diagnostic(const SyntaxError& diag);

std::optional<std::string_view> error_code_for_kind(std::string_view kind);
std::string_view error_title_for_kind(std::string_view kind);
// The kind a 捕获 clause also catches for this kind (类型错误 -> 运行期错误 -> 异常).
std::optional<std::string_view> error_kind_parent(std::string_view kind);

// What 抛出 makes of its operand.
RunError run_error_from_raised_value(Value value);
// Whether the 捕获 clause naming `clause` catches `caught`.
Result<bool> catch_clause_matches(const Value& caught, const Value& clause);
Value exception_value_from_error(const RunError& error);

}  // namespace tovik
