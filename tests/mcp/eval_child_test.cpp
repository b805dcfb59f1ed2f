// eval_expr's evaluations in child processes of the built program: the
// documents of a value, an error and a value without a JSON form; searches
// that never look at a cancellation end at their deadline with nothing left
// running; and the child's address-space limit.
#include "mcp/eval_child.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace tovik {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the child sets no address-space limit under the sanitizer
#else
constexpr bool kSanitized = false;
#endif

std::string without_duration(const std::string& doc) {
  static const std::regex duration(R"("duration_ms": \d+\.\d{1,2}\})");
  return std::regex_replace(doc, duration, R"("duration_ms": D})");
}

// Evaluation children of this process still alive (zombies included).
int live_eval_children() {
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  const std::string self = std::to_string(::getpid());
  while (dirent* entry = ::readdir(proc)) {
    const std::string pid = entry->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    const size_t close = all.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(all.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid != self) continue;
    std::ifstream cmdline("/proc/" + pid + "/cmdline");
    std::string words((std::istreambuf_iterator<char>(cmdline)), {});
    if (words.find("--mcp-eval-child") != std::string::npos) ++count;
  }
  ::closedir(proc);
  return count;
}

TEST(EvalChildren, Documents) {
  EvalChildren children(TOVIK_TL_PATH);
  struct Row {
    const char* source;
    const char* expected;
  };
  const Row rows[] = {
      {"打印(\"看不见\")\n1 + 2", R"({"ok": true, "value": 3, "stdout": "", "duration_ms": D})"},
      {"", R"({"ok": true, "value": null, "stdout": "", "duration_ms": D})"},
      {"[2 ** 70, 0.1, \"文\\n\", {\"键\": [空, 真]}]",
       R"({"ok": true, "value": [1180591620717411303424, 0.1, "文\n", {"键": [null, true]}], "stdout": "", "duration_ms": D})"},
      {"导入 测试", R"({"ok": false, "error": {"code": "E2000", "title": "运行期错误", )"
                    R"("message": "沙箱不允许导入模块「测试」", "line": 1, "col": 1, "hint": null}, "duration_ms": D})"},
      {"1 / 0", R"({"ok": false, "error": {"code": "E2001", "title": "不能除以零", "message": "", "line": 1, "col": 3, )"
                R"("hint": null}, "duration_ms": D})"},
      {"集合([1])", R"({"ok": false, "error": {"message": "TypeError: Object of type set is not JSON serializable"}})"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(without_duration(children.evaluate(row.source, 20.0)), row.expected) << row.source;
    children.prepare();  // as the server does after each answer
  }
}

// Searches that never look at a cancellation run for minutes; each is
// killed at its deadline, with what it started, and the next evaluation is
// answered at once.
TEST(EvalChildren, EvaluationsPastTheirDeadlineLeaveNothingRunning) {
  EvalChildren children(TOVIK_TL_PATH);
  const std::string timed_out = R"({"ok": false, "error": {"code": "E2000", "title": "运行期错误", )"
                                R"("message": "执行超时（0.5 秒）", "line": null, "col": null, )"
                                R"("hint": "可能是有死循环，检查循环条件或递归结束条件"}, "duration_ms": D})";
  const char* const searches[] = {
      R"(("a" * 1000000 + "b") 在 (["a" * 1000000 + "c"] * 1000000))",
      R"((["a" * 1000000 + "c"] * 1000000).索引("a" * 1000000 + "b"))",
      R"((["a" * 1000000 + "c"] * 1000000).计数("a" * 1000000 + "b"))",
      "导入 时间\n时间.睡眠(3600)",
  };
  for (const char* source : searches) {
    EXPECT_EQ(without_duration(children.evaluate(source, 0.5)), timed_out) << source;
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(without_duration(children.evaluate("1 + 1", 20.0)),
            R"({"ok": true, "value": 2, "stdout": "", "duration_ms": D})");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "a bound against a hang only";
  EXPECT_EQ(live_eval_children(), 0);
}

TEST(EvalChildren, AllocationsPastTheLimitFail) {
  if (kSanitized) GTEST_SKIP() << "the child sets no address-space limit under the sanitizer";
  EvalChildren children(TOVIK_TL_PATH);
  for (const char* source : {"长度(\"x\" * 1200000000)", "集合(范围(100000000))"}) {
    const std::string doc = children.evaluate(source, 60.0);
    EXPECT_TRUE(doc.starts_with(R"({"ok": false, "error": {)")) << source << doc;
    EXPECT_NE(doc.find("内存不够用了"), std::string::npos) << source << doc;
  }
}

}  // namespace
}  // namespace tovik
