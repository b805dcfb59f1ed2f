// A run that asks for more memory than the process may have ends with an
// error and status 1, never by a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bounded_child.h"
#include "cli/child_run.h"
#include "dap_launch.h"
#include "support/json/json_out.h"
#include "walk/deep_stack.h"
#include "walk/walk_run.h"
#include "sanitized.h"

namespace tovik {
namespace {

using test::kSanitized;

TEST(MemoryLimit, AllocationFailuresEndTheRunWithAnError) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const char* const scripts[] = {
      "a = [0] * 100000000\n",
      "s = \"x\" * 1000000\nb = [s + \"y\" 遍历 i 在 范围(5000)]\n",
      "打印(长度(打开(\"/dev/zero\").读()))\n",
  };
  for (const char* script : scripts) {
    test::Ended e = test::run_child(script, [] {
      const rlimit limit{size_t{768} << 20, size_t{768} << 20};
      setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(e.status, 1) << script;
    EXPECT_NE(e.err.find("内存不够用了"), std::string::npos) << script << e.err;
  }
}

// The tools that run on the tree walker end such a run the same way: the
// failure is caught where the walker's own stack begins. The REPL goes on
// with its next input, its exit status its own.
TEST(MemoryLimit, AllocationFailuresUnderTheWalkerEndTheRunWithAnError) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const auto limited = [] {
    const rlimit limit{size_t{1500} << 20, size_t{1500} << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  const char* const scripts[] = {
      "a = [0] * 100000000\n",
      "函数 建(n):\n    返回 [0] * n\n\n函数 外(n):\n    返回 建(n)\n\n打印(长度(外(100000000)))\n",
  };
  for (const char* script : scripts) {
    test::Ended debugged = test::run_child(script, limited, {"调试", "--不停在入口"});
    EXPECT_EQ(debugged.status, 1) << script << debugged.err;
    EXPECT_NE(debugged.err.find("内存不够用了"), std::string::npos) << script << debugged.err;
    // The post-mortem shows where it failed: in a call, the calls beneath it
    // too, though the failure unwound through them before it was caught.
    if (std::string(script).find("函数") != std::string::npos) {
      EXPECT_NE(debugged.out.find("#1 第    5 行  函数「外」"), std::string::npos) << debugged.out;
    }
    test::Ended repl = test::run_child(std::string(script) + "\n打印(\"还在\")\n", limited, {}, true);
    EXPECT_EQ(repl.status, 0) << script << repl.err;
    EXPECT_NE(repl.err.find("内存不够用了"), std::string::npos) << script << repl.err;
    EXPECT_NE(repl.out.find("还在"), std::string::npos) << script << repl.out;
  }
}

// The walker's deep stack is address space the limit counts: made whole
// wherever it fitted, it left a run less room under a limit just above its
// size than under a smaller limit, where it could not be made. A list of
// 32 MB is made under both limits.
TEST(MemoryLimit, TheWalkersStackLeavesTheRunMoreRoomUnderALargerLimit) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const char* script = "a = [0] * 2000000\n打印(长度(a))\n";
  for (const size_t headroom : {size_t{256} << 20, kDeepStackSize + (size_t{16} << 20)}) {
    const auto limited = [headroom] {
      test::limit_address_space_past_held(headroom);
    };
    test::Ended e = test::run_child(script, limited, {"调试", "--不停在入口"});
    EXPECT_EQ(e.status, 0) << (headroom >> 20) << " MiB\n" << e.err;
    EXPECT_NE(e.out.find("2000000"), std::string::npos) << (headroom >> 20) << " MiB\n" << e.out;
  }
}

// Limits set as a shell sets them (`ulimit -v`, `-d`, `-s`, in KiB) on the
// built program: a run that works under a limit works under every larger
// one, and below the least it needs it fails saying that memory is short,
// never with an error about something else. The points lie where runs used
// to fail with more room than others that worked: a reservation sized from
// what happened to be mapped at the moment (the heap's spare room given
// back or not), or from the address-space limit alone while the data limit
// counts it too; a worker thread's stack cut to the stack limit, which
// binds only the main thread; and one taken whole from a stack limit larger
// than the machine's memory, which no thread could be started with, while
// no limit at all gave a smaller stack than a large one.
TEST(MemoryLimit, MoreRoomNeverFailsWhereLessWorks) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string deep = dir / "深.tvk", tree = dir / "深.json", one = dir / "一.tvk", call_back = dir / "回调.tvk";
  const std::string deep_source = "函数 深(n)：\n    如果 n == 0：\n        返回 0\n    返回 深(n - 1) + 1\n\n打印(深(99000))\n";
  test::write_file(deep, deep_source);
  test::write_file(tree, test::tree_json_text(deep_source));
  test::write_file(one, "打印(1)\n");
  test::write_file(call_back, "打印([1, 2].映射(函数(x)：x * 2))\n");
  const std::string walk = "--walk " + test::shell_quote(tree) + " " + test::shell_quote(deep);
  const std::string debug = "调试 --不停在入口 " + test::shell_quote(deep);
  const std::string sandboxed = " --sandbox --timeout 5";
  const std::string as_json = " --json-result --timeout 5";
  // The agent server's tools that run code: run_script in a timed run of a
  // child, eval_expr on a worker's stack in a child.
  const std::string eval_call = dir / "求值.in", run_call = dir / "运行.in";
  const auto tool_call = [](const std::string& tool, const std::string& arguments) {
    return R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": ")" + tool +
           R"(", "arguments": )" + arguments + "}}\n";
  };
  test::write_file(eval_call, tool_call("eval_expr", R"x({"expr": "[1, 2].映射(函数(x)：x * 2)"})x"));
  test::write_file(run_call, tool_call("run_script", R"x({"script": "打印([1, 2].映射(函数(x)：x * 2))"})x"));
  const std::string serve_eval = "mcp < " + test::shell_quote(eval_call);
  const std::string serve_run = "mcp < " + test::shell_quote(run_call);
  struct Row {
    std::string limit;  // the ulimit option and its value
    std::string words;
    const char* printed;  // when it works; 0 when memory is short
  };
  const Row rows[] = {
      // A recursion 99,000 calls deep on the walker's own stack (some 90 MB
      // of address space in all).
      {"-v 60000", walk, nullptr},
      {"-v 60000", debug, nullptr},
      {"-v 205000", walk, "99000\n"},
      {"-v 215000", walk, "99000\n"},
      {"-v 257500", walk, "99000\n"},
      {"-v 205000", debug, "99000\n"},
      {"-v 257500", debug, "99000\n"},
      // A timed run's worker thread.
      {"-d 1000", test::shell_quote(one) + sandboxed, nullptr},
      {"-d 264000", test::shell_quote(one) + sandboxed, R"("stdout": "1\n")"},
      {"-d 270000", test::shell_quote(one) + sandboxed, R"("stdout": "1\n")"},
      {"-d 280000", test::shell_quote(one) + sandboxed, R"("stdout": "1\n")"},
      {"-d 285000", test::shell_quote(one) + sandboxed, R"("stdout": "1\n")"},
      // A call back from a native nests a run on the worker's stack.
      {"-s 128", test::shell_quote(call_back) + sandboxed, R"("stdout": "[2, 4]\n")"},
      {"-s 512", test::shell_quote(call_back) + sandboxed, R"("stdout": "[2, 4]\n")"},
      // A stack limit past the machine's memory (24 GiB here; the last
      // point past any machine's) gives the stack a smaller one gives.
      {"-s 23000000", test::shell_quote(call_back) + sandboxed, R"("stdout": "[2, 4]\n")"},
      {"-s 25000000", test::shell_quote(call_back) + sandboxed, R"("stdout": "[2, 4]\n")"},
      {"-s 25000000", test::shell_quote(call_back) + as_json, R"("stdout": "[2, 4]\n")"},
      {"-s 25000000", serve_run, R"(\"stdout\": \"[2, 4]\\n\")"},
      {"-s 25000000", serve_eval, R"(\"ok\": true, \"value\": [2, 4])"},
      {"-s 4000000000", test::shell_quote(call_back) + sandboxed, R"("stdout": "[2, 4]\n")"},
      {"-s 4000000000", serve_run, R"(\"stdout\": \"[2, 4]\\n\")"},
      {"-s unlimited", test::shell_quote(call_back) + sandboxed, R"("stdout": "[2, 4]\n")"},
      {"-s unlimited", test::shell_quote(call_back) + as_json, R"("stdout": "[2, 4]\n")"},
      {"-s unlimited", serve_run, R"(\"stdout\": \"[2, 4]\\n\")"},
      {"-s unlimited", serve_eval, R"(\"ok\": true, \"value\": [2, 4])"},
  };
  for (const Row& row : rows) {
    const test::CommandRun run = test::run_command("ulimit " + row.limit + " && exec " +
                                                   test::shell_quote(TOVIK_TL_PATH) + " " + row.words + " 2>&1");
    const std::string shown = run.out.substr(0, 600);
    if (row.printed) {
      EXPECT_EQ(run.status, 0) << "ulimit " << row.limit << " " << row.words << "\n" << shown;
      EXPECT_NE(run.out.find(row.printed), std::string::npos) << "ulimit " << row.limit << " " << row.words << "\n" << shown;
    } else {
      EXPECT_EQ(run.status, 1) << "ulimit " << row.limit << " " << row.words << "\n" << shown;
      EXPECT_NE(run.out.find("内存不够用了"), std::string::npos) << "ulimit " << row.limit << " " << row.words << "\n" << shown;
    }
  }
}

// Shapes that ended by a signal under a memory limit, on the roads that met
// them, each under limits where it did: a recursion through a native's call
// back (a sort key, 映射, a 文本 method that formats itself), whose nested
// runs the machine let grow into a stack the limit would not give; source
// nested deeper than the parser allows, read on such a stack too; and a
// chain of operators as tall as an expression may be, whose tree --walk
// could not read back. Each ends with its error (status 1; the REPL goes on
// with status 0) or runs to its end, never by a signal, under any stack
// limit.
TEST(MemoryLimit, EveryShapeEndsWithItsErrorOrRunsUnderALimit) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const auto file = [&](const std::string& name, const std::string& text) {
    const std::string path = dir / name;
    test::write_file(path, text);
    return test::shell_quote(path);
  };
  std::string interpolated = "1";
  for (int i = 0; i < 3000; ++i) interpolated = "`{" + interpolated + "}`";
  std::string chain_source = "x = 1";
  for (int i = 0; i < 999; ++i) chain_source += "+1";
  chain_source += "\n打印(x)\n";
  const std::string sort_key = file("排序.tvk", "函数 k(x)：\n    返回 [x, x + 1].排序按(k)[0]\n\nk(1)\n");
  const std::string map = file("映射.tvk", "函数 m(x)：\n    返回 [x].映射(m)\n\nm(1)\n");
  const std::string text_method = file("文本.tvk", "类 甲：\n    函数 文本(自身)：\n        返回 `{自身}`\n\n打印(甲())\n");
  const std::string interpolations = file("插值.tvk", "x = " + interpolated + "\n打印(x)\n");
  const std::string brackets = file("括号.tvk", "x = " + std::string(100000, '[') + std::string(100000, ']') + "\n");
  const std::string chain = file("长链.tvk", chain_source);
  const std::string chain_tree = file("长链.json", test::tree_json_text(chain_source));
  const std::string again = file("继续.in", "继续\n");
  const std::string nested_calls = "回调嵌套太深", nesting = "嵌套得太深", short_of_memory = "内存不够用了";
  struct Row {
    std::string limits;  // ulimit's options and values
    std::string words;
    int status;
    std::vector<std::string> endings;  // one of them is printed
  };
  const Row rows[] = {
      {"-v 102000", sort_key, 1, {nested_calls, short_of_memory}},
      {"-v 102000 -s unlimited", sort_key, 1, {nested_calls, short_of_memory}},
      {"-v 40000", sort_key, 1, {nested_calls, short_of_memory}},
      {"-v 40000 -s 64", "--stdin < " + sort_key, 1, {nested_calls, short_of_memory}},
      {"-v 104000", map, 1, {nested_calls, short_of_memory}},
      {"-v 30000", map, 1, {nested_calls, short_of_memory}},
      {"-v 106000", text_method, 1, {nested_calls, short_of_memory}},
      {"-v 30000 -s unlimited", text_method, 1, {nested_calls, short_of_memory}},
      {"-v 40000", "调试 --不停在入口 " + sort_key, 1, {nested_calls, short_of_memory}},
      {"-v 38000", interpolations, 1, {nesting, short_of_memory}},
      {"-v 38000", "调试 --不停在入口 " + interpolations, 1, {nesting, short_of_memory}},
      {"-v 38000", "< " + interpolations, 0, {nesting, short_of_memory}},
      {"-v 46000", "< " + interpolations, 0, {nesting, short_of_memory}},
      {"-v 50000 -s unlimited", "< " + interpolations, 0, {nesting, short_of_memory}},
      {"-v 40000", brackets, 1, {nesting, short_of_memory}},
      {"-v 40000", "调试 " + brackets + " < " + again, 1, {nesting, short_of_memory}},
      {"-v 40000", "调试 --不停在入口 " + brackets, 1, {nesting, short_of_memory}},
      {"-v 40000", "格式化 " + brackets, 1, {nesting, short_of_memory}},
      {"-v 40000", "源码静态检查 " + brackets, 1, {nesting, short_of_memory}},
      {"-v 30000", chain, 0, {"1000\n"}},
      {"-v 30000 -s 64", "--walk " + chain_tree + " " + chain, 0, {"1000\n"}},
      {"-v 30000", "--walk " + chain_tree + " " + chain, 0, {"1000\n"}},
  };
  for (const Row& row : rows) {
    // One ulimit for each option: the shell that runs the command takes one at a time.
    std::string limits;
    for (size_t at = 0; at < row.limits.size();) {
      const size_t value = row.limits.find(' ', at) + 1, end = std::min(row.limits.find(' ', value), row.limits.size());
      limits += "ulimit " + row.limits.substr(at, end - at) + " && ";
      at = end + 1;
    }
    const test::CommandRun run =
        test::run_command(limits + "exec " + test::shell_quote(TOVIK_TL_PATH) + " " + row.words + " 2>&1");
    const std::string label = "ulimit " + row.limits + " " + row.words + "\n" + run.out.substr(0, 600);
    EXPECT_EQ(run.status, row.status) << label;
    EXPECT_TRUE(std::any_of(row.endings.begin(), row.endings.end(),
                            [&](const std::string& e) { return run.out.find(e) != std::string::npos; }))
        << label;
  }
}

// The examples run on the machine, from a file and from standard input,
// under a limit where the walker and Python run them too: the machine's
// operand stack and frame records, taken whole, needed some 100 MB before
// any script could start.
TEST(MemoryLimit, TheExamplesRunOnTheMachineUnderASmallLimit) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const std::string examples = std::string(TOVIK_TESTS_DIR) + "/../examples";
  const test::CommandRun listed = test::run_command("ls " + test::shell_quote(examples) + "/*.tvk");
  ASSERT_EQ(listed.status, 0);
  int count = 0;
  for (size_t at = 0, end; (end = listed.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string path = test::shell_quote(listed.out.substr(at, end - at));
    const test::CommandRun unlimited = test::run_command(test::shell_quote(TOVIK_TL_PATH) + " " + path + " 2>&1");
    ASSERT_EQ(unlimited.status, 0) << path << "\n" << unlimited.out;
    for (const std::string& words : {path, "--stdin < " + path}) {
      const test::CommandRun run = test::run_command("ulimit -v 30000 && exec " + test::shell_quote(TOVIK_TL_PATH) +
                                                     " " + words + " 2>&1");
      EXPECT_EQ(run.status, 0) << words << "\n" << run.out.substr(0, 600);
      EXPECT_EQ(run.out, unlimited.out) << words;
    }
    ++count;
  }
  EXPECT_GE(count, 6);
}

// A script that holds much and never goes deep runs on every engine under
// every limit above the least it needs. The machine's stacks and the
// walker's deep stack, sized for the deepest recursion a limit allows, give
// back what calls did not reach when the heap finds no room: the machine
// needed some 15,000 KiB more than the walker for this script, and the
// walker failed under 78,000 to 82,000 KiB, where its deep stack is first
// made, but ran under 76,000 on the thread's own smaller stack. A recursion
// keeps what it reached and still ends with the out-of-memory error (the
// rows below).
TEST(MemoryLimit, AScriptHoldingMuchRunsOnEveryEngineUnderEveryLimitAboveTheLeast) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string source = "表 = []\n遍历 i 在 范围(200000)：\n    表.追加([i, 文本(i)])\n打印(长度(表))\n";
  const std::string script = test::shell_quote(dir / "表.tvk"), tree = test::shell_quote(dir / "表.json");
  test::write_file(dir / "表.tvk", source);
  test::write_file(dir / "表.json", test::tree_json_text(source));
  const std::string tovik = test::shell_quote(TOVIK_TL_PATH) + " ";
  for (const int kib : {72000, 76000, 80000, 90000}) {
    const std::string limit = "ulimit -v " + std::to_string(kib) + " && exec ";
    for (const std::string& words :
         {script, "--stdin < " + script, "--walk " + tree + " " + script, "调试 --不停在入口 " + script}) {
      const test::CommandRun run = test::run_command(limit + tovik + words + " 2>&1");
      EXPECT_EQ(run.status, 0) << kib << " " << words << "\n" << run.out.substr(0, 600);
      // The debugger says afterwards how the program ended.
      EXPECT_EQ(run.out.substr(0, 7), "200000\n") << kib << " " << words;
    }
  }
}

// A recursion without end under address-space limits (`ulimit -v`, in
// KiB), on every engine: out of memory ends the run with the out-of-memory
// message and status 1, never by a signal, and no 捕获 of the script takes
// it, on the machine as on the walker (whose stack the limit cuts short).
// The REPL reports it and goes on with its next input; the debug adapter
// tells the editor and ends its session. Some limits are ones where the
// debugger used to corrupt its heap; on the machine, whose operand stack
// and frame records are a share of the room a limit leaves, a recursion
// runs out of them under the lower limits and, holding a list at every
// level, out of heap under the higher one. Under the lowest limits (up to 50000 KiB) the
// walker's own stack is too small to be made, and the walker, on the main
// thread's stack, used to end by a signal where the limit refused that
// stack its next page: a plain recursion, a closure that calls itself
// through the call that returns it, a method that recurses through 超().
// tools/memory_limit_sweep.py runs these shapes under a whole range of
// limits.
enum class Engine { Machine, Walk, Debug, DebugNoEntryStop, Dap, Repl };

// Runs the built program's debug adapter under an address-space limit of
// `kib` KiB on `path`, not stopping at entry.
test::CommandRun run_dap_limited(const std::string& path, int kib) {
  return test::run_dap_to_the_end(TOVIK_TL_PATH, test::dap_launch_requests(path), RLIMIT_AS,
                                  static_cast<rlim_t>(kib) << 10);
}

void expect_recursion_out_of_memory_ends_the_run(Engine engine) {
  const test::TempDir dir;
  const std::string recursion = "函数 深(n)：\n    返回 深(n + 1)\n";
  const std::string holding = "函数 深(n)：\n    带 = [n] * 1000\n    返回 深(n + 1)\n";
  const std::string catching = "尝试：\n    深(0)\n捕获 运行期错误 为 e：\n    打印(\"捕获\", e)\n打印(\"接着跑\")\n";
  struct Script {
    std::string name;
    std::string source;
    std::vector<int> limits;
  };
  const std::string closure = "函数 造()：\n    函数 内(n)：\n        返回 造()(n + 1)\n    返回 内\n\n造()(0)\n";
  const std::string through_super =
      "类 甲：\n    函数 走(自身, n)：\n        返回 自身.走(n + 1)\n\n"
      "类 乙 继承 甲：\n    函数 走(自身, n)：\n        返回 超().走(n + 1)\n\n乙().走(0)\n";
  const std::vector<int> low = {32000, 34000, 40000, 48000, 84000};
  const Script scripts[] = {
      {"捕获", recursion + catching, low},
      {"无尽", recursion + "深(0)\n", low},
      {"闭包", closure, {30000, 42000, 50000}},
      {"超", through_super, {30000, 34000}},
      {"带表", holding + catching, {160000}},
  };
  const std::string again = dir / "继续.in";
  test::write_file(again, "继续\n");
  for (const Script& script : scripts) {
    const std::string path = dir / (script.name + ".tvk"), tree = dir / (script.name + ".json");
    const std::string repl_input = dir / (script.name + ".in");
    test::write_file(path, script.source);
    test::write_file(tree, test::tree_json_text(script.source));
    test::write_file(repl_input, script.source + "\n打印(\"还在\")\n");
    std::string words;
    switch (engine) {
      case Engine::Machine: words = test::shell_quote(path) + " < /dev/null"; break;
      case Engine::Walk: words = "--walk " + test::shell_quote(tree) + " " + test::shell_quote(path) + " < /dev/null"; break;
      case Engine::Debug: words = "调试 " + test::shell_quote(path) + " < " + test::shell_quote(again); break;
      case Engine::DebugNoEntryStop: words = "调试 --不停在入口 " + test::shell_quote(path) + " < /dev/null"; break;
      case Engine::Dap: words = "dap · " + path; break;
      case Engine::Repl: words = "< " + test::shell_quote(repl_input); break;
    }
    for (const int limit : script.limits) {
      // The adapter's post-mortem sends an event per call level: tens of
      // thousands under the larger limits, which take long to send.
      if (engine == Engine::Dap && limit > 42000) continue;
      const test::CommandRun run =
          engine == Engine::Dap ? run_dap_limited(path, limit)
                                : test::run_command("ulimit -v " + std::to_string(limit) + " && exec " +
                                                    test::shell_quote(TOVIK_TL_PATH) + " " + words + " 2>&1");
      const std::string label = script.name + " · ulimit -v " + std::to_string(limit) + " · " + words;
      // The adapter's messages about the run come last.
      const std::string shown =
          engine == Engine::Dap ? run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 1500))
                                : run.out.substr(0, 600);
      // The adapter ends well, its session's program with status 1.
      EXPECT_EQ(run.status, engine == Engine::Repl || engine == Engine::Dap ? 0 : 1) << label << "\n" << shown;
      if (engine == Engine::Dap) {
        EXPECT_NE(run.out.find(R"("exitCode": 1)"), std::string::npos) << label << "\n" << shown;
      }
      EXPECT_NE(run.out.find("内存不够用了"), std::string::npos) << label << "\n" << shown;
      EXPECT_EQ(run.out.find("捕获"), std::string::npos) << label << "\n" << shown;
      EXPECT_EQ(run.out.find("接着跑"), std::string::npos) << label << "\n" << shown;
      if (engine == Engine::Repl) {
        EXPECT_NE(run.out.find("还在"), std::string::npos) << label << "\n" << shown;
      }
    }
  }
}

TEST(MemoryLimit, ARecursionOutOfMemoryEndsARun) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_recursion_out_of_memory_ends_the_run(Engine::Machine);
}

TEST(MemoryLimit, ARecursionOutOfMemoryEndsAWalk) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_recursion_out_of_memory_ends_the_run(Engine::Walk);
}

TEST(MemoryLimit, ARecursionOutOfMemoryEndsADebugSession) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_recursion_out_of_memory_ends_the_run(Engine::Debug);
}

TEST(MemoryLimit, ARecursionOutOfMemoryEndsADebugSessionNotStoppingAtEntry) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_recursion_out_of_memory_ends_the_run(Engine::DebugNoEntryStop);
}

TEST(MemoryLimit, ARecursionOutOfMemoryEndsADebugAdaptersRun) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_recursion_out_of_memory_ends_the_run(Engine::Dap);
}

TEST(MemoryLimit, ARecursionOutOfMemoryLeavesTheReplGoingOn) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_recursion_out_of_memory_ends_the_run(Engine::Repl);
}

// Loops that fill the heap with small objects until an allocation fails:
// the failure comes at any allocation of the run, freeing what was made
// then takes millions of frees, and the report is built with no memory left.
constexpr const char* kSmallObjectFills[] = {
    "w = []\n当 真：\n    w.追加([长度(w)])\n",
    "w = []\n当 真：\n    w.追加(\"xxxxxxxxxxxxxxxxxxxxxxxxxxxx\" + 文本(长度(w)))\n",
    "w = []\n当 真：\n    w.追加({\"键\": 长度(w)})\n",
    "函数 做(n)：\n    函数 取()：\n        返回 n\n    返回 取\n\nw = []\n当 真：\n    w.追加(做(长度(w)))\n",
    "类 点：\n    函数 初始化(自身, x)：\n        自身.x = x\n\nw = []\n当 真：\n    w.追加(点(长度(w)))\n",
    // The callback of a native (列表.映射) fills it.
    "w = []\n函数 填(x)：\n    当 真：\n        w.追加([x])\n\n[1, 2].映射(填)\n",
};

// Limits the child's address space to what it holds plus `headroom`, so
// that a fill ends quickly in every mode alike. The walker's stack, a
// gigabyte of address space that takes no memory, is set up first, as the
// walker sets it up before any run.
std::function<void()> limited_to_headroom(size_t headroom) {
  return [headroom] {
    run_on_deep_stack([](void*) {}, nullptr);
    test::limit_address_space_past_held(headroom);
  };
}

constexpr size_t kFillHeadroom = size_t{48} << 20;

// Runs `script` in one of the modes that run scripts, in a child limited
// as above, with its standard output captured.
test::Ended run_limited(const std::string& mode, const std::string& script) {
  const auto limited = limited_to_headroom(kFillHeadroom);
  if (mode == "--walk") {
    const test::TempDir dir;
    const std::string tree = dir / "树.json";
    test::write_file(tree, test::tree_json_text(script));
    return test::run_child_command({"--walk", tree}, limited, {}, true);
  }
  if (mode == "调试") return test::run_child(script, limited, {"调试", "--不停在入口"});
  const test::TempDir dir;
  const std::string path = dir / "脚本.tvk";
  test::write_file(path, script);
  return test::run_child_command({path}, limited, {}, true);
}

// A mode that runs a file ends the run with the error and status 1, what
// the run printed before the failure kept.
void expect_every_fill_ends_with_the_error(const std::string& mode) {
  for (const char* fill : kSmallObjectFills) {
    const std::string script = std::string("打印(\"开始\")\n") + fill;
    test::Ended e = run_limited(mode, script);
    EXPECT_EQ(e.status, 1) << mode << "\n" << script << e.err;
    EXPECT_NE(e.err.find("内存不够用了"), std::string::npos) << mode << "\n" << script << e.err;
    EXPECT_NE(e.out.find("开始"), std::string::npos) << mode << "\n" << script << e.out;
  }
}

TEST(MemoryLimit, SmallObjectsFillingTheHeapEndARunWithAnError) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_every_fill_ends_with_the_error("运行");
}

TEST(MemoryLimit, SmallObjectsFillingTheHeapEndAWalkWithAnError) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_every_fill_ends_with_the_error("--walk");
}

TEST(MemoryLimit, SmallObjectsFillingTheHeapEndADebugSessionWithAnError) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_every_fill_ends_with_the_error("调试");
}

// The REPL reports each failure and goes on. The second fill starts while
// the heap is still full of the first (closures that hold their own scope
// are not freed before the session ends), so little is left for its report.
TEST(MemoryLimit, SmallObjectsFillingTheHeapLeaveTheReplGoingOn) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  for (const char* fill : kSmallObjectFills) {
    const std::string input = std::string(fill) + "\n" + fill + "\n打印(\"还在\")\n";
    test::Ended e = test::run_child(input, limited_to_headroom(kFillHeadroom), {}, true);
    EXPECT_EQ(e.status, 0) << fill << e.err;
    const size_t first = e.err.find("内存不够用了");
    ASSERT_NE(first, std::string::npos) << fill << e.err;
    EXPECT_NE(e.err.find("内存不够用了", first + 1), std::string::npos) << fill << e.err;
    EXPECT_NE(e.out.find("还在"), std::string::npos) << fill << e.out;
  }
}

// The debugger's post-mortem of a run that filled the heap names the place
// where the allocation failed, many statements in, with its call stack;
// the variables may not be listable with the memory left, and then it says
// so, never that the error came before any statement.
TEST(MemoryLimit, TheDebuggersPostMortemAfterTheHeapFilledNamesThePlace) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  struct Case {
    std::string script;
    std::string frame;  // the innermost frame's label
    std::string stack;
  };
  const std::string fill = "w.追加(\"xxxxxxxxxxxxxxxxxxxxxxxxxxxx\" + 文本(长度(w)))\n";
  const Case cases[] = {
      {"w = []\n当 真：\n    " + fill, "模块顶层", "  #0 第    3 行  模块顶层\n"},
      {"函数 填(w)：\n    当 真：\n        " + fill + "\n填([])\n", "函数「填」",
       "  #0 第    3 行  函数「填」\n  #1 第    5 行  模块顶层\n"},
  };
  for (const Case& c : cases) {
    const test::Ended e = run_limited("调试", c.script);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_NE(e.err.find("内存不够用了"), std::string::npos) << e.err;
    EXPECT_NE(e.out.find("程序在第 3 行出错了 —— 出错时的现场（最后执行到 第 3 行 · " + c.frame + "）：\n"),
              std::string::npos)
        << e.out;
    EXPECT_NE(e.out.find("调用栈（由内到外）：\n" + c.stack + "（想复盘"), std::string::npos) << e.out;
    EXPECT_EQ(e.out.find("任何语句之前"), std::string::npos) << e.out;
    const bool listed = e.out.find("的变量：\n  w = [") != std::string::npos;
    EXPECT_TRUE(listed || e.out.find("（内存不够用了，没有变量快照）\n") != std::string::npos) << e.out;
  }
}

// A script that fills a share of the limit with texts and lets them go
// before what follows (support/memory_reserve.h: the heap takes the room the
// stacks do not use, and they take it back when it is free again). The
// marker "填完" stands after the free.
std::string filled_then(int kib, double share, const std::string& rest) {
  const int count = static_cast<int>(kib * share / 1.15);
  return "块 = []\n令 i = 0\n当 i < " + std::to_string(count) +
         "：\n    块.追加(\"x\" * 1000)\n    i += 1\n块 = 空\n打印(\"填完\")\n" + rest;
}

const std::string kDeepFunction = "函数 深(n)：\n    如果 n == 0：\n        返回 0\n    返回 1 + 深(n - 1)\n";
const std::string kCallingBack =
    "函数 回(n)：\n    如果 n == 0：\n        返回 0\n    返回 [n].映射(函数(x)：回(x - 1) + 1)[0]\n";

// Every road into the stacks' room, each ending as a run without the fill
// ends: the machine (a file, standard input, a timed run and its sandbox,
// the agent server's run_script in a child), the walker (--walk, 调试), the
// REPL and the debug adapter. The give-back used to be for good: once the
// fill had taken the room, 深(20) ran out of memory on the machine and
// 深(3000) on the walker, Python running both.
TEST(MemoryLimit, WhatFollowsAFreedFillRunsAsWithoutIt) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string tovik = test::shell_quote(TOVIK_TL_PATH);
  struct Tail {
    std::string source;
    std::vector<std::string> printed;
  };
  const Tail tails[] = {
      {kDeepFunction + "打印(深(20))\n打印(深(3000))\n", {"20", "3000"}},
      {kCallingBack + "打印(回(100))\n", {"100"}},
  };
  enum class Road { File, Stdin, Walk, Debug, JsonResult, Sandbox, Repl, McpRun, Dap };
  const Road roads[] = {Road::File,    Road::Stdin, Road::Walk,   Road::Debug, Road::JsonResult,
                        Road::Sandbox, Road::Repl,  Road::McpRun, Road::Dap};
  int case_number = 0;
  for (const int kib : {60000, 100000, 200000}) {
    for (const Tail& tail : tails) {
      const std::string source = filled_then(kib, 0.5, tail.source);
      const std::string path = dir / ("填" + std::to_string(++case_number) + ".tvk");
      const std::string tree = path + ".json", call = path + ".in";
      test::write_file(path, source);
      test::write_file(tree, test::tree_json_text(source));
      test::write_file(call, R"({"jsonrpc": "2.0", "id": 1, "method": "tools/call", "params": {"name": "run_script", )"
                             R"("arguments": {"script": )" +
                                 quote_json_string(source) + R"(, "timeout": 60}}})" + "\n");
      const std::string quoted = test::shell_quote(path);
      for (const Road road : roads) {
        std::string words;
        switch (road) {
          case Road::File: words = quoted; break;
          case Road::Stdin: words = "--stdin < " + quoted; break;
          case Road::Walk: words = "--walk " + test::shell_quote(tree) + " " + quoted; break;
          case Road::Debug: words = "调试 --不停在入口 " + quoted; break;
          case Road::JsonResult: words = quoted + " --json-result --timeout 60"; break;
          case Road::Sandbox: words = quoted + " --sandbox --timeout 60"; break;
          case Road::Repl: words = "< " + quoted; break;
          case Road::McpRun: words = "mcp < " + test::shell_quote(call); break;
          case Road::Dap: words = "dap · " + path; break;
        }
        const test::CommandRun run =
            road == Road::Dap ? run_dap_limited(path, kib)
                              : test::run_command("ulimit -v " + std::to_string(kib) + " && exec " + tovik + " " +
                                                  words + " 2>&1");
        const std::string label = "ulimit -v " + std::to_string(kib) + " · " + words + "\n" +
                                  run.out.substr(run.out.size() - std::min<size_t>(run.out.size(), 800));
        EXPECT_EQ(run.status, 0) << label;
        EXPECT_EQ(run.out.find("内存不够用了"), std::string::npos) << label;
        EXPECT_NE(run.out.find("填完"), std::string::npos) << label;
        for (const std::string& printed : tail.printed) {
          // As a line of its own, whatever quotes the road puts around it.
          const bool found = run.out.find("\n" + printed + "\n") != std::string::npos ||
                             run.out.find("> " + printed + "\n") != std::string::npos ||
                             run.out.find("\\n" + printed + "\\n") != std::string::npos ||
                             run.out.find("\\\\n" + printed + "\\\\n") != std::string::npos ||
                             run.out.find(R"("output": ")" + printed + "\\n") != std::string::npos;
          EXPECT_TRUE(found) << printed << " · " << label;
        }
        if (road == Road::Dap) {
          EXPECT_NE(run.out.find(R"("exitCode": 0)"), std::string::npos) << label;
        }
      }
    }
  }
}

// A script that drops what it filled, run under ulimit -v 130000 on the
// machine and on the walker: each must print what Python prints, which
// the fill and what follows it need together more room than the limit
// leaves for.
struct DroppingScript {
  const char* name;
  std::string source;
  const char* printed;
};
const std::string kDroppedFill = "[(\"y\" * 500 + 文本(i)) 遍历 i 在 范围(60000)]";

void expect_each_runs_once_dropped(std::span<const DroppingScript> scripts) {
  const test::TempDir dir;
  const std::string tovik = test::shell_quote(TOVIK_TL_PATH);
  int number = 0;
  for (const DroppingScript& script : scripts) {
    const std::string path = dir / ("放下" + std::to_string(++number) + ".tvk");
    const std::string tree = path + ".json";
    test::write_file(path, script.source);
    test::write_file(tree, test::tree_json_text(script.source));
    for (const std::string& words : {test::shell_quote(path), "--walk " + test::shell_quote(tree) + " " +
                                                                  test::shell_quote(path)}) {
      const test::CommandRun run = test::run_command("ulimit -v 130000 && exec " + tovik + " " + words + " 2>&1");
      EXPECT_EQ(run.status, 0) << script.name << " · " << words << "\n" << run.out;
      EXPECT_EQ(run.out, script.printed) << script.name << " · " << words;
    }
  }
}

// A comprehension's list is the script's alone once the comprehension has
// ended, and a list the script drops leaves its room to what follows, on
// the machine as on the walker (and in Python). The machine's hidden slot
// held the list until its frame ended (in a function) or the same
// comprehension ran again (at module level), and the half-built list of a
// comprehension whose error a handler took as long: each script below ran
// out of memory on the machine, under up to 160,000 KiB, where the walker
// and Python finish under 90,000.
TEST(MemoryLimit, AComprehensionsListLeavesItsRoomOnceTheScriptDropsIt) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const std::string& fill = kDroppedFill;
  const DroppingScript scripts[] = {
      {"fill, drop, fill in a function",
       "函数 处理()：\n    行 = " + fill + "\n    打印(长度(行))\n    行 = 空\n    表 = " + fill +
           "\n    打印(长度(表))\n处理()\n",
       "60000\n60000\n"},
      {"three fills at module level, each dropped",
       "甲 = " + fill + "\n甲 = 空\n乙 = " + fill + "\n乙 = 空\n丙 = " + fill + "\n打印(长度(丙))\n", "60000\n"},
      {"a failing fill caught, then a large list",
       "函数 取(i)：\n    如果 i == 59999：\n        抛出 值错误(\"坏\")\n    返回 \"y\" * 500 + 文本(i)\n"
       "尝试：\n    块 = [取(i) 遍历 i 在 范围(60000)]\n捕获 值错误：\n    打印(\"接住\")\n"
       "x = [0] * 3000000\n打印(长度(x))\n",
       "接住\n3000000\n"},
  };
  expect_each_runs_once_dropped(scripts);
}

// A comprehension takes room ahead for the items its iterator has, but
// only up to a bounded start: over a range of more items than the limit
// leaves room for, an element that fails ends the run with its own error,
// as it does without any room taken ahead, on the machine and on the
// walker alike.
TEST(MemoryLimit, AComprehensionOverALongRangeEndsWithItsElementsError) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const auto limited = [] {
    const rlimit limit{size_t{768} << 20, size_t{768} << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"调试", "--不停在入口"}}) {
    const test::Ended e = test::run_child("打印([1 / 0 遍历 i 在 范围(100000000)])\n", limited, words);
    EXPECT_EQ(e.status, 1) << e.err;
    EXPECT_NE(e.err.find("不能除以零"), std::string::npos) << e.err;
    EXPECT_EQ(e.err.find("内存不够用了"), std::string::npos) << e.err;
  }
}

// Once a class is made, the values its body computed belong to the class
// alone: an attribute the script sets to 空, or a class it drops, leaves
// its room to what follows. The machine's hidden slots, in which the body
// computes each attribute's value and keeps each method it reads, held
// them until the frame around the class ended, and the earlier attributes'
// values of a body whose error a handler took as long: each script below
// ran out of memory on the machine.
TEST(MemoryLimit, AClassBodysValuesLeaveTheirRoomOnceTheScriptDropsThem) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const std::string& fill = kDroppedFill;
  const std::string then_large = "x = [0] * 3000000\n打印(长度(x))\n";
  const DroppingScript scripts[] = {
      {"an attribute at module level set to 空",
       "类 甲：\n    行 = " + fill + "\n打印(长度(甲.行))\n甲.行 = 空\n" + then_large, "60000\n3000000\n"},
      {"an attribute read later in the body, the class in a function dropped",
       "函数 处理()：\n    类 甲：\n        行 = " + fill + "\n        列 = 行\n    打印(长度(甲.列))\n    甲 = 空\n"
       "    x = [0] * 3000000\n    打印(长度(x))\n处理()\n",
       "60000\n3000000\n"},
      {"a method kept for a read, the fill its default",
       "类 甲：\n    函数 取(自身, 行=" + fill + ")：\n        返回 行\n    别名 = 取\n打印(长度(甲.别名(空)))\n甲 = 空\n" +
           then_large,
       "60000\n3000000\n"},
      {"a body's error caught after the fill",
       "函数 坏()：\n    抛出 值错误(\"坏\")\n尝试：\n    类 甲：\n        行 = " + fill +
           "\n        列 = 坏()\n捕获 值错误：\n    打印(\"接住\")\n" + then_large,
       "接住\n3000000\n"},
  };
  expect_each_runs_once_dropped(scripts);
}

// A REPL session goes on after an input that ran out of memory with the
// room a fresh start has: the recursions that ran before that input run
// after it too. They failed for the rest of the session once the failure
// had capped the walker's stack.
TEST(MemoryLimit, AReplSessionStartsEachInputWithTheRoomAFreshStartHas) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const std::string input = kDeepFunction + "\n打印(深(3000))\n" + "x = [[0] * 1000 遍历 _ 在 范围(100000)]\n" +
                            "打印(深(3000))\n打印(深(6000))\n打印(深(20000))\n" +
                            filled_then(400000, 0.5, "打印(深(20000))\n");
  const test::TempDir dir;
  test::write_file(dir / "输入.in", input);
  const test::CommandRun run = test::run_command("ulimit -v 400000 && exec " + test::shell_quote(TOVIK_TL_PATH) +
                                                 " < " + test::shell_quote(dir / "输入.in") + " 2>&1");
  EXPECT_EQ(run.status, 0) << run.out;
  const size_t failed = run.out.find("内存不够用了");
  ASSERT_NE(failed, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("内存不够用了", failed + 1), std::string::npos) << run.out;
  EXPECT_LT(run.out.find("> 3000\n"), failed) << run.out;
  size_t at = failed;
  for (const char* printed : {"> 3000\n", "> 6000\n", "> 20000\n", "\n填完\n20000\n"}) {
    at = run.out.find(printed, at);
    ASSERT_NE(at, std::string::npos) << printed << "\n" << run.out;
  }
}

// A recursion that truly cannot have the depth (the fill still held, or
// no fill at all under a limit whose share of the stacks is what binds)
// says memory is short and names the room of the executor's calls, not
// large values: the machine's stack, or the walker's, whose hint said the
// machine's. In the debugger the heap ran out first under 90,000 to
// 98,000 KiB, while the recursion's calls held it, and the hint was the one
// about large values.
TEST(MemoryLimit, ARecursionShortOfStackRoomSaysSo) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string endless = kDeepFunction + "打印(深(1000000))\n";
  std::string held = filled_then(100000, 0.45, endless);
  const std::string freeing = "块 = 空\n";
  held.erase(held.find(freeing), freeing.size());
  const std::string machine = "内存上限给机器栈留的地方只够这么多层调用：放宽内存上限（ulimit -v、ulimit -d）就能递归得更深；也看看递归有没有结束条件";
  const std::string walker = "内存上限给树遍历执行器的调用栈留的地方只够这么多层调用：放宽内存上限（ulimit -v、ulimit -d）就能递归得更深；也看看递归有没有结束条件";
  struct Row {
    int kib;
    std::string source;
    std::string words;  // before the script
    const std::string& hint;
  };
  const Row rows[] = {
      {100000, held, "", machine},
      {100000, endless, "", machine},
      {60000, endless, "--walk", walker},
      {60000, endless, "调试 --不停在入口", walker},
      {94000, endless, "调试 --不停在入口", walker},
  };
  for (const Row& row : rows) {
    const std::string path = dir / "深.tvk", tree = dir / "深.json";
    test::write_file(path, row.source);
    test::write_file(tree, test::tree_json_text(row.source));
    const std::string words = row.words == "--walk" ? "--walk " + test::shell_quote(tree) : row.words;
    const test::CommandRun run =
        test::run_command("ulimit -v " + std::to_string(row.kib) + " && exec " + test::shell_quote(TOVIK_TL_PATH) +
                          " " + words + " " + test::shell_quote(path) + " 2>&1");
    const std::string label = std::to_string(row.kib) + " " + words + "\n" + run.out.substr(0, 800);
    EXPECT_EQ(run.status, 1) << label;
    EXPECT_NE(run.out.find("内存不够用了"), std::string::npos) << label;
    EXPECT_NE(run.out.find("提示：" + row.hint + "\n"), std::string::npos) << label;
  }
}

// A fill of 300,000 texts by a comprehension, dropped, leaves its room to
// what follows, on the machine, the walker and the debugger alike: a list
// of 3,000,000 (the fill needs some 75 MB alone, the list 65 MB, Python
// the whole in 48 MB), and a file of 13.6 MB read before a recursion 3,000
// calls deep. Both ran out of memory where each part alone fits: the heap
// held the fill's room free and gave it back only when a stack asked.
TEST(MemoryLimit, WhatADroppedFillHeldIsThereForTheNextLargeAllocation) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string text = dir / "text.txt";
  std::string content;
  for (int i = 0; i < 136000; ++i) content += std::string(99, 'a') + "\n";  // 13,600,000 characters
  test::write_file(text, content);
  const std::string fill = "块 = [文本(i) + \"x\" * 40 遍历 i 在 范围(300000)]\n打印(\"filled\")\n块 = 空\n";
  struct Row {
    int kib;
    std::string source;
    std::string printed;
  };
  const Row rows[] = {
      {100000, fill + "x = [0] * 3000000\n打印(\"ok\", 长度(x))\n", "ok 3000000\n"},
      {84000, "导入 文件\n" + kDeepFunction + fill + "文 = 文件.读文本(\"" + text + "\")\n打印(长度(文))\n打印(深(3000))\n",
       "13600000\n3000\n"},
      {92000, "导入 文件\n" + kDeepFunction + fill + "文 = 文件.读文本(\"" + text + "\")\n打印(长度(文))\n打印(深(3000))\n",
       "13600000\n3000\n"},
  };
  for (const Row& row : rows) {
    const std::string path = dir / "填.tvk", tree = dir / "填.json";
    test::write_file(path, row.source);
    test::write_file(tree, test::tree_json_text(row.source));
    for (const std::string& words : {test::shell_quote(path), "--walk " + test::shell_quote(tree) + " " + test::shell_quote(path),
                                     "调试 --不停在入口 " + test::shell_quote(path)}) {
      const test::CommandRun run = test::run_command("ulimit -v " + std::to_string(row.kib) + " && exec " +
                                                     test::shell_quote(TOVIK_TL_PATH) + " " + words + " 2>&1");
      const std::string label = std::to_string(row.kib) + " " + words + "\n" + run.out.substr(0, 600);
      EXPECT_EQ(run.status, 0) << label;
      EXPECT_EQ(run.out.rfind("filled\n" + row.printed, 0), 0u) << label;
    }
  }
}

// The REPL under ulimit -v 80000 goes on after a fill that ran out of
// memory with the room a fresh start gives it: the list let go of, the
// recursion 30,000 calls deep that ran before the fill runs after it, as in
// Python, which catches the MemoryError, lets the list go and recurses.
// It ran out of memory with the stack-room hint: the reserve, taken again
// from the heap's top, kept the list's room from going back, and the
// walker's stack never took back what it gave.
TEST(MemoryLimit, AReplGoesOnAfterAFillThatRanOutWithTheRoomAFreshStartHas) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  test::write_file(dir / "输入.in", kDeepFunction + "\n打印(深(30000))\n对 = []\n当 真：\n"
                                    "    对.追加(\"x\" * 1000 + 文本(长度(对)))\n\n对 = 空\n打印(深(30000))\n");
  const test::CommandRun run = test::run_command("ulimit -v 80000 && exec " + test::shell_quote(TOVIK_TL_PATH) +
                                                 " < " + test::shell_quote(dir / "输入.in") + " 2>&1");
  EXPECT_EQ(run.status, 0) << run.out;
  const size_t failed = run.out.find("内存不够用了");
  ASSERT_NE(failed, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("内存不够用了", failed + 1), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("提示：看看是不是建了特别大的列表或文本", failed), std::string::npos) << run.out;
  EXPECT_LT(run.out.find("> 30000\n"), failed) << run.out;
  EXPECT_NE(run.out.find("> 30000\n", failed), std::string::npos) << run.out;
}

// Under the smallest limits a program can start with, a one-line script
// runs or says memory is short, never that it is nested too deep, and once
// it runs it runs under every larger limit. The main thread's stack, grown
// ahead, took what the machine's stacks needed (13,500 and 14,000 KiB said
// memory was short where 13,000 ran), and where it grew less than the
// parser asks for the script was refused as nested too deep.
TEST(MemoryLimit, AOneLineScriptRunsOrIsShortOfMemoryUnderTheSmallestLimits) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  const std::string source = "打印(1)\n";
  test::write_file(dir / "一.tvk", source);
  test::write_file(dir / "一.json", test::tree_json_text(source));
  const std::string one = test::shell_quote(dir / "一.tvk");
  const std::string roads[] = {one, "--stdin < " + one, "--walk " + test::shell_quote(dir / "一.json") + " " + one,
                               "调试 --不停在入口 " + one};
  for (const std::string& words : roads) {
    bool ran_below = false;
    for (int kib = 12000; kib <= 16000; kib += 250) {
      const test::CommandRun run = test::run_command("ulimit -v " + std::to_string(kib) + " && exec " +
                                                     test::shell_quote(TOVIK_TL_PATH) + " " + words + " 2>&1");
      const std::string label = std::to_string(kib) + " " + words + "\n" + run.out.substr(0, 400);
      EXPECT_EQ(run.out.find("嵌套"), std::string::npos) << label;
      if (run.status == 0) {
        EXPECT_EQ(run.out.substr(0, 2), "1\n") << label;
        ran_below = true;
      } else {
        EXPECT_EQ(run.status, 1) << label;
        EXPECT_NE(run.out.find("内存不够用了"), std::string::npos) << label;
        EXPECT_FALSE(ran_below) << "failed above a limit where it ran: " << label;
      }
    }
    EXPECT_TRUE(ran_below) << words;
  }
}

// A timed run writes its one document for every outcome, a thread it could
// not start for want of memory included: under a small stack limit the
// command line runs on a thread of its own, which the smallest memory
// limits refuse, and standard output stayed empty.
TEST(MemoryLimit, ATimedRunWritesItsDocumentWhenNoThreadCanStart) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  test::write_file(dir / "一.tvk", "打印(1)\n");
  const std::string one = test::shell_quote(dir / "一.tvk");
  for (const char* stack : {"256", "1024"}) {
    for (const int kib : {12000, 12500, 13000, 13500, 14000}) {
      for (const char* flag : {" --json-result", " --sandbox"}) {
        const test::CommandRun run =
            test::run_command(std::string("ulimit -s ") + stack + " && ulimit -v " + std::to_string(kib) +
                              " && exec " + test::shell_quote(TOVIK_TL_PATH) + " " + one + flag + " 2>/dev/null");
        const std::string label = std::string("-s ") + stack + " -v " + std::to_string(kib) + flag + "\n" + run.out;
        ASSERT_EQ(run.out.substr(0, 7), "{\"ok\": ") << label;
        EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << label;
        if (run.status == 0) {
          EXPECT_NE(run.out.find(R"("stdout": "1\n")"), std::string::npos) << label;
        } else {
          EXPECT_EQ(run.status, 1) << label;
          EXPECT_NE(run.out.find(R"({"ok": false, )"), std::string::npos) << label;
          EXPECT_NE(run.out.find("内存不够用了"), std::string::npos) << label;
        }
      }
    }
  }
}

// From the smallest limit under which the system's loader starts the
// program, every road ends as a command ends, never by a signal: a plain
// run, a walk, the debugger and the REPL print 1 or say memory is short,
// with status 1; a timed or sandboxed run writes its one document. At the
// first 50 KiB the program started under it ended by SIGABRT ("terminate
// called without an active exception": no memory left to throw with), and
// up to some 300 KiB above, under the default stack, a timed run wrote the
// command line's memory line instead of its document.
TEST(MemoryLimit, EveryRoadEndsWithoutASignalUnderTheSmallestLimitsItStartsUnder) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const test::TempDir dir;
  test::write_file(dir / "一.tvk", "打印(1)\n");
  test::write_file(dir / "一.json", test::tree_json_text("打印(1)\n"));
  const std::string one = test::shell_quote(dir / "一.tvk");
  const std::string environment = "HOME=" + test::shell_quote(dir.path()) +
                                  " TOVIK_HISTORY=" + test::shell_quote(dir / "历史.txt") + " ";
  const auto run_under = [&](const std::string& stack, int kib, const std::string& words) {
    return test::run_command("ulimit -s " + stack + " && ulimit -v " + std::to_string(kib) + " && " + environment +
                             "exec " + test::shell_quote(TOVIK_TL_PATH) + " " + words);
  };
  // The system's loader refuses to start the program: its own words, 127.
  const auto not_started = [](const test::CommandRun& run) {
    return run.status == 127 && run.out.find("内存") == std::string::npos;
  };
  // Below the program's own size the system cannot even start to load it;
  // between that and the libraries' room its loader refuses.
  struct stat program {};
  ASSERT_EQ(::stat(TOVIK_TL_PATH, &program), 0);
  int least = static_cast<int>(program.st_size >> 10) + 1024;
  while (least < 40000 && not_started(run_under("8192", least, one + " 2>&1"))) least += 50;
  ASSERT_LT(least, 40000);
  struct Road {
    std::string words;
    bool document;
  };
  const Road roads[] = {
      {one, false},
      {"--walk " + test::shell_quote(dir / "一.json") + " " + one, false},
      {"调试 --不停在入口 " + one, false},
      {"< " + one, false},  // the REPL
      {one + " --json-result", true},
      {one + " --sandbox", true},
  };
  for (const char* stack : {"256", "8192", "unlimited"}) {
    for (int kib = least - 200; kib <= least + 800; kib += 50) {
      for (const Road& road : roads) {
        const test::CommandRun run = run_under(stack, kib, road.words + (road.document ? " 2>/dev/null" : " 2>&1"));
        const std::string label = "ulimit -s " + std::string(stack) + " -v " + std::to_string(kib) + " · " +
                                  road.words + "\n" + run.out.substr(0, 400);
        if (not_started(run)) continue;
        ASSERT_TRUE(run.status == 0 || run.status == 1) << label;
        if (road.document) {
          ASSERT_TRUE(run.out.starts_with("{\"ok\": ")) << label;
          EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << label;
          EXPECT_EQ(run.status == 0, run.out.starts_with("{\"ok\": true")) << label;
        } else if (run.status == 0) {
          EXPECT_NE(run.out.find("1\n"), std::string::npos) << label;
        }
        if (run.status == 1) {
          EXPECT_NE(run.out.find("内存不够用了"), std::string::npos) << label;
        }
      }
    }
  }
}

// The debug adapter that cannot start the thread that reads the editor's
// requests has failed, and says so with its status, not 0.
TEST(MemoryLimit, AnAdapterWithoutItsReaderExitsWithAFailure) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  int refused = 0;
  for (int kib = 12000; kib <= 16000; kib += 500) {
    const test::CommandRun run = test::run_command("ulimit -v " + std::to_string(kib) + " && exec " +
                                                   test::shell_quote(TOVIK_TL_PATH) + " dap < /dev/null 2>&1");
    const std::string label = std::to_string(kib) + "\n" + run.out;
    if (run.out.find("起不了读请求的线程") != std::string::npos) {
      ++refused;
      EXPECT_EQ(run.status, 1) << label;
    } else if (run.out.find("内存不够用了") == std::string::npos) {
      EXPECT_EQ(run.status, 0) << label;
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tovik
