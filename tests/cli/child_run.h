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
};

// Runs the command line with `args` in a child process set up by `prepare`
// (its standard output, its limits); standard error goes to a file.
inline Ended run_child_command(const std::vector<std::string>& args, const std::function<void()>& prepare) {
  const TempDir dir;
  const std::string err_path = dir / "err.txt";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    close(err);
    signal(SIGPIPE, SIG_IGN);  // as the tool's main does
    prepare();
    _exit(cli_main(args) & 0xFF);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  Ended ended;
  ended.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  ended.err = read_file(err_path);
  return ended;
}

// Runs the command line on `script` in a child process, as above.
inline Ended run_child(const std::string& script, const std::function<void()>& prepare) {
  const TempDir dir;
  const std::string path = dir / "脚本.tvk";
  write_file(path, script);
  return run_child_command({path}, prepare);
}

}  // namespace tovik::test
