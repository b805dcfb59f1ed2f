// SyntaxError: the frontend's one error record. Every tokenizing and parsing
// routine returns its product or one of these; there is no recovery. Its kind
// is a row of the error catalogue (E0101..E0107, E0201..E0205).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "contract/error_catalog.h"

namespace tovik {

// A literal replacement an editor may apply. The old text begins where the
// error is placed and, unless `end` says otherwise, ends with the error's
// span. A fix of two words ("not in") reaches past the span, which marks
// the first word only, and may end on a later line inside brackets: `end`
// is then the line and column of the old text's last character.
struct Fix {
  std::string old_text;
  std::string new_text;
  std::optional<std::pair<uint32_t, uint32_t>> end = std::nullopt;
  bool operator==(const Fix&) const = default;
};

struct SyntaxError {
  std::optional<std::pair<uint32_t, uint32_t>> span;  // first and last column, inclusive
  std::string message;
  std::optional<std::string> hint;
  std::optional<Fix> fix;
  ErrorKind kind = ErrorKind::ParseUnexpected;
  uint32_t line = 1;
  uint32_t col = 1;

  std::string_view code() const { return error_code(kind); }
};

}  // namespace tovik
