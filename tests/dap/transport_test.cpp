// Raw bytes in, messages out: the framing of the reader, its thread and the
// channel it feeds; and the frames written.
#include "dap/transport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "dap/adapter.h"
#include "dap/request_channel.h"
#include "escaped_surrogates.h"
#include "served_child.h"
#include "support/json/json_out.h"

namespace tovik {
namespace {

constexpr std::string_view kBody = R"({"seq": 1, "type": "request", "command": "threads"})";

std::string frame(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// A descriptor that reads the given bytes, then the end of input.
class InputFile {
 public:
  explicit InputFile(const std::string& bytes) : file_(tmpfile()) {
    fwrite(bytes.data(), 1, bytes.size(), file_);
    fflush(file_);
    rewind(file_);
  }
  ~InputFile() { fclose(file_); }
  int fd() const { return fileno(file_); }

 private:
  FILE* file_;
};

// The commands of every message read before the input ended.
std::vector<std::string> read_commands(const std::string& input) {
  InputFile in(input);
  DapFrameReader reader(in.fd());
  std::vector<std::string> commands;
  while (std::optional<Json> message = reader.read_message()) {
    const Json* command = message->find("command");
    commands.emplace_back(command && command->is_str() ? command->as_str() : "?");
  }
  return commands;
}

TEST(DapFraming, HeaderSpellingsThatAreAccepted) {
  const std::string body(kBody);
  const std::string n = std::to_string(body.size());
  const std::string accepted[] = {
      frame(body),
      "CONTENT-LENGTH: " + n + "\r\n\r\n" + body,
      "  Content-Length  :   " + n + "  \r\n\r\n" + body,  // blanks around name and value
      "Content-Length: " + n + "\n\n" + body,                // LF alone
      "Content-Length: +" + n + "\r\n\r\n" + body,
      "Content-Type: application/json\r\nContent-Length: " + n + "\r\nX: y\r\n\r\n" + body,
      "Content-Length: 3\r\nContent-Length: " + n + "\r\n\r\n" + body,   // the last one counts
      "Content-Length: 12x\r\nContent-Length: " + n + "\r\n\r\n" + body,  // even after a bad one
      "a line without a colon\r\nContent-Length: " + n + "\r\n \t \r\n" + body,
  };
  for (const std::string& input : accepted)
    EXPECT_EQ(read_commands(input), std::vector<std::string>{"threads"}) << input;
}

// A body that writes a character beyond U+FFFF as its surrogate pair, as
// clients that escape everything beyond ASCII do, is read as that
// character, and a half without its partner as U+FFFD.
TEST(DapFraming, EscapedSurrogatePairsAndLoneHalvesAreRead) {
  for (const test::EscapedSurrogate& c : test::kEscapedSurrogates) {
    const std::string body = R"({"seq": 1, "type": "request", "command": ")" + std::string(c.escaped) + "\"}";
    EXPECT_EQ(read_commands(frame(body)), std::vector<std::string>{c.read}) << c.escaped;
  }
}

TEST(DapFraming, InputThatEndsTheStream) {
  const std::string body(kBody);
  const std::string n = std::to_string(body.size());
  const std::string ending[] = {
      "",
      "\r\n" + frame(body),                                        // blank line before any header
      "Content-Length: 12x\r\n\r\n" + body,                        // unusable value counts as 0
      "Content-Length: 0\r\n\r\n",
      "Content-Length: -5\r\n\r\n" + body,
      "Content-Length: 99999999999999999999999\r\n\r\n" + body,   // overflows 64 bits
      "Content-Type: x\r\n\r\n" + body,                            // no length at all
      "Content-Length: " + std::to_string(body.size() + 10) + "\r\n\r\n" + body,  // truncated
      frame("{not json}"),
      frame("{} {}"),
      "Content-Length: " + n,                                      // the input ends in the header
      "Content-Length: \xff" + n + "\r\n\r\n" + body,              // header not UTF-8
      "X-Pad: " + std::string(kMaxHeaderLineBytes, 'x') + "\r\n" + frame(body),  // a header line too long
      frame(R"({"seq": NaN, "type": "request", "command": "threads"})"),     // NaN has no JSON spelling
      frame(R"({"seq": 1, "command": "threads", "x": Infinity})"),
  };
  for (const std::string& input : ending) EXPECT_TRUE(read_commands(input).empty()) << input;
}

TEST(DapFraming, AbsurdLengthIsRefusedBeforeAnyBodyIsRead) {
  const std::string body(kBody);
  for (uint64_t length : {kDapMaxContentLength + 1, uint64_t{1} << 40, UINT64_MAX}) {
    std::string input = "Content-Length: " + std::to_string(length) + "\r\n\r\n" + body;
    EXPECT_TRUE(read_commands(input).empty()) << length;
  }
  // A body of exactly the largest length is still read.
  std::string big = R"({"command": "threads", "pad": ")" + std::string(kDapMaxContentLength - 33, 'x') + "\"}";
  ASSERT_EQ(big.size(), kDapMaxContentLength);
  EXPECT_EQ(read_commands(frame(big)), std::vector<std::string>{"threads"});
}

// A header line that never ends is refused once it is longer than any
// header, not held whole: under a memory limit far below its size the
// reader ends the input and the adapter exits with status 0, no signal.
TEST(DapFraming, AnEndlessHeaderLineIsRefusedWithinAMemoryLimit) {
  if (test::kAddressSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::Served served = test::serve_in_child(
      [] { return serve_dap_stdio(kDapDefaultEngine); },
      [](int fd) { test::feed_repeated(fd, std::string(1 << 20, 'x'), 100); }, size_t{128} << 20);
  EXPECT_EQ(served.status, 0);
  EXPECT_EQ(served.out, "");
  const std::string header = "X-Pad: " + std::string(kMaxHeaderLineBytes - 9, 'x') + "\r\n";
  ASSERT_EQ(header.size(), kMaxHeaderLineBytes);
  EXPECT_EQ(read_commands(header + frame(kBody)), std::vector<std::string>{"threads"});
}

TEST(DapFraming, FramesInARowAndInvalidUtf8InABody) {
  std::string bad = "{\"command\": \"evaluate\", \"text\": \"a\xff\xfe" "b\"}";
  InputFile in(frame(kBody) + frame(bad) + frame(R"({"command": "next"})"));
  DapFrameReader reader(in.fd());
  std::optional<Json> first = reader.read_message();
  std::optional<Json> second = reader.read_message();
  std::optional<Json> third = reader.read_message();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(second->find("text")->as_str(), "a\uFFFD\uFFFDb");
  EXPECT_EQ(third->find("command")->as_str(), "next");
  EXPECT_FALSE(reader.read_message());
}

TEST(DapFraming, OutgoingFrame) {
  JsonOut message = json_out_object_from_pairs({{"seq", JsonOut::integer(1)}, {"text", JsonOut::string("步")}});
  EXPECT_EQ(dap_frame(message), "Content-Length: 25\r\n\r\n{\"seq\": 1, \"text\": \"步\"}");
}

TEST(DapReaderThread, SendsEveryMessageThenTheEndAndClosesItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto channel = std::make_shared<RequestChannel>();
  start_dap_reader(fds[0], channel);
  std::string input = frame(kBody) + frame(R"({"command": "pause"})");
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  Json first, second, none;
  ASSERT_EQ(channel->receive(first), RequestChannel::Poll::Message);
  ASSERT_EQ(channel->receive(second), RequestChannel::Poll::Message);
  EXPECT_EQ(second.find("command")->as_str(), "pause");
  close(fds[1]);
  EXPECT_EQ(channel->receive(none), RequestChannel::Poll::End);
  EXPECT_EQ(channel->receive(none), RequestChannel::Poll::End);  // the end stays the end
  EXPECT_EQ(channel->try_receive(none), RequestChannel::Poll::End);
  close(fds[0]);
}

TEST(RequestChannel, OrderEmptinessAndBothWaysOfEnding) {
  RequestChannel channel;
  Json out;
  EXPECT_EQ(channel.try_receive(out), RequestChannel::Poll::Empty);
  EXPECT_TRUE(channel.send(Json::integer(1)));
  EXPECT_TRUE(channel.send(Json::integer(2)));
  EXPECT_EQ(channel.try_receive(out), RequestChannel::Poll::Message);
  EXPECT_EQ(out.as_int(), 1);
  EXPECT_EQ(channel.receive(out), RequestChannel::Poll::Message);
  EXPECT_EQ(out.as_int(), 2);
  EXPECT_TRUE(channel.send(std::nullopt));  // the end marker
  EXPECT_TRUE(channel.send(Json::integer(3)));
  EXPECT_EQ(channel.try_receive(out), RequestChannel::Poll::End);
  EXPECT_EQ(channel.receive(out), RequestChannel::Poll::End);  // nothing after the end marker counts

  RequestChannel closed;
  EXPECT_TRUE(closed.send(Json::integer(1)));
  closed.close_sender();  // the sender went without a marker
  EXPECT_EQ(closed.receive(out), RequestChannel::Poll::Message);
  EXPECT_EQ(out.as_int(), 1);
  EXPECT_EQ(closed.receive(out), RequestChannel::Poll::End);

  RequestChannel gone;
  gone.close_receiver();
  EXPECT_FALSE(gone.send(Json::integer(1)));
}

// A frame handed over comes after the messages queued before it, and the
// sender waits until it is handed back: reading on, or not when the frame
// met the end of input, which then is the receiver's end too; a receiver
// that goes releases a sender waiting on it.
TEST(RequestChannel, AFrameHandedOverComesInOrderAndIsHandedBack) {
  InputFile in("");
  DapFrameReader reader(in.fd());
  for (const bool read_on : {true, false}) {
    SCOPED_TRACE(read_on);
    RequestChannel channel;
    DapFrame frame;
    frame.length = 5;
    DapHandedFrame handed{reader, frame};
    std::optional<bool> sender_read_on;
    std::thread sender([&] {
      channel.send(Json::integer(1));
      sender_read_on = channel.hand_over(handed);
    });
    Json out;
    ASSERT_EQ(channel.receive(out), RequestChannel::Poll::Message);
    EXPECT_EQ(out.as_int(), 1);
    ASSERT_EQ(channel.receive(out), RequestChannel::Poll::Handed);
    EXPECT_EQ(&channel.handed().frame, &frame);
    EXPECT_EQ(channel.try_receive(out), RequestChannel::Poll::Handed);  // until it is handed back
    channel.hand_back(read_on);
    sender.join();
    EXPECT_EQ(sender_read_on, read_on);
    EXPECT_EQ(channel.try_receive(out), read_on ? RequestChannel::Poll::Empty : RequestChannel::Poll::End);
  }
  RequestChannel channel;
  DapFrame frame;
  DapHandedFrame handed{reader, frame};
  std::thread sender([&] { EXPECT_FALSE(channel.hand_over(handed)); });
  Json out;
  ASSERT_EQ(channel.receive(out), RequestChannel::Poll::Handed);
  channel.close_receiver();
  sender.join();
}

}  // namespace
}  // namespace tovik
