// Text quoting for the one-line JSON documents the tool dumps (the error-code
// catalogue and the other table dumps). Only what JSON requires is escaped:
// non-ASCII text is copied as it is, so the dumps stay readable Chinese.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// `s` as a JSON string literal, quotes included: tab, line feed and carriage
// return as \t \n \r, the quote and the backslash escaped, every other
// character below U+0020 as \u00XX, everything else unchanged.
std::string quote_dump_json_string(std::string_view s);

// The same, appended to `out`.
void append_dump_json_string(std::string& out, std::string_view s);

}  // namespace tovik
