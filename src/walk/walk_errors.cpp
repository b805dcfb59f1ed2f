/*
 * Makes the tree walker's own failures: each function picks a kind and message, has a shared
 * constructor build the record, and moves it to the heap through one local helper.
 */
#include "walk/walk_errors.h"

#include "runtime/exec_errors.h"

namespace tovik {

namespace {

// Takes the record by value so its strings move rather than copy. The allocation can itself throw
// std::bad_alloc, which then replaces the error being made.
ErrorBox box(RunError e) { return std::make_unique<RunError>(std::move(e)); }

}  // namespace

ErrorBox walk_node_error(const Node& node, std::string message) {
  ErrorBox e = box(run_error(ErrorKind::RuntimeError, std::move(message)));
  e->line = node.line;
  e->col = node.col;
  return e;
}

ErrorBox walk_not_implemented_error(const Node& node, std::string_view what) {
  // The view is copied into a std::string first, since a literal and a string_view do not join
  // with +.
  return walk_node_error(node, "树遍历参考执行器还没实现「" + std::string(what) + "」");
}

ErrorBox walk_missing_field_error(const Node& node, std::string_view key) {
  return box(run_error(ErrorKind::RuntimeError,
                       "AST 节点「" + std::string(node.kind_text()) + "」缺字段「" + std::string(key) + "」"));
}

ErrorBox walk_not_a_block_error(const Node& node, std::string_view key) {
  return box(run_error(ErrorKind::RuntimeError,
                       "AST 节点「" + std::string(node.kind_text()) + "」的「" + std::string(key) + "」不是语句列表"));
}

// run_program returns this before any statement runs.
ErrorBox walk_no_body_error() { return box(run_error(ErrorKind::RuntimeError, "AST 里没有 body（不是 Program 节点？）")); }

ErrorBox walk_stack_exhausted_error() {
  return box(run_error_generic("调用层数太深（机器栈快用完了），可能是无限递归"));
}

ErrorBox walk_raise_without_value_error() {
  return box(run_error(ErrorKind::TypeError, "「抛出」后面要写一个值（比如 抛出 值错误(\"说明\")）"));
}

ErrorBox walk_unknown_base_error(std::string_view base) {
  // The missing name goes into the message, while the hint is fixed text passed separately.
  return box(run_error_with_hint(ErrorKind::NameNotFound, "找不到名字「" + std::string(base) + "」",
                                 "「继承」后面要写一个**已经定义好的类**名"));
}

}  // namespace tovik
