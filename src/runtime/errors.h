// RunError: the error record of both executors and of every front end, with
// the constructors every other module uses and the two pieces of exception
// semantics the executors share.
//
// Errors travel as values, never by unwinding: a fallible operation returns a
// Result, the first error stops the operation and is handed up unchanged, and
// the executor that receives it adds the position and the call chain.
//
// An error names its kind by a row of the catalogue (contract/error_catalog.h):
// run_error(ErrorKind::TypeError, message) takes the kind's text and its code
// from the row, so a kind cannot be misspelt. The kind stays a text in the
// record, because that is what scripts catch and read and what reports show;
// run_error_of_kind is for a kind that arrives as text at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/error_catalog.h"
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
  std::string kind;  // 类型错误, ..., or a diagnostic's title (ErrorRow::kind_text)
  std::string message;
  std::vector<TraceEntry> traceback;  // outermost call first
  // Under the tree walker, while a try statement may still take the error:
  // the listed calls it has left so far, innermost first. The traceback is
  // built from them and the calls still open once none waits, so an error
  // raised anew in every frame costs each frame one entry, not a copy of
  // the whole chain. Empty otherwise.
  std::vector<TraceEntry> calls_left;
  std::optional<std::string> code;    // five characters, such as E2002
  std::optional<std::string> hint;
  std::optional<Fix> fix;
};

// The general constructor: kind text and code come from the row (运行期错误
// carries no code this way; see run_error_generic).
RunError run_error(ErrorKind kind, std::string message);
RunError run_error_with_hint(ErrorKind kind, std::string message, std::string hint);
// A failure of the tool rather than of the script's values: 运行期错误, E2000.
RunError run_error_generic(std::string message, std::optional<std::string> hint = std::nullopt);
// A diagnostic of the frontend: its title as the kind, its code, position and fix.
RunError run_error_from_diagnostic(const SyntaxError& diag);
// An error whose kind is a text known only at run time (the kind of an
// exception value raised again): the code is error_code_for_kind of the text.
RunError run_error_of_kind(std::string_view kind, std::string message);

// What 抛出 makes of its operand.
RunError run_error_from_raised_value(Value value);
// Whether the 捕获 clause naming `clause` catches `caught`.
Result<bool> catch_clause_matches(const Value& caught, const Value& clause);
Value exception_value_from_error(const RunError& error);

}  // namespace tovik
