// A text with chosen characters written as escapes by code point, so that
// a message or a listing shows what a terminal would act on or not show:
// \xHH, \uHHHH, or \UHHHHHHHH above U+FFFF, every digit of the code point
// written. Each writer that shows such a text keeps its own spelling (where
// \x stops, whether NUL is \0, the case of the digits) through the form.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

struct CodePointEscapeForm {
  // Code points below this are written \xHH; 0 writes none so.
  char32_t byte_escapes_below = 0x80;
  // NUL written \0 rather than by its code point.
  bool nul_as_zero = false;
  bool upper_case_digits = true;
};

// Appends the text with each character `escaped` picks written as its
// escape. Bytes that are not UTF-8 are copied as they stand (they decode as
// U+FFFD, which a caller does not pick), except an overlong form, which is
// escaped as the character it spells.
void append_escaped_text(std::string& out, std::string_view text, bool (*escaped)(char32_t),
                         const CodePointEscapeForm& form);

inline std::string escaped_text(std::string_view text, bool (*escaped)(char32_t), const CodePointEscapeForm& form) {
  std::string shown;
  append_escaped_text(shown, text, escaped, form);
  return shown;
}

}  // namespace tovik
