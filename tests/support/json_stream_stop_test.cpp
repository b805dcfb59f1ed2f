// A JSON document read from a pipe whose writer never stops, cut at any
// token and followed by nothing but NUL bytes: --walk's tree and
// --load-bytecode's document stop at the first NUL after which reading must
// fail, however far back the token began, and say why. The writer is a
// child that writes the prefix, then zeros until the pipe closes; the tool
// runs under an address-space limit, so one that read on would fail by
// running out of memory rather than finish, and a watchdog ends a hang.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "process_watch.h"
#include "sanitized.h"
#include "test_files.h"

namespace tovik {
namespace {

struct ToolRun {
  int status = -1;
  std::string err;
};

// The tool with `words`, its standard input a pipe fed with `prefix` and
// then NUL bytes without end.
ToolRun run_fed_endlessly(const test::TempDir& dir, const std::vector<std::string>& words, const std::string& prefix) {
  int p[2];
  if (::pipe(p) != 0) return {};
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::close(p[0]);
    if (::write(p[1], prefix.data(), prefix.size()) != static_cast<ssize_t>(prefix.size())) ::_exit(1);
    static const char zeros[65536] = {};
    while (::write(p[1], zeros, sizeof zeros) > 0) {
    }
    ::_exit(0);
  }
  const std::string err_path = dir / "stderr.txt";
  const pid_t tool = ::fork();
  if (tool == 0) {
    ::dup2(p[0], 0);
    ::dup2(::open("/dev/null", O_WRONLY), 1);
    ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    ::close_range(3, ~0U, 0);
    if (!test::kSanitized) {
      const rlimit limit{size_t{1} << 30, size_t{1} << 30};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(TOVIK_TL_PATH)};
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    ::execv(TOVIK_TL_PATH, argv.data());
    ::_exit(127);
  }
  ::close(p[0]);
  ::close(p[1]);
  const int raw = test::wait_child_bounded(tool);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), test::read_file(err_path)};
}

TEST(JsonStreamStop, EveryCutTokenFollowedByNulsStops) {
  const test::TempDir dir;
  const struct {
    std::string prefix;
    std::string message;  // the JSON reader's
  } cases[] = {
      {"{\"a\":tr", "第 5 字节处解析失败"},
      {"[tr", "第 1 字节处解析失败"},
      {"fals", "第 0 字节处解析失败"},
      {"[1, nul", "第 4 字节处解析失败"},
      {"{\"a\":1e", "非法浮点"},
      {"[-", "非法整数"},
      {"[12", "第 3 字节处数组未闭合"},
      {"\"\\", "非法转义字符"},
      {"\"\\u12", "非法 unicode 转义"},
      {"{\"k\\u1", "非法 unicode 转义"},
      {"{\"a\"", "第 4 字节处缺冒号"},
      {"{\"a\":1", "第 6 字节处对象未闭合"},
      {"[1,", "第 3 字节处有非法字符 \\x00"},
      {"1 x", "第 2 字节处有多余内容"},
      {"[1 2, \"open", "第 3 字节处数组未闭合"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    const ToolRun walk = run_fed_endlessly(dir, {"--walk", "/dev/stdin"}, c.prefix);
    EXPECT_EQ(walk.status, 1);
    EXPECT_TRUE(walk.err.starts_with("AST JSON 解析失败：" + c.message)) << walk.err;
    const ToolRun load = run_fed_endlessly(dir, {"--load-bytecode", "/dev/stdin"}, c.prefix);
    EXPECT_EQ(load.status, 1);
    EXPECT_EQ(load.err, "字节码加载失败：" + c.message + "\n");
  }
  // A word the bytecode document spells, cut: the tree refuses it at once,
  // the document reads it as far as the NUL.
  const ToolRun walk = run_fed_endlessly(dir, {"--walk", "/dev/stdin"}, "[Infin");
  EXPECT_EQ(walk.status, 1);
  EXPECT_TRUE(walk.err.starts_with("AST JSON 解析失败：第 1 字节处有非法字符 I")) << walk.err;
  const ToolRun load = run_fed_endlessly(dir, {"--load-bytecode", "/dev/stdin"}, "[NaN, Infin");
  EXPECT_EQ(load.status, 1);
  EXPECT_EQ(load.err, "字节码加载失败：第 6 字节处有非法字符 I\n");
  // A character cut by the NULs: no UTF-8.
  const ToolRun cut = run_fed_endlessly(dir, {"--walk", "/dev/stdin"}, "[\"\xE6");
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err, "文件「/dev/stdin」不是 UTF-8 编码，无法读取\n");
}

}  // namespace
}  // namespace tovik
