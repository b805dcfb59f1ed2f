// The language card: a one-page Markdown quick reference of the language for
// AI agents that are to write 青简 code, and for people (--ai-card, the
// REPL's card command, the agent server's language description).
//
// Its lists (keywords, builtins with their documentation, the standard-library
// modules with their functions, the methods of the built-in types) come from
// the same tables as the language description document, and its first line
// carries that document's fingerprint: a card and a document with the same
// fingerprint describe the same language.
#pragma once

#include <string>

namespace tovik {

// The card, every line ending with a line feed, the last one included.
std::string render_ai_card();

}  // namespace tovik
