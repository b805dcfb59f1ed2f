// The parser's shared core, for the parser's own files only (everyone else
// goes through parse.h).
//
// A recursive-descent parser over one token vector and a cursor. Every
// operation returns its product or the first SyntaxError, which callers pass
// straight up: there is no recovery. The parser is split by concern:
//   parser_core.cpp         cursor, expectations, diagnostics, blocks and the
//                           statement loop with its dispatch
//   parser_statements.cpp   assignments, expression statements, functions and
//                           parameters, 返回 抛出 导入 尝试
//   parser_compound.cpp     如果 当 循环 遍历 类, and the 超() rewrite
//   parser_rewrites.cpp     用, 枚举 and 匹配, rewritten into ordinary statements
//   parser_expressions.cpp  operators, atoms, postfix steps, interpolated texts
//   parser_displays.cpp     list, dict and set displays and comprehensions
//
// Depth limits. The parser recurses for brackets, blocks and prefix
// operators; `Parser::depth` counts the open recursive steps and more than
// kMaxNestingDepth of them is a diagnostic, never a native stack overflow.
// Loops also build trees deeper without recursing (a + b + c …, a.b.c …,
// f()()…), and every consumer of the tree (destructors, the compiler, the
// JSON form) walks it recursively, so expression parsers report the height
// of what they return in `Parser::height`, and a loop that would grow an
// expression beyond kMaxExpressionHeight stops with a diagnostic too (both
// limits, and the depth of a tree's JSON form they give, are in parse.h).
// Each top-level statement's tree is measured against kMaxTreeJsonDepth.
#pragma once

#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/expected.h"
#include "contract/syntax_error.h"
#include "support/stack_guard.h"
#include "support/text/concat.h"
#include "frontend/ast/ast.h"
#include "frontend/lex/token.h"
#include "frontend/parse/parse.h"

namespace tovik {

// Machine stack kept free below each parse level (a level takes a few KB).
inline constexpr size_t kParseStackReserve = size_t{64} << 10;

// A parser either owns its tokens or reads a vector its caller keeps (the
// top-level parser of top_level.h); either way `tokens` ends with EOF.
struct Parser {
  std::vector<Token> owned_tokens;
  std::span<const Token> tokens;  // the last one is the one EOF token
  std::string file_name;
  size_t pos = 0;  // never moves past EOF
  uint32_t with_counter = 0;
  uint32_t match_counter = 0;
  // Set when a hidden name spells the line it stands on (a 遍历 over
  // several names); the top-level parser clears it per statement.
  bool named_from_line = false;
  uint32_t depth = 0;   // open recursive parse steps
  uint32_t height = 0;  // height of the expression most recently returned

  // Owns the tokens and appends an EOF when they lack one.
  Parser(std::vector<Token> toks, std::string name);
  // Reads tokens that end with EOF and outlive the parser.
  Parser(std::span<const Token> toks, std::string name);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
};

using ParseResult = Expected<AstValue, SyntaxError>;
using StmtsResult = Expected<AstList, SyntaxError>;
using MaybeError = std::optional<SyntaxError>;

// Passes an error up; otherwise declares `decl` with the product.
#define PARSER_CONCAT2(a, b) a##b
#define PARSER_CONCAT(a, b) PARSER_CONCAT2(a, b)
#define PARSER_TRY(decl, expr)                                                  \
  auto PARSER_CONCAT(parsed_, __LINE__) = (expr);                                \
  if (!PARSER_CONCAT(parsed_, __LINE__)) return PARSER_CONCAT(parsed_, __LINE__).take_error(); \
  decl = PARSER_CONCAT(parsed_, __LINE__).take()
#define PARSER_CHECK(expr) \
  if (MaybeError parser_error_ = (expr)) return std::move(*parser_error_)

// One open recursive step; check `too_deep` right after making it.
class Nesting {
 public:
  explicit Nesting(Parser& p) noexcept : p_(p) { ++p_.depth; }
  ~Nesting() { --p_.depth; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  // Too many levels, or too little machine stack left for another one.
  // Where a memory limit kept the stack from growing as far as it was asked
  // to, that is memory run short, thrown as std::bad_alloc as an
  // allocation throws it: a larger limit reads the script.
  bool too_deep() const {
    if (p_.depth > kMaxNestingDepth) return true;
    if (stack_headroom(kParseStackReserve)) return false;
    if (stack_cut_by_memory_limit()) throw std::bad_alloc();
    return true;
  }

 private:
  Parser& p_;
};
SyntaxError nesting_too_deep(const Parser& p);
SyntaxError expression_too_tall(const Token& at);
SyntaxError tree_too_deep(const Token& at);

// ---- Cursor -----------------------------------------------------------------

// The token at the cursor; EOF once the cursor stands on it.
const Token& current_token(const Parser& p) noexcept;
// The token k places ahead of the cursor, or EOF.
const Token& peek_token(const Parser& p, size_t k) noexcept;
// The token at the cursor; the cursor moves on unless it is EOF. The
// reference stays valid for the parser's life.
const Token& advance_token(Parser& p) noexcept;
bool peek_is_op(const Parser& p, std::string_view op) noexcept;
bool peek_is_keyword(const Parser& p, std::string_view word) noexcept;

// ---- Expectations -------------------------------------------------------------

MaybeError expect_colon(Parser& p, std::string_view keyword);
// The NAME token, consumed.
Expected<const Token*, SyntaxError> expect_name(Parser& p, std::string_view what);
MaybeError expect_keyword(Parser& p, std::string_view keyword);
// `)`, `]`, `}`, and `(` or `:` where a caller demands those.
MaybeError expect_closing_bracket(Parser& p, std::string_view closing);

bool is_assignment_operator(std::string_view text) noexcept;

// ---- Diagnostics ------------------------------------------------------------

SyntaxError syntax_error_at_token(std::string message, std::optional<std::string> hint, const Token& token,
                                  std::optional<Fix> fix = std::nullopt);
// At the node's position, span (col, col + 1).
SyntaxError syntax_error_at_node(std::string message, const AstNode& node,
                                 std::optional<std::string> hint = std::nullopt);
SyntaxError syntax_error_here(const Parser& p, ErrorKind kind, std::string message,
                              std::optional<std::string> hint = std::nullopt);
SyntaxError syntax_error_at_current(const Parser& p, std::string message,
                                    std::optional<std::string> hint = std::nullopt);

// How 匹配 and 情形 are written: the hint of every 匹配 diagnostic and of a
// 情形 met outside one.
inline constexpr std::string_view kMatchHint =
    "写法是：\n匹配 分数：\n    情形 90：\n        打印(\"优秀\")\n    情形 80, 85：\n        打印(\"良好\")\n"
    "    情形 其他：\n        打印(\"继续努力\")\n\n「情形」后面可以写多个值（逗号分隔，命中任一个即可）、\n"
    "可以加守卫（`情形 90 如果 有加分：`），\n「情形 其他」是兜底，要放在最后。";


// ---- Node building ----------------------------------------------------------

inline AstField field(FieldKey key, AstValue value) { return AstField{key, std::move(value)}; }
AstValue name_value(uint32_t line, uint32_t col, std::string_view id);
inline AstValue name_value(const Token& t) { return name_value(t.line, t.col, t.text()); }
AstValue str_node_value(uint32_t line, uint32_t col, std::string_view text);
// A Call of the name `func` at (line, col) with the arguments and no keywords.
AstValue call_by_name(uint32_t line, uint32_t col, std::string_view func, AstList args);
AstValue assign_value(uint32_t line, uint32_t col, AstValue target, std::string_view op, AstValue value);
// TargetList of plain names; star_index is the starred one's index.
AstValue target_list_value(uint32_t line, uint32_t col, AstList names, std::optional<int64_t> star_index);
// The value's `line`/`col` fields when it is a node holding them as Int,
// else the fallback.
uint32_t value_line_or(const AstValue& v, uint32_t fallback) noexcept;
uint32_t value_col_or(const AstValue& v, uint32_t fallback) noexcept;
// The node's kind, or nullopt for a value that is not a node.
std::optional<NodeKind> value_kind(const AstValue& v) noexcept;

// ---- Statements -------------------------------------------------------------

StmtsResult parse_statements(Parser& p, TokenKind terminator);
// One turn of the statement loop: a line end is skipped, or one statement
// (several for 用, 枚举, 匹配) is appended to `out` with its line end.
// Answers true, consuming nothing, at the terminator or EOF.
Expected<bool, SyntaxError> parse_statement_turn(Parser& p, TokenKind terminator, AstList& out);
StmtsResult parse_block(Parser& p);

ParseResult parse_let_statement(Parser& p, bool with_let);
ParseResult parse_expression_statement(Parser& p);
ParseResult parse_function_def(Parser& p);
ParseResult parse_return(Parser& p);
ParseResult parse_raise(Parser& p);
ParseResult parse_import(Parser& p);
ParseResult parse_try(Parser& p);

ParseResult parse_if(Parser& p);
ParseResult parse_while(Parser& p);
ParseResult parse_loop(Parser& p);
ParseResult parse_for(Parser& p);
ParseResult parse_class(Parser& p);

StmtsResult parse_with(Parser& p);
StmtsResult parse_enum(Parser& p);
StmtsResult parse_match(Parser& p);

// The decimal text one greater than a digit text ("" gives "1").
std::string increment_decimal_text(std::string_view digits);

// ---- Functions --------------------------------------------------------------

struct ParameterList {
  AstList params;       // Str
  AstList defaults;     // node or Null
  AstList annotations;  // Str or Null
  AstList param_kind;   // Int 0, 1 or 2
};
Expected<ParameterList, SyntaxError> parse_parameters(Parser& p);
Expected<std::string, SyntaxError> parse_type_name(Parser& p, std::string_view what);
ParseResult parse_inline_function(Parser& p);

// ---- Expressions --------------------------------------------------------------

// min_precedence: operators below it end the expression. The conditional
// tail is read only when allowed and min_precedence is 0. Sets p.height.
ParseResult parse_expression(Parser& p, int64_t min_precedence, bool allow_conditional);
ParseResult parse_unary(Parser& p);
ParseResult parse_atom(Parser& p);
// One expression, or a List node (at the first comma) of several.
ParseResult parse_expression_list(Parser& p);

// The branches of parse_atom for `[` and `{`, with the bracket current.
ParseResult parse_list_display(Parser& p);
ParseResult parse_dict_or_set_display(Parser& p);

std::optional<std::string_view> binary_operator_text(const Token& t) noexcept;
std::optional<int> binary_precedence(std::string_view op) noexcept;
bool is_comparison_operator(std::string_view op) noexcept;

}  // namespace tovik
