// Parser core: the cursor, the expectation checks every construct uses, the
// diagnostic builders, blocks and the statement loop with its dispatch.
#include <algorithm>

#include "frontend/ast/ast_json.h"
#include "frontend/parse/parser.h"
#include "frontend/parse/python_hints.h"

namespace tovik {

namespace {

// Walks the token span and builds statement trees. parse_statements repeats parse_statement_turn
// until it answers true; a turn skips a line end or hands one statement to parse_statement and
// then checks that the line is over, while parse_block re-enters the loop for an indented body.
// The shared state is the Parser passed by reference: its cursor moves through advance_token, and
// its depth tells a top-level statement from a nested one. Errors are returned values that callers
// pass straight up, so the first one ends the parse.
constexpr std::string_view kBlockHint = "例如：\n如果 真：\n    打印(1)";

constexpr std::string_view kClauseWithoutTryHint = "写法是：\n尝试：\n    …\n捕获 值错误 为 e：\n    …";

constexpr std::string_view kNestingHint = "把里面的部分拆出来，先算好赋给一个变量，再用这个变量接着写";

}  // namespace

Parser::Parser(std::vector<Token> toks, std::string name)
    : owned_tokens(std::move(toks)), file_name(std::move(name)) {
  // The cursor stops at Eof and clamps its reads to the last token, so a list without a final Eof
  // gets one here. An empty list becomes a lone Eof, which keeps `tokens.size() - 1` from
  // wrapping.
  if (owned_tokens.empty() || owned_tokens.back().kind != TokenKind::Eof) {
    Token eof;
    eof.kind = TokenKind::Eof;
    // The added Eof takes the line of the last real token, so an error at the end of input points
    // at that line.
    if (!owned_tokens.empty()) eof.line = owned_tokens.back().line;
    owned_tokens.push_back(std::move(eof));
  }
  // The view is taken after the push_back, which may move the vector's storage.
  tokens = owned_tokens;
}

// Borrows the tokens: the caller must keep them alive as long as the parser, and they must already
// end with Eof, since nothing is appended here.
Parser::Parser(std::span<const Token> toks, std::string name) : tokens(toks), file_name(std::move(name)) {}

SyntaxError nesting_too_deep(const Parser& p) {
  return syntax_error_here(p, ErrorKind::ParseUnexpected,
                           concat({"这里嵌套得太深了：括号、代码块、函数或运算符一层套一层，超过了 ",
                                   std::to_string(kMaxNestingDepth), " 层"}),
                           std::string(kNestingHint));
}

// Chains such as `1 + 2 + 3` or `甲.乙.丙` grow the tree in a loop without recursing deeper, so the
// nesting guard does not count them. The callers compare the height after each step and pass the
// token of the step that crossed the limit.
SyntaxError expression_too_tall(const Token& at) {
  return syntax_error_at_token(
      concat({"这个表达式太长了：连着的运算、调用、取属性或下标超过了 ", std::to_string(kMaxExpressionHeight), " 层"}),
      std::string(kNestingHint), at);
}

// Covers trees whose blocks and expressions each stay within their own limit but together go too
// deep. parse_statement_turn passes the statement's first token.
SyntaxError tree_too_deep(const Token& at) {
  return syntax_error_at_token(concat({"这条语句嵌套得太深了：括号、代码块、函数和连着的运算一层套一层，合起来超过了 ",
                                       std::to_string(kMaxTreeJsonDepth), " 层"}),
                               std::string(kNestingHint), at);
}

// ---- Cursor -----------------------------------------------------------------

const Token& current_token(const Parser& p) noexcept { return p.tokens[std::min(p.pos, p.tokens.size() - 1)]; }

// Looking ahead past the end gives the last token, so callers can test any `k` without a bounds
// check.
const Token& peek_token(const Parser& p, size_t k) noexcept {
  return p.tokens[std::min(p.pos + k, p.tokens.size() - 1)];
}

// The reference points into the token storage, not at the cursor, so it stays usable while parsing
// moves on. At Eof the cursor stays put, so a loop that consumes tokens must test for Eof itself.
const Token& advance_token(Parser& p) noexcept {
  const Token& t = current_token(p);
  if (t.kind != TokenKind::Eof) ++p.pos;
  return t;
}

bool peek_is_op(const Parser& p, std::string_view op) noexcept { return current_token(p).is_op(op); }

bool peek_is_keyword(const Parser& p, std::string_view word) noexcept {
  return current_token(p).is_keyword(word);
}

// ---- Diagnostics ------------------------------------------------------------

SyntaxError syntax_error_at_token(std::string message, std::optional<std::string> hint, const Token& token,
                                  std::optional<Fix> fix) {
  SyntaxError e;
  // The span holds columns on the token's own line, from its start to `end_col`.
  e.span = std::make_pair(token.col, token.end_col);
  e.message = std::move(message);
  e.hint = std::move(hint);
  e.fix = std::move(fix);
  e.kind = ErrorKind::ParseUnexpected;
  e.line = token.line;
  e.col = token.col;
  return e;
}

SyntaxError syntax_error_at_node(std::string message, const AstNode& node, std::optional<std::string> hint) {
  SyntaxError e;
  e.line = ast_node_line(node);
  e.col = ast_node_col(node);
  // Just the node's start is read here, so the span is one column wide.
  e.span = std::make_pair(e.col, e.col + 1);
  e.message = std::move(message);
  e.hint = std::move(hint);
  e.kind = ErrorKind::ParseUnexpected;
  return e;
}

// Builds the error with the default kind and then replaces it, for callers that need a more
// specific one.
SyntaxError syntax_error_here(const Parser& p, ErrorKind kind, std::string message, std::optional<std::string> hint) {
  SyntaxError e = syntax_error_at_token(std::move(message), std::move(hint), current_token(p));
  e.kind = kind;
  return e;
}

SyntaxError syntax_error_at_current(const Parser& p, std::string message, std::optional<std::string> hint) {
  return syntax_error_at_token(std::move(message), std::move(hint), current_token(p));
}

// ---- Node building ----------------------------------------------------------

AstValue name_value(uint32_t line, uint32_t col, std::string_view id) {
  return ast_node_value(NodeKind::Name, line, col, field(FieldKey::Id, ast_str_value(id)));
}

AstValue str_node_value(uint32_t line, uint32_t col, std::string_view text) {
  return ast_node_value(NodeKind::Str, line, col, field(FieldKey::Value, ast_str_value(text)));
}

AstValue call_by_name(uint32_t line, uint32_t col, std::string_view func, AstList args) {
  // The callee's Name node shares the call's position, and Keywords is an empty list instead of
  // being left out, so the node has the same fields as a call written in the source.
  return ast_node_value(NodeKind::Call, line, col, field(FieldKey::Func, name_value(line, col, func)),
                        field(FieldKey::Args, AstValue::list(std::move(args))),
                        field(FieldKey::Keywords, AstValue::list()));
}

AstValue assign_value(uint32_t line, uint32_t col, AstValue target, std::string_view op, AstValue value) {
  return ast_node_value(NodeKind::Assign, line, col, field(FieldKey::Target, std::move(target)),
                        field(FieldKey::Op, ast_str_value(op)), field(FieldKey::Value, std::move(value)));
}

AstValue target_list_value(uint32_t line, uint32_t col, AstList names, std::optional<int64_t> star_index) {
  // Without a starred name the StarIndex field is still present and holds a default AstValue.
  AstValue star;
  if (star_index) star = AstValue::integer(*star_index);
  return ast_node_value(NodeKind::TargetList, line, col, field(FieldKey::Names, AstValue::list(std::move(names))),
                        field(FieldKey::StarIndex, std::move(star)));
}

namespace {
// Reads a position field and answers `fallback` when the value is not a node, the field is missing
// or it is not an integer.
uint32_t position_or(const AstValue& v, FieldKey key, uint32_t fallback) noexcept {
  const AstNode* n = v.node_if();
  if (!n) return fallback;
  const AstValue* f = ast_field_get(*n, key);
  if (!f || !f->is_int()) return fallback;
  int64_t x = f->as_int();
  // The range is tested before the cast because the cast would wrap: 4294967296 would become 0.
  return x >= 0 && x <= UINT32_MAX ? static_cast<uint32_t>(x) : fallback;
}
}  // namespace

uint32_t value_line_or(const AstValue& v, uint32_t fallback) noexcept {
  return position_or(v, FieldKey::Line, fallback);
}
uint32_t value_col_or(const AstValue& v, uint32_t fallback) noexcept { return position_or(v, FieldKey::Col, fallback); }

// A value that is not a node, such as a list or a number, has no kind.
std::optional<NodeKind> value_kind(const AstValue& v) noexcept {
  const AstNode* n = v.node_if();
  return n ? std::optional<NodeKind>(n->kind) : std::nullopt;
}

// ---- Expectations -------------------------------------------------------------

MaybeError expect_colon(Parser& p, std::string_view keyword) {
  // The cursor moves on a match alone, so on failure the error points at the token standing where
  // the colon belongs.
  if (peek_is_op(p, ":")) {
    advance_token(p);
    return std::nullopt;
  }
  return syntax_error_here(p, ErrorKind::ParseMissingColon,
                           concat({"「", keyword, "」后面要跟冒号「：」，然后换行缩进写代码块"}));
}

// On success the pointer refers to the consumed token in the parser's storage and lives as long as
// that storage.
Expected<const Token*, SyntaxError> expect_name(Parser& p, std::string_view what) {
  if (current_token(p).is_name()) return &advance_token(p);
  return syntax_error_here(p, ErrorKind::ParseMissingName, concat({"这里需要一个", what}));
}

MaybeError expect_keyword(Parser& p, std::string_view keyword) {
  if (peek_is_keyword(p, keyword)) {
    advance_token(p);
    return std::nullopt;
  }
  return syntax_error_here(p, ErrorKind::ParseUnexpected,
                           concat({"这里需要关键字「", keyword, "」，但看到了「", token_text(current_token(p)), "」"}));
}

namespace {

// Whatever is neither `)` nor `]` is taken for `}`, so the caller must have checked that it holds
// a closing bracket.
std::string_view opening_of(std::string_view closing) {
  if (closing == ")") return "(";
  if (closing == "]") return "[";
  return "{";
}

}  // namespace

MaybeError expect_closing_bracket(Parser& p, std::string_view closing) {
  const Token& t = current_token(p);
  if (t.is_op(closing)) {
    advance_token(p);
    return std::nullopt;
  }
  // An English operator word is a plain name to the tokenizer, so in `(甲 and 乙)` the expression
  // ends after 甲 and the word turns up where the bracket should be. A known word gets an error
  // with its replacement.
  if (t.is_name()) {
    if (auto replacement = python_operator_word(t.text())) {
      // The pair test sees the next token too and comes first; otherwise the first word of a pair
      // would be corrected on its own.
      if (auto pair = python_word_pair_hint(t, peek_token(p, 1))) return std::move(*pair);
      return syntax_error_at_token(
          concat({"「", t.text(), "」是英文运算符，青简用中文——你是不是想写「", *replacement, "」？"}),
          concat({"把「", t.text(), "」换成「", *replacement, "」即可"}), t,
          Fix{std::string(t.text()), std::string(*replacement)});
    }
  }
  // Dict displays call this with `:` as well, which has no opening partner to search for.
  const bool is_closer = closing == ")" || closing == "]" || closing == "}";
  if (is_closer && t.kind == TokenKind::Eof) {
    const std::string_view opening = opening_of(closing);
    const std::string message = concat({"这里需要「", closing, "」，但已经到文件末尾了"});
    // Counts the closers met on the way back whose openers have not been reached yet.
    size_t counter = 0;
    // Walks back to the innermost opener without a partner. In `( ( 1 )` the closer raises the
    // counter to 1, the second `(` lowers it to 0, and the first `(` is reported. `i-- > 0` skips
    // the Eof itself and ends the unsigned loop after index 0. Other kinds of bracket are ignored.
    for (size_t i = std::min(p.pos, p.tokens.size() - 1); i-- > 0;) {
      const Token& back = p.tokens[i];
      if (back.is_op(closing)) {
        ++counter;
      } else if (back.is_op(opening)) {
        if (counter == 0) {
          SyntaxError e = syntax_error_at_token(
              message, concat({"给这里这个「", opening, "」补上对应的「", closing, "」。"}), back);
          e.kind = ErrorKind::ParseUnclosed;
          return e;
        }
        --counter;
      }
    }
    // No unmatched opener was found, so the error stays at the Eof.
    SyntaxError e = syntax_error_at_token(message, "往回找最近的那个没闭合的开括号，补上它对应的右括号。", t);
    e.kind = ErrorKind::ParseUnclosed;
    return e;
  }
  return syntax_error_at_token(concat({"这里需要「", closing, "」，但看到了「", token_text(t), "」"}), std::nullopt, t);
}

bool is_assignment_operator(std::string_view text) noexcept {
  // `==` is not listed, so a statement that begins with a comparison stays an expression.
  return text == "=" || text == "+=" || text == "-=" || text == "*=" || text == "/=" || text == "%=" ||
         text == "//=" || text == "**=";
}

// ---- Blocks and the statement loop ------------------------------------------

// block -> NEWLINE INDENT statements [DEDENT] | NEWLINE ':'
StmtsResult parse_block(Parser& p) {
  // The caller has consumed the colon. A body on the same line is refused.
  if (current_token(p).kind != TokenKind::Newline)
    return syntax_error_here(p, ErrorKind::ParseBlock, "冒号后面必须换行，然后缩进写代码块", std::string(kBlockHint));
  advance_token(p);
  if (current_token(p).kind == TokenKind::Indent) {
    // The guard lives until the body is parsed, so nested blocks add up toward the limit.
    Nesting nest(p);
    if (nest.too_deep()) return nesting_too_deep(p);
    advance_token(p);
    PARSER_TRY(AstList body, parse_statements(p, TokenKind::Dedent));
    // The Dedent is optional because parse_statements also stops at Eof.
    if (current_token(p).kind == TokenKind::Dedent) advance_token(p);
    return body;
  }
  // A colon alone on the next line stands for an empty block. A Pass node is put in, so the body
  // is not an empty list, and the line end after the colon is left for the statement loop to skip.
  if (peek_is_op(p, ":")) {
    advance_token(p);
    const Token& after = current_token(p);
    AstList body;
    body.push_back(ast_node_value(NodeKind::Pass, after.line, after.col));
    return body;
  }
  return syntax_error_here(p, ErrorKind::ParseBlock, "这个语句需要一个代码块：换行后缩进，或写一个冒号表示空块",
                           std::string(kBlockHint));
}

namespace {

// Whether a statement that starts with a NAME is an assignment: the name,
// then any `[…]` and `.name` steps, then an assignment operator. Reads ahead
// without consuming.
bool looks_like_assignment(const Parser& p) {
  // Starts behind the name at the cursor. For `甲[乙[0]].丙 = 1` the bracket depth goes 1, 2, 1, 0,
  // the `.丙` step is skipped, and `=` gives true. For `甲(1)` the `(` is no assignment operator and
  // gives false.
  size_t i = p.pos + 1;
  const size_t n = p.tokens.size();
  while (i < n) {
    const Token& t = p.tokens[i];
    if (t.kind != TokenKind::Op || !t.value.is_str()) return false;
    const std::string_view text = t.text();
    if (text == "[") {
      size_t depth = 1;
      ++i;
      while (depth > 0) {
        // An unclosed bracket answers false, which leaves the error to the expression parser.
        if (i >= n) return false;
        if (p.tokens[i].is_op("[")) ++depth;
        else if (p.tokens[i].is_op("]")) --depth;
        ++i;
      }
      continue;
    }
    if (text == "." && i + 1 < n && p.tokens[i + 1].is_name()) {
      i += 2;
      continue;
    }
    return is_assignment_operator(text);
  }
  return false;
}

// The statements that end with a block have consumed their line ends.
bool ends_with_block(NodeKind kind) {
  switch (kind) {
    case NodeKind::If:
    case NodeKind::For:
    case NodeKind::Try:
    case NodeKind::Loop:
    case NodeKind::Pass:
    case NodeKind::While:
    case NodeKind::FuncDef:
    case NodeKind::ClassDef:
      return true;
    // A new kind of statement that ends with a block must be listed above. Otherwise the
    // end-of-line rule would find the next statement at the cursor and report an unfinished line.
    default:
      return false;
  }
}

SyntaxError cannot_start(const Token& t) {
  return syntax_error_at_token(concat({"不知道怎么写这句话：", describe_token(t)}), std::nullopt, t);
}

// A statement whose parser gives several statements (用, 枚举, 匹配).
MaybeError append_all(AstList& out, StmtsResult r) {
  // On failure `out` is left as it was.
  if (!r) return r.take_error();
  for (AstValue& s : r.value()) out.push_back(std::move(s));
  return std::nullopt;
}

// One statement, dispatched on its first token, appended to `out`. Answers
// whether the end-of-line rule applies after it.
Expected<bool, SyntaxError> parse_statement(Parser& p, AstList& out) {
  // `t` still refers to the first token after the sub-parsers have moved the cursor, so nodes and
  // errors below can use its position.
  const Token& t = current_token(p);
  ParseResult one = AstValue();
  switch (t.kind) {
    case TokenKind::Op: {
      const std::string_view op = t.text();
      if (op == "(" || op == "-" || op == "[") {
        one = parse_expression_statement(p);
      } else if (op == ":") {
        advance_token(p);
        out.push_back(ast_node_value(NodeKind::Pass, t.line, t.col));
        return false;
      } else {
        return cannot_start(t);
      }
      break;
    }
    case TokenKind::Name:
      // Runs before anything is consumed, so a foreign word is explained here and not reported
      // later as a confusing expression error.
      if (auto e = python_word_hint(t, PythonWordContext::Stmt, peek_token(p, 1))) return std::move(*e);
      one = looks_like_assignment(p) ? parse_let_statement(p, false) : parse_expression_statement(p);
      break;
    case TokenKind::Number:
    case TokenKind::String:
      one = parse_expression_statement(p);
      break;
    case TokenKind::Keyword: {
      const std::string_view w = t.text();
      // These keywords begin a value. 函数 is not among them: at the start of a statement it opens a
      // definition, while inside an expression parse_primary reads it as an inline function.
      if (w == "真" || w == "假" || w == "空" || w == "非") {
        one = parse_expression_statement(p);
      } else if (w == "令") {
        one = parse_let_statement(p, true);
      } else if (w == "如果") {
        one = parse_if(p);
      } else if (w == "遍历") {
        one = parse_for(p);
      } else if (w == "循环") {
        one = parse_loop(p);
      } else if (w == "当") {
        one = parse_while(p);
      } else if (w == "类") {
        one = parse_class(p);
      } else if (w == "中断" || w == "继续") {
        advance_token(p);
        one = ast_node_value(w == "中断" ? NodeKind::Break : NodeKind::Continue, t.line, t.col);
      } else if (w == "函数") {
        one = parse_function_def(p);
      } else if (w == "返回") {
        one = parse_return(p);
      } else if (w == "抛出") {
        one = parse_raise(p);
      } else if (w == "导入") {
        one = parse_import(p);
      } else if (w == "尝试") {
        one = parse_try(p);
      } else if (w == "用" || w == "枚举" || w == "匹配") {
        StmtsResult several = w == "用" ? parse_with(p) : w == "枚举" ? parse_enum(p) : parse_match(p);
        PARSER_CHECK(append_all(out, std::move(several)));
        return false;
      } else if (w == "情形") {
        // The clause keywords below are read by the parsers of their own statements, so meeting
        // one here means that it stands alone.
        return syntax_error_at_token("「情形」只能写在「匹配」的代码块里", std::string(kMatchHint), t);
      } else if (w == "捕获" || w == "最终") {
        return syntax_error_at_token(concat({"「", w, "」必须跟在「尝试」的代码块后面"}),
                                     std::string(kClauseWithoutTryHint), t);
      } else {
        return syntax_error_at_token(concat({"不能以关键字「", w, "」开头写这句话"}), std::nullopt, t);
      }
      break;
    }
    default:
      return cannot_start(t);
  }
  if (!one) return one.take_error();
  // A result without a node kind counts as a simple statement and must end its line.
  const bool exempt = ends_with_block(value_kind(one.value()).value_or(NodeKind::ExprStmt));
  out.push_back(one.take());
  return !exempt;
}

}  // namespace

Expected<bool, SyntaxError> parse_statement_turn(Parser& p, TokenKind terminator, AstList& out) {
  const Token& t = current_token(p);
  // The terminator is tested first, so the Dedent that closes a block ends the loop and is not
  // reported as a stray one. It is left for the caller to consume.
  if (t.kind == terminator) return true;
  if (t.kind == TokenKind::Newline) {
    advance_token(p);
    return false;
  }
  if (t.kind == TokenKind::Dedent) return syntax_error_at_token("这里多了一个退格缩进", std::nullopt, t);
  if (t.kind == TokenKind::Eof) return true;

  // One statement may append several nodes, so the depth check below starts from this index.
  const size_t first = out.size();
  auto r = parse_statement(p, out);
  if (!r) return r.take_error();
  // A top-level statement's tree, within the program's node and its body's
  // list, nests no deeper than a tree read back from its JSON form may.
  if (p.depth == 0) {
    // Nested statements are covered through the top-level tree that contains them, so each tree is
    // measured once and not again at every block level.
    for (size_t i = first; i < out.size(); ++i)
      if (ast_json_depth(out[i], kMaxTreeJsonDepth - 2) > kMaxTreeJsonDepth - 2) return tree_too_deep(t);
  }
  if (!r.value()) return false;

  // A simple statement ends its line.
  const Token& end = current_token(p);
  // The last line may lack a line end. The Eof is not consumed; the next turn sees it and
  // finishes.
  if (end.kind == TokenKind::Eof) return false;
  if (end.kind == TokenKind::Newline) {
    advance_token(p);
    return false;
  }
  // In `甲 and 乙` the statement is complete after 甲, so a leftover operator word gets its own hint
  // before the general message.
  if (end.is_name() && python_operator_word(end.text())) {
    if (auto e = python_word_hint(end, PythonWordContext::Newline, peek_token(p, 1))) return std::move(*e);
  }
  return syntax_error_at_token("这一行没写完，但下一行已经开始了——是不是少了个符号？", std::nullopt, end);
}

// statements -> { NEWLINE | statement } until the terminator (or EOF)
StmtsResult parse_statements(Parser& p, TokenKind terminator) {
  AstList body;
  for (;;) {
    auto done = parse_statement_turn(p, terminator, body);
    if (!done) return done.take_error();
    if (done.value()) return body;
  }
}

}  // namespace tovik
