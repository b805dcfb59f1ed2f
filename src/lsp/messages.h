// The JSON-RPC 2.0 envelope of the language server: one parsed message in,
// the framed bytes to write out.
//
// A message is handled only when it is an object whose "method" is a text;
// anything else (a batch array, a response from the client) is dropped
// without an answer. A message with an "id" key (any value, null included)
// is a request and gets exactly one response; without one it is a
// notification and gets none. Methods outside the server's known set are
// answered -32601 "未实现的方法：{method}" when they are requests. A handler
// that fails internally (throws) is answered -32603 "内部错误：已捕获"; the
// state it left and the messages it queued stay. Those are the only error
// responses: handlers themselves refuse with null, [] or {}.
//
// The server keeps no protocol phase: requests before initialize and after
// shutdown are served like any other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/json/json_out.h"

namespace tovik {

class Json;
struct LspServer;

inline constexpr int64_t kLspMethodNotFound = -32601;
inline constexpr int64_t kLspInternalError = -32603;

// How a known method is carried out; dispatch_lsp_method in the server, a
// failing stand-in in tests of the guard.
using LspDispatch = JsonOut (*)(LspServer& server, std::string_view method, const Json& params);

// Handles one parsed message and returns every frame queued meanwhile
// (handlers' notifications, then the response), leaving server.outgoing
// empty. Empty when nothing is to be written.
std::string handle_lsp_message(LspServer& server, const Json& message);
std::string handle_lsp_message(LspServer& server, const Json& message, LspDispatch dispatch);

// Appends the framed error response {jsonrpc, id, error: {code, message}}.
void lsp_error_response(std::string& outgoing, const Json& id, int64_t code, std::string_view message);

// Appends "Content-Length: N\r\n\r\n" and the one-line JSON text of
// message: the whole frame, or, where the memory is short, nothing.
void lsp_write_message(std::string& outgoing, const JsonOut& message);

// A parsed value copied unchanged for echoing (request ids, document
// versions): integers that fit in 64 bits stay integers, larger ones become
// big integers, objects keep the parsed key order.
JsonOut lsp_json_to_json_out(const Json& value);

}  // namespace tovik
