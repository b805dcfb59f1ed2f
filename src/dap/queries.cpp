// The requests that look at the script: stackTrace, scopes, variables,
// evaluate and source.
#include <algorithm>
#include <utility>

#include "dap/adapter.h"
#include "dap/request_context.h"
#include "dap/requests.h"
#include "pipeline/walk_tree.h"
#include "runtime/errors.h"
#include "support/files/file_status.h"
#include "support/files/path_text.h"
#include "support/json/json_out.h"
#include "support/process/process_state.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// The variables reference of stack frame N's one scope is 1000 + N.
constexpr int64_t kVariablesReferenceBase = 1000;
// Frame ids run from 1 to this limit inclusive, so the references dap_scopes gives out lie between
// 1001 and 1256.
constexpr int64_t kMaxFrameId = 256;

// The script's path as stack frames show it: absolute, or "<未知>".
std::string frame_source_path(const std::string& program_path) {
  if (program_path.empty()) return "<未知>";
  if (program_path.starts_with('/')) return program_path;
  std::string joined;
  // A relative path is joined to the working directory; if that cannot be read, the path is shown
  // as it came rather than failing the request.
  if (current_directory(joined) != 0) return program_path;
  // Avoids a doubled slash at the root: "/" and "a.tvk" give "/a.tvk", while "/work" and "a.tvk"
  // give "/work/a.tvk".
  if (!joined.ends_with('/')) joined += '/';
  return joined + program_path;
}

// The last component of the path, or the whole path when it has none.
std::string frame_source_name(const std::string& path) {
  std::vector<std::string_view> components = path_components(path);
  // A path with no usable last component, such as one ending in "..", is shown whole. Lossy
  // decoding turns a name that is not valid UTF-8 into text that can be shown.
  if (components.empty() || components.back() == "..") return utf8::decode_lossy(path);
  return utf8::decode_lossy(components.back());
}

}  // namespace

bool dap_same_source_path(std::string_view a, std::string_view b) {
  return normalize_source_path(a) == normalize_source_path(b);
}

DapCommandWord dap_stack_trace(DapRequest& request) {
  DapAdapter& adapter = request.adapter;
  JsonOut::Array frames;
  if (request.session && adapter.stopped) {
    std::string path = frame_source_path(adapter.program_path);
    std::string name = frame_source_name(path);
    int64_t id = 0;
    for (StackEntry& entry : build_call_stack(*request.session)) {
      // Ids count from 1 in the order build_call_stack returns, and dap_variables turns them back
      // into a zero-based index, so an id must keep matching its entry's position. The first frame
      // has id 1, scope reference 1001 and index 0.
      frames.push_back(json_out_object_from_pairs({
          {"id", JsonOut::integer(++id)},
          {"name", JsonOut::string(std::move(entry.label))},
          // Lines start at 1 for every client: a frame never points before the script.
          {"line", JsonOut::integer(std::max<int64_t>(entry.line, 1))},
          {"column", JsonOut::integer(1)},
          {"source", json_out_object_from_pairs({
                         {"name", JsonOut::string(name)},
                         {"path", JsonOut::string(path)},
                     })},
      }));
    }
  }
  // Counted before the response is built, because the array is moved out there and can no longer
  // be relied on for its size.
  int64_t total = static_cast<int64_t>(frames.size());
  dap_send_response(adapter, request.message,
                    json_out_object_from_pairs({
                        {"stackFrames", JsonOut::array(std::move(frames))},
                        {"totalFrames", JsonOut::integer(total)},
                    }));
  return std::nullopt;
}

DapCommandWord dap_scopes(DapRequest& request) {
  // A missing or non-integer frameId becomes 0, which the range check below refuses with an error.
  int64_t frame_id = dap_int_argument(request.arguments, "frameId").value_or(0);
  if (frame_id < 1 || frame_id > kMaxFrameId) {
    dap_send_error_response(request.adapter, request.message, "frameId 不对：" + std::to_string(frame_id));
    return std::nullopt;
  }
  JsonOut::Array scopes;
  scopes.push_back(json_out_object_from_pairs({
      {"name", JsonOut::string("变量")},
      {"variablesReference", JsonOut::integer(kVariablesReferenceBase + frame_id)},
      {"expensive", JsonOut::boolean(false)},
  }));
  dap_send_response(request.adapter, request.message,
                    json_out_object_from_pairs({{"scopes", JsonOut::array(std::move(scopes))}}));
  return std::nullopt;
}

DapCommandWord dap_variables(DapRequest& request) {
  int64_t reference = dap_int_argument(request.arguments, "variablesReference").value_or(0);
  JsonOut::Array variables;
  // Zero, the fallback for a missing reference, and everything else up to 1000 give an empty list.
  // The test also keeps the subtraction below from going negative and wrapping to a huge index.
  if (request.session && request.walker && reference > kVariablesReferenceBase) {
    size_t frame_index = static_cast<size_t>(reference - kVariablesReferenceBase - 1);
    variables = variables_as_json(*request.session, *request.walker, frame_index);
  }
  dap_send_response(request.adapter, request.message,
                    json_out_object_from_pairs({{"variables", JsonOut::array(std::move(variables))}}));
  return std::nullopt;
}

DapCommandWord dap_evaluate(DapRequest& request) {
  DapAdapter& adapter = request.adapter;
  // Sends the error response and yields none, so each `return refuse(...)` both answers the
  // request and passes no command word to the session.
  auto refuse = [&](std::string_view text) {
    dap_send_error_response(adapter, request.message, text);
    return std::nullopt;
  };
  std::string_view expression =
      trim_white_space(dap_text_argument(request.arguments, "expression").value_or(std::string_view()));
  if (expression.empty()) return refuse("求值的表达式是空的");
  // Both pointers are tested here because the evaluation below dereferences them; a script that is
  // running rather than stopped is refused as well.
  if (!request.session || !request.walker || !adapter.stopped) return refuse("程序没停在断点上，现在没法求值");
  Result<Json> node = walker_expression_tree(expression);
  if (!node) return refuse(dap_error_text(node.error(), false));
  DebugSession& session = *request.session;
  RunResult value = evaluate_in_scope(session, *request.walker, node.value(), debug_current_scope(session));
  if (!value) return refuse(dap_error_text(value.error(), false));
  // Reference 0 tells the client that the result has no children to expand; dap_variables would
  // answer it with an empty list.
  dap_send_response(adapter, request.message,
                    json_out_object_from_pairs({
                        {"result", JsonOut::string(debug_display_text(*request.walker, value.value()))},
                        {"type", JsonOut::string(value_type_name(value.value()))},
                        {"variablesReference", JsonOut::integer(0)},
                    }));
  return std::nullopt;
}

DapCommandWord dap_source(DapRequest& request) {
  DapAdapter& adapter = request.adapter;
  const Json* source = request.arguments ? request.arguments->find("source") : nullptr;
  std::string_view requested = dap_text_argument(source, "path").value_or(std::string_view());
  // An empty path stands for the script itself, so a named path is refused only when it is a
  // different file. With no program path set, every request is refused.
  if (adapter.program_path.empty() || !(requested.empty() || dap_same_source_path(requested, adapter.program_path))) {
    dap_send_error_response(adapter, request.message, "没有这个源文件：" + std::string(requested));
    return std::nullopt;
  }
  std::string content;
  for (size_t i = 0; i < adapter.source_lines.size(); ++i) {
    // Line feeds go between lines only: "a" and "b" become two lines with no line feed after "b".
    if (i) content += '\n';
    content += adapter.source_lines[i];
  }
  dap_send_response(adapter, request.message, json_out_object_from_pairs({{"content", JsonOut::string(content)}}));
  return std::nullopt;
}

}  // namespace tovik
