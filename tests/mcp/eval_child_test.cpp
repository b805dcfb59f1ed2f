// eval_expr's evaluations in child processes of the built program: the
// documents of a value, an error and a value without a JSON form; searches
// that never look at a cancellation end at their deadline with nothing left
// running; and the child's address-space limit.
#include "mcp/eval_child.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "bounded_child.h"
#include "process_watch.h"
#include "support/process/self_program.h"
#include "test_files.h"
#include "sanitized.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;

using test::kSanitized;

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
    const std::string all = test::read_proc_file("/proc/" + pid + "/stat");
    const size_t close = all.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(all.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid != self) continue;
    const std::string words = test::read_proc_file("/proc/" + pid + "/cmdline");
    if (words.find("--mcp-eval-child") != std::string::npos) ++count;
  }
  ::closedir(proc);
  return count;
}

TEST(EvalChildren, Documents) {
  set_self_program(TOVIK_TL_PATH);  // this test process is not the tool
  EvalChildren children;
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
  set_self_program(TOVIK_TL_PATH);  // this test process is not the tool
  EvalChildren children;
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
  set_self_program(TOVIK_TL_PATH);  // this test process is not the tool
  EvalChildren children;
  for (const char* source : {"长度(\"x\" * 1200000000)", "集合(范围(100000000))"}) {
    const std::string doc = children.evaluate(source, 60.0);
    EXPECT_TRUE(doc.starts_with(R"({"ok": false, "error": {)")) << source << doc;
    EXPECT_NE(doc.find("内存不够用了"), std::string::npos) << source << doc;
  }
}

// The child's limit narrows the server's own and never lifts it: under a
// lower limit of the server's, an evaluation gets no more than that.
TEST(EvalChildren, TheServersOwnLowerLimitHolds) {
  if (kSanitized) GTEST_SKIP() << "the child sets no address-space limit under the sanitizer";
  const std::optional<std::string> made = test::text_made_in_child([] {
    // The soft limit only, which any process may raise up to its hard one.
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t{400} << 20;
    ::setrlimit(RLIMIT_AS, &limit);
    set_self_program(TOVIK_TL_PATH);  // this test process is not the tool
    EvalChildren children;
    return children.evaluate("长度(\"x\" * 400000000)", 60.0);
  });
  ASSERT_TRUE(made);
  const std::string& doc = *made;
  EXPECT_NE(doc.find("内存不够用了"), std::string::npos) << doc;
}

// One line of the server's answers, read a byte at a time so nothing past
// it is taken; empty at the end of the output.
std::string read_reply(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// An agent server outlives an upgrade of the program that runs it: its
// evaluation children are the server's own executable, not whatever file
// now has (or no longer has) its path.
TEST(EvalChildren, ServerEvaluatesAfterItsProgramFileIsGone) {
  const test::TempDir dir;
  const std::string program = dir / "tovik-tl";
  std::filesystem::copy_file(TOVIK_TL_PATH, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  int to_server[2], from_server[2];
  ASSERT_EQ(::pipe(to_server), 0);
  ASSERT_EQ(::pipe(from_server), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(to_server[0], 0);
    ::dup2(from_server[1], 1);
    ::close_range(3, ~0U, 0);
    ::execl(program.c_str(), program.c_str(), "mcp", nullptr);
    ::_exit(127);
  }
  ::close(to_server[0]);
  ::close(from_server[1]);
  ::signal(SIGPIPE, SIG_IGN);
  auto ask = [&](int id, const std::string& expr) {
    const std::string request = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                R"(,"method":"tools/call","params":{"name":"eval_expr","arguments":{"expr":")" + expr +
                                R"("}}})" "\n";
    EXPECT_EQ(::write(to_server[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    return read_reply(from_server[0]);
  };
  EXPECT_NE(ask(1, "1 + 1").find(R"(\"value\": 2)"), std::string::npos);
  std::filesystem::remove(program);
  // The first may find its child started already; the second starts one.
  for (int id : {2, 3}) {
    const std::string after = ask(id, "2 + 3");
    EXPECT_NE(after.find(R"(\"value\": 5)"), std::string::npos) << after;
  }
  ::close(to_server[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(from_server[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tovik
