/*
 * Turns one parsed JSON-RPC message into the bytes to send back. Handlers may queue notifications
 * in server.outgoing while they run; the response is appended after them, and the whole buffer is
 * handed to the caller. Failures inside a handler are turned into an error response here.
 */
#include "lsp/messages.h"

#include <exception>
#include <optional>
#include <utility>

#include "lsp/dispatch.h"
#include "lsp/server.h"
#include "support/json/json.h"

namespace tovik {

namespace {

// Static, so the reference stays valid while a handler uses it as its params.
const Json& empty_object() {
  static const Json kEmpty = Json::object({});
  return kEmpty;
}

}  // namespace

JsonOut lsp_json_to_json_out(const Json& value) { return json_to_json_out(value); }

void lsp_write_message(std::string& outgoing, const JsonOut& message) {
  std::string text = json_out_to_text(message);
  // The length counts bytes, not characters, as the framing requires: {} gives 2, and a Chinese
  // character in UTF-8 adds 3.
  const std::string header = "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n";
  // The room first: a frame goes in whole or not at all, and a header
  // without its body would break every frame after it.
  outgoing.reserve(outgoing.size() + header.size() + text.size());
  outgoing += header;
  outgoing += text;
}

void lsp_error_response(std::string& outgoing, const Json& id, int64_t code, std::string_view message) {
  lsp_write_message(outgoing, json_out_object_from_pairs({
                                  {"jsonrpc", JsonOut::string("2.0")},
                                  {"id", lsp_json_to_json_out(id)},
                                  {"error", json_out_object_from_pairs({{"code", JsonOut::integer(code)},
                                                                        {"message", JsonOut::string(std::string(message))}})},
                              }));
}

std::string handle_lsp_message(LspServer& server, const Json& message) {
  return handle_lsp_message(server, message, dispatch_lsp_method);
}

std::string handle_lsp_message(LspServer& server, const Json& message, LspDispatch dispatch) {
  // Drops anything still queued, so the returned bytes belong to this message alone.
  server.outgoing.clear();
  const Json* method = message.find("method");
  if (!method || !method->is_str()) return {};
  std::string name(method->as_str());
  const Json* id = message.find("id");
  const Json* params = message.find("params");
  // Stands in only for a missing key; an explicit null is passed on as it is.
  if (!params) params = &empty_object();

  if (!is_known_lsp_method(name)) {
    if (id) lsp_error_response(server.outgoing, *id, kLspMethodNotFound, "未实现的方法：" + name);
    return std::exchange(server.outgoing, {});
  }

  // The boundary that keeps one failing handler from ending the server.
  std::optional<JsonOut> result;
  try {
    result = dispatch(server, name, *params);
  } catch (...) {
  }
  // For a notification the result, or the failure, is dropped without a word, but frames its
  // handler queued are still returned.
  if (id) {
    if (result) {
      lsp_write_message(server.outgoing, json_out_object_from_pairs({
                                             {"jsonrpc", JsonOut::string("2.0")},
                                             {"id", lsp_json_to_json_out(*id)},
                                             {"result", std::move(*result)},
                                         }));
    } else {
      // An empty result means that dispatch threw; a handler that answers null still fills it.
      lsp_error_response(server.outgoing, *id, kLspInternalError, "内部错误：已捕获");
    }
  }
  return std::exchange(server.outgoing, {});
}

}  // namespace tovik
