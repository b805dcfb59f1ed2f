/*
 * Drives a Parser one top-level statement at a time, exposing its position and rewrite counters so
 * that a caller can save them and later resume there with seek.
 */
#include "frontend/parse/top_level.h"

#include "frontend/parse/parser.h"

namespace tovik {

TopLevelParser::TopLevelParser(std::span<const Token> tokens, std::string_view file_name)
    : parser_(std::make_unique<Parser>(tokens, std::string(file_name))) {}

// Defined here because destroying the unique_ptr needs the complete Parser, which the header only
// declares.
TopLevelParser::~TopLevelParser() = default;

size_t TopLevelParser::position() const noexcept { return parser_->pos; }

RewriteCounters TopLevelParser::counters() const noexcept {
  return {parser_->with_counter, parser_->match_counter};
}

void TopLevelParser::seek(size_t position, RewriteCounters counters) noexcept {
  parser_->pos = position;
  parser_->with_counter = counters.with;
  parser_->match_counter = counters.match;
}

bool TopLevelParser::named_from_line() const noexcept { return parser_->named_from_line; }

Expected<bool, SyntaxError> TopLevelParser::next_statement(AstList& out) {
  parser_->named_from_line = false;
  for (;;) {
    // Read before the turn, which moves the position: a turn that began on a line end parsed no
    // statement, so the loop goes on.
    const TokenKind kind = current_token(*parser_).kind;
    auto done = parse_statement_turn(*parser_, TokenKind::Eof, out);
    if (!done) return done.take_error();
    if (done.value()) return false;
    if (kind != TokenKind::Newline) return true;
  }
}

}  // namespace tovik
