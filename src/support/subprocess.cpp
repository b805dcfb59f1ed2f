#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "support/cancel.h"
#include "support/command_guard.h"
#include "support/os_error.h"
#include "support/process_state.h"
#include "support/terminal_loan.h"

extern char** environ;

namespace tovik {

namespace {

using Clock = std::chrono::steady_clock;

// How often a running child is asked whether it has ended (where no pidfd
// tells at once) and whether the run was cancelled.
constexpr std::chrono::milliseconds kPollInterval{5};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The read ends of the child's two output pipes, with what came out of them.
struct Capture {
  int fds[2] = {-1, -1};
  std::string* bufs[2];
  size_t limit;

  Capture(std::string& out, std::string& err, size_t output_limit) : bufs{&out, &err}, limit(output_limit) {}
  ~Capture() { close_all(); }
  void close_all() {
    close_fd(fds[0]);
    close_fd(fds[1]);
  }
  bool open() const { return fds[0] >= 0 || fds[1] >= 0; }

  // Takes whatever both pipes hold now without blocking; a stream ends at end
  // of file or on a read error. False once the output passes the limit.
  bool drain() {
    char chunk[65536];
    for (int k = 0; k < 2; ++k) {
      while (fds[k] >= 0) {
        const ssize_t n = ::read(fds[k], chunk, sizeof chunk);
        if (n > 0) {
          bufs[k]->append(chunk, static_cast<size_t>(n));
          if (bufs[0]->size() + bufs[1]->size() > limit) return false;
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && errno == EAGAIN) {
          break;
        } else {
          close_fd(fds[k]);
        }
      }
    }
    return true;
  }

  // Waits until a pipe has something to read, the process behind `exit_fd`
  // (a pidfd, -1 for none) has ended, or `timeout` passes.
  void wait(std::chrono::nanoseconds timeout, int exit_fd) const {
    pollfd p[3];
    nfds_t n = 0;
    for (int fd : fds) {
      if (fd >= 0) p[n++] = pollfd{fd, POLLIN, 0};
    }
    if (exit_fd >= 0) p[n++] = pollfd{exit_fd, POLLIN, 0};
    const auto ns = std::max<int64_t>(timeout.count(), 0);
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ::ppoll(n ? p : nullptr, n, &ts, nullptr);  // EINTR simply ends this wait early
  }
};

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// This process's environment with the changes applied, as NAME=value
// entries. Called under the process-state lock.
std::vector<std::string> changed_environment(const std::vector<EnvChange>& changes) {
  auto changed = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    return std::any_of(changes.begin(), changes.end(), [&](const EnvChange& c) { return c.name == name; });
  };
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!changed(*entry)) env.emplace_back(*entry);
  }
  for (const EnvChange& change : changes) {
    if (change.value) env.push_back(change.name + "=" + *change.value);
  }
  return env;
}

// Closes every descriptor from `first` up. System calls only: it runs in
// children between fork and exec.
void close_descriptors_from(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  struct rlimit files {};
  const rlim_t top =
      ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY ? files.rlim_cur : rlim_t{65536};
  for (rlim_t fd = static_cast<rlim_t>(first); fd < top; ++fd) ::close(static_cast<int>(fd));
}

// What the child is started with, all made ready before the vfork.
struct ChildSetup {
  char* const* argv;
  char* const* envp;
  char* const* fallbacks;  // programs tried in turn when argv[0] is not there; null-terminated
  int in_fd, out_fd, err_fd;
  int status_fd;  // where a failure to start is reported
  int terminal;  // the terminal lent to the command, -1 for none
  pid_t parent;
};

// Whether a failed exec means the program is not there (so the next one is
// tried), as a shell's search through PATH goes on past such a failure.
bool is_not_there(int error) { return error == ENOENT || error == ENOTDIR || error == EACCES; }

// Runs in the child between vfork and exec, in this process's memory, so it
// makes system calls only and changes nothing outside its own frame.
// Reports a failure through the status pipe (close-on-exec: an exec that
// works closes it unwritten) and ends.
[[noreturn]] void exec_child(const ChildSetup& setup) {
  int status_fd = setup.status_fd;
  auto fail = [&status_fd](int error) {
    while (::write(status_fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };
  // The end-signal handlers belong to the tool, and the tool ignores
  // SIGPIPE and SIGXFSZ (an ignored signal stays ignored across exec): the
  // child gets the defaults, as a shell would give them.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGPIPE, &default_action, nullptr);
  ::sigaction(SIGXFSZ, &default_action, nullptr);
  default_end_signals_in_child();
  if (::setpgid(0, 0) != 0) fail(errno);
  take_terminal_in_child(setup.terminal);
  // The command dies with the tool even when the tool is killed outright.
  // Should the tool have ended already, the death signal would never come.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (::getppid() != setup.parent) ::_exit(127);

  const int input = setup.in_fd >= 0 ? setup.in_fd : ::open("/dev/null", O_RDONLY);
  if (input < 0) fail(errno);
  if (::dup2(input, 0) < 0 || ::dup2(setup.out_fd, 1) < 0 || ::dup2(setup.err_fd, 2) < 0) fail(errno);
  // Nothing of ours but the three standard streams (and the status pipe,
  // which closes at exec) reaches the command.
  if (status_fd != 3) {
    if (::dup3(status_fd, 3, O_CLOEXEC) < 0) fail(errno);
    status_fd = 3;
  }
  close_descriptors_from(4);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execvpe(setup.argv[0], setup.argv, setup.envp);
  // As a search through PATH reports it: a program found but not allowed
  // says more than the ones not found after it.
  bool denied = errno == EACCES;
  for (char* const* program = setup.fallbacks; *program != nullptr && is_not_there(errno); ++program) {
    ::execvpe(*program, setup.argv, setup.envp);
    denied = denied || errno == EACCES;
  }
  fail(denied && is_not_there(errno) ? EACCES : errno);
  ::_exit(127);  // not reached: fail ends the process
}

// The child's pid, or -1 with errno set. vfork: the child borrows this
// process's memory until it execs, so a large heap costs nothing to copy;
// until then it touches nothing but its own frames and the setup, and
// makes system calls only, while this thread waits. A function of its own,
// so that nothing of the caller lives across the vfork.
[[gnu::noinline]] pid_t start_child(const ChildSetup& setup) {
  const pid_t pid = ::vfork();
  if (pid == 0) exec_child(setup);
  return pid;
}

// Writes all of `bytes` to a pipe; false when the reader is gone. SIGPIPE is
// held back meanwhile (a caller need not ignore it), and one it raised is
// taken off again.
bool write_to_pipe(int fd, std::string_view bytes) {
  sigset_t pipe_signal, before;
  ::sigemptyset(&pipe_signal);
  ::sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  sigset_t pending;
  ::sigpending(&pending);
  const bool was_pending = ::sigismember(&pending, SIGPIPE) == 1;
  bool written = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (!written && !was_pending) {
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

bool spec_is_valid(const CommandSpec& spec) {
  auto bad = [](const std::string& word) { return holds_nul(word); };
  const bool bad_word = std::any_of(spec.argv.begin(), spec.argv.end(), bad) ||
                        std::any_of(spec.fallback_programs.begin(), spec.fallback_programs.end(), bad);
  const bool bad_change = std::any_of(spec.env_changes.begin(), spec.env_changes.end(), [](const EnvChange& c) {
    return c.name.empty() || c.name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
           (c.value && c.value->find('\0') != std::string::npos);
  });
  return !spec.argv.empty() && !bad_word && !bad_change;
}

}  // namespace

// Everything a started command holds until it is reaped.
struct StartedCommand::State {
  std::string out, err;
  Capture capture;
  pid_t pid = -1;
  std::optional<RunningGroup> group;  // on record while the call runs
  std::unique_ptr<TerminalLoan> terminal;  // the terminal lent to the command, until it is reaped
  int input = -1;  // the write end of the child's input pipe
  int exit_fd = -1;  // a pidfd of the child, readable once it has ended; -1 where there is none
  bool reaped = false;

  explicit State(size_t output_limit) : capture(out, err, output_limit) {}

  void close_input() { close_fd(input); }

  // The command reaped, its call over first (the zombie keeps the group's
  // id until the reap), and the terminal taken back.
  int reap_child() {
    close_fd(exit_fd);
    group.reset();
    reaped = true;
    const int status = reap(pid);
    terminal.reset();
    return status;
  }

  // The command's whole group killed and the command reaped.
  void kill_and_reap() {
    ::kill(-pid, SIGKILL);
    reap_child();
  }
};

namespace {

void close_all(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

// A null-terminated array of the words, which stay owned by the caller.
std::vector<char*> c_strings(const std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (const std::string& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// Starts the child; the error number, or 0 with the child running.
static int start_command(const CommandSpec& spec, StartedCommand::State& st) {
  // in, out, err: the child's end [0 for in, 1 for the others] and ours;
  // an output the caller gives a descriptor for has no pipe.
  int out[2] = {-1, -1}, err[2] = {-1, -1}, status[2] = {-1, -1}, in[2] = {-1, -1};
  auto fail = [&](int error) {
    close_all({in[0], in[1], out[0], out[1], err[0], err[1], status[0], status[1]});
    return error;
  };
  if (spec.stdin_pipe && ::pipe2(in, O_CLOEXEC) != 0) return fail(errno);
  if (spec.stdout_fd < 0 && ::pipe2(out, O_CLOEXEC) != 0) return fail(errno);
  if (spec.stderr_fd < 0 && ::pipe2(err, O_CLOEXEC) != 0) return fail(errno);
  if (::pipe2(status, O_CLOEXEC) != 0) return fail(errno);

  std::vector<char*> argv = c_strings(spec.argv);
  std::vector<char*> fallbacks = c_strings(spec.fallback_programs);
  ChildSetup setup{argv.data(),
                   nullptr,
                   fallbacks.data(),
                   spec.stdin_pipe ? in[0] : spec.stdin_fd,
                   spec.stdout_fd >= 0 ? spec.stdout_fd : out[1],
                   spec.stderr_fd >= 0 ? spec.stderr_fd : err[1],
                   status[1],
                   -1,
                   ::getpid()};

  // No signal reaches this thread from the fork until the child's group is
  // on record, and the child starts with every signal blocked until exec.
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  if (!prepare_command_start()) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return fail(kNoCommandGuard);
  }
  if (spec.terminal) {
    st.terminal = TerminalLoan::offer();
    if (st.terminal) setup.terminal = st.terminal->terminal();
  }
  pid_t pid = -1;
  int fork_error = 0;
  {
    const auto lock = lock_process_state();  // environ, PATH and the directory stay put while the child copies them
    std::vector<std::string> env;
    std::vector<char*> envp;
    if (!spec.env_changes.empty()) {
      env = changed_environment(spec.env_changes);
      envp = c_strings(env);
    }
    setup.envp = envp.empty() ? environ : envp.data();
    pid = start_child(setup);
    if (pid < 0) fork_error = errno;
  }
  if (pid > 0) {
    // Set here as well as in the child, so the group exists before anyone
    // can try to kill it.
    ::setpgid(pid, pid);
    st.pid = pid;
    st.group.emplace(pid);
    // As in the child, so the loan holds whichever runs first.
    if (st.terminal) st.terminal->lend(pid);
  }
  close_all({in[0], out[1], err[1], status[1]});
  in[0] = out[1] = err[1] = status[1] = -1;
  if (pid < 0) {
    st.terminal.reset();
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return fail(fork_error);
  }

  int exec_error = 0;
  ssize_t got;
  while ((got = ::read(status[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (got == sizeof exec_error) {
    st.reap_child();
    return fail(exec_error);
  }
  ::close(status[0]);
  st.exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  st.input = in[1];
  st.capture.fds[0] = out[0];
  st.capture.fds[1] = err[0];
  for (int fd : st.capture.fds) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return 0;
}

std::vector<std::string> shell_argv(std::string_view command) {
  return {"sh", "-c", std::string(command)};
}

StartedCommand::StartedCommand(const CommandSpec& spec) : state_(std::make_unique<State>(spec.output_limit)) {
  if (!spec_is_valid(spec)) {
    error_ = EINVAL;
    state_->reaped = true;
    return;
  }
  error_ = start_command(spec, *state_);
  if (error_ != 0) state_->reaped = true;
}

StartedCommand::~StartedCommand() {
  state_->close_input();
  if (!state_->reaped) state_->kill_and_reap();
}

int StartedCommand::input_fd() const noexcept { return state_->input; }

bool StartedCommand::send_input(std::string_view bytes) {
  const bool written = state_->input >= 0 && write_to_pipe(state_->input, bytes);
  state_->close_input();
  return written;
}

CommandRun StartedCommand::finish(std::chrono::steady_clock::time_point deadline) {
  using Status = CommandRun::Status;
  CommandRun run;
  if (state_->reaped) {
    run.error = error_ != 0 ? error_ : EINVAL;
    return run;
  }
  State& st = *state_;
  Capture& capture = st.capture;
  const pid_t pid = st.pid;
  // Ends the call with the child's whole group killed and the child reaped.
  auto kill_and_reap = [&](Status status) {
    st.kill_and_reap();
    capture.close_all();
    run.status = status;
    return run;
  };

  bool exited = false;
  for (;;) {
    if (!capture.drain()) return kill_and_reap(Status::OutputTooLarge);
    if (!exited) {
      // WNOWAIT leaves the child a zombie: its id, and so its group's id,
      // stay taken until the reap below.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        // The child may still run; it must not outlive the call.
        kill_and_reap(Status::WaitFailed);
        run.error = error;
        return run;
      }
      exited = info.si_pid == pid;
      if (!exited && st.terminal) st.terminal->watch();
    }
    if (exited && !capture.open()) break;
    const Clock::time_point now = Clock::now();
    // A run cancelled at its own deadline (support/cancel.h) ends the
    // command as the command's deadline would.
    if (now >= deadline || cancel_requested()) {
      if (!exited) return kill_and_reap(Status::TimedOut);
      // The child ended, but something it started still holds a pipe.
      ::kill(-pid, SIGKILL);
      if (!capture.drain()) return kill_and_reap(Status::OutputTooLarge);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    // The pidfd wakes the wait as the child ends; the interval still bounds
    // it, for the cancellation and where there is no pidfd.
    capture.wait(std::min<std::chrono::nanoseconds>(left, kPollInterval), exited ? -1 : st.exit_fd);
  }

  capture.close_all();
  const bool held_terminal = st.terminal && st.terminal->command_holds_terminal();
  const int status = st.reap_child();
  run.out = std::move(st.out);
  run.err = std::move(st.err);
  run.status = Status::Finished;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The terminal's interrupt or quit reached the command, not the tool: as
  // under a shell, it ends the tool too, through the tool's own handling
  // of the signal, once the terminal is back.
  if (held_terminal && WIFSIGNALED(status) && (WTERMSIG(status) == SIGINT || WTERMSIG(status) == SIGQUIT))
    ::raise(WTERMSIG(status));
  return run;
}

CommandRun run_command(const CommandSpec& spec) {
  StartedCommand command(spec);
  if (command.start_error() != 0) {
    CommandRun run;
    run.error = command.start_error();
    return run;
  }
  return command.finish(Clock::now() + spec.timeout);
}

}  // namespace tovik
