// Percent-escapes in addresses, undone byte by byte.
//
// "%" followed by two hexadecimal digits (either case) becomes the byte they
// spell; a "%" that starts no such escape is copied as it is. The result is
// bytes: a caller that wants text replaces invalid UTF-8 itself. Never fails.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

std::string percent_decode(std::string_view text);

}  // namespace tovik
