#include "tools/checker.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "contract/error_catalog.h"
#include "frontend/ast/name_walk.h"
#include "frontend/lex/lexicon.h"
#include "frontend/parse/parse.h"
#include "support/text/concat.h"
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

// ---- The bindings, in the order of the node listing -----------------------

// Every binding of the program, ordered by its site's place in `all_nodes`
// (a stack walk, so later statements come first), walk order within a
// site: the rules that report one binding of a name report the first met.
std::vector<Binding> listed_bindings(const AstNode& program, std::span<const AstNode* const> all_nodes) {
  std::unordered_map<const AstNode*, size_t> place;
  place.reserve(all_nodes.size());
  for (size_t i = 0; i < all_nodes.size(); ++i) place.emplace(all_nodes[i], i);
  std::vector<Binding> bindings;
  for_each_binding(program, [&](const Binding& b) { bindings.push_back(b); });
  std::stable_sort(bindings.begin(), bindings.end(),
                   [&](const Binding& a, const Binding& b) { return place.at(a.site) < place.at(b.site); });
  return bindings;
}

// ---- Rule 2: bindings that hide a builtin ---------------------------------

// Only module-level variables and function or class names (at any depth)
// are reported: a parameter, loop variable or import named like a builtin
// is a deliberate local choice. A method is reached through its object and
// hides nothing, so a function defined directly in a class body is exempt
// (the parser's rewrite of 枚举 makes such a 文本 method).
bool shadow_counts(const Binding& b) {
  switch (b.kind) {
    case BindingKind::Assignment: return !b.scope && !b.container;
    case BindingKind::Function: return !b.class_member;
    case BindingKind::Class: return true;
    default: return false;
  }
}

void check_shadowed_builtins(std::span<const Binding> bindings, const CheckSymbols& symbols,
                             std::vector<CheckIssue>& out) {
  TextSet reported;
  for (const Binding& b : bindings) {
    std::string_view builtin_kind;
    if (symbols.builtins.contains(b.name)) builtin_kind = "内建函数";
    else if (symbols.exceptions.contains(b.name)) builtin_kind = "异常类型";
    else continue;
    if (reported.contains(b.name) || is_generated_name(b.name) || !shadow_counts(b)) continue;
    reported.emplace(b.name);
    out.push_back(warning(CheckCode::NameShadow, *b.at, b.name,
                          concat({binding_kind_label(b.kind), "「", b.name, "」遮蔽了", builtin_kind, "「", b.name, "」"}),
                          concat({"这个作用域里原来的「", b.name, "」就被挡住了——换个名字（如「我的", b.name,
                                  "」）能避免后面的人看错。"})));
  }
}

// ---- Rule 3: variables bound in a function and never read ---------------

void check_unused_variables(const AstNode& program, std::span<const AstNode* const> all_nodes,
                            std::span<const Binding> bindings, std::vector<CheckIssue>& out) {
  // Here the object of an attribute access is a read.
  NodeSet bound = binding_name_nodes(program);
  std::vector<const AstNode*> uses;
  visit_ast_preorder(program, [&](const AstNode& n) { collect_name_uses(n, bound, uses); });
  TextSet read;
  for (const AstNode* use : uses)
    if (const std::string* id = ast_field_text(*use, FieldKey::Id)) read.insert(*id);

  // A function's own variables: assignment and loop targets of its body,
  // outside the functions, classes and inline functions nested in it.
  std::unordered_map<const AstNode*, std::vector<const Binding*>> own;
  for (const Binding& b : bindings) {
    if (b.kind != BindingKind::Assignment && b.kind != BindingKind::LoopVariable) continue;
    if (b.scope && b.scope == b.container) own[b.scope].push_back(&b);
  }

  for (const AstNode* func : all_nodes) {
    if (func->kind != NodeKind::FuncDef) continue;
    auto variables = own.find(func);
    if (variables == own.end()) continue;
    const std::string* func_name = ast_field_text(*func, FieldKey::Name);
    std::string_view function = func_name ? std::string_view(*func_name) : std::string_view();
    TextSet reported;
    for (const Binding* b : variables->second) {
      if (reported.contains(b->name) || read.contains(b->name) || is_generated_name(b->name)) continue;
      reported.emplace(b->name);
      out.push_back(warning(CheckCode::NameUnused, *b->at, b->name,
                            concat({"变量「", b->name, "」在函数「", function, "」里绑定后从未被读取"}),
                            b->kind == BindingKind::LoopVariable ? "只是想把循环跑固定次数的话，用「循环 N 次」可以不引入变量。"
                                                                 : "删掉这个绑定，或确认它是不是本该赋给别的名字。"));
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
  const std::vector<Binding> bindings = listed_bindings(program, all_nodes);
  check_shadowed_builtins(bindings, symbols, issues);
  check_unused_variables(program, all_nodes, bindings, issues);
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
