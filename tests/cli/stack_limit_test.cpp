// `ulimit -s` binds the main thread's stack and sizes the threads started
// without a size of their own; no limit may change what the tool answers.
// Every command that reads a script answers under `ulimit -s 64` and under
// a limit far above the machine's memory as under the default limit. The three
// servers read each message whole, then answer it, echoing its id (or, for
// the debug adapter, its seq). A message nested as deep as the reader takes
// must be answered on the stack `ulimit -s 128` gives as on a large one:
// reading, echoing, writing and freeing it do not recurse on the nesting.
// The built program runs here under the shell's limit, which also sizes the
// threads it starts (the debug adapter reads on one of its own).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "other_user.h"
#include "sanitized.h"
#include "support/json/json_out.h"
#include "test_files.h"
#include "dap_launch.h"
#include "walk/walk_run.h"

namespace tovik::test {
namespace {

std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Each road into a script: a run from a file and from standard input, the
// walker, the debugger in its default mode (stopping at the entry, its
// commands on standard input) and not stopping, the REPL, the checker, the
// formatter, a timed run, and the three servers reading the same script.
// Under a small limit the parser used to find an ordinary script "nested
// too deep" at its second line; under a huge one the debug adapter could
// not start its reader.
TEST(StackLimit, EveryCommandAnswersAsUnderTheDefaultLimit) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's frames need more stack than the limit leaves";
  const TempDir dir;
  const std::string script =
      "函数 深(n)：\n"
      "    如果 n == 0：\n"
      "        返回 0\n"
      "    返回 深(n - 1) + 1\n"
      "打印(深(500), ((((((1 + 2) * 3) - 4) * 5) + 6) * 7), [1, 2].映射(函数(x)：x * 2))\n";
  const std::string path = dir / "脚本.tvk", tree = dir / "脚本.json";
  write_file(path, script);
  write_file(tree, tree_json_text(script));
  write_file(dir / "repl.in", "x = [1, 2].映射(函数(v)：v * 2)\n打印(x)\n((1 + 2) * 3)\n");
  write_file(dir / "debug.in", "下一步\n继续\n");
  const std::string uri = "file://" + path;
  write_file(dir / "lsp.in",
             framed(R"({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {"capabilities": {}}})") +
                 framed(R"({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {"uri": ")" +
                        uri + R"(", "languageId": "tovik", "version": 1, "text": )" + quote_json_string(script) + "}}}") +
                 framed(R"({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})") +
                 framed(R"({"jsonrpc": "2.0", "method": "exit"})"));
  write_file(dir / "dap.in",
             framed(R"({"seq": 1, "type": "request", "command": "initialize", "arguments": {"adapterID": "t"}})") +
                 framed(R"({"seq": 2, "type": "request", "command": "launch", "arguments": {"program": )" +
                        quote_json_string(path) + "}}") +
                 framed(R"({"seq": 3, "type": "request", "command": "configurationDone"})"));
  write_file(dir / "mcp.in",
             std::string(R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "run_script", )") +
                 R"("arguments": {"script": )" + quote_json_string(script) + "}}}\n" +
                 R"({"jsonrpc": "2.0", "id": 2, "method": "tools/call", "params": {"name": "eval_expr", )" +
                 R"x("arguments": {"expr": "[1, 2].映射(函数(x)：x * 2)"}}})x" + "\n");
  const std::string tool = shell_quote(TOVIK_TL_PATH), in = shell_quote(path);
  const auto file = [&](const char* name) { return shell_quote(dir / name); };
  const std::string roads[] = {
      tool + " " + in,
      tool + " --stdin < " + in,
      tool + " --walk " + shell_quote(tree) + " " + in,
      tool + " 调试 " + in + " < " + file("debug.in"),
      tool + " 调试 --不停在入口 " + in,
      tool + " < " + file("repl.in"),
      tool + " 源码静态检查 " + in,
      tool + " 格式化 --check " + in,
      tool + " --json-result " + in,
      tool + " --sandbox " + in,
      tool + " lsp < " + file("lsp.in"),
      tool + " mcp < " + file("mcp.in"),
  };
  // The debug adapter's input stays open until its run has ended, as an
  // editor's does (an input that ends stops the run).
  const std::string dap_requests = read_file(dir / "dap.in");
  // A timed run says how long it took.
  const std::regex duration(R"re(duration_ms(\\?)": [0-9.e+-]+)re");
  const auto answer = [&](const std::string& limit, const std::string& road) {
    const CommandRun run = run_command(limit + "exec " + road + " 2>&1");
    return std::to_string(run.status) + "\n" + std::regex_replace(run.out, duration, R"re(duration_ms$1": …)re");
  };
  const auto dap_answer = [&](rlim_t limit) {
    const CommandRun run = run_dap_to_the_end(TOVIK_TL_PATH, dap_requests, RLIMIT_STACK, limit);
    return std::to_string(run.status) + "\n" + run.out;
  };
  const struct {
    const char* shell;
    rlim_t bytes;
  } limits[] = {{"64", rlim_t{64} << 10}, {"80", rlim_t{80} << 10}, {"25000000", rlim_t{25000000} << 10},
                {"unlimited", RLIM_INFINITY}};
  for (const std::string& road : roads) {
    const std::string usual = answer("", road);
    EXPECT_EQ(usual.find("嵌套得太深"), std::string::npos) << road << "\n" << usual;
    for (const auto& limit : limits) {
      EXPECT_EQ(answer("ulimit -s " + std::string(limit.shell) + " && ", road), usual)
          << "ulimit -s " << limit.shell << ": " << road;
    }
  }
  rlimit now{};
  getrlimit(RLIMIT_STACK, &now);
  const std::string usual = dap_answer(now.rlim_cur);
  EXPECT_NE(usual.find("500 217 [2, 4]"), std::string::npos) << usual;
  for (const auto& limit : limits) EXPECT_EQ(dap_answer(limit.bytes), usual) << "ulimit -s " << limit.shell << ": dap";
}

TEST(ServersOnASmallStack, AnswerAMessageNested900Deep) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's frames need more stack than the limit leaves";
  const std::string id = std::string(900, '[') + std::string(900, ']');
  const struct {
    const char* command;
    std::string input;
    std::string answer;  // a part of the reply that echoes the id
  } servers[] = {
      {"mcp", R"({"jsonrpc": "2.0", "id": )" + id + R"(, "method": "ping"})" + "\n",
       R"({"jsonrpc": "2.0", "id": )" + id + R"(, "result": {}})"},
      {"lsp", framed(R"({"jsonrpc": "2.0", "id": )" + id + R"(, "method": "no/such/method"})"),
       R"({"jsonrpc": "2.0", "id": )" + id + R"(, "error": {"code": -32601)"},
      {"dap", framed(R"({"seq": )" + id + R"(, "type": "request", "command": "initialize", "arguments": {}})"),
       R"("request_seq": )" + id + R"(, "success": true, "command": "initialize")"},
  };
  const TempDir dir;
  for (const auto& server : servers) {
    const std::string input = dir / (std::string(server.command) + ".in");
    write_file(input, server.input);
    const CommandRun run = run_command("ulimit -s 128 && exec " + shell_quote(TOVIK_TL_PATH) + " " + server.command +
                                       " < " + shell_quote(input) + " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << server.command;
    EXPECT_NE(run.out.find(server.answer), std::string::npos) << server.command << ": " << run.out.substr(0, 300);
  }
}

// The agent server's two tools that run code start a child and read its
// answer: on the main thread's stack under `ulimit -s 64` that used to
// overflow (a block read on the stack) and end the server at its first
// call. Each call here is answered, and the server goes on serving.
TEST(ServersOnASmallStack, AgentServerRunsCodeUnderATinyStackLimit) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's frames need more stack than the limit leaves";
  const auto call = [](int id, const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc": "2.0", "id": )" + std::to_string(id) + R"(, "method": "tools/call", "params": {"name": ")" +
           tool + R"(", "arguments": )" + arguments + "}}\n";
  };
  const std::string input =
      call(1, "eval_expr", R"({"expr": "1 + 1"})") + call(2, "run_script", R"x({"script": "打印(1)"})x") +
      // A call back from a native, which nests the machine's frames.
      call(3, "eval_expr", R"x({"expr": "[1, 2].映射(函数(x)：x * 2)"})x") +
      call(4, "run_script", R"x({"script": "打印([1, 2].映射(函数(x)：x * 2))"})x") +
      R"({"jsonrpc": "2.0", "id": 5, "method": "ping"})" + "\n";
  const char* const answers[] = {
      R"("id": 1, "result": {"content": [{"type": "text", "text": "{\"ok\": true, \"value\": 2, )",
      R"("id": 2, "result": {"content": [{"type": "text", "text": "{\"ok\": true, \"value\": null, \"stdout\": \"1\\n\", )",
      R"("id": 3, "result": {"content": [{"type": "text", "text": "{\"ok\": true, \"value\": [2, 4], )",
      R"("id": 4, "result": {"content": [{"type": "text", "text": "{\"ok\": true, \"value\": null, \"stdout\": \"[2, 4]\\n\", )",
      R"({"jsonrpc": "2.0", "id": 5, "result": {}})",
  };
  const TempDir dir;
  const std::string in = dir / "mcp.in";
  write_file(in, input);
  for (const int kib : {64, 80, 128}) {
    const CommandRun run = run_command("ulimit -s " + std::to_string(kib) + " && exec " + shell_quote(TOVIK_TL_PATH) +
                                       " mcp < " + shell_quote(in) + " 2>/dev/null");
    SCOPED_TRACE("ulimit -s " + std::to_string(kib) + "\n" + run.out);
    EXPECT_EQ(run.status, 0);
    for (const char* answer : answers) EXPECT_NE(run.out.find(answer), std::string::npos) << answer;
  }
}

// Under `ulimit -s 64` the tool's work needs a thread of its own. Where the
// system grants none (the processes `ulimit -u` allows are spent, which
// binds a user other than root), an ordinary script is not refused as
// nested too deep: the tool says that it found no room for its working
// thread, and fails as a run whose command cannot start. A main stack that
// holds the deepest nesting the tool accepts (`ulimit -s 4096`) does the
// work itself instead.
TEST(StackLimit, NoRoomForTheWorkingThreadIsSaidPlainly) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make another user's run";
  if (kSanitized) GTEST_SKIP() << "the sanitizer's frames need more stack than the limit leaves";
  const TempDir install, output;
  ASSERT_EQ(::chmod(install.path().c_str(), 0755), 0);
  const std::string tool = install / "tovik-tl", script = install / "脚本.tvk", out = output / "out.txt";
  std::filesystem::copy_file(TOVIK_TL_PATH, tool);
  write_file(script, "名字 = \"世界\"\n问候 = \"你好，\" + 名字\n打印(问候)\n");
  ASSERT_EQ(::chmod(script.c_str(), 0644), 0);
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::string input;
  } roads[] = {
      {"a run", {tool, script}, ""},
      {"the REPL", {tool}, script},
      {"调试", {tool, "调试", script, "--不停在入口"}, ""},
  };
  for (const auto& road : roads) {
    for (const rlim_t kib : {64, 4096}) {
      SCOPED_TRACE(std::string(road.name) + ", ulimit -s " + std::to_string(kib) + " -u 1");
      const int status =
          run_as_other_user(road.argv, road.input, out, {}, {{RLIMIT_STACK, kib << 10}, {RLIMIT_NPROC, 1}});
      if (status == kCannotChangeUser) GTEST_SKIP() << "cannot change user here";
      const std::string text = read_file(out);
      if (kib == 64) {
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(text.starts_with("错误 E2000：运行期错误（启动工作线程失败：Resource temporarily unavailable")) << text;
        EXPECT_NE(text.find("ulimit -u"), std::string::npos) << text;
      } else {
        EXPECT_EQ(status, 0);
        EXPECT_NE(text.find("你好，世界\n"), std::string::npos) << text;
      }
      EXPECT_EQ(text.find("嵌套得太深"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace tovik::test
