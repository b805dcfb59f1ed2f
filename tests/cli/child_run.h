// Runs the command line in a child process, for tests that change what the
// whole process lives with (its standard output, its memory limit) or that
// must survive the child ending by a signal.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "test_files.h"

namespace tovik::test {

struct Ended {
  int status = -1;
  std::string err;
  std::string out;  // captured only when the call says so
};

// Runs the command line with `args` in a child process set up by `prepare`
// (its standard output, its limits); standard error goes to a file. With
// `stdin_path`, standard input comes from that file; with `capture_out`,
// standard output is captured too.
inline Ended run_child_command(const std::vector<std::string>& args, const std::function<void()>& prepare,
                               const std::string& stdin_path = {}, bool capture_out = false) {
  const TempDir dir;
  const std::string err_path = dir / "err.txt", out_path = dir / "out.txt";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    close(err);
    if (capture_out) {
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      close(out);
    }
    if (!stdin_path.empty()) {
      const int in = open(stdin_path.c_str(), O_RDONLY);
      dup2(in, 0);
      close(in);
    }
    signal(SIGPIPE, SIG_IGN);  // as the tool's main does
    signal(SIGXFSZ, SIG_IGN);
    prepare();
    _exit(cli_main(args) & 0xFF);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  Ended ended;
  ended.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  ended.err = read_file(err_path);
  if (capture_out) ended.out = read_file(out_path);
  return ended;
}

// The argument vector of the built program run with `words` (it points
// into them, and ends with the null pointer execv wants).
inline std::vector<char*> tool_argv(const std::vector<std::string>& words) {
  std::vector<char*> argv{const_cast<char*>(TOVIK_TL_PATH)};
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Runs the command line on `script` in a child process, as above. With
// `words`, the command line is those words followed by the script's path;
// with `script_on_stdin`, the words alone, the script read from standard
// input (the REPL, say). Standard output is then captured too.
inline Ended run_child(const std::string& script, const std::function<void()>& prepare,
                       const std::vector<std::string>& words = {}, bool script_on_stdin = false) {
  const TempDir dir;
  const std::string path = dir / "脚本.tvk";
  write_file(path, script);
  const bool captures_output = !words.empty() || script_on_stdin;
  std::vector<std::string> args = words;
  if (!script_on_stdin) args.push_back(path);
  return run_child_command(args, prepare, script_on_stdin ? path : std::string{}, captures_output);
}

}  // namespace tovik::test
