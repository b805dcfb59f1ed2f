// The adapter when memory runs short, in a child process whose address
// space may grow by a little only: the post-mortem of a run that filled the
// heap tells the editor where the allocation failed and the call stack
// there, never that the error came before any statement; a request at a
// stop that runs out of memory (the variables an editor asks for at every
// stop, an evaluation in each of its contexts) is refused saying so, and
// the script goes on to its own end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bounded_child.h"
#include "dap/adapter.h"
#include "dap_launch.h"
#include "live_server.h"
#include "memory_short_looks.h"
#include "support/json/json.h"
#include "support/memory_reserve.h"
#include "test_files.h"
#include "walk/deep_stack.h"

namespace tovik {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif

// The adapter's side of a conversation: its messages, parsed, in order.
struct Heard {
  int status = -1;
  std::vector<Json> messages;
  std::string text;  // as written
};

// Runs `dap` in a child, its address space allowed to grow by 48 MB, with
// its standard input a pipe from here: `requests` go first, and once
// the script has stopped, `at_stop`; the pipe stays open until the run has
// ended (an input that ends stops the run first).
Heard debug_in_child(const std::string& requests, const std::string& at_stop = {}) {
  const test::TempDir dir;
  const std::string out_path = dir / "out.txt";
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    close(out);
    signal(SIGPIPE, SIG_IGN);
    install_memory_reserve();  // as the command line does
    // The walker's stack, address space only, is set up before the limit.
    run_on_deep_stack([](void*) {}, nullptr);
    test::limit_address_space_past_held((size_t{48} << 20));
    _exit(serve_dap_stdio(kDapDefaultEngine) & 0xFF);
  }
  close(fds[0]);
  // Not a measure of time: only a bound on waiting for a child gone wrong.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  const auto wait_for = [&](std::string_view what) {
    while (test::read_file(out_path).find(what) == std::string::npos && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  const auto send = [&](const std::string& text) {
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  send(requests);
  if (!at_stop.empty()) {
    wait_for(R"("event": "stopped")");
    send(at_stop);
  }
  wait_for(R"("event": "terminated")");
  close(fds[1]);
  int raw = 0;
  waitpid(pid, &raw, 0);
  Heard heard;
  heard.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  heard.text = test::read_file(out_path);
  heard.messages = test::dap_messages(heard.text);
  return heard;
}

TEST(DapOutOfMemory, ThePostMortemNamesWhereTheHeapFilled) {
  if (kAddressSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string path = dir / "填满.tvk";
  test::write_file(path,
                   "函数 填(w)：\n"
                   "    当 真：\n"
                   "        w.追加(\"xxxxxxxxxxxxxxxxxxxxxxxxxxxx\" + 文本(长度(w)))\n"
                   "\n"
                   "填([])\n");
  const Heard heard = debug_in_child(test::dap_launch_requests(path));
  EXPECT_EQ(heard.status, 0);
  const std::string& out = heard.text;
  EXPECT_NE(out.find("程序在第 3 行出错了 —— 出错时的现场（最后执行到 第 3 行 · 函数「填」）：\\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("  #0 第    3 行  函数「填」\\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  #1 第    5 行  模块顶层\\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("任何语句之前"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("category": "stderr", "output": "运行期错误：内存不够用了)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("exitCode": 1)"), std::string::npos) << out;
}

// A request at a stop and what it must get: an answer (an evaluation's
// with `result`), or (kRefused) a refusal that names the shortage, or for
// an expression that may have been read, its nesting.
constexpr const char* kRefused = nullptr;
struct AtStop {
  std::string command;
  std::string arguments;  // a JSON object
  const char* result;
};

struct StopCase {
  const char* title;
  std::string source;
  int64_t line;
  std::vector<AtStop> requests;
  const char* printed;
};

std::string framed_request(int64_t seq, std::string_view command, std::string_view arguments) {
  return test::dap_framed(R"({"seq": )" + std::to_string(seq) + R"(, "type": "request", "command": ")" +
                          std::string(command) + R"(", "arguments": )" + std::string(arguments) + "}");
}

std::string evaluate(std::string_view expression, std::string_view context) {
  return R"({"expression": )" + quote_json_string(expression) + R"(, "frameId": 1, "context": ")" +
         std::string(context) + R"("})";
}

TEST(DapOutOfMemory, ARequestAtAStopThatRunsOutIsRefusedAndTheScriptGoesOn) {
  if (kAddressSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const std::string module_variables = R"({"variablesReference": 1001})";
  const std::string nested = std::string(100000, '(') + "1" + std::string(100000, ')');
  const StopCase cases[] = {
      {"a list too large to show: the variables, each context's evaluation, twice",
       "大 = [\"x\" * 1000000] * 300\n"
       "函数 算(n)：\n"
       "    返回 n * 2 + 2\n"
       "\n"
       "打印(算(20), 长度(大))\n",
       5,
       {{"stackTrace", R"({"threadId": 1})", ""},
        {"variables", module_variables, kRefused},
        {"evaluate", evaluate("大", "watch"), kRefused},
        {"evaluate", evaluate("大", "hover"), kRefused},
        {"evaluate", evaluate("大", "repl"), kRefused},
        {"evaluate", evaluate("大", "clipboard"), kRefused},
        {"evaluate", evaluate("长度(大) + 1", "hover"), "301"},
        {"variables", module_variables, kRefused},
        {"evaluate", evaluate("大[0][:3]", "watch"), "xxx"}},
       "42 300\n"},
      {"a 文本 method that fills the heap: the call stays as it stood",
       test::kTextMethodFillsTheHeap,
       9,
       {{"variables", module_variables, kRefused},
        {"evaluate", evaluate("对象", "hover"), kRefused},
        {"evaluate", evaluate("n * 3", "repl"), "60"}},
       "42\n"},
      {"an expression of 100,000 nested brackets",
       "甲 = 1\n打印(\"前\")\n乙 = 2\n丙 = 3\n打印(甲 + 乙 + 丙)\n",
       5,
       {{"evaluate", evaluate(nested, "repl"), kRefused},
        {"evaluate", evaluate("甲 + 1", "watch"), "2"},
        {"evaluate", evaluate(nested, "hover"), kRefused},
        {"evaluate", evaluate("丙", "hover"), "3"}},
       "6\n"},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.title);
    const test::TempDir dir;
    const std::string path = dir / "停.tvk";
    test::write_file(path, c.source);
    const std::string launch =
        test::dap_framed(R"({"seq": 1, "command": "initialize"})") +
        test::dap_framed(R"({"seq": 2, "command": "launch", "arguments": {"program": )" + quote_json_string(path) +
                         "}}") +
        test::dap_framed(R"({"seq": 3, "command": "setBreakpoints", "arguments": {"source": {"path": )" +
                         quote_json_string(path) + R"(}, "breakpoints": [{"line": )" + std::to_string(c.line) +
                         "}]}}") +
        test::dap_framed(R"({"seq": 4, "command": "configurationDone"})");
    std::string at_stop;
    int64_t seq = 10;
    for (const AtStop& request : c.requests) at_stop += framed_request(seq++, request.command, request.arguments);
    at_stop += framed_request(seq, "continue", R"({"threadId": 1})");
    const Heard heard = debug_in_child(launch, at_stop);
    EXPECT_EQ(heard.status, 0);
    seq = 10;
    for (const AtStop& request : c.requests) {
      SCOPED_TRACE(request.command + " " + request.arguments.substr(0, 80));
      const Json* response = test::dap_response_to(heard.messages, seq++);
      ASSERT_NE(response, nullptr) << heard.text.substr(0, 4000);
      const bool succeeded = response->find("success")->as_bool();
      if (request.result == kRefused) {
        ASSERT_FALSE(succeeded) << heard.text.substr(0, 4000);
        const std::string_view message = response->find("message")->as_str();
        EXPECT_TRUE(message.find("内存不够用了") != std::string_view::npos ||
                    message.find("嵌套得太深") != std::string_view::npos)
            << message;
        continue;
      }
      ASSERT_TRUE(succeeded) << heard.text.substr(0, 4000);
      if (request.command == "evaluate") {
        EXPECT_EQ(response->find("body")->find("result")->as_str(), request.result);
      }
    }
    EXPECT_NE(heard.text.find(R"("category": "stdout", "output": )" + quote_json_string(c.printed)), std::string::npos)
        << heard.text.substr(0, 4000);
    EXPECT_NE(heard.text.find(R"("exitCode": 0)"), std::string::npos) << heard.text.substr(0, 4000);
    EXPECT_EQ(heard.text.find("出错了"), std::string::npos) << heard.text.substr(0, 4000);
  }
}

// One adapter, as an editor keeps it, under `ulimit -v 80000`: a launch
// that runs out of memory, then one of a recursion 30,000 calls deep, which
// runs as it runs first. It ran out of memory with the stack-room hint: the
// values of the run before held the heap's room, and the request that
// started the second run, read while they still did, lay at the heap's top.
TEST(DapOutOfMemory, ALaunchAfterOneThatRanOutHasTheRoomAFreshStartHas) {
  if (kAddressSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string filling = dir / "填.tvk", deep = dir / "深.tvk";
  test::write_file(filling, "对 = []\n当 真：\n    对.追加(\"x\" * 1000 + 文本(长度(对)))\n");
  test::write_file(deep,
                   "函数 深(n)：\n    如果 n == 0：\n        返回 0\n    返回 1 + 深(n - 1)\n打印(深(30000))\n");
  const test::CommandRun run =
      test::run_dap_to_the_end(TOVIK_TL_PATH, {test::dap_launch_requests(filling), test::dap_relaunch_requests(deep, 4)},
                               RLIMIT_AS, rlim_t{80000} << 10);
  const std::vector<Json> messages = test::dap_messages(run.out);
  std::vector<int64_t> exit_codes;
  std::string printed;
  for (const Json& m : messages) {
    const Json* event = m.find("event");
    if (!event || !event->is_str()) continue;
    if (event->as_str() == "exited") exit_codes.push_back(static_cast<int64_t>(m.find("body")->find("exitCode")->as_int()));
    if (event->as_str() == "output" && exit_codes.size() == 1) printed += m.find("body")->find("output")->as_str();
  }
  const std::string shown = run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 1500));
  EXPECT_EQ(run.status, 0) << shown;
  EXPECT_EQ(exit_codes, (std::vector<int64_t>{1, 0})) << shown;
  EXPECT_NE(run.out.find("内存不够用了"), std::string::npos) << shown;
  EXPECT_NE(printed.find("30000\n"), std::string::npos) << printed;
}

// One adapter under `ulimit -v 90000`, launched with what runs out of
// memory in turn (a comprehension, a text, a dict, each grown until it
// runs out) between recursions 30,000 calls deep and lists of 3,000,000:
// each launch has the room a fresh adapter has, so each recursion and
// each list runs as it runs in a fresh one. The next launch was read and
// made while the last run's session still held what it had made, above
// which it pinned the heap.
TEST(DapOutOfMemory, EachLaunchAfterOnesThatRanOutHasTheRoomAFreshOneHas) {
  if (kAddressSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string deep = dir / "深.tvk", large = dir / "大.tvk";
  test::write_file(deep,
                   "函数 深(n)：\n    如果 n == 0：\n        返回 0\n    返回 1 + 深(n - 1)\n打印(深(30000))\n");
  test::write_file(large, "大 = [0] * 3000000\n打印(长度(大))\n");
  const std::string fills[] = {"块 = [{\"值\": i} 遍历 i 在 范围(10 ** 8)]\n",
                               "文 = \"x\"\n当 真：\n    文 = 文 + 文\n",
                               "典 = {}\n令 i = 0\n当 真：\n    典[i] = {\"值\": i}\n    i += 1\n"};
  std::vector<std::string> runs;
  std::vector<int64_t> expected_codes;
  std::vector<std::string> expected_printed;
  int number = 0;
  for (const std::string& fill : fills) {
    const std::string path = dir / ("填" + std::to_string(++number) + ".tvk");
    test::write_file(path, fill);
    for (const auto& [script, code, printed] : {std::tuple{path, 1, ""}, std::tuple{deep, 0, "30000\n"},
                                                std::tuple{large, 0, "3000000\n"}}) {
      runs.push_back(runs.empty() ? test::dap_launch_requests(script)
                                  : test::dap_relaunch_requests(script, 10 * static_cast<int>(runs.size())));
      expected_codes.push_back(code);
      expected_printed.push_back(printed);
    }
  }
  const test::CommandRun run = test::run_dap_to_the_end(TOVIK_TL_PATH, runs, RLIMIT_AS, rlim_t{90000} << 10);
  std::vector<int64_t> exit_codes;
  std::vector<std::string> printed(1);
  for (const Json& m : test::dap_messages(run.out)) {
    const Json* event = m.find("event");
    if (!event || !event->is_str()) continue;
    if (event->as_str() == "exited") {
      exit_codes.push_back(static_cast<int64_t>(m.find("body")->find("exitCode")->as_int()));
      printed.emplace_back();
    }
    const Json* category = event->as_str() == "output" ? m.find("body")->find("category") : nullptr;
    if (category && category->as_str() == "stdout") printed.back() += m.find("body")->find("output")->as_str();
  }
  printed.pop_back();
  const std::string shown = run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 1500));
  EXPECT_EQ(run.status, 0) << shown;
  EXPECT_EQ(exit_codes, expected_codes) << shown;
  EXPECT_EQ(printed, expected_printed) << shown;
}

// One editor's session with `tovik-tl dap` under `ulimit -v 150000`, as an
// editor drives it, each request once the one before is answered:
// initialize, launch, setBreakpoints, configurationDone; at the stop
// threads, stackTrace, scopes, variables, evaluate; continue to the end.
// The script makes `items` short texts and stops on the next line.
struct NearTheLimit {
  bool stopped = false;  // else the script ran out before the stop
  std::string heard;     // everything the adapter wrote
  int status = -1;
};

NearTheLimit debug_near_the_limit(const std::string& path, size_t items) {
  test::write_file(path, "大 = [文本(i) * 3 遍历 i 在 范围(" + std::to_string(items) + ")]\n打印(长度(大))\n");
  test::LiveServer adapter(TOVIK_TL_PATH, "dap", 150000);
  NearTheLimit run;
  const auto holds = [](std::string_view awaited) {
    return [awaited](std::string_view read) { return read.find(awaited) != std::string_view::npos; };
  };
  const auto answered = [](int64_t seq) {
    return [seq](std::string_view read) { return test::dap_response_to(test::dap_messages(read), seq) != nullptr; };
  };
  run.heard = adapter.ask(
      framed_request(1, "initialize", R"({"adapterID": "tovik"})") +
          framed_request(2, "launch", R"({"program": )" + quote_json_string(path) + "}") +
          framed_request(3, "setBreakpoints",
                         R"({"source": {"path": )" + quote_json_string(path) + R"(}, "breakpoints": [{"line": 2}]})") +
          framed_request(4, "configurationDone", "{}"),
      [](std::string_view read) {
        return read.find(R"("event": "stopped")") != std::string_view::npos ||
               read.find(R"("event": "terminated")") != std::string_view::npos;
      });
  run.stopped = run.heard.find(R"("event": "stopped")") != std::string::npos;
  if (run.stopped) {
    const std::pair<const char*, std::string> at_stop[] = {
        {"threads", "{}"},
        {"stackTrace", R"({"threadId": 1})"},
        {"scopes", R"({"frameId": 1})"},
        {"variables", R"({"variablesReference": 1001})"},
        {"evaluate", evaluate("长度(大) + 1", "watch")},
    };
    int64_t seq = 10;
    for (const auto& [command, arguments] : at_stop) {
      run.heard += adapter.ask(framed_request(seq, command, arguments), answered(seq));
      ++seq;
    }
    run.heard += adapter.ask(framed_request(seq, "continue", R"({"threadId": 1})"), holds(R"("event": "terminated")"));
  }
  run.status = adapter.finish();
  return run;
}

// The first request an editor sends at a stop where the script's list of
// short texts has left the heap all but full (threads, a hundred bytes)
// ran the reader's thread out of memory, which took it for the end of
// input: nothing at the stop was answered, the run ended there and the
// adapter reported exitCode 0 for a script that never printed. Every
// request is answered now, with what it asks for or, where the memory
// runs short for the answer itself, saying so. The number
// of texts that puts the stop nearest the limit is searched for, halving
// between a number the script holds under the limit and one it runs out
// at, for the edge moves with whatever else the run holds; every run of
// the search is one of the two. Held, every request at the stop is
// answered, and the script prints its length and exits 0.
TEST(DapOutOfMemory, EveryRequestAtAStopNearTheLimitIsAnswered) {
  if (kAddressSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string path = dir / "大.tvk";
  size_t held = 1200000, ran_out = 1800000;
  bool held_seen = false, ran_out_seen = false;
  while (ran_out - held > 10000) {
    const size_t items = (held + ran_out) / 2;
    SCOPED_TRACE(std::to_string(items) + " texts");
    const NearTheLimit run = debug_near_the_limit(path, items);
    const std::string shown = run.heard.substr(run.heard.size() - std::min<size_t>(run.heard.size(), 3000));
    EXPECT_EQ(run.status, 0) << shown;
    const std::vector<Json> messages = test::dap_messages(run.heard);
    int64_t exit_code = -1;
    std::string printed;
    for (const Json& m : messages) {
      const Json* event = m.find("event");
      if (!event || !event->is_str()) continue;
      if (event->as_str() == "exited") exit_code = static_cast<int64_t>(m.find("body")->find("exitCode")->as_int());
      const Json* category = event->as_str() == "output" ? m.find("body")->find("category") : nullptr;
      if (category && category->as_str() == "stdout") printed += m.find("body")->find("output")->as_str();
    }
    if (!run.stopped) {
      // Ran out before the stop: said so, and exited 1.
      EXPECT_EQ(exit_code, 1) << shown;
      EXPECT_NE(run.heard.find("内存不够用了"), std::string::npos) << shown;
      ran_out = items;
      ran_out_seen = true;
      continue;
    }
    for (int64_t seq = 10; seq <= 15; ++seq) {
      const Json* response = test::dap_response_to(messages, seq);
      ASSERT_NE(response, nullptr) << "request " << seq << " unanswered\n" << shown;
      if (!response->find("success")->as_bool()) {
        EXPECT_NE(response->find("message")->as_str().find("内存不够用了"), std::string_view::npos) << shown;
      } else if (seq == 14) {
        EXPECT_EQ(response->find("body")->find("result")->as_str(), std::to_string(items + 1));
      }
    }
    EXPECT_EQ(printed, std::to_string(items) + "\n") << shown;
    EXPECT_EQ(exit_code, 0) << shown;
    held = items;
    held_seen = true;
    if (::testing::Test::HasFailure()) return;
  }
  // The edge lay inside the search: a run stopped within 10,000 texts of it.
  EXPECT_TRUE(held_seen && ran_out_seen) << held << " " << ran_out;
}

// An idle adapter under `ulimit -v 40000` sent a request of 15 MB, which
// no thread of it finds the memory to hold: the body passes by unheld and
// the request is refused saying so, by the seq and command read from it
// as it passed (after its arguments, as some editors write them), and the
// session goes on. A body that is no JSON ends the input, as it does held.
// The reader ended the input at the first.
TEST(DapOutOfMemory, AFrameNoThreadCanHoldIsRefusedAndTheSessionGoesOn) {
  if (kAddressSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const std::string large = R"({"command": "evaluate", "arguments": {"expression": ")" + std::string(15000000, 'x') +
                            R"(", "context": "repl"}, "type": "request", "seq": 7})";
  for (const bool json : {true, false}) {
    SCOPED_TRACE(json ? "a request" : "no JSON");
    test::LiveServer adapter(TOVIK_TL_PATH, "dap", 40000);
    const std::string heard =
        adapter.ask(framed_request(1, "initialize", "{}") + test::dap_framed(json ? large : large + "]") +
                        framed_request(8, "threads", "{}"),
                    [](std::string_view read) { return test::dap_response_to(test::dap_messages(read), 8) != nullptr; });
    const std::vector<Json> messages = test::dap_messages(heard);
    if (json) {
      ASSERT_NE(test::dap_response_to(messages, 1), nullptr) << heard.substr(0, 3000);
      const Json* refused = test::dap_response_to(messages, 7);
      ASSERT_NE(refused, nullptr) << heard.substr(0, 3000);
      EXPECT_FALSE(refused->find("success")->as_bool());
      EXPECT_EQ(refused->find("command")->as_str(), "evaluate");
      EXPECT_NE(refused->find("message")->as_str().find("内存不够用了：这个请求有 " + std::to_string(large.size()) + " 字节"),
                std::string_view::npos)
          << refused->find("message")->as_str();
      ASSERT_NE(test::dap_response_to(messages, 8), nullptr) << heard.substr(0, 3000);
    } else {
      EXPECT_EQ(heard, "");  // the adapter ended before any answer to threads
    }
    EXPECT_EQ(adapter.finish(), 0);
  }
}

// Once a run has ended, the adapter lets go of everything of it and the
// heap gives back what it held: idle after a run of 300,000 small dicts it
// holds about what it holds after a run of one print, with a limit or
// without. It kept the session, and the heap kept the room: some 80 MB
// more than after the print (Python, whose debuggee ends, 0).
TEST(DapMemory, AnIdleAdapterHoldsNothingOfTheRunBefore) {
  if (kAddressSanitized) GTEST_SKIP() << "the sanitizer's allocator holds what it frees";
  const test::TempDir dir;
  const std::string small = dir / "小.tvk", dicts = dir / "字典.tvk";
  test::write_file(small, "打印(1)\n");
  test::write_file(dicts, "表 = [{\"甲\": i, \"乙\": 文本(i)} 遍历 i 在 范围(300000)]\n打印(长度(表))\n");
  // The threads request is answered only once the run before it was let go of.
  const auto threads = [](int seq) {
    return test::dap_framed(R"({"seq": )" + std::to_string(seq) + R"(, "command": "threads"})");
  };
  constexpr std::string_view kEnded = R"("event": "terminated")";
  constexpr std::string_view kThreads = R"("command": "threads")";
  // Each exchange reads until the answer it waits for is in.
  const auto holds = [](std::string_view awaited) {
    return [awaited](std::string_view read) { return read.find(awaited) != std::string_view::npos; };
  };
  for (const size_t kib : {size_t{0}, size_t{200000}}) {
    SCOPED_TRACE(kib);
    test::LiveServer adapter(TOVIK_TL_PATH, "dap", kib);
    std::string out = adapter.ask(test::dap_launch_requests(small), holds(kEnded));
    ASSERT_NE(out, "");
    ASSERT_NE(adapter.ask(threads(5), holds(kThreads)), "");
    const size_t after_print = adapter.status_kib("VmRSS");
    out = adapter.ask(test::dap_relaunch_requests(dicts, 6), holds(kEnded));
    ASSERT_NE(out, "");
    ASSERT_NE(adapter.ask(threads(8), holds(kThreads)), "");
    const size_t after_dicts = adapter.status_kib("VmRSS");
    EXPECT_NE(out.find(R"("output": "300000\n")"), std::string::npos) << out.substr(0, 3000);
    EXPECT_GT(after_print, 0u);
    EXPECT_LT(after_dicts, after_print + 20000) << after_print;
    EXPECT_EQ(adapter.finish(), 0);
  }
}

}  // namespace
}  // namespace tovik
