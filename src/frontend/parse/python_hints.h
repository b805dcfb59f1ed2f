// Python spellings and token wording for the parser's messages.
//
// Many users come from Python and write its keywords, operator words and
// builtin names. The parser asks `python_word_hint` about a name where one
// may stand at the start of a statement, after an expression that should
// have ended the line, or as an operand; a Python spelling there is an E0201
// naming the 青简 word, usually with a fix that replaces one by the other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/syntax_error.h"
#include "frontend/lex/token.h"

namespace tovik {

enum class PythonWordContext : uint8_t {
  Stmt,     // a NAME that begins a statement
  Newline,  // a NAME found where the statement should have ended
  Atom,     // a NAME just read as an operand; the parser stands on the next token
};

// Nothing, or the E0201 for a Python spelling at `token`. Only tokens whose
// value is text are looked at. `next` is the token after it: in the Atom
// context a Python builtin name is reported only when `next` is the "(" of a
// call, and an operator word that `next` completes to a two-word operator
// ("not" then "in") is reported as the pair (python_word_pair_hint).
std::optional<SyntaxError> python_word_hint(const Token& token, PythonWordContext context, const Token& next);

// Nothing, or the E0201 for two NAMEs that spell a two-word Python operator
// ("not in", "is not"), placed at the first; its fix replaces both words and
// whatever blank lies between them, up to the end of the second.
std::optional<SyntaxError> python_word_pair_hint(const Token& first, const Token& second);

// The 青简 word of a Python operator word or constant ("and", "not in",
// "None", ...), or nothing.
std::optional<std::string_view> python_operator_word(std::string_view word) noexcept;

// The 青简 name of a Python builtin function ("print", "len", ...), or nothing.
std::optional<std::string_view> python_builtin_name(std::string_view word) noexcept;

// The token as text for messages: "文件末尾" for EOF, a number's digits (a
// float in plain decimals, never with an exponent, ".0" added when whole),
// a text as itself, "插值字符串" for an interpolated string, "None" without value.
std::string token_text(const Token& token);

// The token as a phrase: 符号「…」 for OP, 名字「…」 for NAME, 关键字「…」 for
// KEYWORD, 「…」 for the rest.
std::string describe_token(const Token& token);

}  // namespace tovik
