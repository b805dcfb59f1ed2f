// Memory that runs out passes every 捕获 but runs each 最终 part and each
// 用's exit on its way out, in every mode that runs a script, under a real
// memory limit: what the parts print comes in order, whatever a part ends
// with (a 返回, a 继续) the failure goes on, a part that runs out itself
// lets the parts around it run, and the run ends with the memory error and
// status 1 (the REPL and the debug adapter go on and end well).
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "dap_launch.h"
#include "sanitized.h"
#include "test_files.h"
#include "walk/walk_run.h"

namespace tovik {
namespace {

using test::kSanitized;

struct Script {
  const char* name;
  std::string source;
  int kib;                           // ulimit -v
  std::vector<std::string> printed;  // lines the program prints, in this order
  std::vector<std::string> never;    // texts the run never shows
};

const Script kScripts[] = {
    {"收尾",
     "函数 f(n)：\n"
     "    尝试：\n"
     "        块 = [\"x\" * 1000 + 文本(i) 遍历 i 在 范围(n)]\n"
     "        返回 长度(块)\n"
     "    最终：\n"
     "        打印(\"最终：收尾\")\n"
     "打印(\"结果\", f(10 ** 7))\n",
     100000,
     {"最终：收尾"},
     {"结果"}},
    // A 最终 part that returns, and one that goes on with its loop, swallow
    // nothing; no 捕获 takes the failure.
    {"返回与继续",
     "函数 f(n)：\n"
     "    尝试：\n"
     "        尝试：\n"
     "            块 = [\"x\" * 1000 + 文本(i) 遍历 i 在 范围(n)]\n"
     "            返回 长度(块)\n"
     "        捕获：\n"
     "            打印(\"捕获了\")\n"
     "        最终：\n"
     "            打印(\"内层最终\")\n"
     "            返回 5\n"
     "    最终：\n"
     "        打印(\"外层最终\")\n"
     "打印(\"开始\")\n"
     "遍历 k 在 [1, 2]：\n"
     "    尝试：\n"
     "        打印(\"返回了\", f(10 ** 7))\n"
     "    最终：\n"
     "        打印(\"循环里的最终\", k)\n"
     "        继续\n",
     100000,
     {"开始", "内层最终", "外层最终", "循环里的最终 1"},
     {"捕获了", "返回了", "循环里的最终 2"}},
    // A 用's exit, and the 最终 part of a function a native calls back.
    {"用与回调",
     "类 锁：\n"
     "    函数 进入(自己)：\n"
     "        打印(\"进入\")\n"
     "        返回 自己\n"
     "    函数 退出(自己)：\n"
     "        打印(\"退出：删锁文件\")\n"
     "函数 填(i)：\n"
     "    尝试：\n"
     "        返回 [\"x\" * 1000 + 文本(j) 遍历 j 在 范围(10 ** 7)]\n"
     "    最终：\n"
     "        打印(\"回调里的最终\", i)\n"
     "函数 g()：\n"
     "    用 锁() 为 l：\n"
     "        结果 = [1, 2].映射(填)\n"
     "    打印(\"用之后\")\n"
     "尝试：\n"
     "    g()\n"
     "捕获 运行期错误 为 e：\n"
     "    打印(\"捕获了\", e)\n"
     "最终：\n"
     "    打印(\"顶层最终\")\n",
     100000,
     {"进入", "回调里的最终 1", "退出：删锁文件", "顶层最终"},
     {"捕获了", "用之后", "回调里的最终 2"}},
    // A 最终 part that runs out itself: the part around it still runs.
    {"最终又不够",
     "尝试：\n"
     "    尝试：\n"
     "        a = [0] * 100000000\n"
     "    最终：\n"
     "        打印(\"内层最终，再要内存\")\n"
     "        b = [1] * 100000000\n"
     "        打印(\"内层最终做完了\")\n"
     "最终：\n"
     "    打印(\"外层最终\")\n",
     100000,
     {"内层最终，再要内存", "外层最终"},
     {"内层最终做完了"}},
    // A recursion that finds no room for its calls: the 最终 part of every
    // level runs on the way out.
    {"每层最终",
     "计数 = [0, 0]\n"
     "函数 深(n)：\n"
     "    计数[0] = n\n"
     "    尝试：\n"
     "        返回 深(n + 1)\n"
     "    最终：\n"
     "        计数[1] += 1\n"
     "尝试：\n"
     "    深(0)\n"
     "最终：\n"
     "    打印(\"每层都收尾\", 计数[0] == 计数[1] - 1, 计数[0] > 1000)\n",
     32000,
     {"每层都收尾 真 真"},
     {}},
};

enum class Engine { Machine, Walk, Debug, DebugNoEntryStop, Repl, Dap };

// The program's output of an adapter's run: its output events' texts
// (the session's own lines among them), in order.
std::string dap_output(const std::string& transcript) {
  std::string out;
  for (const Json& m : test::dap_messages(transcript)) {
    const Json* event = m.find("event");
    const Json* body = m.find("body");
    if (!event || !event->is_str() || event->as_str() != "output" || !body) continue;
    if (const Json* text = body->find("output"); text && text->is_str()) out += text->as_str();
  }
  return out;
}

void expect_final_parts_run(Engine engine) {
  const test::TempDir dir;
  const std::string again = dir / "继续.in";
  test::write_file(again, "继续\n");
  for (const Script& script : kScripts) {
    const std::string path = dir / (std::string(script.name) + ".tvk");
    const std::string tree = dir / (std::string(script.name) + ".json");
    const std::string typed = dir / (std::string(script.name) + ".in");
    test::write_file(path, script.source);
    test::write_file(tree, test::tree_json_text(script.source));
    test::write_file(typed, script.source + "\n打印(\"还在\")\n");
    std::string words;
    switch (engine) {
      case Engine::Machine: words = test::shell_quote(path) + " < /dev/null"; break;
      case Engine::Walk: words = "--walk " + test::shell_quote(tree) + " " + test::shell_quote(path) + " < /dev/null"; break;
      case Engine::Debug: words = "调试 " + test::shell_quote(path) + " < " + test::shell_quote(again); break;
      case Engine::DebugNoEntryStop: words = "调试 --不停在入口 " + test::shell_quote(path) + " < /dev/null"; break;
      case Engine::Repl: words = "< " + test::shell_quote(typed); break;
      case Engine::Dap: words = "dap · " + path; break;
    }
    const std::string label = std::string(script.name) + " · ulimit -v " + std::to_string(script.kib) + " · " + words;
    test::CommandRun run;
    std::string out;
    if (engine == Engine::Dap) {
      run = test::run_dap_to_the_end(TOVIK_TL_PATH, test::dap_launch_requests(path), RLIMIT_AS,
                                     static_cast<rlim_t>(script.kib) << 10);
      out = dap_output(run.out);
      EXPECT_NE(run.out.find(R"("exitCode": 1)"), std::string::npos) << label << "\n" << out;
    } else {
      run = test::run_command("ulimit -v " + std::to_string(script.kib) + " && exec " +
                              test::shell_quote(TOVIK_TL_PATH) + " " + words + " 2>&1");
      out = run.out;
    }
    const std::string shown = out.size() > 3000 ? out.substr(0, 1500) + "…" + out.substr(out.size() - 1500) : out;
    EXPECT_EQ(run.status, engine == Engine::Repl || engine == Engine::Dap ? 0 : 1) << label << "\n" << shown;
    size_t at = 0;
    for (const std::string& line : script.printed) {
      const size_t found = out.find(line + "\n", at);
      EXPECT_NE(found, std::string::npos) << label << ": 「" << line << "」\n" << shown;
      if (found != std::string::npos) at = found + line.size();
    }
    const size_t error = out.find("内存不够用了", at);
    EXPECT_NE(error, std::string::npos) << label << "\n" << shown;
    for (const std::string& text : script.never) EXPECT_EQ(out.find(text), std::string::npos) << label << "\n" << shown;
    if (engine == Engine::Repl) {
      EXPECT_NE(out.find("还在", error), std::string::npos) << label << "\n" << shown;
    }
  }
}

TEST(MemoryFinalParts, RunOnTheMachine) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_final_parts_run(Engine::Machine);
}

TEST(MemoryFinalParts, RunOnTheWalker) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_final_parts_run(Engine::Walk);
}

TEST(MemoryFinalParts, RunUnderTheDebugger) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_final_parts_run(Engine::Debug);
}

TEST(MemoryFinalParts, RunUnderTheDebuggerNotStoppingAtEntry) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_final_parts_run(Engine::DebugNoEntryStop);
}

TEST(MemoryFinalParts, RunInTheReplWhichGoesOn) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_final_parts_run(Engine::Repl);
}

TEST(MemoryFinalParts, RunInTheDebugAdapter) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  expect_final_parts_run(Engine::Dap);
}

}  // namespace
}  // namespace tovik
