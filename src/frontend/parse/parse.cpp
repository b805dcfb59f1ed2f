/*
 * Source text goes through three stages here: tokens, then statements up to the end, then a search
 * of the finished tree for a 超 whose `super_ok` is still false. That flag is the only link with
 * the class parser, which sets it while a method is being rewritten, so the search has to follow
 * the parse. A stage runs only when the one before it succeeded. The single-expression path shares
 * the tokenizer and parser but ends in JSON and makes no such search.
 */
#include "frontend/parse/parse.h"

#include "contract/builtin_names.h"
#include "frontend/ast/ast_json.h"
#include "frontend/lex/tokenizer.h"
#include "frontend/parse/parser.h"

namespace tovik {

// Looks at this one node and not at its children. A Name whose Id is missing or not a string
// passes.
std::optional<SyntaxError> check_super_name(const AstNode& node) {
  if (node.kind != NodeKind::Name || node.super_ok) return std::nullopt;
  const AstValue* id = ast_field_get(node, FieldKey::Id);
  const std::string* text = id ? id->str_if() : nullptr;
  if (!text || *text != builtin_names::kSuper) return std::nullopt;
  SyntaxError e;
  e.kind = ErrorKind::ParseUnexpected;
  e.message = "「超()」只能在类的方法里用（用它调基类的同名方法）";
  e.hint = "写法：在方法里写 超().方法名(参数)——例如 超().初始化(名字)";
  e.line = ast_node_line(node);
  e.col = ast_node_col(node);
  e.span = std::make_pair(e.col, e.col);
  return e;
}

namespace {

bool is_unmarked_super(const AstNode& node) {
  if (node.kind != NodeKind::Name || node.super_ok) return false;
  const AstValue* id = ast_field_get(node, FieldKey::Id);
  const std::string* text = id ? id->str_if() : nullptr;
  return text && *text == builtin_names::kSuper;
}

// The first unmarked 超 in the value, in document order; searched without
// building an error at every level, since almost every tree has none.
const AstNode* find_unmarked_super(const AstValue& value) {
  if (const AstNode* node = value.node_if()) {
    if (is_unmarked_super(*node)) return node;
    // The node itself was tested first and its fields follow in stored order, so the outermost
    // match wins. Strings, numbers and null hold no children and fall through to nullptr.
    for (const AstField& f : node->fields)
      if (const AstNode* found = find_unmarked_super(f.value)) return found;
  } else if (const AstList* items = value.list_if()) {
    for (const AstValue& item : *items)
      if (const AstNode* found = find_unmarked_super(item)) return found;
  }
  return nullptr;
}

}  // namespace

std::optional<SyntaxError> check_super_outside_method(const AstValue& value) {
  const AstNode* found = find_unmarked_super(value);
  // The node found meets the same conditions that check_super_name tests, so the error is built
  // just once, for that node.
  return found ? check_super_name(*found) : std::nullopt;
}

Expected<AstNode, SyntaxError> parse_source(std::string_view text, std::string_view file_name) {
  auto tokenized = tokenize_source(text);
  if (!tokenized) return tokenize_error_to_syntax_error(tokenized.take_error());
  Parser p(std::move(tokenized.value().tokens), std::string(file_name));
  PARSER_TRY(AstList body, parse_statements(p, TokenKind::Eof));
  AstNode program = ast_node_new(NodeKind::Program, 1, 1);
  ast_node_push_field(program, FieldKey::Body, AstValue::list(std::move(body)));
  if (auto e = check_super_name(program)) return std::move(*e);
  for (const AstField& f : program.fields)
    if (auto e = check_super_outside_method(f.value)) return std::move(*e);
  return program;
}

Expected<Json, SyntaxError> parse_single_expression(std::string_view text) {
  auto tokenized = tokenize_source(text);
  if (!tokenized) return tokenize_error_to_syntax_error(tokenized.take_error());
  Parser p(std::move(tokenized.value().tokens), "<调试>");
  PARSER_TRY(AstValue expr, parse_expression(p, 0, true));
  // One line end at most is skipped. Any other token before EOF, such as a second expression, is
  // refused below.
  if (current_token(p).kind == TokenKind::Newline) advance_token(p);
  const Token& rest = current_token(p);
  if (rest.kind != TokenKind::Eof)
    return syntax_error_at_token("「查看」后面只能写一个表达式",
                                 "例如：查看 单价 * 数量 —— 想看多句话请改脚本后重新跑一次", rest);
  const AstNode* node = expr.node_if();
  if (!node) {
    SyntaxError e;
    e.kind = ErrorKind::ParseUnexpected;
    e.message = "不是一个表达式";
    return e;
  }
  return ast_node_to_json(*node);
}

}  // namespace tovik
