// A program run as a job in a terminal of its own, for tests of what it
// does with the terminal. A pseudo-terminal's session is led by a small
// stand-in for a job-control shell: it starts the program (alone, or as the
// first command of a pipeline) in a process group of its own, makes that
// group the terminal's foreground group (or leaves it in the background),
// and reports every change of the program's state (stopped, continued,
// ended) as a shell sees it. It does nothing else: where a shell's `fg`
// would give the job the terminal and continue it, a test sends SIGCONT to
// the job's group. Or the program leads the session itself, as under
// `ssh -t` or `script`, with no shell above it.
//
// Every wait polls with a bound far beyond any real delay, which only stops
// a broken run from hanging the test; nothing is timed finer.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process_watch.h"
#include "pty_screen.h"

namespace tovik::test {

class PtyJob : public PtyScreen {
 public:
  enum class Place {
    Foreground,    // the terminal's foreground job, under the stand-in shell
    Background,    // a background job (`x &`)
    SessionLeader  // the program leads the session: nobody above it
  };

  // Runs `argv` (its first word a path) as described above; the commands
  // of `pipe_to`, each a word list found through PATH, follow it in a
  // pipeline and in its group, the last one writing to the terminal.
  explicit PtyJob(const std::vector<std::string>& argv, Place place = Place::Foreground,
                  const std::vector<std::vector<std::string>>& pipe_to = {})
      : place_(place) {
    const std::string name = open_terminal();
    if (name.empty()) return;
    int events[2];
    if (::pipe2(events, O_CLOEXEC) != 0) return;
    std::vector<std::vector<std::string>> commands{argv};
    commands.insert(commands.end(), pipe_to.begin(), pipe_to.end());
    std::fflush(stdout);
    std::fflush(stderr);
    leader_ = ::fork();
    if (leader_ == 0) lead_session(name, commands, events[1]);
    session_ = leader_;
    ::close(events[1]);
    events_ = events[0];
    slave_ = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (place_ == Place::SessionLeader) {
      job_ = leader_;
    } else if (!read_event(job_)) {
      ADD_FAILURE() << "the job did not start";
    }
  }

  ~PtyJob() {
    if (job_ > 0 && !ended_) ::kill(-job_, SIGKILL);
    if (leader_ > 0) {
      ::kill(leader_, SIGKILL);
      ::waitpid(leader_, nullptr, 0);
    }
    for (int fd : {slave_, events_})
      if (fd >= 0) ::close(fd);
  }
  // The program's pid, which is its group's id too.
  pid_t pid() const { return job_; }
  // The session's id: its leader's pid, which is the leader's group's id.
  pid_t session() const { return session_; }

  bool wait_for_output(std::string_view text) {
    return wait_until([&] { return output().find(text) != std::string::npos; });
  }

  // The terminal's settings now.
  termios settings() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }

  // The terminal's foreground group, as the session leader sees it.
  pid_t foreground_group() const { return terminal_foreground_group(leader_); }

  // The raw wait status of the program's next change of state; none when
  // nothing changes within the bound.
  std::optional<int> next_state() {
    if (place_ == Place::SessionLeader) {
      int raw = 0;
      if (!wait_until([&] { return ::waitpid(leader_, &raw, WNOHANG | WUNTRACED | WCONTINUED) == leader_; }))
        return std::nullopt;
      if (WIFEXITED(raw) || WIFSIGNALED(raw)) ended_ = true, leader_ = -1;
      return raw;
    }
    int raw = 0;
    if (!read_event(raw)) return std::nullopt;
    if (WIFEXITED(raw) || WIFSIGNALED(raw)) ended_ = true;
    return raw;
  }

  // The raw status the program ended with, passing over its stops and
  // continues; none when it does not end within the bound.
  std::optional<int> end_state() {
    for (std::optional<int> raw; (raw = next_state());) {
      if (WIFEXITED(*raw) || WIFSIGNALED(*raw)) return raw;
    }
    return std::nullopt;
  }

  // Polls until `done` holds; false when the bound passes first.
  static bool wait_until(const std::function<bool()>& done) { return test::wait_until(done); }

 private:
  // The session's leader, in the forked child; system calls only.
  [[noreturn]] void lead_session(const std::string& name, const std::vector<std::vector<std::string>>& commands,
                                 int events) {
    ::setsid();
    const int terminal = ::open(name.c_str(), O_RDWR);
    ::ioctl(terminal, TIOCSCTTY, 0);
    const rlimit no_core{0, 0};  // a job ended by SIGQUIT leaves no core file behind
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (place_ == Place::SessionLeader) start(commands[0], terminal, terminal, terminal);
    std::vector<pid_t> members;
    int input = terminal;
    for (size_t i = 0; i < commands.size(); ++i) {
      int link[2] = {-1, terminal};
      if (i + 1 < commands.size() && ::pipe(link) != 0) ::_exit(127);
      const pid_t group = members.empty() ? 0 : members[0];
      const pid_t pid = ::fork();
      if (pid == 0) {
        // As a shell starts a job: in the child as well as in the parent,
        // so neither order of the two can leave it without its group.
        ::setpgid(0, group);
        if (place_ == Place::Foreground) {
          ::signal(SIGTTOU, SIG_IGN);
          ::tcsetpgrp(terminal, ::getpgrp());
          ::signal(SIGTTOU, SIG_DFL);
        }
        if (link[0] >= 0) ::close(link[0]);
        start(commands[i], input, link[1], terminal);
      }
      ::setpgid(pid, group == 0 ? pid : group);
      if (members.empty() && place_ == Place::Foreground) ::tcsetpgrp(terminal, pid);
      members.push_back(pid);
      if (input != terminal) ::close(input);
      if (link[1] != terminal) ::close(link[1]);
      input = link[0];
    }
    [[maybe_unused]] ssize_t sent = ::write(events, &members[0], sizeof members[0]);
    for (int raw = 0; ::waitpid(members[0], &raw, WUNTRACED | WCONTINUED) == members[0];) {
      sent = ::write(events, &raw, sizeof raw);
      if (WIFEXITED(raw) || WIFSIGNALED(raw)) break;
    }
    for (size_t i = 1; i < members.size(); ++i) ::waitpid(members[i], nullptr, 0);
    // The session stays, for a look at its terminal afterwards, until the
    // test is done with it.
    for (;;) ::pause();
  }

  // Execs the words on the three descriptors, with nothing else open.
  [[noreturn]] static void start(const std::vector<std::string>& words, int input, int output, int error) {
    int streams[3] = {input, output, error};
    for (int& fd : streams) fd = ::fcntl(fd, F_DUPFD, 10);  // out of the way of the dup2s below
    for (int k = 0; k < 3; ++k) ::dup2(streams[k], k);
    ::close_range(3, ~0U, 0);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }

  bool read_event(int& value) {
    pollfd p{events_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kWatchdog).count())) != 1) return false;
    return ::read(events_, &value, sizeof value) == sizeof value;
  }

  Place place_;
  int slave_ = -1, events_ = -1;
  pid_t leader_ = -1, job_ = -1, session_ = -1;
  bool ended_ = false;
};

}  // namespace tovik::test
