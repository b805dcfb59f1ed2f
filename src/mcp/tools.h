// The seven tools of the agent tool server: their descriptors for
// tools/list, the dispatcher behind tools/call, and the tools themselves.
//
// Every tool answers with one text: the one-line JSON of a document whose
// first member is "ok". Missing arguments, unknown names, refused or failed
// runs all come back as such documents with "ok" false; no tool ever fails
// at the protocol level. The descriptors and the dispatcher read the one
// table of tools in tool_table.cpp, in the order tools/list shows them.
//
// eval_expr and run_script run in child processes of the program itself
// (mcp/eval_child.h, mcp/script_run.cpp), killed when their time is up;
// every other tool runs on the caller's thread.
#pragma once

#include <string>
#include <string_view>

#include "support/json/json.h"
#include "support/json/json_out.h"

namespace tovik {

// The seven descriptors, {"name", "description", "inputSchema"} each.
JsonOut list_mcp_tools();

// Runs the tool of that name (compared byte for byte) with the arguments;
// an unknown name gives the tool error "未知工具 {name}".
std::string call_mcp_tool(std::string_view name, const Json& arguments);

// {"ok": false, "error": {"message": message}}
std::string mcp_tool_error_json(std::string_view message);

// run_script's own document when the run could not be done: "ok" false,
// an E0000 error object with the message, "duration_ms" 0.0.
std::string mcp_run_failure_json(std::string_view message);

// The run failure document of a child of run_script or eval_expr that ended
// without an answer: "子进程异常退出（code={}）: {}" with its exit status (1
// when a signal ended it) and the first 200 characters of its error output.
std::string mcp_child_failure_json(int exit_code, std::string_view error_output);

// The tools, each taking the call's arguments.
std::string mcp_tool_run_script(const Json& arguments);
std::string mcp_tool_eval_expr(const Json& arguments);
std::string mcp_tool_describe_language(const Json& arguments);
std::string mcp_tool_check_source(const Json& arguments);
std::string mcp_tool_lookup_error(const Json& arguments);
std::string mcp_tool_lookup_stdlib(const Json& arguments);
std::string mcp_tool_format_source(const Json& arguments);

// Work the tools leave for after an answer has gone out: eval_expr starts
// the child of its next evaluation. The server calls it after every reply.
void prepare_mcp_tools();

}  // namespace tovik
