// Compound statements: 如果, 当, 循环, 遍历 and 类, with the check of what a
// class body may hold and the rewrite that gives every bare 超() in a method
// the instance and the class name.
#include "contract/builtin_names.h"
#include "frontend/parse/parser.h"

namespace tovik {

namespace {

// The pair [test, body] that stands for one branch of an 如果. Both parts are moved in.
AstValue list_of(AstValue a, AstValue b) {
  AstList items;
  items.reserve(2);
  items.push_back(std::move(a));
  items.push_back(std::move(b));
  return AstValue::list(std::move(items));
}

}  // namespace

// if -> '如果' expression ':' block {('否则如果' | '否则' '如果') expression ':' block} ['否则' ':' block]
ParseResult parse_if(Parser& p) {
  // The reference outlives the cursor's moves, so the node built at the end can still take its
  // position from the keyword.
  const Token& keyword = advance_token(p);
  PARSER_TRY(AstValue test, parse_expression(p, 0, true));
  PARSER_CHECK(expect_colon(p, "如果"));
  PARSER_TRY(AstList body, parse_block(p));
  AstList branches;
  branches.push_back(list_of(std::move(test), AstValue::list(std::move(body))));
  // Stays empty when there is no 否则, which keeps that case apart from a 否则 whose block gave an
  // empty list.
  std::optional<AstList> orelse;
  for (;;) {
    // The joined form is a single keyword, while the split form is 否则 followed directly by 如果.
    // Both lead to the same branch, so the tree doesn't show which was written.
    bool else_if = peek_is_keyword(p, "否则如果");
    if (!else_if && !peek_is_keyword(p, "否则")) break;
    advance_token(p);
    if (!else_if && peek_is_keyword(p, "如果")) {
      advance_token(p);
      else_if = true;
    }
    if (else_if) {
      PARSER_TRY(AstValue branch_test, parse_expression(p, 0, true));
      PARSER_CHECK(expect_colon(p, "否则如果"));
      PARSER_TRY(AstList branch_body, parse_block(p));
      branches.push_back(list_of(std::move(branch_test), AstValue::list(std::move(branch_body))));
      continue;
    }
    PARSER_CHECK(expect_colon(p, "否则"));
    PARSER_TRY(orelse, parse_block(p));
    // A 否则 ends the chain. A further 否则如果 is not consumed here and is left to the statement loop.
    break;
  }
  AstNode node = ast_node_new(NodeKind::If, keyword.line, keyword.col);
  ast_node_push_field(node, FieldKey::Branches, AstValue::list(std::move(branches)));
  // Orelse is pushed in either case, as a list or as null, so the field is present on every If
  // node.
  if (orelse)
    ast_node_push_field(node, FieldKey::Orelse, AstValue::list(std::move(*orelse)));
  else
    ast_node_push_field(node, FieldKey::Orelse, AstValue());
  return ast_node_into_value(std::move(node));
}

// while -> '当' expression ':' block
// loop  -> '循环' expression ['次'] ':' block
namespace {
// 当 and 循环 differ only in node kind, in the field that holds the head expression and in the
// keyword named by a missing-colon error.
ParseResult parse_condition_and_block(Parser& p, NodeKind kind, FieldKey key, std::string_view keyword_text) {
  const Token& keyword = advance_token(p);
  PARSER_TRY(AstValue head, parse_expression(p, 0, true));
  // 次 is optional and belongs to 循环 alone. After the condition of a 当 it is left in place, where
  // the colon is expected.
  if (kind == NodeKind::Loop && peek_is_keyword(p, "次")) advance_token(p);
  PARSER_CHECK(expect_colon(p, keyword_text));
  PARSER_TRY(AstList body, parse_block(p));
  return ast_node_value(kind, keyword.line, keyword.col, field(key, std::move(head)),
                        field(FieldKey::Body, AstValue::list(std::move(body))));
}
}  // namespace

ParseResult parse_while(Parser& p) { return parse_condition_and_block(p, NodeKind::While, FieldKey::Test, "当"); }
ParseResult parse_loop(Parser& p) { return parse_condition_and_block(p, NodeKind::Loop, FieldKey::Times, "循环"); }

// for -> '遍历' NAME {',' ['*'] NAME} '在' expression ':' block
//
// Several names become one hidden loop variable, unpacked into the names by
// an assignment at the top of the body.
ParseResult parse_for(Parser& p) {
  const Token& keyword = advance_token(p);
  PARSER_TRY(const Token* first, expect_name(p, "循环变量名"));
  AstList names;
  names.push_back(name_value(*first));
  std::optional<int64_t> star;
  while (peek_is_op(p, ",")) {
    advance_token(p);
    if (peek_is_op(p, "*")) {
      const Token& star_token = advance_token(p);
      if (star) return syntax_error_at_token("解包遍历里只能有一个「*」", std::nullopt, star_token);
      // Taken before the starred name is appended, so the count so far is that name's index: in 遍历
      // a, *b, c the list holds one name at the star, giving 1.
      star = static_cast<int64_t>(names.size());
    }
    PARSER_TRY(const Token* next, expect_name(p, "循环变量名"));
    names.push_back(name_value(*next));
  }
  PARSER_CHECK(expect_keyword(p, "在"));
  PARSER_TRY(AstValue iter, parse_expression(p, 0, true));
  PARSER_CHECK(expect_colon(p, "遍历"));
  PARSER_TRY(AstList body, parse_block(p));

  const uint32_t line = keyword.line, col = keyword.col;
  // A single name is the loop target itself and needs neither a hidden variable nor an unpacking
  // assignment.
  if (names.size() == 1) {
    return ast_node_value(NodeKind::For, line, col, field(FieldKey::Target, std::move(names.front())),
                          field(FieldKey::Iter, std::move(iter)), field(FieldKey::Body, AstValue::list(std::move(body))));
  }
  const std::string hidden = concat({"__遍历项_", std::to_string(line), "_", std::to_string(col), "__"});
  p.named_from_line = true;
  AstList full_body;
  full_body.reserve(body.size() + 1);
  // The unpacking comes first so that the names are bound before the first statement of the body
  // reads them, on each round of the loop.
  full_body.push_back(
      assign_value(line, col, target_list_value(line, col, std::move(names), star), "=", name_value(line, col, hidden)));
  for (AstValue& s : body) full_body.push_back(std::move(s));
  return ast_node_value(NodeKind::For, line, col, field(FieldKey::Target, name_value(line, col, hidden)),
                        field(FieldKey::Iter, std::move(iter)),
                        field(FieldKey::Body, AstValue::list(std::move(full_body))));
}

// ---- 类 ----------------------------------------------------------------------

namespace {

constexpr std::string_view kClassVariableHint =
    "类变量要在类体里用一次性的「=」声明：\n类 甲：\n    计数 = 0          # 类变量\n    函数 加(自身)：    # 方法\n"
    "    甲.计数 += 1   # 改类变量写在方法里";
constexpr std::string_view kPassWordHint =
    "空类用「单独一行冒号」占位：\n类 空类：\n    :\n\n（青简没有 Python 的 `pass`；`通过` "
    "在别的地方也只是个名字，写了会报「找不到这个名字」。）";
constexpr std::string_view kExpressionInClassHint =
    "类体里只放声明，不放会执行的东西：\n类 甲：\n    计数 = 0\n    函数 打招呼(自身)：\n"
    "        打印(\"你好\")   # 想执行就写进方法里\n\n想在类上写说明文字，请用注释（# 开头）。";
constexpr std::string_view kClassBodyHint =
    "类体里只放两样东西：\n\n类 甲：\n    计数 = 0                # 1. 类变量（名字 = 值）\n"
    "    函数 打招呼(自身)：      # 2. 方法（函数）\n        打印(\"你好\")\n\n空类写一个单独的冒号占位：\n类 空类：\n    :";

// Gives nullptr both for a missing field and for one that holds something other than a node.
// is_name_node accepts nullptr, so the result can be handed to it unchecked.
const AstNode* node_field(const AstNode& node, FieldKey key) {
  const AstValue* v = ast_field_get(node, key);
  return v ? v->node_if() : nullptr;
}

bool is_name_node(const AstNode* n) { return n && n->kind == NodeKind::Name; }

// The view points into the node's own string and must not be kept past a change to that node. A
// missing or non-string field reads as empty text.
std::string_view str_field(const AstNode& node, FieldKey key) {
  const AstValue* v = ast_field_get(node, key);
  const std::string* s = v ? v->str_if() : nullptr;
  return s ? std::string_view(*s) : std::string_view();
}

// A class body holds methods, class variables (名字 = 值) and the lone colon.
MaybeError check_class_statement(const AstNode& s) {
  switch (s.kind) {
    case NodeKind::Pass:
    case NodeKind::FuncDef:
      return std::nullopt;
    case NodeKind::Assign: {
      const AstNode* target = node_field(s, FieldKey::Target);
      // Has to come before the operator check, whose message reads the Id of a target known to be
      // a Name.
      if (!is_name_node(target))
        return syntax_error_at_node("类体里不能对下标或属性赋值，只能用「名字 = 值」定义类变量", s,
                                    std::string(kClassVariableHint));
      // Only a plain = passes. For 计数 += 1 the message quotes the name and the operator together.
      const std::string_view op = str_field(s, FieldKey::Op);
      if (op == "=") return std::nullopt;
      return syntax_error_at_node(concat({"类体里不能用「", str_field(*target, FieldKey::Id), " ", op,
                                          "」——类变量只能在类体里用一次性的「名字 = 值」声明"}),
                                  s, std::string(kClassVariableHint));
    }
    case NodeKind::ExprStmt: {
      // The bare name 通过 gets its own message and hint. Every other expression, calls included,
      // shares the general one.
      const AstNode* expr = node_field(s, FieldKey::Expr);
      if (is_name_node(expr) && str_field(*expr, FieldKey::Id) == "通过")
        return syntax_error_at_node("类体里不能写「通过」——它不是关键字，只是个普通名字", s,
                                    std::string(kPassWordHint));
      return syntax_error_at_node("类体里不能写「表达式语句」（比如调用函数）", s,
                                  std::string(kExpressionInClassHint));
    }
    // Whatever has no case above is refused, so a new statement kind stays barred from class
    // bodies until it is given one.
    default:
      return syntax_error_at_node(concat({"类体里只能写方法（函数）、类变量（名字 = 值）或空类占位（:），不能写「",
                                          node_kind_name(s.kind), "」"}),
                                  s, std::string(kClassBodyHint));
  }
}

// Declared ahead because the walk alternates between two functions: this one handles a node, the
// next one a value that may be a node or a list of values.
MaybeError rewrite_super_calls(AstNode& node, const std::string* first_param, std::string_view class_name);

MaybeError rewrite_super_calls_in_value(AstValue& value, const std::string* first_param,
                                        std::string_view class_name) {
  if (AstList* items = value.list_if()) {
    for (AstValue& item : *items) PARSER_CHECK(rewrite_super_calls_in_value(item, first_param, class_name));
  } else if (AstNode* node = value.node_if()) {
    return rewrite_super_calls(*node, first_param, class_name);
  }
  return std::nullopt;
}

// A missing field, or one that is not a list, counts as not empty, so a Call without both lists is
// never rewritten.
bool is_empty_list(const AstValue* v) {
  const AstList* items = v ? v->list_if() : nullptr;
  return items && items->empty();
}

// A bare 超() in a method becomes 超(<first parameter>, "<class name>") and
// its 超 is marked as allowed. A class nested in the method is left alone:
// its own methods were rewritten, with its own name, when it was parsed.
MaybeError rewrite_super_calls(AstNode& node, const std::string* first_param, std::string_view class_name) {
  // Returning before the fields are walked skips the whole nested class. A function nested in the
  // method gets no such stop and is walked with the outer method's first parameter.
  if (node.kind == NodeKind::ClassDef) return std::nullopt;
  if (node.kind == NodeKind::Call) {
    AstValue* func_value = ast_field_get(node, FieldKey::Func);
    AstNode* func = func_value ? func_value->node_if() : nullptr;
    AstValue* args = ast_field_get(node, FieldKey::Args);
    // Only a call with no arguments at all matches. A 超 called with arguments, or used without a
    // call, keeps its flag unset and is reported by the search in parse_source.
    if (is_name_node(func) && str_field(*func, FieldKey::Id) == builtin_names::kSuper && is_empty_list(args) &&
        is_empty_list(ast_field_get(node, FieldKey::Keywords))) {
      const uint32_t line = ast_node_line(*func), col = ast_node_col(*func);
      // Reached only when a bare 超() is really there, so a method without parameters is fine as
      // long as it makes no such call.
      if (!first_param) {
        SyntaxError e;
        e.kind = ErrorKind::ParseUnexpected;
        e.message = "「超()」要写在方法里（方法的第一个参数是「自身」），现在这个方法没有参数，取不到实例";
        e.line = line;
        e.col = col;
        e.span = std::make_pair(col, col);
        return e;
      }
      // The list is extended in place, and the order matters: instance first, class second. In
      // class 甲, with 自身 as first parameter, 超() becomes 超(自身, "甲"). The class goes in as a string
      // node, not as a name to look up.
      ast_list_push(*args, name_value(line, col, *first_param));
      ast_list_push(*args, str_node_value(line, col, class_name));
      func->super_ok = true;
    }
  }
  // The walk goes on after a rewrite too, and this is how a 超() deep inside another expression is
  // reached, as in 超().初始化(名字), where it is part of the outer call's callee.
  for (AstField& f : node.fields) PARSER_CHECK(rewrite_super_calls_in_value(f.value, first_param, class_name));
  return std::nullopt;
}

}  // namespace

// class -> '类' NAME ['继承' NAME] ':' block
ParseResult parse_class(Parser& p) {
  const Token& keyword = advance_token(p);
  PARSER_TRY(const Token* name, expect_name(p, "类名"));
  // Stays null when there is no 继承. Otherwise the base is stored as plain text, not as a Name
  // node.
  AstValue base;
  if (peek_is_keyword(p, "继承")) {
    advance_token(p);
    PARSER_TRY(const Token* base_name, expect_name(p, "基类名"));
    base = ast_str_value(base_name->text());
  }
  PARSER_CHECK(expect_colon(p, "类"));
  PARSER_TRY(AstList body, parse_block(p));
  // The whole body is checked before any method is rewritten, so a misplaced statement is reported
  // ahead of a 超() error in a method above it.
  for (const AstValue& s : body)
    if (const AstNode* n = s.node_if()) PARSER_CHECK(check_class_statement(*n));
  const std::string_view class_name = name->text();
  for (AstValue& s : body) {
    AstNode* method = s.node_if();
    // Class variables are skipped, so a 超() in the value of one stays unmarked and is rejected
    // later.
    if (!method || method->kind != NodeKind::FuncDef) continue;
    const AstValue* params = ast_field_get(*method, FieldKey::Params);
    std::optional<std::string> first_param;
    // The parameter is chosen by position alone. 自身 is only the usual name, and a method that
    // calls it something else gets that name in its rewritten calls.
    if (const AstList* names = params ? params->list_if() : nullptr; names && !names->empty())
      if (const std::string* first = names->front().str_if()) first_param = *first;
    PARSER_CHECK(rewrite_super_calls(*method, first_param ? &*first_param : nullptr, class_name));
  }
  return ast_node_value(NodeKind::ClassDef, keyword.line, keyword.col, field(FieldKey::Name, ast_str_value(class_name)),
                        field(FieldKey::Base, std::move(base)), field(FieldKey::Body, AstValue::list(std::move(body))));
}

}  // namespace tovik
