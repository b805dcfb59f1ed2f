// Simple statements and definitions: assignments and expression statements,
// 函数 (definitions, parameters and inline functions), 返回, 抛出, 导入 and
// 尝试.
#include "frontend/parse/parser.h"
#include "frontend/parse/python_hints.h"

namespace tovik {

// ---- Assignments --------------------------------------------------------------

// let -> '令' NAME {',' ['*'] NAME} assign_op value
//      | target assign_op value          (target: a name with . and [] steps)
ParseResult parse_let_statement(Parser& p, bool with_let) {
  // The token that starts the statement, 令 or the target itself, gives the assignment node its
  // position in both forms.
  const Token& first = current_token(p);
  AstValue target;
  bool several = false;
  if (with_let) {
    advance_token(p);
    // Catches 令 *余 = 列表 early, so the user gets advice on how to write it and not just the message
    // that a variable name is missing.
    if (peek_is_op(p, "*")) {
      return syntax_error_at_token("「令」后面不能直接写「*」——星号解包至少要有一个固定名字",
                                   "写成 令 甲, *余 = 列表（星号放中间或末尾），或只收集全部：令 余 = 列表",
                                   current_token(p));
    }
    PARSER_TRY(const Token* name, expect_name(p, "变量名"));
    if (peek_is_op(p, ",")) {
      several = true;
      AstList names;
      names.push_back(name_value(*name));
      // Index of the starred name among the targets, empty when there is none: 令 甲, *余, 乙 = 列表
      // gives 1.
      std::optional<int64_t> star;
      while (peek_is_op(p, ",")) {
        advance_token(p);
        if (peek_is_op(p, "*")) {
          const Token& star_token = advance_token(p);
          if (star) return syntax_error_at_token("解包赋值里只能有一个「*」", std::nullopt, star_token);
          // Taken before the name is appended, so the current size is the index that name is about
          // to get.
          star = static_cast<int64_t>(names.size());
        } else if (peek_is_op(p, "**")) {
          // Given its own message because "**" is a single operator token that the check for "*"
          // does not match.
          return syntax_error_at_token("解包赋值里只能用「*」收集剩下的，「**」是收集关键字用的", std::nullopt,
                                       current_token(p));
        }
        PARSER_TRY(const Token* next, expect_name(p, "变量名"));
        names.push_back(name_value(*next));
      }
      target = target_list_value(first.line, first.col, std::move(names), star);
    } else {
      target = name_value(*name);
    }
  } else {
    // Reads only the target with its steps and leaves the assignment operator as the current
    // token, which a full expression parse is not asked to do here.
    PARSER_TRY(target, parse_atom(p));
    if (!target.is_node()) {
      SyntaxError e;
      e.message = "内部错误：期望一个 AST 节点";
      e.kind = ErrorKind::ParseUnexpected;
      return e;
    }
  }

  // The operator is consumed before it is checked; the errors below still point at it because they
  // use the saved token and not the current position.
  const Token& op = advance_token(p);
  if (op.kind != TokenKind::Op || !is_assignment_operator(op.text()))
    return syntax_error_at_token(concat({"这里需要一个赋值符号（=、+= 等），但看到了「", token_text(op), "」"}),
                                 std::nullopt, op);
  // Unpacking has no single old value to combine with, so 令 甲, 乙 += 1 is refused here.
  if (several && op.text() != "=")
    return syntax_error_at_token("多赋值（解包）只能用「=」，不能用复合赋值", std::nullopt, op);
  // Only unpacking accepts a comma-separated right side; with one target a single expression is
  // read and a comma after it is left unconsumed.
  PARSER_TRY(AstValue value, several ? parse_expression_list(p) : parse_expression(p, 0, true));
  return assign_value(first.line, first.col, std::move(target), op.text(), std::move(value));
}

// expression_statement -> NAME {',' ['*'] NAME} '=' expression_list
//                       | expression
ParseResult parse_expression_statement(Parser& p) {
  // Unpacking lookahead: plain names, at most marked with '*', separated by
  // commas and ended by a single '='.
  struct Target {
    bool starred;
    size_t name_at;
  };
  std::vector<Target> targets;
  bool unpacking = false;
  // Scans with its own index and leaves p.pos alone, so if the shape does not fit, the tokens can
  // be parsed again as an expression. For a, *b = x it records a, steps over the comma and the
  // star, and records b on seeing '='.
  for (size_t i = p.pos;;) {
    const bool starred = i < p.tokens.size() && p.tokens[i].is_op("*");
    if (starred) ++i;
    if (i >= p.tokens.size() || !p.tokens[i].is_name()) break;
    const size_t name_at = i;
    // The index is clamped to the last token, so a name at the very end of the token list does not
    // read past it.
    const Token& after = p.tokens[std::min(i + 1, p.tokens.size() - 1)];
    if (after.is_op(",")) {
      targets.push_back({starred, name_at});
      i += 2;
      continue;
    }
    // At least one target must already be recorded, so a lone a = 1 does not count as unpacking
    // here and goes to the expression branch.
    if (after.is_op("=") && !targets.empty()) {
      targets.push_back({starred, name_at});
      unpacking = true;
    }
    break;
  }

  if (!unpacking) {
    const Token& first = current_token(p);
    PARSER_TRY(AstValue expr, parse_expression(p, 0, true));
    return ast_node_value(NodeKind::ExprStmt, first.line, first.col, field(FieldKey::Expr, std::move(expr)));
  }

  AstList names;
  std::optional<int64_t> star;
  // The node is placed at the first name, even when a star stands before it.
  const Token& first_name = p.tokens[targets.front().name_at];
  // Second pass, now consuming tokens. The scan has already proved the order of stars, names and
  // separators, so the names are taken without checks; only a repeated star is still to be
  // reported.
  for (size_t k = 0; k < targets.size(); ++k) {
    if (targets[k].starred) {
      const Token& star_token = advance_token(p);
      if (star) return syntax_error_at_token("解包赋值里只能有一个「*」", std::nullopt, star_token);
      // One name is appended per round, so k is also the index of this name in the list.
      star = static_cast<int64_t>(k);
    }
    names.push_back(name_value(advance_token(p)));
    advance_token(p);  // ',' after every target but the last, '=' after it
  }
  PARSER_TRY(AstValue value, parse_expression_list(p));
  return assign_value(first_name.line, first_name.col,
                      target_list_value(first_name.line, first_name.col, std::move(names), star), "=",
                      std::move(value));
}

// ---- Functions ----------------------------------------------------------------

// type_name -> NAME {'.' NAME}
Expected<std::string, SyntaxError> parse_type_name(Parser& p, std::string_view what) {
  // Joins the parts into one string, so a dotted type such as 包.类 is stored as the text "包.类" and
  // not as attribute nodes.
  PARSER_TRY(const Token* first, expect_name(p, what));
  std::string text(first->text());
  while (peek_is_op(p, ".")) {
    advance_token(p);
    PARSER_TRY(const Token* next, expect_name(p, what));
    text.push_back('.');
    text.append(next->text());
  }
  return text;
}

// parameters -> '(' [parameter {',' parameter} [',']] ')'
// parameter  -> ['*' | '**'] NAME [':' type_name] ['=' expression]
Expected<ParameterList, SyntaxError> parse_parameters(Parser& p) {
  PARSER_CHECK(expect_closing_bracket(p, "("));
  // The four lists run in parallel: a parameter adds one entry to each, with null for a missing
  // annotation or default. The default check below relies on equal lengths.
  ParameterList list;
  // Records which collecting parameters have been seen. Normal accepts anything, Starred accepts
  // only "**", and Done accepts nothing more; the state never moves back.
  enum class State { Normal, Starred, Done } state = State::Normal;
  const Token* star_token = nullptr;
  if (!peek_is_op(p, ")")) {
    for (;;) {
      // 0 is an ordinary parameter, 1 the "*" form and 2 the "**" form; the number is stored in
      // param_kind.
      int64_t kind = 0;
      const Token& start = current_token(p);
      if (start.is_op("**")) {
        advance_token(p);
        if (state == State::Done) return syntax_error_at_token("「**选项」只能有一个", std::nullopt, start);
        kind = 2;
        state = State::Done;
      } else if (start.is_op("*")) {
        advance_token(p);
        // Refuses both a second "*" and a "*" written after "**", since either has already moved
        // the state on from Normal.
        if (state != State::Normal)
          return syntax_error_at_token("「*参数」只能有一个，而且要写在「**选项」前面", std::nullopt, start);
        star_token = &start;
        kind = 1;
        state = State::Starred;
      } else if (state == State::Done) {
        return syntax_error_at_token("「**选项」必须是最后一个参数", std::nullopt, start);
      } else if (state == State::Starred) {
        return syntax_error_at_token("「*参数」后面不能再有普通参数——多余的位置实参都归它收了",
                                     "要传更多参数请用关键字，或把普通参数写在「*参数」前面", *star_token);
      }
      PARSER_TRY(const Token* name, expect_name(p, "参数名"));
      list.params.push_back(ast_str_value(name->text()));
      list.param_kind.push_back(AstValue::integer(kind));
      // For an ordinary parameter this value is meaningless; it is used only in the two messages
      // guarded by kind != 0.
      const std::string_view prefix = kind == 1 ? "*" : "**";

      AstValue annotation;
      if (peek_is_op(p, ":")) {
        advance_token(p);
        // The type is read before the parameter kind is checked, so a malformed type name on a
        // collecting parameter is reported as such first.
        PARSER_TRY(std::string type, parse_type_name(p, "类型名"));
        if (kind != 0)
          return syntax_error_at_token(concat({"「", prefix, name->text(), "」是收集参数，不能写类型标注"}),
                                       "它收进来的元素类型不固定；要检查请在函数体里用 断言", *name);
        annotation = AstValue::str(std::move(type));
      }
      list.annotations.push_back(std::move(annotation));

      AstValue default_value;
      if (peek_is_op(p, "=")) {
        if (kind != 0)
          return syntax_error_at_token(concat({"「", prefix, name->text(), "」是收集参数，不能有默认值"}),
                                       "它没收到东西时自然是空列表/空字典", *name);
        advance_token(p);
        PARSER_TRY(default_value, parse_expression(p, 0, true));
      }
      list.defaults.push_back(std::move(default_value));

      if (!peek_is_op(p, ",")) break;
      advance_token(p);
      // Permits a trailing comma, as in (a, b,).
      if (peek_is_op(p, ")")) break;
    }

    // Once a parameter has a default, every later ordinary one needs one.
    bool seen_default = false;
    // Collecting parameters are exempt, as they have no default by rule: (a=1, *rest) passes,
    // while (a=1, b) is refused because of b.
    for (size_t i = 0; i < list.params.size(); ++i) {
      if (!list.defaults[i].is_null()) {
        seen_default = true;
      } else if (seen_default && list.param_kind[i].as_int() == 0) {
        return syntax_error_at_token(concat({"参数「", list.params[i].as_str(),
                                             "」没有默认值，但它排在有默认值的参数后面——有默认值的参数要放在最后"}),
                                     std::nullopt, current_token(p));
      }
    }
  }
  PARSER_CHECK(expect_closing_bracket(p, ")"));
  return list;
}

// function_def -> '函数' NAME parameters ['->' type_name] ':' block
ParseResult parse_function_def(Parser& p) {
  const Token& keyword = advance_token(p);
  PARSER_TRY(const Token* name, expect_name(p, "函数名"));
  PARSER_TRY(ParameterList params, parse_parameters(p));
  // Stays null when there is no "->", which is how the node says that no return type was declared.
  AstValue returns;
  if (peek_is_op(p, "->")) {
    advance_token(p);
    PARSER_TRY(std::string type, parse_type_name(p, "返回类型"));
    returns = AstValue::str(std::move(type));
  }
  PARSER_CHECK(expect_colon(p, "函数"));
  PARSER_TRY(AstList body, parse_block(p));
  return ast_node_value(NodeKind::FuncDef, keyword.line, keyword.col, field(FieldKey::Name, ast_str_value(name->text())),
                        field(FieldKey::Params, AstValue::list(std::move(params.params))),
                        field(FieldKey::Body, AstValue::list(std::move(body))),
                        field(FieldKey::Defaults, AstValue::list(std::move(params.defaults))),
                        field(FieldKey::Annotations, AstValue::list(std::move(params.annotations))),
                        field(FieldKey::ParamKind, AstValue::list(std::move(params.param_kind))),
                        field(FieldKey::Returns, std::move(returns)));
}

// inline_function -> '函数' parameters ':' expression     (all on one line)
ParseResult parse_inline_function(Parser& p) {
  const Token& keyword = advance_token(p);
  PARSER_TRY(ParameterList params, parse_parameters(p));
  // The ':' is read directly and not through expect_colon, which the block statements here use,
  // because an expression follows on the same line and not a block.
  PARSER_CHECK(expect_closing_bracket(p, ":"));
  // Checked before parsing the expression, so a block written under an inline function gets the
  // advice to use a named one.
  const TokenKind next = current_token(p).kind;
  if (next == TokenKind::Newline || next == TokenKind::Dedent || next == TokenKind::Eof)
    return syntax_error_at_token("匿名函数要写成一行：「函数(参数)：表达式」",
                                 "需要多行代码块请用「函数 名字(参数)：」定义具名函数", keyword);
  PARSER_TRY(AstValue expr, parse_expression(p, 0, true));
  // Adds two levels to the height left by parsing the expression, one for the Return node and one
  // for the Lambda node wrapped around it. It is stored back once both are built.
  const uint32_t height = p.height + 2;
  // The position has to be read before the expression is moved into the Return node; the keyword's
  // position serves if the value has none.
  const uint32_t line = value_line_or(expr, keyword.line), col = value_col_or(expr, keyword.col);
  AstList body;
  // The expression becomes a one-statement body, so a Lambda has a statement list in Body just as
  // a FuncDef does.
  body.push_back(ast_node_value(NodeKind::Return, line, col, field(FieldKey::Value, std::move(expr))));
  p.height = height;
  return ast_node_value(NodeKind::Lambda, keyword.line, keyword.col,
                        field(FieldKey::Params, AstValue::list(std::move(params.params))),
                        field(FieldKey::Body, AstValue::list(std::move(body))),
                        field(FieldKey::Defaults, AstValue::list(std::move(params.defaults))),
                        field(FieldKey::Annotations, AstValue::list(std::move(params.annotations))),
                        field(FieldKey::ParamKind, AstValue::list(std::move(params.param_kind))),
                        field(FieldKey::Name, ast_str_value("匿名函数")));
}

// ---- 返回, 抛出, 导入, 尝试 -------------------------------------------------------

// return -> '返回' [expression {',' expression}]
ParseResult parse_return(Parser& p) {
  const Token& keyword = advance_token(p);
  // A bare 返回 leaves this null, which keeps it distinct from returning a written expression.
  AstValue value;
  const TokenKind next = current_token(p).kind;
  if (next != TokenKind::Newline && next != TokenKind::Eof) {
    PARSER_TRY(value, parse_expression(p, 0, true));
    // Several values become one List node: 返回 1, 2 returns the list [1, 2], while 返回 1 returns the
    // value itself. After a comma another expression is always read.
    if (peek_is_op(p, ",")) {
      AstList values;
      values.push_back(std::move(value));
      while (peek_is_op(p, ",")) {
        advance_token(p);
        PARSER_TRY(AstValue more, parse_expression(p, 0, true));
        values.push_back(std::move(more));
      }
      value = ast_node_value(NodeKind::List, keyword.line, keyword.col,
                             field(FieldKey::Elements, AstValue::list(std::move(values))));
    }
  }
  return ast_node_value(NodeKind::Return, keyword.line, keyword.col, field(FieldKey::Value, std::move(value)));
}

// raise -> '抛出' expression
ParseResult parse_raise(Parser& p) {
  const Token& keyword = advance_token(p);
  const TokenKind next = current_token(p).kind;
  // Unlike 返回, a value is required, so its absence is caught here and reported at the keyword.
  if (next == TokenKind::Newline || next == TokenKind::Dedent || next == TokenKind::Eof)
    return syntax_error_at_token("「抛出」后面要写一个值（比如 抛出 值错误(\"说明\")）", std::nullopt, keyword);
  PARSER_TRY(AstValue value, parse_expression(p, 0, true));
  return ast_node_value(NodeKind::Raise, keyword.line, keyword.col, field(FieldKey::Value, std::move(value)));
}

// import -> '导入' NAME ['从' ('python' | '本地包')] ['为' NAME]
ParseResult parse_import(Parser& p) {
  const Token& keyword = advance_token(p);
  PARSER_TRY(const Token* module, expect_name(p, "模块名"));
  // At most one of these becomes true; both stay false for an import without 从.
  bool from_python = false, from_local = false;
  if (peek_is_keyword(p, "从")) {
    advance_token(p);
    // The source is read as an ordinary name and then compared by text, so python and 本地包 have a
    // special meaning only in this position.
    PARSER_TRY(const Token* source, expect_name(p, "来源"));
    if (source->text() == "python") {
      from_python = true;
    } else if (source->text() == "本地包") {
      from_local = true;
    } else {
      return syntax_error_at_token(concat({"只能「从 python」或「从 本地包」导入，看到了「", source->text(), "」"}),
                                   std::nullopt, *source);
    }
  }
  // Null when there is no 为; the module name is stored in Name either way, so choosing the name to
  // bind is left to whoever reads the node.
  AstValue alias;
  if (peek_is_keyword(p, "为")) {
    advance_token(p);
    PARSER_TRY(const Token* name, expect_name(p, "别名"));
    alias = ast_str_value(name->text());
  }
  return ast_node_value(NodeKind::Import, keyword.line, keyword.col,
                        field(FieldKey::Name, ast_str_value(module->text())),
                        field(FieldKey::FromPython, AstValue::boolean(from_python)),
                        field(FieldKey::FromLocal, AstValue::boolean(from_local)), field(FieldKey::Alias, std::move(alias)));
}

// try     -> '尝试' ':' block {handler} ['最终' ':' block]
// handler -> '捕获' [expression] ['为' NAME] ':' block     (a type starts with a NAME)
ParseResult parse_try(Parser& p) {
  const Token& keyword = advance_token(p);
  PARSER_CHECK(expect_colon(p, "尝试"));
  PARSER_TRY(AstList body, parse_block(p));
  AstList handlers;
  AstValue finalbody;
  // Collects handlers in source order. 最终 ends the loop, so a 捕获 written after it is not taken as
  // part of this statement.
  for (;;) {
    if (peek_is_keyword(p, "捕获")) {
      const Token& clause = advance_token(p);
      AstValue type, name;
      // Both parts are optional and independent: 捕获： leaves type and name null, and 捕获 为 e： sets
      // only the name.
      if (current_token(p).is_name()) {
        PARSER_TRY(type, parse_expression(p, 0, true));
      }
      if (peek_is_keyword(p, "为")) {
        advance_token(p);
        PARSER_TRY(const Token* var, expect_name(p, "异常变量的名字"));
        name = ast_str_value(var->text());
      }
      PARSER_CHECK(expect_colon(p, "捕获"));
      PARSER_TRY(AstList handler_body, parse_block(p));
      handlers.push_back(ast_node_value(NodeKind::ExceptHandler, clause.line, clause.col,
                                        field(FieldKey::Type, std::move(type)), field(FieldKey::Name, std::move(name)),
                                        field(FieldKey::Body, AstValue::list(std::move(handler_body)))));
    } else if (peek_is_keyword(p, "最终")) {
      advance_token(p);
      PARSER_CHECK(expect_colon(p, "最终"));
      PARSER_TRY(AstList final_statements, parse_block(p));
      // Stored as a list even if the block holds little, because the check below takes null to
      // mean that no 最终 was written.
      finalbody = AstValue::list(std::move(final_statements));
      break;
    } else {
      break;
    }
  }
  // Either part alone is enough. A 尝试 with only 最终 gives an empty handler list, the same shape
  // that parse_with builds for 用.
  if (handlers.empty() && finalbody.is_null())
    return syntax_error_at_token("「尝试」后面至少要有一个「捕获」或一个「最终」",
                                 "写法是：\n尝试：\n    …\n捕获 异常 为 e：\n    …", keyword);
  return ast_node_value(NodeKind::Try, keyword.line, keyword.col, field(FieldKey::Body, AstValue::list(std::move(body))),
                        field(FieldKey::Handlers, AstValue::list(std::move(handlers))),
                        field(FieldKey::Finalbody, std::move(finalbody)));
}

}  // namespace tovik
