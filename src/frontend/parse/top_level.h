// A program's top-level statements parsed one at a time, for a caller that
// keeps the tokens and the nodes of statements it parsed before and parses
// again only the statements an edit touched (the language server).
//
// Step by step this is parse_source's own statement loop, so the same
// tokens, position and counters give the same nodes and the same first
// error. What one statement's parse reads is bounded: its own tokens (line
// ends before it included), the one token after them (whether 否则 or 捕获
// goes on a block) and the two rewrite counters, since 用 and 匹配 number
// the hidden names they make through the whole file. A statement that uses
// neither rewrite is the same whatever the counters. A 遍历 over several
// names makes a hidden name that spells its line and column, so a statement
// holding one (named_from_line) is the same only on the same lines.
//
// The 超 rule that parse_source applies after the loop is check_super_outside_method
// (parse.h) on each statement's nodes, in order.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "contract/expected.h"
#include "contract/syntax_error.h"
#include "frontend/ast/ast.h"
#include "frontend/lex/token.h"

namespace tovik {

struct Parser;

// How many 用 and 匹配 rewrites came before a place in the file.
struct RewriteCounters {
  uint32_t with = 0;
  uint32_t match = 0;
  bool operator==(const RewriteCounters&) const = default;
};

class TopLevelParser {
 public:
  // The tokens end with EOF and outlive the parser.
  TopLevelParser(std::span<const Token> tokens, std::string_view file_name);
  ~TopLevelParser();
  TopLevelParser(const TopLevelParser&) = delete;
  TopLevelParser& operator=(const TopLevelParser&) = delete;

  size_t position() const noexcept;
  RewriteCounters counters() const noexcept;
  // Moves to a token where a statement (or its leading line ends) begins,
  // with the counters as they stood there.
  void seek(size_t position, RewriteCounters counters) noexcept;

  // Skips line ends, then parses one statement and appends its nodes to
  // `out` (several for 用, 枚举 and 匹配), its own line end consumed. False
  // when only EOF was left.
  Expected<bool, SyntaxError> next_statement(AstList& out);
  // Whether the last statement parsed made a hidden name that spells its
  // line (see above).
  bool named_from_line() const noexcept;

 private:
  std::unique_ptr<Parser> parser_;
};

}  // namespace tovik
