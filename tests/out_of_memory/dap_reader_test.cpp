// The debug adapter's reader thread with each of its allocations failing in
// turn, at every try (failing_allocator.h): a frame's body, its parse, its
// place in the queue. The frame the reader ran short for goes to the main
// thread, which reads it; every request of an editor's session is
// answered as when nothing fails, and the script runs to its end. The
// reader took each such failure for a frame it could not read and ended
// the input: the run stopped where it stood, the adapter said the session
// had ended and reported exitCode 0.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dap/adapter.h"
#include "dap/request_channel.h"
#include "dap/transport.h"
#include "dap_launch.h"
#include "out_of_memory/failing_allocator.h"
#include "support/json/json_out.h"
#include "support/memory_reserve.h"
#include "test_files.h"

namespace tovik {
namespace {

const std::string kScript =
    "函数 看(对象, n)：\n"
    "    令 和 = n + 1\n"
    "    返回 和 * 2\n"
    "\n"
    "列 = [文本(i) * 3 遍历 i 在 范围(5)]\n"
    "打印(看(列, 20), 长度(列))\n";

struct Heard {
  std::string written;
  std::vector<Json> messages;
};

std::string request(int64_t seq, std::string_view command, std::string_view arguments) {
  return test::dap_framed(R"({"seq": )" + std::to_string(seq) + R"(, "type": "request", "command": ")" +
                          std::string(command) + R"(", "arguments": )" + std::string(arguments) + "}");
}

// An editor's session on a pipe the reader reads, its `nth` allocation
// failing at every try (0: none); `counted` gets how many it made.
Heard converse(const std::string& path, uint64_t nth, uint64_t* counted = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const auto send = [&](const std::string& frames) {
    EXPECT_EQ(write(fds[1], frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
  };
  const std::string at_stop = request(10, "threads", "{}") + request(11, "stackTrace", R"({"threadId": 1})") +
                              request(12, "scopes", R"({"frameId": 1})") +
                              request(13, "variables", R"({"variablesReference": 1001})") +
                              request(14, "evaluate", R"({"expression": "[n, 对象]", "frameId": 1, "context": "watch"})") +
                              request(15, "continue", R"({"threadId": 1})");
  auto channel = std::make_shared<RequestChannel>();
  DapAdapter adapter;
  adapter.requests = channel;
  Heard heard;
  adapter.output = [&](std::string_view frame) {
    heard.written.append(frame);
    if (frame.find(R"("event": "stopped")") != std::string_view::npos) send(at_stop);
    // The editor goes once the run is over: an input that ends stops a run.
    if (frame.find(R"("event": "terminated")") != std::string_view::npos) close(fds[1]);
  };
  send(request(1, "initialize", "{}") + request(2, "launch", R"({"program": )" + quote_json_string(path) + "}") +
       request(3, "setBreakpoints",
               R"({"source": {"path": )" + quote_json_string(path) + R"(}, "breakpoints": [{"line": 2}]})") +
       request(4, "configurationDone", "{}"));
  DapFrameReader reader(fds[0]);
  std::thread reading([&] {
    test::fail_allocation(nth, true);
    dap_reader_thread(reader, channel);
    if (counted) *counted = test::allocations_counted();
    test::fail_allocation(0);
  });
  run_dap_request_loop(adapter);
  channel->close_receiver();
  reading.join();
  close(fds[0]);
  heard.messages = test::dap_messages(heard.written);
  return heard;
}

TEST(DapReader, EveryAllocationOfTheReaderFailingInTurn) {
  install_memory_reserve();
  const test::TempDir dir;
  const std::string path = dir / "看.tvk";
  test::write_file(path, kScript);
  uint64_t total = 0;
  const Heard whole = converse(path, 0, &total);
  ASSERT_NE(whole.written.find(R"("output": "42 5\n")"), std::string::npos) << whole.written;
  ASSERT_GT(total, 10u);
  for (uint64_t nth = 1; nth <= total; ++nth) {
    const Heard failed = converse(path, nth);
    const std::string label =
        "allocation " + std::to_string(nth) + " of " + std::to_string(total) + "\n" + failed.written.substr(0, 3000);
    for (const int64_t seq : {1, 2, 3, 4, 10, 11, 12, 13, 14, 15})
      EXPECT_EQ(test::dap_answer_of(test::dap_response_to(failed.messages, seq)),
                test::dap_answer_of(test::dap_response_to(whole.messages, seq)))
          << "seq " << seq << "\n" << label;
    EXPECT_NE(failed.written.find(R"("output": "42 5\n")"), std::string::npos) << label;
    EXPECT_NE(failed.written.find(R"("exitCode": 0)"), std::string::npos) << label;
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace tovik
