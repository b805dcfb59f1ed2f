/*
 * Quotes a string as JSON in one pass over its bytes; the returning form wraps the appending one.
 */
#include "support/json/dump_json.h"

#include "support/text/hex_digits.h"

namespace tovik {

void append_dump_json_string(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  for (char ch : s) {
    // Where char is signed, a byte such as 0xE4 would be negative without this cast and be taken
    // for a control character below.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          // Two digits suffice below 0x20: 0x1B ends in 1b.
          out.push_back(kLowerHexDigits[c >> 4]);
          out.push_back(kLowerHexDigits[c & 0xF]);
        } else {
          out.push_back(ch);  // bytes of non-ASCII characters pass unchanged
        }
    }
  }
  out.push_back('"');
}

std::string quote_dump_json_string(std::string_view s) {
  std::string out;
  append_dump_json_string(out, s);
  return out;
}

}  // namespace tovik
