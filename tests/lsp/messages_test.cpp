/*
 * Feeds raw JSON-RPC texts to a server and compares the reply frames byte for byte, blanks after
 * colons and commas included. The tests build a fresh server, pass it messages through the shared
 * helpers, and look at both the returned frames and the state left on the server. Whether a
 * message carries an id decides if it is answered; one test swaps in its own dispatcher to make a
 * handler throw.
 */
#include "lsp/messages.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "lsp/dispatch.h"
#include "lsp_test_util.h"

namespace tovik {
namespace {

using lsp_test::parse;
using lsp_test::send;

TEST(Envelope, EchoesRequestIdsUnchanged) {
  LspServer server;
  struct Case {
    const char* id;
    const char* echoed;
  } cases[] = {
      {"1", "1"},
      {"null", "null"},
      {R"("abc")", R"("abc")"},
      {"1180591620717411303424", "1180591620717411303424"},  // 2^70
      {"1.5", "1.5"},
      {"-7", "-7"},
  };
  for (const Case& c : cases) {
    // The id is spliced in as raw JSON, so a string id brings its own quotes. 2^70 exceeds 64 bits
    // and would come back changed if ids passed through a fixed-width integer or a double.
    auto out = send(server, std::string(R"({"jsonrpc":"2.0","method":"shutdown","id":)") + c.id + "}");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], std::string(R"({"jsonrpc": "2.0", "id": )") + c.echoed + R"(, "result": null})");
  }
}

TEST(Envelope, UnknownMethodsAreRefusedOnlyWhenRequested) {
  LspServer server;
  auto out = send(server, R"({"jsonrpc":"2.0","id":4,"method":"textDocument/references","params":{}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0],
            R"({"jsonrpc": "2.0", "id": 4, "error": {"code": -32601, "message": "未实现的方法：textDocument/references"}})");
  // Without an id there is nobody to answer, so the same unknown method yields no frame at all.
  EXPECT_TRUE(send(server, R"({"jsonrpc":"2.0","method":"textDocument/references"})").empty());
  EXPECT_TRUE(send(server, R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":4}})").empty());
  // Case matters.
  EXPECT_EQ(send(server, R"({"id":1,"method":"Shutdown"})").size(), 1u);
  EXPECT_NE(send(server, R"({"id":1,"method":"Shutdown"})")[0].find("-32601"), std::string::npos);
}

TEST(Envelope, MessagesWithoutAMethodTextAreIgnored) {
  LspServer server;
  for (const char* message : {"[]", R"([{"id":1,"method":"shutdown"}])", "3", R"({"id":1})",
                              R"({"id":1,"method":5})", R"({"id":1,"result":null})"})
    EXPECT_TRUE(send(server, message).empty()) << message;
}

// Passed to handle_lsp_message in place of the real dispatcher. It changes the root and queues a
// message before throwing, so the test can see that both outlast the exception; other methods go
// on to the real dispatcher.
JsonOut failing_dispatch(LspServer& server, std::string_view method, const Json& params) {
  if (method == "shutdown") {
    server.root = "/changed";
    lsp_write_message(server.outgoing, JsonOut::string("queued before failing"));
    throw std::runtime_error("handler fault");
  }
  return dispatch_lsp_method(server, method, params);
}

TEST(Envelope, AFailingHandlerIsAnsweredAndTheServerGoesOn) {
  LspServer server;
  auto out = lsp_test::split_frames(
      handle_lsp_message(server, parse(R"({"jsonrpc":"2.0","id":"x","method":"shutdown"})"), failing_dispatch));
  // The message queued before the throw comes first, then the error reply carrying the request's
  // id.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], R"("queued before failing")");
  EXPECT_EQ(out[1], R"({"jsonrpc": "2.0", "id": "x", "error": {"code": -32603, "message": "内部错误：已捕获"}})");
  EXPECT_EQ(server.root, "/changed");  // what the handler changed stays
  EXPECT_TRUE(server.outgoing.empty());

  // The same failure in a notification queues nothing of its own.
  out = lsp_test::split_frames(handle_lsp_message(server, parse(R"({"method":"shutdown"})"), failing_dispatch));
  EXPECT_EQ(out.size(), 1u);

  // Same server after two failures: this method passes through to the real dispatcher and gets a
  // normal result.
  out = lsp_test::split_frames(handle_lsp_message(server, parse(R"({"id":2,"method":"initialized"})"), failing_dispatch));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], R"({"jsonrpc": "2.0", "id": 2, "result": null})");
}

TEST(Envelope, NoPhases) {
  LspServer server;
  // Before initialize and after shutdown alike.
  EXPECT_EQ(send(server, R"({"id":1,"method":"textDocument/hover","params":{}})").size(), 1u);
  EXPECT_EQ(send(server, R"({"id":2,"method":"shutdown"})").size(), 1u);
  EXPECT_EQ(send(server, R"({"id":3,"method":"textDocument/hover"})")[0], R"({"jsonrpc": "2.0", "id": 3, "result": null})");
  // Shutdown alone must not set the flag; the exit notification does, and sends no reply.
  EXPECT_FALSE(server.exit_requested);
  EXPECT_TRUE(send(server, R"({"method":"exit"})").empty());
  EXPECT_TRUE(server.exit_requested);
}

TEST(LspJsonToJsonOut, CopiesEveryKind) {
  // The two large numbers straddle the 64-bit limit: -2^63 still fits a signed integer, while 2^63
  // is one past the maximum and must become a BigInt.
  Json value = parse(R"({"b":[true,null,-9223372036854775808,9223372036854775808,0.25,"t"],"a":{}})");
  JsonOut copied = lsp_json_to_json_out(value);
  // Keys come out sorted, not in input order, which is why "b" is at index 1 in the checks below.
  EXPECT_EQ(json_out_to_text(copied), R"({"a": {}, "b": [true, null, -9223372036854775808, 9223372036854775808, 0.25, "t"]})");
  EXPECT_EQ(copied.as_obj()[1].value.as_arr()[2].kind(), JsonOut::Kind::Int);
  EXPECT_EQ(copied.as_obj()[1].value.as_arr()[3].kind(), JsonOut::Kind::BigInt);
}

}  // namespace
}  // namespace tovik
