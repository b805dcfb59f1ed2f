/*
 * Copies a text while replacing the characters that a caller's predicate picks with hexadecimal
 * escapes laid out by the form.
 */
#include "support/text/code_point_escapes.h"

#include "support/text/hex_digits.h"
#include "support/text/utf8.h"

namespace tovik {

void append_escaped_text(std::string& out, std::string_view text, bool (*escaped)(char32_t),
                         const CodePointEscapeForm& form) {
  const char* hex = form.upper_case_digits ? kUpperHexDigits : kLowerHexDigits;
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t c = utf8::decode(text, i);
    if (!escaped(c)) {
      // The original bytes are copied, not a re-encoding of c, so malformed input passes through
      // unchanged.
      out.append(text.substr(start, i - start));
    } else if (c == 0 && form.nul_as_zero) {
      out += "\\0";
    } else {
      const int digits = c < form.byte_escapes_below ? 2 : c <= 0xFFFF ? 4 : 8;
      out += digits == 2 ? "\\x" : digits == 4 ? "\\u" : "\\U";
      for (int d = digits - 1; d >= 0; --d) out += hex[(c >> (4 * d)) & 15];
    }
  }
}

}  // namespace tovik
