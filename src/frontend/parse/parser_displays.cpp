// Collection displays and comprehensions, and the bare comma list of an
// unpacking assignment's value. There is no tuple and no set node: a set
// display or comprehension is a call of the name 集合 over a List or a
// Comprehension.
#include <algorithm>

#include "frontend/parse/parser.h"

namespace tovik {

namespace {

// Parses one expression into `slot` and folds its height into `height`.
MaybeError operand(Parser& p, AstValue& slot, uint32_t& height, bool allow_conditional = true) {
  auto r = parse_expression(p, 0, allow_conditional);
  if (!r) return r.take_error();
  slot = r.take();
  height = std::max(height, p.height + 1);
  return std::nullopt;
}

MaybeError element(Parser& p, AstList& out, uint32_t& height) {
  AstValue v;
  PARSER_CHECK(operand(p, v, height));
  out.push_back(std::move(v));
  return std::nullopt;
}

// comprehension_tail -> '遍历' NAME '在' expression ['如果' expression]
// The iterable is read without a conditional tail, so 如果 starts the filter.
ParseResult parse_comprehension_tail(Parser& p, std::string_view kind, AstValue elt, AstValue key, AstValue value,
                                     uint32_t line, uint32_t col, uint32_t& height) {
  PARSER_CHECK(expect_keyword(p, "遍历"));
  PARSER_TRY(const Token* var, expect_name(p, "循环变量名"));
  PARSER_CHECK(expect_keyword(p, "在"));
  AstValue iter, condition;
  PARSER_CHECK(operand(p, iter, height, false));
  if (peek_is_keyword(p, "如果")) {
    advance_token(p);
    PARSER_CHECK(operand(p, condition, height));
  }
  return ast_node_value(NodeKind::Comprehension, line, col, field(FieldKey::Kind, ast_str_value(kind)),
                        field(FieldKey::Elt, std::move(elt)), field(FieldKey::Key, std::move(key)),
                        field(FieldKey::Value, std::move(value)), field(FieldKey::Target, name_value(*var)),
                        field(FieldKey::Iter, std::move(iter)), field(FieldKey::Condition, std::move(condition)));
}

// The rest of `[a, b, …` or `{a, b, …` after the first element: elements
// separated by commas, a trailing comma allowed.
MaybeError more_elements(Parser& p, AstList& elements, std::string_view closing, uint32_t& height) {
  while (peek_is_op(p, ",")) {
    advance_token(p);
    if (peek_is_op(p, closing)) break;
    PARSER_CHECK(element(p, elements, height));
  }
  return expect_closing_bracket(p, closing);
}

// After `{ first`: a set display or a set comprehension.
ParseResult parse_brace_display(Parser& p, AstValue first, uint32_t line, uint32_t col, uint32_t& height) {
  if (peek_is_keyword(p, "遍历")) {
    PARSER_TRY(AstValue comprehension,
               parse_comprehension_tail(p, "list", std::move(first), AstValue(), AstValue(), line, col, height));
    PARSER_CHECK(expect_closing_bracket(p, "}"));
    height += 2;
    return ast_make_call_by_name(line, col, std::move(comprehension));
  }
  AstList elements;
  elements.push_back(std::move(first));
  PARSER_CHECK(more_elements(p, elements, "}", height));
  height += 2;
  return ast_make_call_by_name(
      line, col, ast_node_value(NodeKind::List, line, col, field(FieldKey::Elements, AstValue::list(std::move(elements)))));
}

}  // namespace

// list_display -> '[' [expression (comprehension_tail | {',' expression} [','])] ']'
ParseResult parse_list_display(Parser& p) {
  const Token& open = advance_token(p);
  uint32_t height = 1;
  AstList elements;
  if (peek_is_op(p, "]")) {
    advance_token(p);
  } else {
    PARSER_CHECK(element(p, elements, height));
    if (peek_is_keyword(p, "遍历")) {
      PARSER_TRY(AstValue comprehension, parse_comprehension_tail(p, "list", std::move(elements.front()), AstValue(),
                                                                  AstValue(), open.line, open.col, height));
      PARSER_CHECK(expect_closing_bracket(p, "]"));
      p.height = height;
      return comprehension;
    }
    PARSER_CHECK(more_elements(p, elements, "]", height));
  }
  p.height = height;
  return ast_node_value(NodeKind::List, open.line, open.col, field(FieldKey::Elements, AstValue::list(std::move(elements))));
}

// brace_display -> '{' '}'
//                | '{' expression ':' expression (comprehension_tail | {',' expression ':' expression} [',']) '}'
//                | '{' expression (comprehension_tail | {',' expression} [',']) '}'
ParseResult parse_dict_or_set_display(Parser& p) {
  const Token& open = advance_token(p);
  uint32_t height = 1;
  AstList keys, values;
  if (peek_is_op(p, "}")) {
    advance_token(p);
  } else {
    PARSER_CHECK(element(p, keys, height));
    if (!peek_is_op(p, ":")) {
      PARSER_TRY(AstValue set, parse_brace_display(p, std::move(keys.front()), open.line, open.col, height));
      p.height = height;
      return set;
    }
    PARSER_CHECK(expect_closing_bracket(p, ":"));
    PARSER_CHECK(element(p, values, height));
    if (peek_is_keyword(p, "遍历")) {
      PARSER_TRY(AstValue comprehension,
                 parse_comprehension_tail(p, "dict", AstValue(), std::move(keys.front()), std::move(values.front()),
                                          open.line, open.col, height));
      PARSER_CHECK(expect_closing_bracket(p, "}"));
      p.height = height;
      return comprehension;
    }
    while (peek_is_op(p, ",")) {
      advance_token(p);
      if (peek_is_op(p, "}")) break;
      PARSER_CHECK(element(p, keys, height));
      PARSER_CHECK(expect_closing_bracket(p, ":"));
      PARSER_CHECK(element(p, values, height));
    }
    PARSER_CHECK(expect_closing_bracket(p, "}"));
  }
  p.height = height;
  return ast_node_value(NodeKind::Dict, open.line, open.col, field(FieldKey::Keys, AstValue::list(std::move(keys))),
                        field(FieldKey::Values, AstValue::list(std::move(values))));
}

// expression_list -> expression {',' expression}
ParseResult parse_expression_list(Parser& p) {
  PARSER_TRY(AstValue first, parse_expression(p, 0, true));
  if (!peek_is_op(p, ",")) return first;
  const Token& comma = current_token(p);
  uint32_t height = p.height + 1;
  AstList elements;
  elements.push_back(std::move(first));
  while (peek_is_op(p, ",")) {
    advance_token(p);
    PARSER_CHECK(element(p, elements, height));
  }
  p.height = height;
  return ast_node_value(NodeKind::List, comma.line, comma.col, field(FieldKey::Elements, AstValue::list(std::move(elements))));
}

}  // namespace tovik
