// Expressions: operator precedence, prefix operators, the conditional
// expression, atoms with their postfix steps, and interpolated texts.
//
// Binary operators climb one precedence table. 与 and 或 chains are
// flattened into one BoolOp per run of the same word, comparisons chain into
// one Compare, arithmetic is left associative and ** right associative.
// Every function here leaves the height of the expression it returns in
// `Parser::height` (see parser.h).
#include <algorithm>
#include <array>

#include "contract/builtin_names.h"
#include "frontend/lex/int_literal.h"
#include "frontend/lex/tokenizer.h"
#include "frontend/parse/parser.h"
#include "frontend/parse/python_hints.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Turns tokens into expression trees by precedence climbing. parse_expression reads an operand
// through parse_unary, parse_atom and parse_primary, then folds in operators that bind at least as
// tightly as its minimum, recursing for the right sides; brackets, arguments and subscripts lead
// back into it. Parser::height is a return channel that the next parse overwrites, so callers copy
// it before parsing further and store the combined height before they return. Conditionals and
// interpolated texts get no node kinds of their own but are built from calls, functions and
// additions.
enum class OperatorNode : uint8_t { BoolOp, Compare, BinOp };

struct BinaryOperator {
  std::string_view text;
  // A row matches on both text and token kind, so a token of another kind with the same spelling
  // is not an operator.
  TokenKind kind;
  // A higher number binds tighter.
  int precedence;
  OperatorNode node;
};

// The binary operators: the one table of their precedence and the node each builds.
constexpr std::array<BinaryOperator, 19> kBinaryOperators = {{
    {"或", TokenKind::Keyword, 1, OperatorNode::BoolOp},
    {"与", TokenKind::Keyword, 2, OperatorNode::BoolOp},
    {"<", TokenKind::Op, 3, OperatorNode::Compare},
    {">", TokenKind::Op, 3, OperatorNode::Compare},
    {"<=", TokenKind::Op, 3, OperatorNode::Compare},
    {">=", TokenKind::Op, 3, OperatorNode::Compare},
    {"==", TokenKind::Op, 3, OperatorNode::Compare},
    {"!=", TokenKind::Op, 3, OperatorNode::Compare},
    {"在", TokenKind::Keyword, 3, OperatorNode::Compare},
    {"是", TokenKind::Keyword, 3, OperatorNode::Compare},
    {"不在", TokenKind::Keyword, 3, OperatorNode::Compare},
    {"不是", TokenKind::Keyword, 3, OperatorNode::Compare},
    {"+", TokenKind::Op, 4, OperatorNode::BinOp},
    {"-", TokenKind::Op, 4, OperatorNode::BinOp},
    {"*", TokenKind::Op, 5, OperatorNode::BinOp},
    {"/", TokenKind::Op, 5, OperatorNode::BinOp},
    {"//", TokenKind::Op, 5, OperatorNode::BinOp},
    {"%", TokenKind::Op, 5, OperatorNode::BinOp},
    {"**", TokenKind::Op, 6, OperatorNode::BinOp},
}};
// Must equal the precedence of the `**` row, because it is the minimum for that operator's right
// side.
constexpr int kPowerPrecedence = 6;
// is_comparison_operator relies on this: the Compare rows, and no others, must have this
// precedence.
constexpr int kComparisonPrecedence = 3;
// The operand of 非 covers comparisons and everything tighter.
constexpr int kNotOperandPrecedence = 3;

// The pointer refers to the constant table, so it and its text outlive the token. Null means that
// the token is not a binary operator.
const BinaryOperator* find_operator(const Token& t) noexcept {
  // The kind is tested before the text is read, since tokens of other kinds may carry a number or
  // nothing.
  if (t.kind != TokenKind::Op && t.kind != TokenKind::Keyword) return nullptr;
  const std::string_view text = t.text();
  for (const BinaryOperator& op : kBinaryOperators)
    if (op.kind == t.kind && op.text == text) return &op;
  return nullptr;
}

// Answers the operator of a BoolOp node and null for anything else, so the caller can tell whether
// a chain can be extended.
const std::string* first_op_text(const AstValue& v) {
  const AstNode* n = v.node_if();
  if (!n || n->kind != NodeKind::BoolOp) return nullptr;
  const AstValue* op = ast_field_get(*n, FieldKey::Op);
  return op ? op->str_if() : nullptr;
}

AstValue unary_value(const Token& op, AstValue operand) {
  return ast_node_value(NodeKind::UnaryOp, op.line, op.col, field(FieldKey::Op, ast_str_value(op.text())),
                        field(FieldKey::Operand, std::move(operand)));
}

// 非 operand, with 非 current.
ParseResult parse_not(Parser& p) {
  const Token& op = advance_token(p);
  // With this minimum, `非 甲 == 乙 与 丙` takes `甲 == 乙` as its operand and stops at 与, which gives
  // `(非 (甲 == 乙)) 与 丙`.
  PARSER_TRY(AstValue operand, parse_expression(p, kNotOperandPrecedence, true));
  p.height += 1;
  return unary_value(op, std::move(operand));
}

// The conditional 甲 如果 条件 否则 乙, with 如果 current, becomes a call of a
// parameterless inline function whose body is 如果 条件：返回 甲 否则：返回 乙.
// No inline function written as such has that body, which is how the walk
// of names tells the conditional's apart (is_conditional_function in
// ast/name_walk.h): in a class body it reads the class's names as the rest
// of the expression does.
ParseResult parse_conditional_tail(Parser& p, AstValue then_value, uint32_t then_height) {
  const Token& keyword = advance_token(p);
  const uint32_t line = keyword.line, col = keyword.col;
  PARSER_TRY(AstValue condition, parse_expression(p, 0, true));
  // The height of the condition is folded in before parsing the other branch overwrites it.
  uint32_t height = std::max(then_height, p.height);
  if (!peek_is_keyword(p, "否则"))
    return syntax_error_at_current(
        p, "条件表达式少了「否则」",
        "写法是「甲 如果 条件 否则 乙」——例如：令 等级 = \"成年\" 如果 年龄 >= 18 否则 \"未成年\"");
  advance_token(p);
  // A full expression is read here, so conditionals chain to the right: `甲 如果 乙 否则 丙 如果 丁 否则 戊`
  // puts the second one inside the first one's 否则.
  PARSER_TRY(AstValue else_value, parse_expression(p, 0, true));
  height = std::max(height, p.height);

  auto return_of = [&](AstValue v) {
    // The position is read before `v` is moved into the Return node. A value without a position of
    // its own takes that of 如果.
    const uint32_t rl = value_line_or(v, line), rc = value_col_or(v, col);
    AstList body;
    body.push_back(ast_node_value(NodeKind::Return, rl, rc, field(FieldKey::Value, std::move(v))));
    return AstValue::list(std::move(body));
  };
  // A branch is a two-item list: the condition, then the list of body statements.
  AstList pair;
  pair.push_back(std::move(condition));
  pair.push_back(return_of(std::move(then_value)));
  AstList branches;
  branches.push_back(AstValue::list(std::move(pair)));
  AstList body;
  body.push_back(ast_node_value(NodeKind::If, line, col, field(FieldKey::Branches, AstValue::list(std::move(branches))),
                                field(FieldKey::Orelse, return_of(std::move(else_value)))));
  AstValue lambda = ast_node_value(NodeKind::Lambda, line, col, field(FieldKey::Params, AstValue::list()),
                                   field(FieldKey::Body, AstValue::list(std::move(body))),
                                   field(FieldKey::Defaults, AstValue::list()), field(FieldKey::Annotations, AstValue::list()),
                                   field(FieldKey::ParamKind, AstValue::list()),
                                   field(FieldKey::Name, ast_str_value("匿名函数")));
  // Four nodes stand above a branch's value: Return, If, Lambda and Call. For `1 如果 真 否则 2` the
  // parts have height 1 and the result 5. The condition sits right under the If, so counting it
  // the same way errs on the high side.
  p.height = height + 4;
  return ast_node_value(NodeKind::Call, line, col, field(FieldKey::Func, std::move(lambda)),
                        field(FieldKey::Args, AstValue::list()), field(FieldKey::Keywords, AstValue::list()));
}

}  // namespace

std::optional<std::string_view> binary_operator_text(const Token& t) noexcept {
  const BinaryOperator* op = find_operator(t);
  // 与 and 或 are left out, because they build BoolOp nodes and not a binary operation.
  if (!op || op->node == OperatorNode::BoolOp) return std::nullopt;
  return op->text;
}

// Looks up the text alone, for callers that hold an operator's text and not its token.
std::optional<int> binary_precedence(std::string_view text) noexcept {
  for (const BinaryOperator& op : kBinaryOperators)
    if (op.text == text) return op.precedence;
  return std::nullopt;
}

bool is_comparison_operator(std::string_view text) noexcept {
  // An unknown text gives an empty optional, which does not equal the number, so the answer is
  // false.
  return binary_precedence(text) == kComparisonPrecedence;
}

// expression -> unary {binary_op unary} [如果 expression 否则 expression]
ParseResult parse_expression(Parser& p, int64_t min_precedence, bool allow_conditional) {
  // Held until the function returns, so operands, right sides and a conditional tail parsed below
  // count as nested inside this expression.
  Nesting nest(p);
  if (nest.too_deep()) return nesting_too_deep(p);

  PARSER_TRY(AstValue left, peek_is_keyword(p, "非") ? parse_not(p) : parse_unary(p));
  uint32_t height = p.height;
  for (;;) {
    const Token& t = current_token(p);
    const BinaryOperator* op = find_operator(t);
    // A looser operator is left for the caller that asked for the higher minimum.
    if (!op || op->precedence < min_precedence) break;
    advance_token(p);
    // One above the operator's own precedence makes it left associative: in `1 - 2 - 3` the right
    // side has minimum 5 and stops at the second `-`, giving `(1 - 2) - 3`. For `**` the minimum
    // stays 6, so `2 ** 3 ** 2` reads `3 ** 2` as the right side.
    const int64_t right_min = op->text == "**" ? kPowerPrecedence : op->precedence + 1;
    PARSER_TRY(AstValue right, parse_expression(p, right_min, true));
    uint32_t grown = std::max(height, p.height) + 1;

    if (op->node == OperatorNode::BoolOp) {
      const std::string* same = first_op_text(left);
      // The new operand joins the existing node. Parentheses leave no trace in the tree, so `(甲 与
      // 乙) 与 丙` is flattened as well.
      if (same && *same == op->text) {
        ast_list_push(*ast_field_get(left.as_node(), FieldKey::Values), std::move(right));
        // Joining adds no level: the height rises just when the new operand is taller than those
        // before it. Three plain names joined by 与 have height 2.
        height = std::max(height, p.height + 1);
        continue;
      }
      AstList values;
      values.push_back(std::move(left));
      values.push_back(std::move(right));
      left = ast_node_value(NodeKind::BoolOp, t.line, t.col, field(FieldKey::Op, ast_str_value(op->text)),
                            field(FieldKey::Values, AstValue::list(std::move(values))));
    } else if (op->node == OperatorNode::Compare) {
      // `甲 < 乙 <= 丙` becomes Left 甲, Ops `<` and `<=`, Comparators 乙 and 丙, so the middle operand
      // appears once. A comparison in parentheses on the left is not merged but becomes the Left
      // of a new node.
      AstList ops, comparators;
      ops.push_back(ast_str_value(op->text));
      comparators.push_back(std::move(right));
      for (;;) {
        const BinaryOperator* next = find_operator(current_token(p));
        if (!next || next->node != OperatorNode::Compare || next->precedence < min_precedence) break;
        advance_token(p);
        PARSER_TRY(AstValue operand, parse_expression(p, next->precedence + 1, true));
        // All comparators hang directly under the one Compare, so the chain as a whole adds a
        // single level.
        grown = std::max(grown, p.height + 1);
        ops.push_back(ast_str_value(next->text));
        comparators.push_back(std::move(operand));
      }
      left = ast_node_value(NodeKind::Compare, t.line, t.col, field(FieldKey::Left, std::move(left)),
                            field(FieldKey::Ops, AstValue::list(std::move(ops))),
                            field(FieldKey::Comparators, AstValue::list(std::move(comparators))));
    } else {
      left = ast_node_value(NodeKind::BinOp, t.line, t.col, field(FieldKey::Left, std::move(left)),
                            field(FieldKey::Op, ast_str_value(op->text)), field(FieldKey::Right, std::move(right)));
    }
    height = grown;
    // Checked after each fold, because a long sum deepens on the left without recursion: `1 + 1 +
    // 1` has height 3. The error points at the operator that went over the limit.
    if (height > kMaxExpressionHeight) return expression_too_tall(t);
  }
  // Right sides have a minimum above 0 and leave 如果 alone, so in `1 + 2 如果 真 否则 3` the whole sum
  // is the first branch.
  if (allow_conditional && min_precedence == 0 && peek_is_keyword(p, "如果"))
    return parse_conditional_tail(p, std::move(left), height);
  p.height = height;
  return left;
}

namespace {

// Whether a '-' at the cursor negates integer digits past the largest and
// nothing more (no call, attribute or subscript follows them): the two
// tokens are one literal, the least integer or one no integer holds.
bool negates_big_digits(const Parser& p) {
  // The cursor is still on the minus, so the digits are one token ahead and whatever follows them
  // is two ahead.
  const Token& digits = peek_token(p, 1);
  if (digits.kind != TokenKind::Number || !digits.value.is_big_int() ||
      int_literal_range(digits.value.as_big_int()) == IntLiteralRange::Fits)
    return false;
  const Token& after = peek_token(p, 2);
  // A postfix step binds tighter than the minus, so with one present the digits must be read as an
  // operand of their own.
  return !after.is_op("(") && !after.is_op(".") && !after.is_op("[");
}

}  // namespace

// unary -> '非' expression | '-' unary | atom
ParseResult parse_unary(Parser& p) {
  // parse_expression handles a leading 非 itself; this test serves one that follows a minus, as in
  // `-非 甲`.
  if (peek_is_keyword(p, "非")) return parse_not(p);
  if (!peek_is_op(p, "-")) return parse_atom(p);
  // A run such as `- - - 1` recurses here without passing through parse_expression, so it needs
  // its own guard.
  Nesting nest(p);
  if (nest.too_deep()) return nesting_too_deep(p);
  // Decided before the minus is consumed. Read alone, the digits would be rejected in
  // parse_primary for not fitting, even where the negative number does fit.
  if (negates_big_digits(p)) {
    const Token& op = advance_token(p);
    const Token& digits = advance_token(p);
    const std::string literal = "-" + digits.value.as_big_int();
    if (int_literal_range(digits.value.as_big_int()) == IntLiteralRange::Beyond) {
      // The span runs from the minus to the end of the digits. If they stand on different lines it
      // is empty at the minus, since columns of two lines cannot form one range.
      SyntaxError e = int_literal_range_error(literal, op.line, op.col);
      // Blanks may stand between the minus and the digits.
      e.span = std::make_pair(op.col, digits.line == op.line ? digits.end_col : op.col);
      return e;
    }
    // The sign is part of the literal, so there is one Num node and no UnaryOp above it.
    p.height = 1;
    return ast_node_value(NodeKind::Num, op.line, op.col, field(FieldKey::Value, AstValue::big_int(literal)));
  }
  const Token& op = advance_token(p);
  // The operand is another unary and not a full expression, so a minus binds tighter than any
  // binary operator: `-2 ** 2` is `(-2) ** 2`.
  PARSER_TRY(AstValue operand, parse_unary(p));
  p.height += 1;
  return unary_value(op, std::move(operand));
}

// ---- Interpolated texts ----------------------------------------------------------

namespace {

// One `{…}` part: tokenized where it stands in the file (so that
// diagnostics and the nodes point into the file, at every depth) and parsed
// on its own.
ParseResult parse_interpolated_part(Parser& p, const Token& fstring, const FStringPart& part) {
  auto tokenized = tokenize_interpolated_part(fstring, part);
  if (!tokenized) return tokenize_error_to_syntax_error(tokenized.take_error());
  std::vector<Token> tokens = std::move(tokenized.value());
  // The part gets its own parser and cursor, so the outer cursor does not move while it is read.
  Parser nested(std::move(tokens), p.file_name);
  // Without the copied depth, every interpolation inside another would start counting from zero
  // and escape the nesting limit.
  nested.depth = p.depth;
  PARSER_TRY(AstValue expr, parse_expression(nested, 0, true));
  // One expression must use up the whole part: in `{甲 乙}` the error points at 乙.
  const Token& rest = current_token(nested);
  if (rest.kind != TokenKind::Newline && rest.kind != TokenKind::Eof)
    return syntax_error_at_token(concat({"插值「{…}」里只能写一个表达式，但后面还有", describe_token(rest)}),
                                 "一对花括号里放一个表达式；要拼接几个值，就各写一对花括号，例如 `{甲}{乙}`", rest);
  // The height was left in the nested parser and has to be handed over to the one the caller
  // reads.
  p.height = nested.height;
  return expr;
}

// `文字{表达式}文字` -> Str + $文本(表达式) + Str, joined left to right.
ParseResult parse_interpolated_text(Parser& p, const Token& t) {
  const uint32_t line = t.line, col = t.col;
  AstValue joined;
  uint32_t height = 1;
  bool first = true;
  // With a plain name inside, `总数{甲}个` becomes `(\"总数\" + $文本(甲)) + \"个\"`. The first piece has
  // height 1, adding the call of height 2 gives 3, and adding the last text gives 4.
  for (const FStringPart& part : t.value.as_fstring()) {
    AstValue piece;
    uint32_t piece_height = 1;
    if (part.kind == FStringPart::Kind::Text) {
      piece = str_node_value(line, col, part.text);
    } else {
      PARSER_TRY(AstValue expr, parse_interpolated_part(p, t, part));
      // One more level for the call that wraps the expression.
      piece_height = p.height + 1;
      AstList args;
      args.push_back(std::move(expr));
      piece = call_by_name(line, col, builtin_names::kInterpolateText, std::move(args));
    }
    // The first piece is taken as it is, so a text made of a single part has no addition around
    // it.
    if (first) {
      joined = std::move(piece);
      height = piece_height;
      first = false;
      continue;
    }
    joined = ast_node_value(NodeKind::BinOp, line, col, field(FieldKey::Left, std::move(joined)),
                            field(FieldKey::Op, ast_str_value("+")), field(FieldKey::Right, std::move(piece)));
    height = std::max(height, piece_height) + 1;
    if (height > kMaxExpressionHeight) return expression_too_tall(t);
  }
  p.height = height;
  // Without parts the loop did not run and `joined` holds no node, so a Str node is returned in
  // its place.
  if (first) return str_node_value(line, col, "");
  return joined;
}

// ---- Atoms ------------------------------------------------------------------------

ParseResult parse_primary(Parser& p) {
  const Token& t = current_token(p);
  // The height of a one-token atom. Branches that parse something larger overwrite it.
  p.height = 1;
  switch (t.kind) {
    case TokenKind::Op:
      if (t.is_op("(")) {
        advance_token(p);
        PARSER_TRY(AstValue inner, parse_expression(p, 0, true));
        const uint32_t height = p.height;
        PARSER_CHECK(expect_closing_bracket(p, ")"));
        // Parentheses add no node, so the height is that of the inner expression.
        p.height = height;
        return inner;
      }
      if (t.is_op("[")) return parse_list_display(p);
      if (t.is_op("{")) return parse_dict_or_set_display(p);
      break;
    case TokenKind::Name: {
      advance_token(p);
      if (auto e = python_word_hint(t, PythonWordContext::Atom, current_token(p))) return std::move(*e);
      return name_value(t);
    }
    case TokenKind::Number: {
      advance_token(p);
      AstValue v;
      switch (t.value.tag()) {
        case TokenValue::Tag::Int: v = AstValue::integer(t.value.as_int()); break;
        case TokenValue::Tag::BigInt:
          // Digits joined to a minus were handled in parse_unary, so digits that reach this point
          // must fit by themselves.
          if (int_literal_range(t.value.as_big_int()) != IntLiteralRange::Fits)
            return int_literal_range_error(t.value.as_big_int(), t.line, t.col);
          v = AstValue::big_int(t.value.as_big_int());
          break;
        case TokenValue::Tag::Float: v = AstValue::floating(t.value.as_float()); break;
        case TokenValue::Tag::Str: v = ast_str_value(t.value.as_str()); break;
        default: break;
      }
      return ast_node_value(NodeKind::Num, t.line, t.col, field(FieldKey::Value, std::move(v)));
    }
    case TokenKind::String:
      advance_token(p);
      return str_node_value(t.line, t.col, t.text());
    case TokenKind::FString:
      advance_token(p);
      return parse_interpolated_text(p, t);
    case TokenKind::Keyword: {
      const std::string_view w = t.text();
      if (w == "真" || w == "假") {
        advance_token(p);
        // 真 and 假 have no node kind of their own; they are Num nodes that hold a boolean.
        return ast_node_value(NodeKind::Num, t.line, t.col, field(FieldKey::Value, AstValue::boolean(w == "真")));
      }
      if (w == "空") {
        advance_token(p);
        // 空 becomes a Name node and is not stored as a literal value.
        return name_value(t.line, t.col, "空");
      }
      if (w == "新建") {
        advance_token(p);
        // Reads just the class name. Arguments are picked up by the postfix loop in parse_atom, so
        // `新建 甲(1)` builds the same kind of call as `甲(1)`, with the name placed at 新建.
        PARSER_TRY(const Token* cls, expect_name(p, "类名"));
        return name_value(t.line, t.col, cls->text());
      }
      // The keyword is not consumed here, unlike in the branches above, so the inline function
      // parser starts on it.
      if (w == "函数") return parse_inline_function(p);
      return syntax_error_at_token(concat({"表达式里不能直接用关键字「", w, "」"}), std::nullopt, t);
    }
    default:
      break;
  }
  return syntax_error_at_token(concat({"这里需要一个值，但看到了", describe_token(t)}), std::nullopt, t);
}

// Whether the `[…]` that starts at the cursor holds a slice: a ':' outside
// any inner bracket before its closing ']'.
bool subscript_is_slice(const Parser& p) {
  // The opening `[` is already consumed, so depth 0 means directly inside the subscript. In `甲[{1:
  // 2}[0]]` the colon is met at depth 1 and ignored, and the last `]` at depth 0 answers false.
  int64_t depth = 0;
  for (size_t i = p.pos; i < p.tokens.size(); ++i) {
    const Token& t = p.tokens[i];
    // An unclosed subscript counts as a plain index, whose parser then reports the missing
    // bracket.
    if (t.kind == TokenKind::Eof) return false;
    if (t.kind != TokenKind::Op) continue;
    const std::string_view s = t.text();
    if (s == "(" || s == "[" || s == "{") {
      ++depth;
    } else if (s == ")" || s == "}") {
      --depth;
    } else if (s == "]") {
      if (depth == 0) return false;
      --depth;
    } else if (s == ":" && depth == 0) {
      return true;
    }
  }
  return false;
}

// call -> '(' [argument {',' argument} [',']] ')'    argument -> [NAME '='] expression
ParseResult parse_call(Parser& p, AstValue func, const Token& open, uint32_t& height) {
  AstList args, keywords;
  if (!peek_is_op(p, ")")) {
    for (;;) {
      // Two tokens decide: a name followed by `=` is a named argument. `甲 == 1` stays positional
      // because `==` is a token of its own.
      if (current_token(p).is_name() && peek_token(p, 1).is_op("=")) {
        const Token& name = advance_token(p);
        advance_token(p);
        PARSER_TRY(AstValue value, parse_expression(p, 0, true));
        // A named argument is stored as a list of its name and its value.
        AstList pair;
        pair.push_back(ast_str_value(name.text()));
        pair.push_back(std::move(value));
        keywords.push_back(AstValue::list(std::move(pair)));
      } else {
        PARSER_TRY(AstValue arg, parse_expression(p, 0, true));
        args.push_back(std::move(arg));
      }
      // `height` arrives as one above the callee, and an argument sits one level below the call,
      // so the taller of the two wins.
      height = std::max(height, p.height + 1);
      if (!peek_is_op(p, ",")) break;
      advance_token(p);
      // A comma right before the closing bracket is allowed and adds no argument.
      if (peek_is_op(p, ")")) break;
    }
  }
  PARSER_CHECK(expect_closing_bracket(p, ")"));
  return ast_node_value(NodeKind::Call, open.line, open.col, field(FieldKey::Func, std::move(func)),
                        field(FieldKey::Args, AstValue::list(std::move(args))),
                        field(FieldKey::Keywords, AstValue::list(std::move(keywords))));
}

// subscript -> '[' expression ']' | '[' [expression] ':' [expression] [':' [expression]] ']'
ParseResult parse_subscript(Parser& p, AstValue obj, const Token& open, uint32_t& height) {
  AstValue index;
  // An index and a slice can begin with the same expression, so the scan decides before anything
  // is parsed.
  if (!subscript_is_slice(p)) {
    PARSER_TRY(index, parse_expression(p, 0, true));
    height = std::max(height, p.height + 1);
  } else {
    AstValue start, stop, step;
    auto bound = [&](AstValue& slot) -> MaybeError {
      auto r = parse_expression(p, 0, true);
      if (!r) return r.take_error();
      slot = r.take();
      // A bound lies two levels down, under the Slice and the Subscript. `甲[0]` has height 2 and
      // `甲[1:2]` has height 3.
      height = std::max(height, p.height + 2);
      return std::nullopt;
    };
    // Omitted bounds keep their default AstValue. For `甲[:3]` start and step stay that way and
    // stop is 3.
    if (!peek_is_op(p, ":")) PARSER_CHECK(bound(start));
    // The scan found a colon somewhere, but the start expression may end before it, as in `[1
    // 2:3]`. Then this is skipped and the check for `]` reports the stray token.
    if (peek_is_op(p, ":")) {
      advance_token(p);
      if (!peek_is_op(p, ":") && !peek_is_op(p, "]")) PARSER_CHECK(bound(stop));
      if (peek_is_op(p, ":")) {
        advance_token(p);
        if (!peek_is_op(p, "]")) PARSER_CHECK(bound(step));
      }
    }
    index = ast_node_value(NodeKind::Slice, open.line, open.col, field(FieldKey::Start, std::move(start)),
                           field(FieldKey::Stop, std::move(stop)), field(FieldKey::Step, std::move(step)));
  }
  PARSER_CHECK(expect_closing_bracket(p, "]"));
  return ast_node_value(NodeKind::Subscript, open.line, open.col, field(FieldKey::Obj, std::move(obj)),
                        field(FieldKey::Index, std::move(index)));
}

}  // namespace

// atom -> primary {call | '.' (NAME | KEYWORD) | subscript}
ParseResult parse_atom(Parser& p) {
  PARSER_TRY(AstValue node, parse_primary(p));
  uint32_t height = p.height;
  for (;;) {
    const Token& t = current_token(p);
    if (t.kind != TokenKind::Op) break;
    // A step adds one level above the node so far. Arguments and subscripts may raise this further
    // through the reference.
    uint32_t grown = height + 1;
    if (t.is_op("(")) {
      advance_token(p);
      // The tree so far moves into the call and comes back as its callee, so steps nest to the
      // left. `t` still refers to the opening bracket and gives the new node its position.
      PARSER_TRY(node, parse_call(p, std::move(node), t, grown));
    } else if (t.is_op(".")) {
      advance_token(p);
      const Token& name = current_token(p);
      // Keywords are accepted as attribute names because nothing else can follow a dot, so `甲.类`
      // is valid.
      if (name.kind != TokenKind::Name && name.kind != TokenKind::Keyword)
        return syntax_error_here(p, ErrorKind::ParseMissingName, "这里需要一个属性名");
      advance_token(p);
      node = ast_attr_value(t.line, t.col, std::move(node), name.text());
    } else if (t.is_op("[")) {
      advance_token(p);
      PARSER_TRY(node, parse_subscript(p, std::move(node), t, grown));
    } else {
      break;
    }
    height = grown;
    // Postfix steps loop without recursion, so the nesting guard does not see them: `甲.乙.丙` has
    // height 3. The error points at the step that went over.
    if (height > kMaxExpressionHeight) return expression_too_tall(t);
  }
  p.height = height;
  return node;
}

}  // namespace tovik
