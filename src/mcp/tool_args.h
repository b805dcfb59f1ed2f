// Reading the arguments object of a tool call. Arguments are read leniently:
// a value of an unexpected kind reads as the default, never as an error,
// and arguments that are not an object count as none at all.
#pragma once

#include <string>
#include <string_view>

#include "support/json/json.h"

namespace tovik {

// A text as given; true and false as "True" and "False"; an integer in its
// decimal digits; a float in its repr form. Anything else (null, an array,
// an object, a missing key) gives the empty text. Not trimmed.
std::string mcp_arg_text(const Json& arguments, std::string_view key);

// A float as given; an integer to the nearest float; a text, trimmed, when
// it reads as a decimal float (or inf, infinity, nan in any case). Anything
// else gives `fallback`.
double mcp_arg_number(const Json& arguments, std::string_view key, double fallback);

// True only for the JSON value true.
bool mcp_arg_flag(const Json& arguments, std::string_view key);

}  // namespace tovik
