// A look at a stop, with each of its allocations failing in turn
// (failing_allocator.h): in `调试` a command that shows or evaluates (the
// value's text through a 文本 method, a listing, an evaluation that calls
// into the script), in the adapter a request (variables, evaluate,
// stackTrace). The look either comes out as it does when nothing fails or
// says that memory ran short; every other command and request is answered
// as when nothing fails, so the program stays stopped where it was (its
// calls, its scopes) and then runs to the end it has without the failure.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "dap/adapter.h"
#include "dap/request_channel.h"
#include "dap_launch.h"
#include "debug/debug_run.h"
#include "out_of_memory/failing_allocator.h"
#include "support/json/json_out.h"
#include "support/memory_reserve.h"
#include "test_files.h"

namespace tovik {
namespace {

const std::string kScript =
    "类 点：\n"
    "    函数 初始化(自己, x)：\n"
    "        自己.x = x\n"
    "    函数 文本(自己)：\n"
    "        返回 \"点(\" + 文本(自己.x) + \")\"\n"
    "\n"
    "函数 看(对象, n)：\n"
    "    令 和 = n + 1\n"
    "    返回 和 * 2\n"
    "\n"
    "列 = [新建 点(i) 遍历 i 在 范围(3)]\n"
    "打印(看(列[1], 20), 长度(列))\n";
constexpr int64_t kStopLine = 8;
constexpr std::string_view kPrinted = "42 3\n";

bool says_memory_is_short(std::string_view text) { return text.find("内存不够用了") != std::string_view::npos; }

// ---- 调试 ----------------------------------------------------------------------------

struct Session {
  test::DebugRun run;
  std::vector<size_t> starts;  // where each command's console lines begin
  std::vector<std::vector<std::string>> blocks;  // each command's console lines
};

// Hands out the commands in order; the first command's allocations are
// counted from when it is handed out until the next command is, and the
// `nth` of them fails (0: none).
class FailingFrontend final : public DebugFrontend {
 public:
  FailingFrontend(std::vector<std::string> commands, uint64_t nth, Session& session, uint64_t* counted)
      : commands_(std::move(commands)), nth_(nth), session_(session), counted_(counted) {
    session_.starts.reserve(commands_.size() + 2);
  }
  void poll_requests(DebugSession&, Walker&) override {}
  const std::atomic<bool>* request_signal() const override { return nullptr; }
  std::string wait_for_command(DebugSession&, Walker&) override {
    if (next_ == 1) {
      if (counted_) *counted_ = test::allocations_counted();
      test::fail_allocation(0);
    }
    session_.starts.push_back(session_.run.console.size());
    if (next_ >= commands_.size()) return "退出";
    if (next_ == 0) test::fail_allocation(nth_);
    return std::move(commands_[next_++]);
  }

 private:
  std::vector<std::string> commands_;
  uint64_t nth_;
  size_t next_ = 0;
  Session& session_;
  uint64_t* counted_;
};

void run_failing_session(Session& s, const std::vector<std::string>& commands, uint64_t nth,
                         uint64_t* counted = nullptr) {
  const Json tree = test::tree_of(kScript);
  test::start_session(s.run, kScript, test::RunSetup({kStopLine}, false), tree);
  s.run.status = run_debug_session(s.run.walker, tree, s.run.session,
                                   std::make_unique<FailingFrontend>(commands, nth, s, counted));
  test::fail_allocation(0);
  s.starts.push_back(s.run.console.size());
  for (size_t i = 0; i + 1 < s.starts.size(); ++i)
    s.blocks.emplace_back(s.run.console.begin() + static_cast<ptrdiff_t>(s.starts[i]),
                          s.run.console.begin() + static_cast<ptrdiff_t>(s.starts[i + 1]));
}

TEST(LookAtAStop, EveryAllocationOfADebuggerCommandFailingInTurn) {
  install_memory_reserve();
  const std::vector<std::string> looks = {
      "p 对象", "v", "变量 全部", "p [n, 对象, 列]", "p 看(对象, n)", "p {文本(x): x 遍历 x 在 列}", "bt",
  };
  for (const std::string& look : looks) {
    SCOPED_TRACE(look);
    const std::vector<std::string> commands = {look, "bt", "p n", "v", "c"};
    Session whole;
    uint64_t total = 0;
    run_failing_session(whole, commands, 0, &total);
    ASSERT_TRUE(whole.run.status.ok());
    ASSERT_EQ(whole.run.output(), kPrinted);
    ASSERT_GT(total, 0u);
    for (uint64_t nth = 1; nth <= total; ++nth) {
      Session failed;
      run_failing_session(failed, commands, nth);
      const std::string label = "allocation " + std::to_string(nth) + " of " + std::to_string(total) + "\n" +
                                failed.run.transcript();
      ASSERT_TRUE(failed.run.status.ok()) << label;
      EXPECT_EQ(failed.run.output(), kPrinted) << label;
      ASSERT_EQ(failed.blocks.size(), whole.blocks.size()) << label;
      if (failed.blocks[0] != whole.blocks[0]) {
        ASSERT_FALSE(failed.blocks[0].empty()) << label;
        EXPECT_TRUE(says_memory_is_short(failed.blocks[0].back()) ||
                    (failed.blocks[0].size() >= 2 && says_memory_is_short(*(failed.blocks[0].end() - 2))))
            << label;
      }
      for (size_t i = 1; i < whole.blocks.size(); ++i) EXPECT_EQ(failed.blocks[i], whole.blocks[i]) << label;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// ---- the adapter -----------------------------------------------------------------------

// Runs the adapter over a request channel as an editor would: launch with a
// breakpoint on the stop's line, at the stop threads, `requests` (seq 10
// on) and continue. The allocations made while the `failing`th of them is served
// are counted, and the `nth` fails (0: none). What the adapter writes is
// kept in room taken ahead, so the counting sees the adapter's allocations
// alone.
struct Served {
  std::string written;
  std::vector<Json> messages;
};

Served serve_failing(const std::string& path, const std::vector<std::pair<std::string, std::string>>& requests,
                     size_t failing, uint64_t nth, uint64_t* counted = nullptr) {
  auto channel = std::make_shared<RequestChannel>();
  DapAdapter adapter;
  adapter.requests = channel;
  Served served;
  served.written.reserve(size_t{4} << 20);
  const auto send = [&](const std::string& json) {
    JsonParseResult parsed = parse_json(json);
    ASSERT_TRUE(parsed) << json;
    channel->send(parsed.take());
  };
  const auto request = [](int64_t seq, std::string_view command, std::string_view arguments) {
    return R"({"seq": )" + std::to_string(seq) + R"(, "type": "request", "command": ")" + std::string(command) +
           R"(", "arguments": )" + std::string(arguments) + "}";
  };
  // The threads request first, whose answer opens the counting for the
  // first of them.
  std::vector<std::string> at_stop = {request(9, "threads", "{}")};
  for (size_t i = 0; i < requests.size(); ++i)
    at_stop.push_back(request(10 + static_cast<int64_t>(i), requests[i].first, requests[i].second));
  at_stop.push_back(request(10 + static_cast<int64_t>(requests.size()), "continue", R"({"threadId": 1})"));
  // The answers that open and close the counting: to the request before
  // the failing one and to the failing one.
  const std::string opens = R"("request_seq": )" + std::to_string(9 + failing) + ",";
  const std::string closes = R"("request_seq": )" + std::to_string(10 + failing) + ",";
  bool stopped = false;
  adapter.output = [&](std::string_view frame) {
    served.written.append(frame);
    if (!stopped && frame.find(R"("event": "stopped")") != std::string_view::npos) {
      stopped = true;
      for (const std::string& r : at_stop) send(r);
    }
    if (frame.find(closes) != std::string_view::npos) {
      if (counted) *counted = test::allocations_counted();
      test::fail_allocation(0);
    }
    if (frame.find(opens) != std::string_view::npos) test::fail_allocation(nth);
    // The editor goes once the run is over: an input that ends stops a run.
    if (frame.find(R"("event": "terminated")") != std::string_view::npos) channel->send(std::nullopt);
  };
  send(request(1, "initialize", "{}"));
  send(request(2, "launch", R"({"program": )" + quote_json_string(path) + "}"));
  send(request(3, "setBreakpoints", R"({"source": {"path": )" + quote_json_string(path) +
                                        R"(}, "breakpoints": [{"line": )" + std::to_string(kStopLine) + "}]}"));
  send(request(4, "configurationDone", "{}"));
  run_dap_request_loop(adapter);
  test::fail_allocation(0);
  served.messages = test::dap_messages(served.written);
  return served;
}

TEST(LookAtAStop, EveryAllocationOfAnAdapterRequestFailingInTurn) {
  install_memory_reserve();
  const test::TempDir dir;
  const std::string path = dir / "点.tvk";
  test::write_file(path, kScript);
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"variables", R"({"variablesReference": 1001})"},
      {"variables", R"({"variablesReference": 1002})"},
      {"evaluate", R"({"expression": "对象", "frameId": 1, "context": "hover"})"},
      {"evaluate", R"({"expression": "[n, 对象, 列]", "frameId": 1, "context": "watch"})"},
      {"evaluate", R"x({"expression": "看(对象, n)", "frameId": 1, "context": "repl"})x"},
      {"stackTrace", R"({"threadId": 1})"},
  };
  for (size_t failing = 0; failing < requests.size(); ++failing) {
    SCOPED_TRACE(requests[failing].first + " " + requests[failing].second);
    uint64_t total = 0;
    const Served whole = serve_failing(path, requests, failing, 0, &total);
    ASSERT_NE(whole.written.find(R"("output": "42 3\n")"), std::string::npos) << whole.written;
    ASSERT_GT(total, 0u);
    for (uint64_t nth = 1; nth <= total; ++nth) {
      const Served failed = serve_failing(path, requests, failing, nth);
      const std::string label = "allocation " + std::to_string(nth) + " of " + std::to_string(total) + "\n" +
                                failed.written.substr(0, 3000);
      for (size_t i = 0; i <= requests.size(); ++i) {
        const int64_t seq = 10 + static_cast<int64_t>(i);
        const std::string answer = test::dap_answer_of(test::dap_response_to(failed.messages, seq));
        const std::string usual = test::dap_answer_of(test::dap_response_to(whole.messages, seq));
        if (i == failing && answer != usual) {
          EXPECT_TRUE(answer.starts_with("refused ") && says_memory_is_short(answer)) << answer << "\n" << label;
        } else {
          EXPECT_EQ(answer, usual) << label;
        }
      }
      EXPECT_NE(failed.written.find(R"("output": "42 3\n")"), std::string::npos) << label;
      EXPECT_NE(failed.written.find(R"("exitCode": 0)"), std::string::npos) << label;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace tovik
