#include "tools/checker.h"

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "contract/error_catalog.h"
#include "frontend/lex/lexicon.h"
#include "frontend/parse/parse.h"
#include "support/concat.h"
#include "tools/format_tables.h"

namespace tovik {

namespace {

// Names the parser makes for its own rewrites (temporaries such as
// __用_1__, the hidden builtin $文本): never the user's to answer for.
bool is_generated_name(std::string_view name) { return name.starts_with("__") || name.starts_with("$"); }

CheckIssue warning(CheckCode code, const AstNode& at, std::string_view name, std::string message,
                   std::string hint) {
  AstPosition pos = ast_node_position(at);
  CheckIssue issue;
  issue.code = check_code_entry(code).code;
  issue.level = check_code_entry(code).level;
  issue.line = pos.line;
  issue.col = pos.col;
  issue.message = std::move(message);
  issue.hint = std::move(hint);
  issue.name = name;
  return issue;
}

NodeSet binding_name_nodes(const AstNode& program) {
  NodeSet bound;
  visit_ast_preorder(program, [&](const AstNode& n) { collect_binding_name_nodes(n, bound); });
  return bound;
}

// ---- Rule 1: names used but defined nowhere ------------------------------

void check_undefined_names(const AstNode& program, const CheckSymbols& symbols, std::vector<CheckIssue>& out) {
  auto known = [&](std::string_view name) { return name.empty() || symbols.knows(name) || is_generated_name(name); };
  for (const UndefinedNameUse& use : find_undefined_name_uses(program, known)) {
    out.push_back(warning(CheckCode::NameUndefined, *use.node, use.name,
                          undefined_name_message(use.name),
                          "要么是拼错了，要么它来自别的文件（本命令只做单文件分析）；若来自包依赖，那是运行时注入的，静态看不到。"));
  }
}

// ---- Rule 2: bindings that hide a builtin ---------------------------------

struct CheckBinding {
  std::string_view name;
  const AstNode* node;
  std::string_view kind;  // 变量, 循环变量, 推导式变量, 形参, 函数名, 类名, 导入名, 捕获名
};

void collect_bindings(const AstNode& node, std::vector<CheckBinding>& out) {
  auto targets = [&](std::string_view kind) {
    std::vector<const AstNode*> names;
    collect_target_names(node, names);
    for (const AstNode* name : names)
      if (const std::string* id = ast_field_text(*name, FieldKey::Id)) out.push_back({*id, name, kind});
  };
  auto params = [&]() {
    const AstValue* list = ast_field_get(node, FieldKey::Params);
    if (!list || !list->is_list()) return;
    for (const AstValue& item : list->as_list())
      if (const std::string* text = item.str_if()) out.push_back({*text, &node, "形参"});
  };
  switch (node.kind) {
    case NodeKind::For: targets("循环变量"); break;
    case NodeKind::Assign: targets("变量"); break;
    case NodeKind::Comprehension: targets("推导式变量"); break;
    case NodeKind::Lambda: params(); break;
    case NodeKind::FuncDef:
      if (const std::string* name = ast_field_text(node, FieldKey::Name)) out.push_back({*name, &node, "函数名"});
      params();
      break;
    case NodeKind::ClassDef:
      if (const std::string* name = ast_field_text(node, FieldKey::Name)) out.push_back({*name, &node, "类名"});
      break;
    case NodeKind::Import: out.push_back({import_bound_name(node), &node, "导入名"}); break;
    case NodeKind::ExceptHandler:
      if (const std::string* name = ast_field_text(node, FieldKey::Name); name && !name->empty())
        out.push_back({*name, &node, "捕获名"});
      break;
    default: break;
  }
}

// Only module-level variables and function or class names (at any depth)
// are reported: a parameter, loop variable or import named like a builtin
// is a deliberate local choice.
bool shadow_label_counts(std::string_view kind) { return kind == "变量" || kind == "函数名" || kind == "类名"; }

void check_shadowed_builtins(const AstNode& program, std::span<const AstNode* const> all_nodes,
                             const CheckSymbols& symbols, std::vector<CheckIssue>& out) {
  NodeSet nested;
  collect_nested_scope_nodes(program, false, nested);
  std::vector<CheckBinding> bindings;
  for (const AstNode* node : all_nodes) collect_bindings(*node, bindings);

  TextSet reported;
  for (const CheckBinding& b : bindings) {
    std::string_view builtin_kind;
    if (symbols.builtins.contains(b.name)) builtin_kind = "内建函数";
    else if (symbols.exceptions.contains(b.name)) builtin_kind = "异常类型";
    else continue;
    if (reported.contains(b.name) || is_generated_name(b.name) || !shadow_label_counts(b.kind)) continue;
    if (b.kind == "变量" && nested.contains(b.node)) continue;
    reported.emplace(b.name);
    out.push_back(warning(CheckCode::NameShadow, *b.node, b.name,
                          concat({b.kind, "「", b.name, "」遮蔽了", builtin_kind, "「", b.name, "」"}),
                          concat({"这个作用域里原来的「", b.name, "」就被挡住了——换个名字（如「我的", b.name,
                                  "」）能避免后面的人看错。"})));
  }
}

// ---- Rule 3: variables bound in a function and never read ---------------

// The nodes of a function's own body: nested functions, classes and inline
// functions are left for their own turn. Parameters, defaults and
// annotations are not part of the body.
std::vector<const AstNode*> own_body_nodes(const AstNode& func) {
  std::vector<const AstNode*> recorded, stack;
  if (const AstValue* body = ast_field_get(func, FieldKey::Body); body && body->is_list()) {
    for (const AstValue& item : body->as_list())
      if (const AstNode* n = item.node_if()) stack.push_back(n);
  }
  while (!stack.empty()) {
    const AstNode* node = stack.back();
    stack.pop_back();
    if (node->kind == NodeKind::FuncDef || node->kind == NodeKind::ClassDef || node->kind == NodeKind::Lambda)
      continue;
    recorded.push_back(node);
    for (const AstField& field : node->fields) collect_ast_children(field.value, stack);
  }
  return recorded;
}

void check_unused_variables(const AstNode& program, std::span<const AstNode* const> all_nodes,
                            std::vector<CheckIssue>& out) {
  // Here the object of an attribute access is a read.
  NodeSet bound = binding_name_nodes(program);
  std::vector<const AstNode*> uses;
  visit_ast_preorder(program, [&](const AstNode& n) { collect_name_uses(n, bound, uses); });
  TextSet read;
  for (const AstNode* use : uses)
    if (const std::string* id = ast_field_text(*use, FieldKey::Id)) read.insert(*id);

  for (const AstNode* func : all_nodes) {
    if (func->kind != NodeKind::FuncDef) continue;
    const std::string* func_name = ast_field_text(*func, FieldKey::Name);
    std::string_view function = func_name ? std::string_view(*func_name) : std::string_view();
    TextSet reported;
    for (const AstNode* node : own_body_nodes(*func)) {
      if (node->kind != NodeKind::For && node->kind != NodeKind::Assign) continue;
      std::vector<const AstNode*> targets;
      collect_target_names(*node, targets);
      for (const AstNode* target : targets) {
        const std::string* id = ast_field_text(*target, FieldKey::Id);
        if (!id || reported.contains(*id) || read.contains(*id) || is_generated_name(*id)) continue;
        reported.insert(*id);
        out.push_back(warning(CheckCode::NameUnused, *target, *id,
                              concat({"变量「", *id, "」在函数「", function, "」里绑定后从未被读取"}),
                              node->kind == NodeKind::For ? "只是想把循环跑固定次数的话，用「循环 N 次」可以不引入变量。"
                                                          : "删掉这个绑定，或确认它是不是本该赋给别的名字。"));
      }
    }
  }
}

// ---- Rule 4: a name compared with itself ----------------------------------

bool is_identity_operator(std::string_view op) { return op == "==" || op == "!=" || op == "是" || op == "不是"; }

const std::string* name_id(const AstNode* node) {
  return node && node->kind == NodeKind::Name ? ast_field_text(*node, FieldKey::Id) : nullptr;
}

void check_self_comparisons(std::span<const AstNode* const> all_nodes, std::vector<CheckIssue>& out) {
  for (const AstNode* cmp : all_nodes) {
    if (cmp->kind != NodeKind::Compare) continue;
    const AstValue* left_value = ast_field_get(*cmp, FieldKey::Left);
    const AstNode* previous = left_value ? left_value->node_if() : nullptr;
    const AstValue* ops_value = ast_field_get(*cmp, FieldKey::Ops);
    std::vector<std::string> ops = ops_value ? collect_ast_strings(*ops_value) : std::vector<std::string>();
    std::vector<const AstNode*> operands;
    if (const AstValue* list = ast_field_get(*cmp, FieldKey::Comparators); list && list->is_list()) {
      for (const AstValue& item : list->as_list())
        if (const AstNode* n = item.node_if()) operands.push_back(n);
    }
    const size_t n = std::min(ops.size(), operands.size());
    for (size_t i = 0; i < n; ++i) {
      const std::string* a = name_id(previous);
      const std::string* b = name_id(operands[i]);
      if (a && b && *a == *b && is_identity_operator(ops[i])) {
        out.push_back(warning(CheckCode::CompareSelf, *previous, *a,
                              concat({"「", *a, " ", ops[i], " ", *a, "」两边是同一个名字，这个比较的结果是恒定的"}),
                              "是不是该拿另外两个值来比？"));
      }
      previous = operands[i];
    }
  }
}

}  // namespace

TextSet build_keyword_set() { return TextSet(kKeywords.begin(), kKeywords.end()); }

bool CheckSymbols::knows(std::string_view name) const {
  return builtins.contains(name) || keywords.contains(name) || exceptions.contains(name) ||
         format_table_has(kValueKeywords, name) || stdlib.contains(name);
}

std::vector<UndefinedNameUse> find_undefined_name_uses(const AstNode& program,
                                                       const std::function<bool(std::string_view)>& is_known) {
  NameScan scan;
  scan_names(program, scan);
  const std::unordered_set<std::string_view> defined(scan.defined.begin(), scan.defined.end());
  std::vector<UndefinedNameUse> found;
  std::set<std::pair<std::string_view, uint32_t>> reported;  // (name, line)
  for (const AstNode* use : scan.uses) {
    const std::string* id = ast_field_text(*use, FieldKey::Id);
    std::string_view name = id ? std::string_view(*id) : std::string_view();
    if (defined.contains(name) || is_known(name)) continue;
    if (reported.emplace(name, ast_node_position(*use).line).second) found.push_back({use, name});
  }
  return found;
}

std::string undefined_name_message(std::string_view name) {
  return concat({"名字「", name, "」在这份文件里没有定义过"});
}

std::vector<CheckIssue> check_program(const AstNode& program, const CheckSymbols& symbols) {
  const std::vector<const AstNode*> all_nodes = collect_all_nodes(program);
  std::vector<CheckIssue> issues;
  check_undefined_names(program, symbols, issues);
  check_shadowed_builtins(program, all_nodes, symbols, issues);
  check_unused_variables(program, all_nodes, issues);
  check_self_comparisons(all_nodes, issues);
  std::stable_sort(issues.begin(), issues.end(), [](const CheckIssue& a, const CheckIssue& b) {
    if (a.line != b.line) return a.line < b.line;
    if (a.col != b.col) return a.col < b.col;
    return a.code < b.code;
  });
  return issues;
}

std::vector<CheckIssue> check_source_text(std::string_view source, std::string_view file_name,
                                          const CheckSymbols& symbols) {
  auto parsed = parse_source(source, file_name);
  if (parsed) return check_program(parsed.value(), symbols);

  const SyntaxError& error = parsed.error();
  std::string_view title = error_title_for_code(error.code()).value_or("");
  CheckIssue issue;
  issue.code = error.code();
  issue.level = "error";
  issue.line = error.line == 0 ? 1 : error.line;
  issue.col = error.col == 0 ? 1 : error.col;
  issue.message = error.message.empty() ? std::string(title) : concat({title, "：", error.message});
  issue.hint = error.hint.value_or("");
  return {std::move(issue)};
}

}  // namespace tovik
