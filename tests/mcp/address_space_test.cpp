// The agent server under memory and stack limits (`ulimit -v`, `-d`, `-s`):
// its two tools that run code answer the same way at every limit above the
// least they need, and below it say that memory is short. Reservations made
// only where a limit happened to leave room for them (the heap's spare
// room, a thread's own heap, the worker's stack), or sized from the
// address-space limit while the data limit counts them too, used to make a
// larger limit fail where a smaller one worked; and the evaluation's stack,
// cut to the stack limit, could not nest a single call back from a native.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "live_server.h"
#include "mcp/server.h"
#include "sanitized.h"
#include "support/json/json_out.h"
#include "test_files.h"

namespace tovik {
namespace {

using test::kSanitized;

struct Served {
  int status = -1;
  std::string out;
};

// `tovik-tl mcp` with the file `in_path` on its standard input, under a
// limit of `limit_kib` KiB on `resource`, and otherwise the usual 8 MiB
// stack limit.
Served serve_file_limited(const std::string& in_path, int resource, size_t limit_kib) {
  const test::TempDir dir;
  const std::string out_path = dir / "out.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    const rlimit stack{rlim_t{8} << 20, rlim_t{8} << 20};
    ::setrlimit(RLIMIT_STACK, &stack);
    const rlimit limited{limit_kib << 10, limit_kib << 10};
    ::setrlimit(resource, &limited);
    ::execl(TOVIK_TL_PATH, TOVIK_TL_PATH, "mcp", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  Served served;
  served.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  served.out = test::read_file(out_path);
  return served;
}

// The same with `input` on its standard input.
Served serve_limited(const std::string& input, int resource, size_t limit_kib) {
  const test::TempDir dir;
  const std::string in_path = dir / "in.txt";
  test::write_file(in_path, input);
  return serve_file_limited(in_path, resource, limit_kib);
}

std::string call_line(int id, std::string_view tool, std::string_view arguments) {
  return R"({"jsonrpc": "2.0", "id": )" + std::to_string(id) + R"(, "method": "tools/call", "params": {"name": ")" +
         std::string(tool) + R"(", "arguments": )" + std::string(arguments) + "}}\n";
}

TEST(McpAddressSpace, MoreMemoryNeverFailsWhereLessWorks) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  // Each tool calls back from a native (列表.映射) once.
  const std::string input = call_line(1, "eval_expr", R"x({"expr": "[1, 2].映射(函数(x)：x * 2)"})x") +
                            call_line(2, "run_script", R"x({"script": "打印([1, 2].映射(函数(x)：x * 2))"})x") +
                            R"({"jsonrpc": "2.0", "id": 3, "method": "ping"})" + "\n";
  const std::string ping = R"({"jsonrpc": "2.0", "id": 3, "result": {}})";
  struct Row {
    int resource;
    const char* name;
    size_t limit_kib;
    bool works;
  };
  const Row rows[] = {
      // Below the least a run needs nothing runs (the machine's stacks,
      // taken whole, kept everything from running up to 100 MB; they are a
      // share of the room now, and both work from 18 MB); from 200 MB up
      // both work: the evaluation used to fail up to 270 MB, the script at
      // 280 MB (no worker thread) and from 300 MB to 350 MB.
      {RLIMIT_AS, "-v", 15000, false},
      {RLIMIT_AS, "-v", 60000, true},
      {RLIMIT_AS, "-v", 200000, true},
      {RLIMIT_AS, "-v", 280000, true},
      {RLIMIT_AS, "-v", 320000, true},
      // The script's worker used to be refused from 264 MB to 270 MB and
      // from 280 MB to 285 MB, where the heap's room and the reserve, sized
      // for the address space alone, took what the data limit left.
      {RLIMIT_DATA, "-d", 1000, false},
      {RLIMIT_DATA, "-d", 60000, true},
      {RLIMIT_DATA, "-d", 264000, true},
      {RLIMIT_DATA, "-d", 285000, true},
      // The stack limit binds the main thread only.
      {RLIMIT_STACK, "-s", 128, true},
      {RLIMIT_STACK, "-s", 512, true},
  };
  for (const Row& row : rows) {
    const Served served = serve_limited(input, row.resource, row.limit_kib);
    SCOPED_TRACE("ulimit " + std::string(row.name) + " " + std::to_string(row.limit_kib) + "\n" + served.out);
    EXPECT_EQ(served.status, 0);
    const size_t eval = served.out.find(R"("id": 1, )");
    const size_t run = served.out.find(R"("id": 2, )");
    ASSERT_NE(eval, std::string::npos);
    ASSERT_NE(run, std::string::npos);
    ASSERT_NE(served.out.find(ping), std::string::npos);
    const std::string eval_line = served.out.substr(eval, served.out.find('\n', eval) - eval);
    const std::string run_line = served.out.substr(run, served.out.find('\n', run) - run);
    if (row.works) {
      EXPECT_NE(eval_line.find(R"({\"ok\": true, \"value\": [2, 4], )"), std::string::npos);
      EXPECT_NE(run_line.find(R"({\"ok\": true, \"value\": null, \"stdout\": \"[2, 4]\\n\", )"), std::string::npos);
    } else {
      for (const std::string& line : {eval_line, run_line}) {
        EXPECT_NE(line.find(R"({\"ok\": false, )"), std::string::npos);
        EXPECT_NE(line.find("内存不够用了"), std::string::npos);
      }
    }
  }
}

// A request that holds much while no run stands on the stacks (a source of
// 60 MB to format) is answered, with the result or with the tool's memory
// error, and the next request is served: the room held for stacks gives
// way to the heap. Under these limits the client once waited for an
// answer that never came.
TEST(McpAddressSpace, ALargeRequestWithNoRunIsAnswered) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  std::string source;  // as a JSON string's text
  std::string expression = "x = 1";
  for (int i = 0; i < 250; ++i) expression += " + 1";
  expression += "\\n";
  while (source.size() < (size_t{60} << 20)) source += expression;
  // The id last, as the protocol's own client library writes it.
  const std::string input =
      R"({"method": "tools/call", "params": {"name": "format_source", "arguments": {"source": ")" + source +
      R"("}}, "jsonrpc": "2.0", "id": 1})" "\n" R"({"jsonrpc": "2.0", "id": 2, "method": "ping"})" "\n";
  // Under 150,000 KiB the line itself cannot be held: read as it passes,
  // its id taken on the way.
  for (const size_t kib : {size_t{150000}, size_t{300000}, size_t{400000}}) {
    const Served served = serve_limited(input, RLIMIT_AS, kib);
    SCOPED_TRACE("ulimit -v " + std::to_string(kib) + "\n" + served.out.substr(0, 400));
    EXPECT_EQ(served.status, 0);
    const bool formatted = served.out.find(R"({\"ok\": true, )") != std::string::npos;
    const bool short_of_memory = served.out.find("内存不够用了") != std::string::npos;
    EXPECT_EQ(served.out.rfind(R"({"jsonrpc": "2.0", "id": 1, "result": )", 0), 0u);
    EXPECT_TRUE(formatted || short_of_memory);
    EXPECT_NE(served.out.find(R"({"jsonrpc": "2.0", "id": 2, "result": {}})"), std::string::npos);
  }
}

// Lines the server does not hold, by each road there: longer than a
// message may be (kMcpMaxLineBytes), too large for its buffer to grow to
// under the limit, and held but too large to parse under it. Each is
// answered as the same line held is answered, wherever its members stand
// (the protocol's own client library writes the id last), and the next
// line is served. `{P}` is where each line is padded, with a member the
// answer does not read.
TEST(McpAddressSpace, ALineNotHeldIsAnsweredAsTheSameLineHeld) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const char* const lines[] = {
      R"({"method": "tools/call", "params": {"name": "format_source", {P}}, "jsonrpc": "2.0", "id": [1, {"b": null, "a": 1e3}]})",
      R"({"jsonrpc": "2.0", "method": "ping", {P}, "id": 2})",
      R"({"jsonrpc": "2.0", "id": 5, "id": 6, "method": "ping", {P}})",
      R"({"jsonrpc": "2.0", "method": "resources/list", {P}, "\u0069d": "甲"})",
      R"({"jsonrpc": "2.0", "id": 7, "method": "notifications/initialized", {P}})",
      R"({"jsonrpc": "2.0", "method": "notifications/cancelled", {P}})",
      R"({"jsonrpc": "2.0", "id": 8, "method": "ping", {P}} trailing)",
      R"({"jsonrpc": "2.0", "id": 9, "method": "ping", {P})",
  };
  struct Road {
    const char* name;
    size_t pad_bytes;
    size_t limit_kib;
    size_t lines;  // the first of them
  };
  const Road roads[] = {
      {"longer than a message may be", kMcpMaxLineBytes + (size_t{1} << 20), 1000000, 2},
      {"too large to hold", size_t{12} << 20, 40000, std::size(lines)},
      {"held, too large to parse", size_t{12} << 20, 60000, std::size(lines)},
  };
  const std::string chunk(size_t{1} << 20, 'x');
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const test::TempDir dir;
    std::ofstream small(dir / "small.txt", std::ios::binary), large(dir / "large.txt", std::ios::binary);
    for (size_t i = 0; i < road.lines; ++i) {
      const std::string_view line = lines[i];
      const size_t at = line.find("{P}");
      const std::string ping = "\n{\"id\": \"after " + std::to_string(i) + "\", \"method\": \"ping\"}\n";
      small << line.substr(0, at) << R"("pad": "x")" << line.substr(at + 3) << ping;
      large << line.substr(0, at) << R"("pad": ")";
      for (size_t left = road.pad_bytes; left > 0; left -= std::min(left, chunk.size()))
        large.write(chunk.data(), static_cast<std::streamsize>(std::min(left, chunk.size())));
      large << '"' << line.substr(at + 3) << ping;
    }
    small.close();
    large.close();
    // Held, the tool call runs its tool; not held, its work cannot be held
    // either, and it is answered as a call that ran out of memory.
    std::string expected = serve_file_limited(dir / "small.txt", RLIMIT_AS, road.limit_kib).out;
    const std::string ran = R"({\"ok\": true, \"格式化后\": \"\", \"是否已符合风格\": true})";
    const std::string short_of_memory =
        R"({\"ok\": false, \"error\": {\"message\": \"内存不够用了：处理这个请求要的内存超出了系统能给的\"}})";
    ASSERT_NE(expected.find(ran), std::string::npos) << expected;
    expected.replace(expected.find(ran), ran.size(), short_of_memory);
    const Served served = serve_file_limited(dir / "large.txt", RLIMIT_AS, road.limit_kib);
    EXPECT_EQ(served.status, 0);
    EXPECT_EQ(served.out, expected);
  }
}

// A source of `mib` MiB in lines of a list display, as a JSON string.
std::string list_source(size_t mib) {
  const std::string line = "x = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\n";
  std::string source;
  while (source.size() < (mib << 20)) source += line;
  return quote_json_string(source);
}

// The session of an agent under ulimit -v 300000: requests that ran out of
// memory (a source of 2 MiB formatted, of 8 MiB, of 2 MiB checked) leave the
// server as the requests that worked left it, and those work again, the
// tools that start children of their own included. The failed request's
// room stayed with the server, some 280 MB of the 300 mapped while it
// waited, where the reserve, taken again from the heap's top, kept all that
// was freed below it; the next requests found little room, and a child
// could not be started.
TEST(McpAddressSpace, RequestsThatRanOutLeaveTheServerAsThoseThatWorked) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  test::LiveServer server(TOVIK_TL_PATH, "mcp", 300000);
  int id = 0;
  const auto ask = [&](std::string_view tool, const std::string& arguments) {
    return server.ask(call_line(++id, tool, arguments), [](std::string_view read) { return read.find('\n') != read.npos; });
  };
  // What the server maps while it waits, once it has renewed its room (it
  // does so before it reads the next message): about what it mapped after
  // the request that worked, where it held some 140 MB more.
  const auto idle_kib = [&] {
    ask("ping", "{}");
    ask("ping", "{}");
    return server.status_kib("VmSize");
  };
  constexpr size_t kMargin = size_t{32} << 10;
  const std::string one = R"({"source": )" + list_source(1) + "}";
  const std::string formatted = R"({\"ok\": true, )", short_of_memory = "内存不够用了";
  ASSERT_NE(ask("format_source", one).find(formatted), std::string::npos);
  const size_t after_success = idle_kib();
  const std::string failures[][2] = {
      {"format_source", R"({"source": )" + list_source(2) + "}"},
      {"format_source", R"({"source": )" + list_source(8) + "}"},
      {"check_source", R"({"source": )" + list_source(2) + "}"},
  };
  for (const auto& [tool, arguments] : failures) {
    SCOPED_TRACE(tool + " of " + std::to_string(arguments.size() >> 20) + " MiB");
    EXPECT_NE(ask(tool, arguments).find(short_of_memory), std::string::npos);
    EXPECT_LE(idle_kib(), after_success + kMargin);
    EXPECT_NE(ask("format_source", one).find(formatted), std::string::npos);
  }
  EXPECT_NE(ask("run_script", R"x({"script": "打印([1, 2].映射(函数(x)：x * 2))"})x")
                .find(R"({\"ok\": true, \"value\": null, \"stdout\": \"[2, 4]\\n\")"),
            std::string::npos);
  EXPECT_NE(ask("eval_expr", R"x({"expr": "[1, 2].映射(函数(x)：x * 2)"})x").find(R"({\"ok\": true, \"value\": [2, 4])"),
            std::string::npos);
  EXPECT_EQ(server.finish(), 0);
}

}  // namespace
}  // namespace tovik
