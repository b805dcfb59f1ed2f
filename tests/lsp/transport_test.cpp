// Raw bytes in, raw bytes out: the framing of the read loop.
#include "lsp/transport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "escaped_surrogates.h"
#include "served_child.h"

namespace tovik {
namespace {

constexpr std::string_view kShutdown = R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})";
constexpr std::string_view kShutdownAnswer = "Content-Length: 43\r\n\r\n{\"jsonrpc\": \"2.0\", \"id\": 1, \"result\": null}";

std::string frame(std::string_view body, std::string_view headers = "") {
  return std::string(headers) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Runs the loop on the given input bytes and gives back everything written.
std::string serve(const std::string& input) {
  FILE* in = tmpfile();
  FILE* out = tmpfile();
  fwrite(input.data(), 1, input.size(), in);
  fflush(in);
  rewind(in);
  serve_lsp(fileno(in), fileno(out));
  std::string written;
  rewind(out);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, out)) > 0) written.append(buffer, n);
  fclose(in);
  fclose(out);
  return written;
}

TEST(Framing, HeaderSpellingsThatAreAccepted) {
  const std::string body(kShutdown);
  const std::string n = std::to_string(body.size());
  const std::string accepted[] = {
      frame(body),
      "content-length: " + n + "\r\n\r\n" + body,
      "CONTENT-LENGTH:" + n + "\r\n\r\n" + body,
      "Content-Length:   " + n + "  \r\n\r\n" + body,
      "Content-Length: " + n + "\n\n" + body,  // LF alone
      "Content-Length: +" + n + "\r\n\r\n" + body,
      "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: " + n + "\r\n\r\n" + body,
      "Content-Length: 3\r\nContent-Length: " + n + "\r\n\r\n" + body,  // the last one counts
      "Content-Length: " + n + "\r\n \t \r\n" + body,  // a blank line of white space
  };
  for (const std::string& input : accepted) EXPECT_EQ(serve(input), kShutdownAnswer) << input;
}

// A body that writes a character beyond U+FFFF as its surrogate pair, as
// clients that escape everything beyond ASCII do, is read as that
// character, and a half without its partner as U+FFFD: the request is
// answered, its id written back as UTF-8.
TEST(Framing, EscapedSurrogatePairsAndLoneHalvesAreRead) {
  for (const test::EscapedSurrogate& c : test::kEscapedSurrogates) {
    const std::string answer = R"({"jsonrpc": "2.0", "id": ")" + std::string(c.read) + R"(", "result": null})";
    EXPECT_EQ(serve(frame(R"({"jsonrpc":"2.0","id":")" + std::string(c.escaped) + R"(","method":"shutdown"})")),
              frame(answer))
        << c.escaped;
  }
}

TEST(Framing, InputThatEndsTheServerQuietly) {
  const std::string body(kShutdown);
  const std::string n = std::to_string(body.size());
  const std::string ending[] = {
      "Content-Length : " + n + "\r\n\r\n" + body,  // blank before the colon: not the header
      "Content-Length: -" + n + "\r\n\r\n" + body,
      "Content-Length: 4e1\r\n\r\n" + body,
      "Content-Length: 4x\r\n\r\n" + body,
      "Content-Length: \r\n\r\n" + body,
      "Content-Length: +\r\n\r\n" + body,
      "Content-Length: 18446744073709551616\r\n\r\n" + body,  // 2^64
      "Content-Length: 0\r\n\r\n",                          // no JSON value in an empty body
      "Content-Length: 1099511627776\r\n\r\n" + body,       // 1 TiB: refused, never allocated
      "Content-Length: " + std::to_string(kLspMaxContentLength + 1) + "\r\n\r\n" + body,
      "Content-Length: 5\r\n\r\n[1,2",       // not JSON
      "Content-Length: 4\r\n\r\n1 2 ",       // more after the value
      "X-\xFF: 1\r\n" + frame(body),         // a header line that is not UTF-8
      frame("\"\xFF\""),                      // a body that is not UTF-8
      "X-Pad: " + std::string(kMaxHeaderLineBytes, 'x') + "\r\n" + frame(body),  // a header line too long
      frame(R"({"jsonrpc":"2.0","id":NaN,"method":"shutdown"})"),              // not JSON: NaN has no spelling
      frame(R"({"jsonrpc":"2.0","id":1,"method":"shutdown","x":-Infinity})"),
  };
  for (const std::string& input : ending) EXPECT_EQ(serve(input + frame(body)), "") << input;
  // The input ends inside the body, or before it, or inside the headers.
  for (const std::string& input : {"Content-Length: 100\r\n\r\n" + body, "Content-Length: " + n + "\r\n",
                                   "Content-Length: " + n + "\r\n\r\n", std::string("Content-Len"), std::string()})
    EXPECT_EQ(serve(input), "") << input;
}

TEST(Framing, ServesMessagesInTurnUntilExit) {
  std::string input = frame(R"([{"jsonrpc":"2.0","id":9,"method":"shutdown"}])") +  // a batch: ignored
                      frame(R"({"jsonrpc":"2.0","id":1,"result":null})") +          // a response: ignored
                      frame(kShutdown) + frame(R"({"jsonrpc":"2.0","method":"exit"})") + frame(kShutdown);
  EXPECT_EQ(serve(input), kShutdownAnswer);
}

TEST(Framing, ExitSentAsARequestIsAnsweredFirst) {
  EXPECT_EQ(serve(frame(R"({"jsonrpc":"2.0","id":7,"method":"exit"})") + frame(kShutdown)),
            "Content-Length: 43\r\n\r\n{\"jsonrpc\": \"2.0\", \"id\": 7, \"result\": null}");
}

TEST(Framing, BodiesLargerThanTheBufferAndSplitAcrossIt) {
  // Padding with white space puts the body far past the 8192-byte buffer.
  std::string big(kShutdown);
  big += std::string(100000, ' ');
  std::string small_first = frame(kShutdown) + frame(big) + frame(kShutdown);
  std::string answers;
  for (int i = 0; i < 3; ++i) answers += kShutdownAnswer;
  EXPECT_EQ(serve(small_first), answers);
}

// A header line that never ends is refused once it is longer than any
// header, not held whole: under a memory limit far below its size the loop
// ends quietly, with status 0 and no signal.
TEST(Framing, AnEndlessHeaderLineIsRefusedWithinAMemoryLimit) {
  if (test::kAddressSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::Served served = test::serve_in_child(
      [] {
        serve_lsp(0, 1);
        return 0;
      },
      [](int fd) { test::feed_repeated(fd, std::string(1 << 20, 'x'), 100); }, size_t{128} << 20);
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(served.out, "");
  // A header line of exactly the largest length is still a header line.
  const std::string header = "X-Pad: " + std::string(kMaxHeaderLineBytes - 9, 'x') + "\r\n";
  ASSERT_EQ(header.size(), kMaxHeaderLineBytes);
  EXPECT_EQ(serve(header + frame(kShutdown)), kShutdownAnswer);
}

TEST(ParseContentLength, Values) {
  EXPECT_EQ(parse_content_length(" 42 "), 42u);
  EXPECT_EQ(parse_content_length("+0"), 0u);
  EXPECT_EQ(parse_content_length("18446744073709551615"), UINT64_MAX);
  for (const char* bad : {"", " ", "+", "-1", "1.0", "0x10", "1 2", "18446744073709551616", "++1"})
    EXPECT_FALSE(parse_content_length(bad)) << bad;
}

}  // namespace
}  // namespace tovik
