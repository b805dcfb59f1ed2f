// What 抛出 makes of its operand and what a 捕获 clause catches: the
// exception semantics both executors share.
#include "runtime/display.h"
#include "runtime/errors.h"
#include "runtime/objects.h"
#include "runtime/result.h"

namespace tovik {

// The operand's tag decides the error: a text becomes the message of a general Exception, a bare
// type gets an empty message, and an exception value passes on only its kind and message. Any
// other value is raised as a general Exception with its display text.
RunError run_error_from_raised_value(Value value) {
  switch (value.tag()) {
    case Tag::Text: return run_error(ErrorKind::Exception, std::string(value.as_text()));
    case Tag::ExceptionType: return run_error(value.exception_type_id(), "");
    case Tag::Exception: {
      const ExceptionObject& ex = value.as_exception();
      return run_error_of_kind(ex.kind, ex.message);
    }
    default: return run_error(ErrorKind::Exception, value_to_display_string(value));
  }
}

Result<bool> catch_clause_matches(const Value& caught, const Value& clause) {
  if (!clause.is(Tag::ExceptionType)) {
    return run_error(ErrorKind::TypeError,
                     "「捕获」后面只能写异常类型（比如 类型错误、值错误），不能写" + value_type_name(clause));
  }
  std::string_view kind;
  if (caught.is(Tag::ExceptionType)) {
    kind = exception_type_name(caught.exception_type_id());
  } else if (caught.is(Tag::Exception)) {
    kind = caught.as_exception().kind;
  } else {
    // Returning here, ahead of the general Exception test below, means a value that is neither a
    // type nor an exception matches no clause at all.
    return false;
  }
  // Matches without the walk, so a kind with no known parent is caught too.
  if (clause.exception_type_id() == ErrorKind::Exception) return true;
  std::string_view wanted = exception_type_name(clause.exception_type_id());
  // Tests the caught kind itself first, then each ancestor in turn; running out of parents means
  // no match.
  while (true) {
    if (kind == wanted) return true;
    auto parent = error_kind_parent(kind);
    if (!parent) return false;
    kind = *parent;
  }
}

// Carries over kind, message and code only; the error's position, hint and traceback are not
// passed on.
Value exception_value_from_error(const RunError& error) {
  return make_exception(error.kind, error.message, error.code);
}

}  // namespace tovik
