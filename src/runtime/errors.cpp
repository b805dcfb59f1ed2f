/*
 * Builds RunError values. A kind from the catalogue brings its text and code from its row; the
 * other builders take the kind as text or copy a frontend diagnostic. Only the diagnostic builder
 * sets a position, and none here fills the traceback.
 */
#include "runtime/errors.h"

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

RunError run_error(ErrorKind kind, std::string message) {
  const ErrorRow& row = error_row(kind);
  RunError e;
  e.kind = std::string(row.kind_text());
  e.message = std::move(message);
  // A row flagged kNoCodeByKind leaves code unset; run_error_generic fills it in afterwards for
  // RuntimeError.
  if (!(row.flags & kNoCodeByKind)) e.code = std::string(row.code);
  return e;
}

RunError run_error_with_hint(ErrorKind kind, std::string message, std::string hint) {
  RunError e = run_error(kind, std::move(message));
  e.hint = std::move(hint);
  return e;
}

RunError run_error_generic(std::string message, std::optional<std::string> hint) {
  RunError e = run_error(ErrorKind::RuntimeError, std::move(message));
  e.hint = std::move(hint);
  e.code = std::string(error_code(ErrorKind::RuntimeError));
  return e;
}

RunError run_error_of_kind(std::string_view kind, std::string message) {
  RunError e;
  e.kind = std::string(kind);
  e.message = std::move(message);
  if (auto code = error_code_for_kind(kind)) e.code = std::string(*code);
  return e;
}

RunError run_error_from_diagnostic(const SyntaxError& diag) {
  RunError e;
  e.kind = std::string(error_title_for_code(diag.code()).value_or(""));
  e.message = diag.message;
  e.hint = diag.hint;
  e.fix = diag.fix;
  e.code = std::string(diag.code());
  // A zero line or column becomes 1, so 0:0 is reported as 1:1; the span is copied unadjusted.
  e.line = diag.line == 0 ? 1 : diag.line;
  e.col = diag.col == 0 ? 1 : diag.col;
  e.span = diag.span;
  return e;
}

}  // namespace tovik
