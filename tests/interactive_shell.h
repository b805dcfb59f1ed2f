// An interactive bash in a pseudo-terminal of its own, for tests of a
// program in the places a user puts it: alone at the prompt, inside a shell
// loop or a wrapper program, in a pipeline, in the background and back.
// The shell leads the terminal's session and does job control as it does
// for a person; the test types at it (keys included: "\x03" is Ctrl-C,
// "\x1a" Ctrl-Z, "\x1c" Ctrl-\) and reads what the terminal shows.
//
// Every wait polls with a bound far beyond any real delay, which only stops
// a broken run from hanging the test; nothing is timed finer.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "process_watch.h"
#include "pty_screen.h"

namespace tovik::test {

class InteractiveShell : public PtyScreen {
 public:
  // The shell, started in `directory` with `PS1` as its prompt, no start-up
  // files, no line editing, no history file and no core files.
  explicit InteractiveShell(const std::string& directory) : directory_(directory) {
    const std::string name = open_terminal();
    if (name.empty()) return;
    std::vector<std::string> env_words;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view e(*entry);
      if (!e.starts_with("PS1=") && !e.starts_with("TERM=") && !e.starts_with("HISTFILE=")) env_words.emplace_back(e);
    }
    env_words.insert(env_words.end(), {"PS1=" + std::string(kPrompt), "TERM=dumb", "HISTFILE=/dev/null"});
    std::vector<char*> envp;
    for (std::string& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);
    std::fflush(stdout);
    std::fflush(stderr);
    shell_ = ::fork();
    if (shell_ == 0) {
      ::setsid();
      const int terminal = ::open(name.c_str(), O_RDWR);
      ::ioctl(terminal, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) ::dup2(terminal, fd);
      ::close_range(3, ~0U, 0);
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      ::execle("/bin/bash", "bash", "--norc", "--noprofile", "--noediting", "-i", nullptr, envp.data());
      ::_exit(127);
    }
    if (!wait_for(kPrompt)) ADD_FAILURE() << "the shell did not start: " << output();
    type("ulimit -c 0\n");
    prompt();
  }

  ~InteractiveShell() {
    if (shell_ > 0) {
      // The session's processes go with it: its leader, and a hang-up to
      // what was still in the foreground.
      ::kill(-shell_, SIGKILL);
      ::kill(shell_, SIGKILL);
      ::waitpid(shell_, nullptr, 0);
    }
  }
  static constexpr const char* kPrompt = "壳$ ";

  // A file in the shell's working directory.
  std::string file(std::string_view name) const { return directory_ + "/" + std::string(name); }

  // What the terminal showed since the last mark.
  std::string since_mark() { return output().substr(mark_); }
  void set_mark() { mark_ = output().size(); }

  // Waits until the terminal shows `text` after the mark.
  bool wait_for(std::string_view text) {
    return wait_until([&] { return output().find(text, mark_) != std::string::npos; });
  }

  // Waits for the shell's next prompt, the shell holding the terminal again,
  // and sets the mark after it.
  bool prompt() {
    const bool shown = wait_until([&] {
      const size_t at = output().rfind(kPrompt);
      return at != std::string::npos && at + std::string_view(kPrompt).size() == output().size() &&
             at >= mark_ && shell_holds_terminal();
    });
    set_mark();
    return shown;
  }

  // Types a line and waits for the prompt after it; what the terminal
  // showed meanwhile (the line's echo first).
  std::string run(const std::string& line) {
    set_mark();
    const size_t from = mark_;
    type(line + "\n");
    prompt();
    return shown_.substr(from, shown_.size() - from);
  }

  // Whether the terminal's foreground group is the shell's own.
  bool shell_holds_terminal() const { return foreground_group() == shell_; }

  // The terminal's foreground group, as the shell's /proc entry shows it.
  pid_t foreground_group() const { return terminal_foreground_group(shell_); }

  template <typename Done>
  static bool wait_until(const Done& done) {
    return test::wait_until(done);
  }

 private:
  std::string directory_;
  pid_t shell_ = -1;
  size_t mark_ = 0;
};

}  // namespace tovik::test
