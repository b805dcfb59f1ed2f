/*
 * Rebuilds the program body after an edit by moving a cursor through the new tokens and, at each
 * stop, either taking over an old statement or parsing one there. The cursor and the rewrite
 * counters advance together, since both decide whether an old statement still fits. The statement
 * list, the body and the definition counts are kept in step on the way. undefined_uses then
 * answers from those cached results without walking the tree, so it has to run after the update.
 */
#include "lsp/incremental_parse.h"

#include <algorithm>
#include <set>
#include <span>
#include <unordered_set>
#include <utility>

#include "frontend/parse/parse.h"
#include "tools/ast_query.h"

namespace tovik {

namespace {

void shift_lines(AstValue& value, int64_t shift) {
  if (AstNode* node = value.node_if()) {
    for (AstField& field : node->fields) {
      if (field.key == FieldKey::Line && field.value.is_int() && field.value.as_int() >= 1)
        field.value = AstValue::integer(field.value.as_int() + shift);
      else
        shift_lines(field.value, shift);
    }
  } else if (AstList* items = value.list_if()) {
    for (AstValue& item : *items) shift_lines(item, shift);
  }
}

// What the undefined-name pass keeps of a statement's nodes.
void scan_statement(TopStatement& statement, std::span<const AstValue> nodes, KnownNamePredicate is_known) {
  NameScan scan;
  for (const AstValue& value : nodes)
    if (const AstNode* node = value.node_if()) scan_names(*node, scan);
  // The whole set is gathered before a use is judged, so a name defined later in the same
  // statement also settles the use.
  const std::unordered_set<std::string_view> own(scan.defined.begin(), scan.defined.end());
  for (const AstNode* use : scan.uses) {
    const std::string* id = ast_field_text(*use, FieldKey::Id);
    const std::string_view name = id ? std::string_view(*id) : std::string_view();
    if (!own.contains(name) && !is_known(name)) statement.open_uses.push_back(use);
  }
  statement.defined = std::move(scan.defined);
  statement.bound = std::move(scan.bound);
}

std::optional<SyntaxError> first_super_error(std::span<const AstValue> nodes) {
  for (const AstValue& value : nodes)
    if (auto error = check_super_outside_method(value)) return error;
  return std::nullopt;
}

}  // namespace

std::optional<SyntaxError> update_statements(StatementCache& cache, const TokenSplice& change,
                                             const std::vector<Token>& tokens, std::string_view file_name,
                                             AstList& body, KnownNamePredicate is_known) {
  // Signed, because a deletion makes it negative. With old_end 20 and new_end 23 it is 3, and an
  // old statement at tokens 25 to 31 now stands at 28 to 34.
  const int64_t token_shift = static_cast<int64_t>(change.new_end) - static_cast<int64_t>(change.old_end);

  std::vector<TopStatement> old_statements = std::move(cache.statements);
  AstList old_body = std::move(body);
  std::vector<TopStatement>& statements = cache.statements;
  statements.clear();
  statements.reserve(old_statements.size() + 1);
  body.clear();
  body.reserve(old_body.size() + 1);

  // Where an old statement stands among the new tokens, or nothing when the
  // edit touched it.
  auto moved = [&](const TopStatement& s) -> std::optional<std::pair<size_t, size_t>> {
    // With token_end 10, a change starting at token 11 still touches the statement; one starting
    // at 12 leaves it alone.
    if (s.token_end + 1 < change.first) return std::pair{s.token_begin, s.token_end};
    if (s.token_begin >= change.old_end && !(s.named_from_line && change.line_shift != 0))
      return std::pair{static_cast<size_t>(static_cast<int64_t>(s.token_begin) + token_shift),
                       static_cast<size_t>(static_cast<int64_t>(s.token_end) + token_shift)};
    return std::nullopt;
  };
  size_t next_old = 0, next_node = 0;
  // Moves old statement `next_old` (at its new place) and its nodes over.
  auto keep_old = [&](std::pair<size_t, size_t> place) {
    TopStatement& s = old_statements[next_old];
    // Has to be read before token_begin is overwritten, since old_end counts old tokens.
    const bool after_change = s.token_begin >= change.old_end;
    s.token_begin = place.first;
    s.token_end = place.second;
    for (size_t k = 0; k < s.node_count; ++k) {
      AstValue& node = old_body[next_node + k];
      if (after_change && change.line_shift != 0) shift_lines(node, change.line_shift);
      body.push_back(std::move(node));
    }
    if (after_change && change.line_shift != 0 && s.super_error)
      s.super_error->line = static_cast<uint32_t>(static_cast<int64_t>(s.super_error->line) + change.line_shift);
    next_node += s.node_count;
    ++next_old;
    statements.push_back(std::move(s));
  };

  // Old statement `next_old` goes, with its nodes and its definitions.
  auto drop_old = [&] {
    const TopStatement& s = old_statements[next_old];
    for (std::string_view name : s.defined) cache.forget_definition(name);
    next_node += s.node_count;
    ++next_old;
  };

  TopLevelParser parser(tokens, file_name);
  size_t position = 0;
  RewriteCounters counters;
  std::optional<SyntaxError> error;
  for (;;) {
    // Old statements that start before the cursor were parsed over again.
    std::optional<std::pair<size_t, size_t>> place;
    // Drops old statements that the edit touched or the cursor has passed. If the one it stops at
    // starts beyond the cursor, the tokens in between are parsed first.
    while (next_old < old_statements.size()) {
      place = moved(old_statements[next_old]);
      if (place && place->first >= position) break;
      drop_old();
      place.reset();
    }
    if (place && place->first == position) {
      TopStatement& s = old_statements[next_old];
      const bool uses_rewrites = !(s.before == s.after);
      if (!uses_rewrites || s.before == counters) {
        // Without this, the stale counts would become the current ones just below and be handed to
        // the next statement.
        if (!uses_rewrites) s.before = s.after = counters;
        position = place->second;
        counters = s.after;
        keep_old(*place);
        continue;
      }
    }

    // Also reached when an old statement stands here but its counters differ. Once the new parse
    // moves the cursor past its start, the loop above drops it.
    parser.seek(position, counters);
    const size_t first_node = body.size();
    auto parsed = parser.next_statement(body);
    if (!parsed) {
      error = parsed.take_error();
      // Removes any nodes the failed statement added, so the body again matches the node counts.
      body.erase(body.begin() + static_cast<std::ptrdiff_t>(first_node), body.end());
      break;
    }
    if (!parsed.value()) break;
    TopStatement s;
    s.token_begin = position;
    s.token_end = parser.position();
    s.before = counters;
    s.after = parser.counters();
    s.node_count = body.size() - first_node;
    s.named_from_line = parser.named_from_line();
    // Taken after parsing, because appending can reallocate the body.
    const std::span<const AstValue> nodes(body.data() + first_node, s.node_count);
    s.super_error = first_super_error(nodes);
    scan_statement(s, nodes, is_known);
    for (std::string_view name : s.defined) cache.add_definition(name);
    position = s.token_end;
    counters = s.after;
    statements.push_back(std::move(s));
  }

  if (error) {
    // The statements after the failure stay for later edits.
    while (next_old < old_statements.size()) {
      // Tokens between the failure and the first statement kept here belong to no entry, so the
      // next update finds a gap there and parses it.
      if (auto later = moved(old_statements[next_old]); later && later->first >= position) {
        keep_old(*later);
      } else {
        drop_old();
      }
    }
    return error;
  }
  while (next_old < old_statements.size()) drop_old();
  // Reached only when the whole text parsed, so a parse error wins even over a 超 error that stands
  // before it.
  for (const TopStatement& s : statements)
    if (s.super_error) return s.super_error;
  return std::nullopt;
}

void StatementCache::add_definition(std::string_view name) {
  if (auto found = definitions.find(name); found != definitions.end()) ++found->second;
  else definitions.emplace(std::string(name), 1);
}

// The entry goes at zero because undefined_uses only asks whether the name is present. If one of
// two definitions goes, the count is 1 and the name stays defined.
void StatementCache::forget_definition(std::string_view name) {
  auto found = definitions.find(name);
  if (found != definitions.end() && --found->second == 0) definitions.erase(found);
}

std::vector<UndefinedUse> undefined_uses(const StatementCache& cache) {
  std::vector<UndefinedUse> found;
  std::set<std::pair<std::string_view, uint32_t>> reported;  // (name, line)
  for (const TopStatement& s : cache.statements) {
    for (const AstNode* use : s.open_uses) {
      const std::string* id = ast_field_text(*use, FieldKey::Id);
      const std::string_view name = id ? std::string_view(*id) : std::string_view();
      if (cache.definitions.contains(name)) continue;
      if (reported.emplace(name, ast_node_position(*use).line).second) found.push_back({use, name});
    }
  }
  return found;
}

}  // namespace tovik
