// A language server session with each of its allocations failing in turn,
// at every try (failing_allocator.h): reading a header or a body, parsing
// it, a handler's work, the answer. The session goes on to the exit at its
// end, every request before it answered, and every frame written is
// whole. The message the failure met is answered, refused with -32603
// (its handler's work could not be held), or, where the memory could not
// hold its very answer, left unanswered; what a failed notification left
// stays, as after any handler that fails. A header line, a body or a parse
// that found no memory ended the session as if the input had ended, an
// answer that found none ended the process with the report of memory
// short, and a notification queued by a handler that ran out could be
// written as its header without its body, which broke every frame after.
#include <gtest/gtest.h>
#include <stdio.h>

#include <new>
#include <string>
#include <vector>

#include "lsp/transport.h"
#include "out_of_memory/failing_allocator.h"
#include "support/json/json.h"
#include "support/memory_reserve.h"

namespace tovik {
namespace {

std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kInput =
    framed(R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})") +
    framed(R"({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {"uri": )"
           R"("file:///a.tvk", "languageId": "tovik", "version": 1, "text": "令 甲 = 1\n打印(甲)\n"}}})") +
    framed(R"({"jsonrpc": "2.0", "id": 2, "method": "textDocument/hover", "params": {"textDocument": )"
           R"({"uri": "file:///a.tvk"}, "position": {"line": 1, "character": 3}}})") +
    framed(R"({"jsonrpc": "2.0", "id": 3, "method": "甲/乙"})") +
    framed(R"({"jsonrpc": "2.0", "id": 4, "method": "shutdown"})") +
    framed(R"({"jsonrpc": "2.0", "id": 5, "method": "shutdown"})") + framed(R"({"jsonrpc": "2.0", "id": 6, "method": "甲/丙"})") +
    framed(R"({"jsonrpc": "2.0", "method": "exit"})") + framed(R"({"jsonrpc": "2.0", "id": 7, "method": "shutdown"})");

struct Served {
  bool ended_by_failure = false;  // std::bad_alloc came out of the loop
  std::string written;
};

Served serve_failing(const std::string& input, uint64_t nth, uint64_t* counted = nullptr) {
  FILE* in = tmpfile();
  FILE* out = tmpfile();
  fwrite(input.data(), 1, input.size(), in);
  fflush(in);
  rewind(in);
  Served served;
  test::fail_allocation(nth, true);
  try {
    serve_lsp(fileno(in), fileno(out));
  } catch (const std::bad_alloc&) {
    served.ended_by_failure = true;
  }
  if (counted) *counted = test::allocations_counted();
  test::fail_allocation(0);
  rewind(out);
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) served.written.append(buffer, n);
  fclose(in);
  fclose(out);
  return served;
}

// The answer to request `id` as written, or empty.
std::string answer_to(const std::string& written, int id) {
  const std::string wanted = R"({"jsonrpc": "2.0", "id": )" + std::to_string(id) + ",";
  const size_t at = written.find(wanted);
  if (at == std::string::npos) return {};
  const size_t end = written.find("Content-Length: ", at);
  return written.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The frames written, each checked to hold one JSON text.
size_t whole_frames(const std::string& written) {
  size_t frames = 0;
  for (size_t at = 0; (at = written.find("Content-Length: ", at)) != std::string::npos; ++frames) {
    const size_t body = written.find("\r\n\r\n", at) + 4;
    const size_t length = std::stoul(written.substr(at + 16));
    EXPECT_TRUE(parse_json(std::string_view(written).substr(body, length))) << written.substr(at, 300);
    at = body + length;
  }
  return frames;
}

// The server's start (its state, the reader's header line) is not part of
// the session: a server that cannot start for want of memory ends with the
// report every command gives then.
TEST(LspSession, EveryAllocationFailingInTurn) {
  install_memory_reserve();
  uint64_t start = 0, total = 0;
  serve_failing("", 0, &start);
  const Served whole = serve_failing(kInput, 0, &total);
  ASSERT_FALSE(whole.ended_by_failure);
  ASSERT_NE(answer_to(whole.written, 4), "") << whole.written;
  ASSERT_GT(total, start + 10);
  for (uint64_t nth = start + 1; nth <= total; ++nth) {
    const Served failed = serve_failing(kInput, nth);
    const std::string label = "allocation " + std::to_string(nth) + " of " + std::to_string(total) + "\n" + failed.written;
    ASSERT_FALSE(failed.ended_by_failure) << label;
    // Of the requests whose answers no state changes, the one the failure
    // met may be refused or go unanswered; every other is answered as
    // usual. (The hover's answer turns on whether the document was opened.)
    int met = 0;
    for (const int id : {1, 3, 4, 5, 6}) {
      const std::string answer = answer_to(failed.written, id);
      if (answer == answer_to(whole.written, id)) continue;
      ++met;
      EXPECT_TRUE(answer.empty() || answer.find(R"("code": -32603)") != std::string::npos) << answer << "\n" << label;
    }
    EXPECT_LE(met, 1) << label;
    EXPECT_EQ(answer_to(failed.written, 7), "") << label;  // after the exit
    // Every frame written is whole; none is written twice.
    EXPECT_LE(whole_frames(failed.written), whole_frames(whole.written)) << label;
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace tovik
