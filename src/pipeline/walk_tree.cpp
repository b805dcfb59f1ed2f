/*
 * Parses text and converts the syntax tree to JSON for the walker, moving line numbers in between
 * when the text continues earlier input.
 */
#include "pipeline/walk_tree.h"

#include "frontend/ast/ast_json.h"
#include "frontend/parse/parse.h"

namespace tovik {

namespace {

// Moves every position of the tree `by` lines down.
void shift_lines(AstValue& value, uint32_t by);

// Recurses with the AstValue overload through child nodes and lists. Scalars other than line
// numbers fall through unchanged.
void shift_lines(AstNode& node, uint32_t by) {
  for (AstField& field : node.fields) {
    if (field.key == FieldKey::Line && field.value.is_int()) {
      if (const int64_t line = field.value.as_int(); line > 0) field.value = AstValue::integer(line + by);
    } else {
      shift_lines(field.value, by);
    }
  }
}

void shift_lines(AstValue& value, uint32_t by) {
  if (AstNode* node = value.node_if()) {
    shift_lines(*node, by);
  } else if (AstList* items = value.list_if()) {
    for (AstValue& item : *items) shift_lines(item, by);
  }
}

}  // namespace

Result<Json> walker_tree(std::string_view source, std::string_view file_name, uint32_t line_offset) {
  Expected<AstNode, SyntaxError> parsed = parse_source(source, file_name);
  if (!parsed) return run_error_from_diagnostic(parsed.error());
  // Shifting must precede the JSON conversion, which reads the positions from this tree.
  if (line_offset > 0) shift_lines(parsed.value(), line_offset);
  return ast_node_to_json(parsed.value());
}

Result<Json> walker_expression_tree(std::string_view text) {
  Expected<Json, SyntaxError> parsed = parse_single_expression(text);
  if (!parsed) return run_error_from_diagnostic(parsed.error());
  return parsed.take();
}

}  // namespace tovik
