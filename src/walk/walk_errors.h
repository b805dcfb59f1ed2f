// The errors the tree walker makes itself. Errors of the value semantics,
// of natives and of the shared executor rules (runtime/exec_errors.h) pass
// through unchanged; these are the walker's own: malformed trees, which are
// all 运行期错误, and the few refusals only it meets.
//
// Each comes boxed, made out of line: the walker recurses on the machine
// stack once per nested call and expression, and an error record built in
// place would sit in every one of those frames.
#pragma once

#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "runtime/errors.h"
#include "walk/nodes.h"

namespace tovik {

using ErrorBox = std::unique_ptr<RunError>;

// An error of any maker, boxed out of line (for the shared constructors).
template <class Make>
[[gnu::cold, gnu::noinline]] ErrorBox boxed_error(Make make) {
  return std::make_unique<RunError>(make());
}

// 运行期错误 with the node's position, line and column each as present.
[[gnu::cold]] ErrorBox walk_node_error(const Node& node, std::string message);
// "树遍历参考执行器还没实现「what」" at the node.
[[gnu::cold]] ErrorBox walk_not_implemented_error(const Node& node, std::string_view what);
// "AST 节点「kind」缺字段「key」", without a position.
[[gnu::cold]] ErrorBox walk_missing_field_error(const Node& node, std::string_view key);
// "AST 节点「kind」的「key」不是语句列表", without a position.
[[gnu::cold]] ErrorBox walk_not_a_block_error(const Node& node, std::string_view key);
// A program node without a list under `body`.
[[gnu::cold]] ErrorBox walk_no_body_error();
// A call that finds too little machine stack left, before kMaxCallDepth,
// on a stack of its full size.
[[gnu::cold]] ErrorBox walk_stack_exhausted_error();
// Such a call throws StackRoomShort instead where a memory limit cut the
// walker's stack short (walk/deep_stack.h): the recursion has run out of
// memory, which a larger limit would give it. It goes the way of every
// allocation that fails, past every handler of the script, as on the
// machine, whose call frames are memory, and ends the run with
// out_of_memory_error(failure, CallStack::Walker) where the walker's stack
// begins.
// 抛出 without a value.
[[gnu::cold]] ErrorBox walk_raise_without_value_error();
// 继承 of a name bound nowhere (a base bound to something that is no
// class is check_class_base's, shared with the machine).
[[gnu::cold]] ErrorBox walk_unknown_base_error(std::string_view base);

}  // namespace tovik
