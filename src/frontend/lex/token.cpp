/*
 * Turns a token kind into its fixed name through a table lookup.
 */
#include "frontend/lex/token.h"

#include <array>

namespace tovik {

std::string_view token_kind_name(TokenKind kind) noexcept {
  // ORDER TokenKind
  static constexpr std::array<std::string_view, 10> kNames = {
      "NAME", "KEYWORD", "NUMBER", "STRING", "FSTRING", "OP", "NEWLINE", "INDENT", "DEDENT", "EOF",
  };
  // The enumerator's value is the index: Op is 5, giving "OP"; Eof, 9, is the last.
  return kNames[static_cast<size_t>(kind)];
}

}  // namespace tovik
