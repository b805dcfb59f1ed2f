// Statements that have no node kind of their own and are rewritten on the
// spot into ordinary statements, so that the compiler, the tree walker and
// the static tools only ever see the ordinary kinds:
//   用 E 为 名：   -> hidden = E; 名 = 进入上下文(hidden); 尝试 … 最终 退出上下文(hidden)
//   枚举 名：      -> a class with 初始化 and 文本, one assignment per member, 名.全部
//   匹配 X：       -> hidden = X; an 如果 chain comparing hidden with the case values
// The hidden names ("__用_{}__", "__匹配_{}__") are numbered per parse once
// the statement's block is complete, so an inner statement gets the smaller
// number.
#include "contract/builtin_names.h"
#include "frontend/lex/int_literal.h"
#include "frontend/parse/parser.h"
#include "frontend/parse/python_hints.h"

namespace tovik {

namespace {

// Shorthand for the plain "=" form; it forwards to the overload that takes the operator text, so
// rewritten assignments become the same nodes as assignments in the source.
AstValue assign_value(uint32_t line, uint32_t col, AstValue target, AstValue value) {
  return assign_value(line, col, std::move(target), "=", std::move(value));
}

AstValue one_arg_call(uint32_t line, uint32_t col, std::string_view func, AstValue arg) {
  AstList args;
  args.push_back(std::move(arg));
  return call_by_name(line, col, func, std::move(args));
}

// The line end and indentation that open the item block of 枚举 and 匹配.
MaybeError expect_item_block(Parser& p, std::string_view no_line_end, std::string_view no_indent,
                             std::string_view hint) {
  if (current_token(p).kind != TokenKind::Newline)
    return syntax_error_here(p, ErrorKind::ParseBlock, std::string(no_line_end), std::string(hint));
  advance_token(p);
  if (current_token(p).kind != TokenKind::Indent)
    return syntax_error_here(p, ErrorKind::ParseBlock, std::string(no_indent), std::string(hint));
  advance_token(p);
  return std::nullopt;
}

// Skips line ends to the next item of such a block. False at its end: its
// DEDENT (consumed) or the end of the text (left in place).
bool next_block_item(Parser& p) {
  // The caller gets true with the item's first token still current, so it can inspect or report
  // that token itself.
  for (;;) {
    const Token& t = current_token(p);
    if (t.kind == TokenKind::Newline) {
      advance_token(p);
      continue;
    }
    // Consuming the DEDENT here closes the block that expect_item_block opened, so the callers'
    // loops need no closing step of their own.
    if (t.kind == TokenKind::Dedent) {
      advance_token(p);
      return false;
    }
    // The end token is not consumed, so another call at the end of the text returns false again.
    return t.kind != TokenKind::Eof;
  }
}

}  // namespace

// ---- 用 ------------------------------------------------------------------------

// with -> '用' expression '为' NAME ':' block
StmtsResult parse_with(Parser& p) {
  // The keyword's position is copied out because the generated nodes below, which have no source
  // text of their own, are placed at it.
  const Token& keyword = advance_token(p);
  const uint32_t line = keyword.line, col = keyword.col;
  PARSER_TRY(AstValue context, parse_expression(p, 0, true));
  if (!peek_is_keyword(p, "为"))
    return syntax_error_at_current(p, "「用」后面要用「为」接一个名字",
                                   "写法是：\n用 打开(\"数据.txt\") 为 f：\n    内容 = f.读()");
  advance_token(p);
  PARSER_TRY(const Token* name, expect_name(p, "名字"));
  PARSER_CHECK(expect_colon(p, "用"));
  PARSER_TRY(AstList body, parse_block(p));

  // With the counter at 0, a 用 nested inside another gets "__用_1__" and the outer one "__用_2__".
  // The names must differ: the outer 最终 still reads its hidden variable after the inner statement
  // has assigned its own.
  const std::string hidden = concat({"__用_", std::to_string(++p.with_counter), "__"});
  AstList finalbody;
  // The exit call reads the hidden variable and not the user's name, so reassigning that name in
  // the body does not change which object is closed.
  finalbody.push_back(ast_node_value(
      NodeKind::ExprStmt, line, col,
      field(FieldKey::Expr, one_arg_call(line, col, builtin_names::kExitContext, name_value(line, col, hidden)))));
  AstList out;
  out.reserve(3);
  // The context expression is placed in the tree once, here. Enter and exit both go through the
  // hidden name, so the expression is not evaluated a second time.
  out.push_back(assign_value(line, col, name_value(line, col, hidden), std::move(context)));
  // This assignment stands before the 尝试 and not inside it, so if entering raises, the exit call
  // does not run.
  out.push_back(assign_value(line, col, name_value(*name),
                             one_arg_call(line, col, builtin_names::kEnterContext, name_value(line, col, hidden))));
  // The handler list is empty, so an exception from the body is not caught here; the 最终 part runs
  // and the exception goes on.
  out.push_back(ast_node_value(NodeKind::Try, line, col, field(FieldKey::Body, AstValue::list(std::move(body))),
                               field(FieldKey::Handlers, AstValue::list()),
                               field(FieldKey::Finalbody, AstValue::list(std::move(finalbody)))));
  return out;
}

// ---- 枚举 ------------------------------------------------------------------------

namespace {

constexpr std::string_view kEnumHint =
    "写法是：\n枚举 颜色：\n    红 = 1\n    绿 = 2\n\n成员也可以不写值，让它自动接着编号：\n枚举 方向：\n"
    "    上\n    下\n    左\n    右\n\n用的时候写 `颜色.红`；取名字和值用 `颜色.红.名字` / `颜色.红.值`；\n"
    "遍历所有成员用 `遍历 c 在 颜色.全部：`。";

// The value after an integer literal: Int, or BigInt past 64 bits.
AstValue successor(const AstValue& v) {
  // Expects an Int or a BigInt. Adding 1 to 9223372036854775807 overflows, so that value goes
  // through its decimal text and becomes the BigInt 9223372036854775808.
  if (v.is_int()) {
    int64_t next;
    if (!__builtin_add_overflow(v.as_int(), 1, &next)) return AstValue::integer(next);
    return AstValue::big_int(increment_decimal_text(std::to_string(v.as_int())));
  }
  // A BigInt is held as decimal text and must have no minus sign here, because the increment works
  // on digits alone; parse_enum filters out negative BigInt literals before calling.
  return AstValue::big_int(increment_decimal_text(v.as_big_int()));
}

AstValue self_attr(uint32_t line, uint32_t col, std::string_view attr) {
  return ast_attr_value(line, col, name_value(line, col, "自身"), attr);
}

AstValue str_list(std::initializer_list<std::string_view> texts) {
  AstList items;
  for (std::string_view t : texts) items.push_back(ast_str_value(t));
  return AstValue::list(std::move(items));
}

// Builds the same FuncDef fields as parse_function_def, but leaves Defaults, Annotations and
// ParamKind as empty lists where the parser adds an entry per parameter. Returns is null, meaning
// no declared return type.
AstValue method(uint32_t line, uint32_t col, std::string_view name, AstValue params, AstList body) {
  return ast_node_value(NodeKind::FuncDef, line, col, field(FieldKey::Name, ast_str_value(name)),
                        field(FieldKey::Params, std::move(params)), field(FieldKey::Body, AstValue::list(std::move(body))),
                        field(FieldKey::Defaults, AstValue::list()), field(FieldKey::Annotations, AstValue::list()),
                        field(FieldKey::ParamKind, AstValue::list()), field(FieldKey::Returns, AstValue()));
}

}  // namespace

// Adds one to an unsigned decimal string of any length by carrying from the right: "199" turns its
// two nines into zeros and the 1 into 2, giving "200". The text must hold digits only, since a
// sign would be treated as a digit.
std::string increment_decimal_text(std::string_view digits) {
  std::string out(digits);
  // The test compares i before decrementing it, so the unsigned index stops at 0 without wrapping
  // round and an empty string skips the loop.
  for (size_t i = out.size(); i-- > 0;) {
    if (out[i] == '9') {
      out[i] = '0';
      continue;
    }
    ++out[i];
    return out;
  }
  // Reached when the carry runs off the left end: "99" has become "00" and turns into "100". Empty
  // input gives "1".
  out.insert(out.begin(), '1');
  return out;
}

// enum   -> '枚举' NAME ':' NEWLINE INDENT member {member} DEDENT
// member -> NAME ['=' expression] [NEWLINE]
StmtsResult parse_enum(Parser& p) {
  const Token& keyword = advance_token(p);
  PARSER_TRY(const Token* name_token, expect_name(p, "枚举名"));
  PARSER_CHECK(expect_colon(p, "枚举"));
  PARSER_CHECK(expect_item_block(p, "「枚举」后面必须换行，然后缩进写成员",
                                 "「枚举」需要一个代码块：换行缩进，写「成员 = 值」", kEnumHint));

  // Members are collected first and turned into assignments after the block, because the class
  // definition has to come before them in the output. The name is a borrowed token pointer, kept
  // for its text and position.
  struct Member {
    const Token* name;
    AstValue value;
  };
  std::vector<Member> members;
  // Holds the number the next member gets if it writes no value; empty means that member must
  // write one. For 红, 绿 = 5, 蓝 the values are 1, 5 and 6.
  std::optional<AstValue> auto_value = AstValue::integer(1);
  while (next_block_item(p)) {
    PARSER_TRY(const Token* member, expect_name(p, "成员名"));
    AstValue value;
    if (peek_is_op(p, "=")) {
      advance_token(p);
      PARSER_TRY(value, parse_expression(p, 0, true));
      // Cleared before the value is inspected, so anything other than a suitable integer literal,
      // such as a string or a call, leaves automatic numbering off until a later member writes an
      // integer.
      auto_value.reset();
      if (const AstNode* n = value.node_if(); n && n->kind == NodeKind::Num) {
        const AstValue* literal = ast_field_get(*n, FieldKey::Value);
        // A negative literal (the least integer, the one written as a Num)
        // numbers nothing after it, as -1 (an operator and a literal) does not.
        if (literal && (literal->is_int() || (literal->is_big_int() && !literal->as_big_int().starts_with('-'))))
          auto_value = successor(*literal);
      }
    } else {
      if (!auto_value)
        return syntax_error_at_token(concat({"成员「", member->text(), "」要写值"}),
                                     "上一个成员的值不是整数，没法自动编号，所以这里要写成「名字 = 值」", *member);
      // The limit is checked when a number is about to be used, not when it is computed, so a last
      // member written with the largest permitted literal is accepted although its successor would
      // not fit.
      if (auto_value->is_big_int() && int_literal_range(auto_value->as_big_int()) != IntLiteralRange::Fits) {
        SyntaxError e = int_literal_range_error(auto_value->as_big_int(), member->line, member->col);
        e.message = concat({"成员「", member->text(), "」自动编号得到的", e.message});
        // The number does not appear in the source, so the error span covers the member's name
        // instead.
        e.span = std::make_pair(member->col, member->end_col);
        return e;
      }
      // The node takes the current number and only then is the counter stepped; swapping the two
      // lines would start the numbering at 2.
      value = ast_node_value(NodeKind::Num, member->line, member->col, field(FieldKey::Value, *auto_value));
      auto_value = successor(*auto_value);
    }
    members.push_back({member, std::move(value)});
    // The line end is optional because the last member may be followed directly by the end of the
    // text.
    if (current_token(p).kind == TokenKind::Newline) advance_token(p);
  }
  if (members.empty()) {
    // The error points at the 枚举 keyword since there is no member to point at, and its kind is
    // changed to ParseBlock to match the errors of expect_item_block.
    SyntaxError e = syntax_error_at_token("「枚举」里至少要写一个成员", std::string(kEnumHint), keyword);
    e.kind = ErrorKind::ParseBlock;
    return e;
  }

  const std::string_view name = name_token->text();
  const uint32_t kl = keyword.line, kc = keyword.col;
  const uint32_t nl = name_token->line, nc = name_token->col;

  // The generated 初始化 stores its two parameters on the object, so 颜色.红.名字 and 颜色.红.值 are ordinary
  // attribute reads.
  AstList init_body;
  init_body.push_back(assign_value(nl, nc, self_attr(nl, nc, "名字"), name_value(nl, nc, "名字")));
  init_body.push_back(assign_value(nl, nc, self_attr(nl, nc, "值"), name_value(nl, nc, "值")));
  AstList text_body;
  // The enum's name is fixed into the string at parse time: for 红 in 颜色 the method returns "颜色." +
  // 自身.名字, which is "颜色.红".
  text_body.push_back(ast_node_value(
      NodeKind::Return, nl, nc,
      field(FieldKey::Value, ast_node_value(NodeKind::BinOp, nl, nc,
                                            field(FieldKey::Left, str_node_value(nl, nc, concat({name, "."}))),
                                            field(FieldKey::Op, ast_str_value("+")),
                                            field(FieldKey::Right, self_attr(nl, nc, "名字"))))));
  AstList class_body;
  class_body.push_back(method(nl, nc, "初始化", str_list({"自身", "名字", "值"}), std::move(init_body)));
  class_body.push_back(method(nl, nc, "文本", str_list({"自身"}), std::move(text_body)));

  AstList out;
  // The two extra places are for the class definition at the front and the 全部 assignment at the
  // end.
  out.reserve(members.size() + 2);
  out.push_back(ast_node_value(NodeKind::ClassDef, kl, kc, field(FieldKey::Name, ast_str_value(name)),
                               field(FieldKey::Base, AstValue()),
                               field(FieldKey::Body, AstValue::list(std::move(class_body)))));
  AstList all;
  all.reserve(members.size());
  // Turns 红 = 1 into 颜色.红 = 颜色("红", 1). These statements follow the class definition in the output
  // because they call the class and set attributes on it.
  for (Member& m : members) {
    const uint32_t ml = m.name->line, mc = m.name->col;
    AstList args;
    args.push_back(str_node_value(ml, mc, m.name->text()));
    args.push_back(std::move(m.value));
    out.push_back(assign_value(
        ml, mc, ast_attr_value(ml, mc, name_value(kl, kc, name), m.name->text()),
        ast_node_value(NodeKind::Call, ml, mc, field(FieldKey::Func, name_value(kl, kc, name)),
                       field(FieldKey::Args, AstValue::list(std::move(args))), field(FieldKey::Keywords, AstValue::list()))));
    // The list refers to the attribute and does not repeat the constructor call, so 颜色.全部 holds
    // the same objects as 颜色.红 and 颜色.绿, in source order.
    all.push_back(ast_attr_value(ml, mc, name_value(kl, kc, name), m.name->text()));
  }
  // Has to be the last statement, since building the list reads the member attributes assigned
  // just before.
  out.push_back(assign_value(kl, kc, ast_attr_value(kl, kc, name_value(kl, kc, name), "全部"),
                             ast_node_value(NodeKind::List, kl, kc, field(FieldKey::Elements, AstValue::list(std::move(all))))));
  return out;
}

// ---- 匹配 ------------------------------------------------------------------------

namespace {

// One parsed 情形. Either is_default is set and values is empty, or values holds at least one
// expression. A guard may go with both forms, so a default is unconditional only when its guard is
// null.
struct Case {
  AstList values;  // empty for a default
  AstList body;
  AstValue guard;  // Null when absent
  uint32_t line = 1, col = 1;
  bool is_default = false;
};

// A new name node for the hidden variable is built on each call, as one case may need several
// comparisons and a node is moved into its parent.
AstValue equals_hidden(const Case& c, std::string_view hidden, AstValue value) {
  AstList ops, comparators;
  ops.push_back(ast_str_value("=="));
  comparators.push_back(std::move(value));
  return ast_node_value(NodeKind::Compare, c.line, c.col, field(FieldKey::Left, name_value(c.line, c.col, hidden)),
                        field(FieldKey::Ops, AstValue::list(std::move(ops))),
                        field(FieldKey::Comparators, AstValue::list(std::move(comparators))));
}

AstValue bool_op(const Case& c, std::string_view op, AstList values) {
  return ast_node_value(NodeKind::BoolOp, c.line, c.col, field(FieldKey::Op, ast_str_value(op)),
                        field(FieldKey::Values, AstValue::list(std::move(values))));
}

// The test of a case that is not a plain default.
AstValue case_test(Case& c, std::string_view hidden) {
  // Takes its parts out of the case by moving, so it may run once per case. A default with a guard
  // has no value to compare, and its test is the guard alone.
  if (c.is_default) return std::move(c.guard);
  AstValue test;
  if (c.values.size() == 1) {
    test = equals_hidden(c, hidden, std::move(c.values.front()));
  } else {
    // 情形 1, 2 如果 g becomes (hidden == 1 或 hidden == 2) 与 g; a single value gets no 或 node around
    // it.
    AstList compares;
    compares.reserve(c.values.size());
    for (AstValue& v : c.values) compares.push_back(equals_hidden(c, hidden, std::move(v)));
    test = bool_op(c, "或", std::move(compares));
  }
  if (c.guard.is_null()) return test;
  AstList both;
  both.push_back(std::move(test));
  both.push_back(std::move(c.guard));
  return bool_op(c, "与", std::move(both));
}

// These words are ordinary names and not keywords, so a variable may also be called 其他;
// parse_match looks at the following token to tell the two uses apart.
bool is_default_word(const Token& t) { return t.is_name() && (t.text() == "其他" || t.text() == "_"); }

}  // namespace

// match -> '匹配' expression ':' NEWLINE INDENT {case} DEDENT
// case  -> '情形' (default | expression {',' expression}) ['如果' expression] ':' block
// default -> ('其他' | '_') followed by ':' or '如果', or nothing before '如果'
StmtsResult parse_match(Parser& p) {
  const Token& keyword = advance_token(p);
  PARSER_TRY(AstValue subject, parse_expression(p, 0, true));
  PARSER_CHECK(expect_colon(p, "匹配"));
  PARSER_CHECK(expect_item_block(p, "「匹配」后面必须换行，然后缩进写「情形」", "「匹配」的代码块里要写「情形」",
                                 kMatchHint));

  std::vector<Case> cases;
  while (next_block_item(p)) {
    const Token& t = current_token(p);
    if (!t.is_keyword("情形"))
      return syntax_error_at_current(p, concat({"「匹配」的代码块里只能写「情形」，但看到了", describe_token(t)}),
                                     std::string(kMatchHint));
    advance_token(p);
    Case c;
    c.line = t.line;
    c.col = t.col;
    // Handles 情形 如果 x > 3 with no value. The 如果 is left unconsumed, so the guard code further down
    // reads it in the same way as for the other forms.
    if (peek_is_keyword(p, "如果")) {
      c.is_default = true;
    } else if (is_default_word(current_token(p)) &&
               (peek_token(p, 1).is_op(":") || peek_token(p, 1).is_keyword("如果"))) {
      // Taken as the default only when ':' or 如果 comes next; in 情形 其他, 1 the word is parsed as an
      // ordinary expression and compared.
      advance_token(p);
      c.is_default = true;
    } else {
      for (;;) {
        // The expression has to stop before a following 如果, which belongs to the guard read below;
        // this call passes false where the guard and the subject pass true.
        PARSER_TRY(AstValue value, parse_expression(p, 0, false));
        c.values.push_back(std::move(value));
        if (!peek_is_op(p, ",")) break;
        advance_token(p);
      }
    }
    if (peek_is_keyword(p, "如果")) {
      advance_token(p);
      PARSER_TRY(c.guard, parse_expression(p, 0, true));
    }
    PARSER_CHECK(expect_colon(p, "情形"));
    PARSER_TRY(c.body, parse_block(p));
    cases.push_back(std::move(c));
  }

  if (cases.empty()) {
    SyntaxError e = syntax_error_at_token("「匹配」里至少要写一个「情形」", std::string(kMatchHint), keyword);
    e.kind = ErrorKind::ParseBlock;
    return e;
  }
  // An unguarded default catches everything, so it is allowed only in last place, which also rules
  // out having two. A guarded default may stand anywhere, since its guard can fail and let later
  // cases be tried.
  for (size_t i = 0; i + 1 < cases.size(); ++i)
    if (cases[i].is_default && cases[i].guard.is_null())
      return syntax_error_here(p, ErrorKind::ParseUnexpected, "「情形 其他」要放在最后一条（它把剩下的情况全接住）",
                               std::string(kMatchHint));

  const std::string hidden = concat({"__匹配_", std::to_string(++p.match_counter), "__"});
  const uint32_t line = keyword.line, col = keyword.col;
  AstList out;
  // The subject is stored once and the comparisons read the hidden variable, so a subject with
  // side effects runs a single time however many cases there are.
  out.push_back(assign_value(line, col, name_value(line, col, hidden), std::move(subject)));

  Case& last = cases.back();
  // With nothing to test there would be an 如果 without branches, so the body's statements are
  // placed straight after the assignment. The subject is still evaluated.
  if (cases.size() == 1 && last.is_default && last.guard.is_null()) {
    for (AstValue& s : last.body) out.push_back(std::move(s));
    return out;
  }
  AstList branches;
  // Stays null when there is no unguarded default, and then a subject that matches no case runs no
  // body.
  AstValue orelse;
  for (Case& c : cases) {
    // The order check above leaves only the last case able to get here, so this is set at most
    // once and no branch follows it.
    if (c.is_default && c.guard.is_null()) {
      orelse = AstValue::list(std::move(c.body));
      continue;
    }
    // A branch is a two-element list, test first and body second, and the branches keep the order
    // of the cases, so the first case that holds wins.
    AstList pair;
    pair.push_back(case_test(c, hidden));
    pair.push_back(AstValue::list(std::move(c.body)));
    branches.push_back(AstValue::list(std::move(pair)));
  }
  out.push_back(ast_node_value(NodeKind::If, line, col, field(FieldKey::Branches, AstValue::list(std::move(branches))),
                               field(FieldKey::Orelse, std::move(orelse))));
  return out;
}

}  // namespace tovik
