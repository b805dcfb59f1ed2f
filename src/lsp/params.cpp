/*
 * Checks that a value is present and of the right type before reading it.
 */
#include "lsp/params.h"

#include "support/json/json.h"

namespace tovik {

std::string_view param_text(const Json* value) noexcept {
  return value && value->is_str() ? value->as_str() : std::string_view();
}

std::optional<int64_t> param_i64(const Json* value) noexcept {
  if (!value || !value->is_int()) return std::nullopt;
  // The range test precedes the cast, so 2^63 reads as absent, not negative.
  __int128 n = value->as_int();
  if (n < INT64_MIN || n > INT64_MAX) return std::nullopt;
  return static_cast<int64_t>(n);
}

}  // namespace tovik
