// Reading one package index from a source: a local file, a file:// address
// or an http:// address (address.h), and checking that the text is an
// index document: an object with 格式 "tovik-package-index", the integer
// 版本 1 and an object 包 of package entries. The entries themselves are
// checked by the installer that uses one.
//
// Failures are one-line Chinese texts; nothing here prints.
#pragma once

#include <string>
#include <string_view>

#include "support/json/json.h"
#include "support/outcome.h"

namespace tovik {

inline constexpr double kIndexFetchTimeout = 6.0;
inline constexpr int kSupportedIndexVersion = 1;
inline constexpr std::string_view kIndexFormatTag = "tovik-package-index";

// The text of the index the source names: a regular file is read as UTF-8;
// anything else is fetched as an address (so a missing path or a directory
// fails with the HTTP client's message), invalid UTF-8 replaced.
Outcome<std::string> load_package_index(const std::string& source);

// The whole parsed document, once it passes the checks.
Outcome<Json> parse_package_index(std::string_view text);

}  // namespace tovik
