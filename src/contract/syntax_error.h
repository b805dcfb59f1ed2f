// SyntaxError: the frontend's one error record. Every tokenizing and parsing
// routine returns its product or one of these; there is no recovery.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tovik {

// A literal replacement an editor may apply.
struct Fix {
  std::string old_text;
  std::string new_text;
  bool operator==(const Fix&) const = default;
};

struct SyntaxError {
  std::optional<std::pair<uint32_t, uint32_t>> span;  // first and last column, inclusive
  std::string message;
  std::optional<std::string> hint;
  std::optional<Fix> fix;
  std::string code;  // E0101..E0106, E0201..E0205
  uint32_t line = 1;
  uint32_t col = 1;
};

}  // namespace tovik
