// The two promises of the formatter that every input must keep, checked the
// same way by the case tables and by the walk over the repository's files:
// formatting again changes nothing, and the text keeps its token sequence
// (kinds and values; the widths carried by INDENT and DEDENT follow the
// indentation unit and are left out), so strings, numbers and names are
// untouched and the block structure is the same.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "frontend/lex/tokenizer.h"
#include "tools/formatter.h"

namespace tovik::test {

inline std::string token_signature(const Token& t) {
  std::string s(token_kind_name(t.kind));
  if (t.kind == TokenKind::Indent || t.kind == TokenKind::Dedent) return s;
  s += ' ';
  const TokenValue& v = t.value;
  if (v.is_int()) s += std::to_string(v.as_int());
  else if (v.is_big_int()) s += v.as_big_int();
  else if (v.is_float()) s += std::to_string(v.as_float());
  else if (v.is_str()) s += v.as_str();
  else if (v.is_fstring())
    for (const FStringPart& p : v.as_fstring()) s += (p.kind == FStringPart::Kind::Expr ? "{" : "|") + p.text;
  return s;
}

inline std::vector<std::string> token_signatures(std::string_view text) {
  std::vector<std::string> out;
  auto tokens = tokenize_source(text);
  if (!tokens) {
    out.push_back("error " + std::string(tokens.error().code()));
    return out;
  }
  for (const Token& t : tokens.value().tokens) out.push_back(token_signature(t));
  return out;
}

// A formatting failure in words for a test's message.
inline std::string describe_format_error(const FormatError& e) {
  if (!e.lexical) return "internal error: " + e.internal;
  return std::string(e.lexical->code()) + " " + e.lexical->message + " at " + std::to_string(e.lexical->line) + ":" +
         std::to_string(e.lexical->col);
}

// Formats `text` with the width and checks idempotence and the tokens; the
// formatted text, or empty when formatting failed (a test failure then).
inline std::string expect_format_invariants(std::string_view text, uint64_t width, std::string_view label) {
  auto once = format_source_text(text, width);
  if (!once) {
    ADD_FAILURE() << label << ": formatting failed with " << describe_format_error(once.error());
    return {};
  }
  auto twice = format_source_text(once.value(), width);
  EXPECT_TRUE(twice.ok()) << label << ": the formatted text no longer tokenizes";
  if (twice) {
    EXPECT_EQ(twice.value(), once.value()) << label << ": formatting is not idempotent (width " << width << ")";
  }
  EXPECT_EQ(token_signatures(once.value()), token_signatures(text))
      << label << ": the token sequence changed (width " << width << ")";
  return once.value();
}

}  // namespace tovik::test
