// How the agent server's children start and what it answers when one dies
// without answering. Both tools start the program itself by the same roads
// (the running executable, the path and the name it was started by,
// `tovik-tl` on the search path), each taken only when it names this
// program, so they work where /proc is not mounted; and a child that ends
// without an answer gets one document from both.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "mcp/eval_child.h"
#include "mcp/tools.h"
#include "support/json/json.h"
#include "support/process/self_program.h"
#include "sanitized.h"
#include "test_files.h"

namespace tovik {
namespace {

// The server's answers to a run_script and an eval_expr call, with /proc
// unmounted in a private mount namespace; the server is started by `start`
// (which execs it). 77 as the status when the namespace cannot be had.
struct Answers {
  int status = -1;
  std::string out;
};

Answers serve_without_proc(const test::TempDir& dir, const std::string& path_variable, void (*start)()) {
  const std::string requests = dir / "requests", out = dir / "out";
  test::write_file(requests,
                   R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"eval_expr","arguments":{"expr":"1 + 1"}}})"
                   "\n"
                   R"x({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"run_script","arguments":{"script":"打印(2)"}}})x"
                   "\n");
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::umount2("/proc", MNT_DETACH) != 0)
      ::_exit(77);
    const int in = ::open(requests.c_str(), O_RDONLY);
    const int written = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || written < 0 || ::dup2(in, 0) < 0 || ::dup2(written, 1) < 0) ::_exit(10);
    ::close_range(3, ~0U, 0);
    ::setenv("PATH", path_variable.c_str(), 1);
    start();
    ::_exit(127);
  }
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), test::read_file(out)};
}

TEST(ChildStart, WithoutProcTheServersChildrenStartAllTheSame) {
  // The leak checker reads the process's threads from /proc and fails the
  // run where it is missing.
  if (test::kSanitized) GTEST_SKIP() << "the sanitizer's leak checker needs /proc";
  struct Case {
    const char* road;
    bool on_path;  // a `tovik-tl` on the search path
    void (*start)();
  };
  const Case cases[] = {
      // Started by its path: the children take that path.
      {"the path it was started by", false,
       [] { ::execl(TOVIK_TL_PATH, TOVIK_TL_PATH, "mcp", nullptr); }},
      // Started from a descriptor, its path is /dev/fd/N, which means
      // nothing without /proc: the children are found on the search path,
      // past the files of that name that are not this program.
      {"the search path", true, [] {
         const int fd = ::open(TOVIK_TL_PATH, O_RDONLY);
         char* const argv[] = {const_cast<char*>("tovik-tl"), const_cast<char*>("mcp"), nullptr};
         ::fexecve(fd, argv, environ);
       }},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    // Before it on the search path, two files of the same name that are not
    // this program: a script, which leaves a mark if it is ever run, and
    // another program.
    const std::string mark = dir / "mark";
    for (const char* folder : {"bin", "script", "other"}) ASSERT_EQ(::mkdir((dir / folder).c_str(), 0755), 0);
    test::write_file(dir / "script/tovik-tl", "#!/bin/sh\necho \"$@\" >> " + mark + "\n");
    ASSERT_EQ(::chmod((dir / "script/tovik-tl").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/bin/true", (dir / "other/tovik-tl").c_str()), 0);
    if (c.on_path) {
      ASSERT_EQ(::symlink(TOVIK_TL_PATH, (dir / "bin/tovik-tl").c_str()), 0);
    }
    const Answers answers = serve_without_proc(dir, dir / "script:" + dir / "other:" + dir / "bin", c.start);
    if (answers.status == 77) {
      GTEST_SKIP() << "cannot unmount /proc in a private mount namespace here";
    }
    EXPECT_EQ(answers.status, 0) << c.road;
    EXPECT_NE(answers.out.find(R"(\"ok\": true, \"value\": 2,)"), std::string::npos) << c.road << answers.out;
    EXPECT_NE(answers.out.find(R"(\"ok\": true, \"value\": null, \"stdout\": \"2\\n\")"), std::string::npos)
        << c.road << answers.out;
    EXPECT_FALSE(test::path_exists(mark)) << c.road << ": a script on the search path was run as the tool: "
                                          << test::read_file(mark);
  }
}

// A child that ends without an answer, by an exit or a signal: both tools
// answer with the same run failure document, its status and the head of
// its error output.
TEST(ChildStart, AChildThatDiesWithoutAnAnswerIsWordedOnceForBothTools) {
  const test::TempDir dir;
  struct Case {
    const char* body;
    const char* message;
  };
  const Case cases[] = {
      {"echo 坏了 >&2; exit 3", "子进程异常退出（code=3）: 坏了\\n"},
      {"kill -9 $$", "子进程异常退出（code=1）: "},
  };
  for (const Case& c : cases) {
    const std::string program = dir / "fake-tovik-tl";
    test::write_file(program, std::string("#!/bin/sh\ncat > /dev/null\n") + c.body + "\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    set_self_program(program);
    const std::string expected = std::string(R"({"ok": false, "error": {"code": "E0000", "title": "内部错误", "message": ")") +
                                 c.message + R"(", "line": null, "col": null, "hint": null}, "duration_ms": 0.0})";
    EvalChildren children;
    EXPECT_EQ(children.evaluate("1 + 1", 20.0), expected) << "eval_expr: " << c.body;
    Outcome<Json> arguments = parse_json(R"x({"script": "打印(1)"})x");
    ASSERT_TRUE(arguments.ok());
    EXPECT_EQ(mcp_tool_run_script(arguments.value()), expected) << "run_script: " << c.body;
  }
}

}  // namespace
}  // namespace tovik
