/*
 * Looks up one key of a tool call's arguments and converts the value by its JSON kind. The readers
 * share no state and report no error, so a tool cannot tell a missing key from an unusable value.
 */
#include "mcp/tool_args.h"

#include "support/text/float_parse.h"
#include "support/text/float_text.h"
#include "support/text/int_text.h"
#include "support/text/unicode.h"

namespace tovik {

std::string mcp_arg_text(const Json& arguments, std::string_view key) {
  const Json* value = arguments.find(key);
  if (value == nullptr) return std::string();
  switch (value->kind()) {
    case Json::Kind::Str: return std::string(value->as_str());
    case Json::Kind::Bool: return value->as_bool() ? "True" : "False";
    case Json::Kind::Int: return i128_to_string(value->as_int());
    case Json::Kind::Float: return float_to_repr_string(value->as_float());
    default: return std::string();
  }
}

double mcp_arg_number(const Json& arguments, std::string_view key, double fallback) {
  const Json* value = arguments.find(key);
  if (value == nullptr) return fallback;
  switch (value->kind()) {
    case Json::Kind::Float: return value->as_float();
    case Json::Kind::Int: return static_cast<double>(value->as_int());
    // The text " 2.5 " gives 2.5, while "abc" gives the fallback.
    case Json::Kind::Str: return parse_float_text(trim_white_space(value->as_str())).value_or(fallback);
    default: return fallback;
  }
}

bool mcp_arg_flag(const Json& arguments, std::string_view key) {
  const Json* value = arguments.find(key);
  // The kind is tested before the value is read, so 1 and "true" both give false.
  return value != nullptr && value->is_bool() && value->as_bool();
}

}  // namespace tovik
