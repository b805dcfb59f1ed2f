// Semantic tokens: the colours of an open document's names and keywords,
// in the relative integer encoding of the protocol (five integers per
// token: delta line, delta start, length, type, modifier bits).
//
// Every NAME and KEYWORD token of the document's last text that tokenized
// gets one type; its place is measured on the current text, so tokens
// beyond it are dropped. A name after "." is a property; otherwise the
// document's own symbols (parameters first, then functions and classes,
// modules, variables) come before the standard-library modules and the
// builtins, and anything unknown is a variable. Assignment, loop and
// comprehension targets and the parameters of a `函数` definition carry the
// declaration bit, the name after `函数` or `类` carries it too.
//
// The legend below is the one initialize announces; its order fixes the
// numbers. Nothing is cached between requests.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

enum class SemanticTokenType : uint8_t { Keyword, Function, Variable, Parameter, Namespace, Property };
inline constexpr std::array<std::string_view, 6> kSemanticTokenTypes = {
    "keyword", "function", "variable", "parameter", "namespace", "property",
};

inline constexpr uint32_t kModifierDeclaration = 1;
inline constexpr uint32_t kModifierDefaultLibrary = 2;
inline constexpr uint32_t kModifierReadonly = 4;
inline constexpr std::array<std::string_view, 3> kSemanticTokenModifiers = {"declaration", "defaultLibrary", "readonly"};

JsonOut handle_semantic_tokens_full(LspServer& server, const Json& params);

}  // namespace tovik
