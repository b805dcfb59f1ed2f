// Percent-escapes in addresses, made and undone byte by byte.
//
// Encoding writes every byte but ASCII letters, digits, "-._~" and the
// characters the caller keeps as "%XX" (upper-case hex). Decoding turns "%"
// followed by two hexadecimal digits (either case) into the byte they spell;
// a "%" that starts no such escape is copied as it is. The result is bytes:
// a caller that wants text replaces invalid UTF-8 itself. Neither fails.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

std::string percent_encode_bytes(std::string_view text, std::string_view kept);

std::string percent_decode(std::string_view text);

}  // namespace tovik
