// The escapes of characters beyond U+FFFF that JSON writers put in texts
// when they escape everything beyond ASCII, with what each reads as: a
// surrogate pair is its character, a half without its partner U+FFFD. Every
// road that reads JSON from outside (the servers, manifests, indexes) is
// held to this table.
#pragma once

namespace tovik::test {

struct EscapedSurrogate {
  const char* escaped;  // as a JSON text writes it
  const char* read;     // the UTF-8 it stands for
};

inline constexpr EscapedSurrogate kEscapedSurrogates[] = {
    {R"(\ud83d\ude00)", "😀"},
    {R"(\uD842\uDF9F)", "𠮟"},
    {R"(\ud83d)", "\uFFFD"},
    {R"(\ude00)", "\uFFFD"},
    {R"(\ud83d\u0041)", "\uFFFDA"},
};

}  // namespace tovik::test
