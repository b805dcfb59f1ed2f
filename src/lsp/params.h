// Lenient reading of request params, shared by every handler: a key that is
// missing or holds a value of another JSON type reads as the empty text or
// as absent, so malformed params never become an error reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovik {

class Json;

// The text of a JSON string; empty for anything else (nullptr included).
std::string_view param_text(const Json* value) noexcept;

// A JSON integer that fits in signed 64 bits; absent for anything else.
std::optional<int64_t> param_i64(const Json* value) noexcept;

}  // namespace tovik
