// eval_expr: a piece of source evaluated in a child process of the server
// under a deadline of kDefaultEvalTimeoutSecs (mcp/eval_child.h). The child
// is killed at the deadline, so a call that times out leaves nothing running
// and the next call is served at once. After the first evaluation, the
// child for the next one is started whenever an answer has gone out.
#include "mcp/eval_child.h"
#include "mcp/tool_args.h"
#include "mcp/tools.h"

namespace tovik {

namespace {

constexpr double kDefaultEvalTimeoutSecs = 5.0;

// The server's loop is the only thread that calls tools. None before the
// first evaluation: a session that never evaluates starts no child.
EvalChildren* children = nullptr;

}  // namespace

std::string mcp_tool_eval_expr(const Json& arguments) {
  static EvalChildren instance;
  children = &instance;
  return instance.evaluate(mcp_arg_text(arguments, "expr"), kDefaultEvalTimeoutSecs);
}

void prepare_mcp_tools() {
  if (children != nullptr) children->prepare();
}

}  // namespace tovik
