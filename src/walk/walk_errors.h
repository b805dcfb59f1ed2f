// The errors the tree walker makes itself. Errors of the value semantics,
// of natives and of the shared executor rules (runtime/exec_errors.h) pass
// through unchanged; these are the walker's own: malformed trees, which are
// all 运行期错误, and the few refusals only it meets.
#pragma once

#include <string>
#include <string_view>

#include "runtime/errors.h"
#include "walk/nodes.h"

namespace tovik {

// 运行期错误 with the node's position, line and column each as present.
RunError walk_node_error(const Node& node, std::string message);
// "树遍历参考执行器还没实现「what」" at the node.
RunError walk_not_implemented_error(const Node& node, std::string_view what);
// "AST 节点「kind」缺字段「key」", without a position.
RunError walk_missing_field_error(const Node& node, std::string_view key);
// "AST 节点「kind」的「key」不是语句列表", without a position.
RunError walk_not_a_block_error(const Node& node, std::string_view key);
// A program node without a list under `body`.
RunError walk_no_body_error();
// 抛出 without a value.
RunError walk_raise_without_value_error();
// 继承 of a name bound nowhere, or bound to something that is no class.
RunError walk_unknown_base_error(std::string_view base);
RunError walk_base_not_a_class_error(std::string_view base, std::string_view type_name);

}  // namespace tovik
