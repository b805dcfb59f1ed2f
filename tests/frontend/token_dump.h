// One-line text of a token for table tests: "KIND value line:col-end".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "frontend/lex/token.h"
#include "support/text/utf8.h"

namespace tovik::testing {

// Texts with \\, \n, \r, \t and \0 written as escapes.
inline std::string escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      // Doubling the backslash keeps a backslash followed by the letter n apart from a real line
      // feed, which would otherwise both print as \n.
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default: out += c;
    }
  }
  return out;
}

// Numbers get a prefix for their type, so the integer 1 gives i1 and the float 1 gives f1. Strings
// get none: the text i1 prints like the integer, and only the kind that dump() puts in front tells
// them apart.
inline std::string dump_value(const TokenValue& v) {
  switch (v.tag()) {
    case TokenValue::Tag::None: return "-";
    case TokenValue::Tag::Int: return std::string("i").append(std::to_string(v.as_int()));
    case TokenValue::Tag::BigInt: return std::string("big").append(v.as_big_int());
    case TokenValue::Tag::Float: {
      char buf[64];
      // Seventeen significant digits tell any two different doubles apart, so 0.1 prints as
      // f0.10000000000000001.
      std::snprintf(buf, sizeof buf, "f%.17g", v.as_float());
      return buf;
    }
    case TokenValue::Tag::Str: return escaped(v.as_str());
    case TokenValue::Tag::FString: {
      std::string s = "[";
      for (const FStringPart& p : v.as_fstring()) {
        // The size passes 1 once a part has been written, so the bar stands only between parts, as
        // in [t:a|e:x].
        if (s.size() > 1) s += "|";
        s += (p.kind == FStringPart::Kind::Text ? "t:" : "e:") + escaped(p.text);
      }
      return s + "]";
    }
  }
  return "?";
}

inline std::string dump(const Token& t) {
  return std::string(token_kind_name(t.kind)) + " " + dump_value(t.value) + " " + std::to_string(t.line) + ":" +
         std::to_string(t.col) + "-" + std::to_string(t.end_col);
}

inline std::vector<std::string> dump_all(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const Token& t : tokens) out.push_back(dump(t));
  return out;
}

inline std::u32string to_u32(std::string_view s) {
  std::u32string out;
  size_t pos = 0;
  while (pos < s.size()) out.push_back(utf8::decode(s, pos));
  return out;
}

}  // namespace tovik::testing
