#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <optional>

#include "support/cancel.h"
#include "support/file_replace.h"
#include "support/process_state.h"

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

// The signals that end the tool from outside: a terminal's interrupt, quit
// and hang-up, and a plain kill (the `timeout` command's, say). A command runs
// in a group of its own, so none of them reaches it; the tool passes the end
// on by killing the group of every command still running, then ends as the
// signal would have ended it.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The process groups of the commands running now, one slot each (0: free).
// A slot is taken right after the child is started and given back just
// before it is reaped, so a group id in it is never one the system has
// handed on. A command started while every slot is taken still dies with
// the tool through its death signal, though what it started may not.
constexpr size_t kGroupSlots = 256;
std::atomic<pid_t> running_groups[kGroupSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");

// What each end signal did before the handler took it over.
struct sigaction previous_actions[std::size(kEndSignals)];
std::atomic<bool> handler_installed[std::size(kEndSignals)];

void on_end_signal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  for (std::atomic<pid_t>& slot : running_groups) {
    if (const pid_t group = slot.load(std::memory_order_relaxed); group > 0) ::kill(-group, SIGKILL);
  }
  remove_partial_files();
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (kEndSignals[i] != signal) continue;
    // Someone else's handler came first: it decides what comes next.
    const struct sigaction& before = previous_actions[i];
    if ((before.sa_flags & SA_SIGINFO) != 0) {
      before.sa_sigaction(signal, info, context);
      errno = saved_errno;
      return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(signal);
      errno = saved_errno;
      return;
    }
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t just_this;
  ::sigemptyset(&just_this);
  ::sigaddset(&just_this, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal);
  errno = saved_errno;
}

}  // namespace

// Takes over the end signals once. A signal ignored from the start (a run
// under nohup, or in the background of a shell without job control) stays
// ignored.
void install_end_signal_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
      struct sigaction current {};
      if (::sigaction(kEndSignals[i], nullptr, &current) != 0) continue;
      if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;
      previous_actions[i] = current;
      struct sigaction action {};
      action.sa_sigaction = on_end_signal;
      ::sigemptyset(&action.sa_mask);
      for (int other : kEndSignals) ::sigaddset(&action.sa_mask, other);
      action.sa_flags = SA_RESTART | SA_SIGINFO;
      if (::sigaction(kEndSignals[i], &action, nullptr) == 0) handler_installed[i].store(true);
    }
  });
}

namespace {

// Holds a slot of `running_groups` for one child's group.
class GroupSlot {
 public:
  explicit GroupSlot(pid_t group) {
    for (std::atomic<pid_t>& slot : running_groups) {
      pid_t free = 0;
      if (slot.compare_exchange_strong(free, group)) {
        slot_ = &slot;
        return;
      }
    }
  }
  GroupSlot(const GroupSlot&) = delete;
  GroupSlot& operator=(const GroupSlot&) = delete;
  ~GroupSlot() {
    if (slot_ != nullptr) slot_->store(0);
  }

 private:
  std::atomic<pid_t>* slot_ = nullptr;
};

// Closes every descriptor from `first` up. System calls only: it runs in
// children between fork and exec.
void close_descriptors_from(int first) {
  if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  struct rlimit files {};
  const rlim_t top =
      ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY ? files.rlim_cur : rlim_t{65536};
  for (rlim_t fd = static_cast<rlim_t>(first); fd < top; ++fd) ::close(static_cast<int>(fd));
}

// Runs in the child between vfork and exec, in this process's memory, so it
// makes system calls only and changes nothing outside its own frame.
// Reports a failure through `status_fd` (close-on-exec: an exec that works
// closes it unwritten) and ends.
[[noreturn]] void exec_child(char* const* argv, char* const* envp, int in_fd, int out_fd, int err_fd, int status_fd,
                             pid_t parent) {
  auto fail = [&status_fd](int error) {
    while (::write(status_fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };
  // The end-signal handler belongs to the tool, and the tool ignores
  // SIGPIPE and SIGXFSZ (an ignored signal stays ignored across exec): the
  // child gets the defaults, as a shell would give them.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(SIGPIPE, &default_action, nullptr);
  ::sigaction(SIGXFSZ, &default_action, nullptr);
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (handler_installed[i].load(std::memory_order_relaxed)) ::sigaction(kEndSignals[i], &default_action, nullptr);
  }
  if (::setpgid(0, 0) != 0) fail(errno);
  // The command dies with the tool even when the tool is killed outright.
  // Should the tool have ended already, the death signal would never come.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
  if (::getppid() != parent) ::_exit(127);

  const int input = in_fd >= 0 ? in_fd : ::open("/dev/null", O_RDONLY);
  if (input < 0) fail(errno);
  if (::dup2(input, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) fail(errno);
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
  ::execvpe(argv[0], argv, envp);
  fail(errno);
  ::_exit(127);  // not reached: fail ends the process
}

// The child's pid, or -1 with errno set. vfork: the child borrows this
// process's memory until it execs, so a large heap costs nothing to copy;
// until then it touches nothing but its own frames and makes system calls
// only, while this thread waits. A function of its own, so that nothing of
// the caller lives across the vfork.
[[gnu::noinline]] pid_t start_child(char* const* argv, char* const* envp, int in_fd, int out_fd, int err_fd,
                                    int status_fd, pid_t parent) {
  const pid_t pid = ::vfork();
  if (pid == 0) exec_child(argv, envp, in_fd, out_fd, err_fd, status_fd, parent);
  return pid;
}

// The guard of the tool's commands: one small process, forked from the tool
// when its first command starts, that holds one end of a socket whose other
// end only the tool has. The tool tells it the group of every command it
// starts, and when each call is over (before the command is reaped); the
// guard sleeps in a read of the socket, which ends when the tool ends
// however it ends (a SIGKILL or SIGQUIT included, which no handler sees),
// and then kills every group on its list. A call that is over leaves its
// group on the list while something the command started in the background
// still runs in it: the guard asks every second and drops a group once it
// is empty, before its id can pass to another group. So what a command started dies with the tool
// even when it is not the tool's own child (the death signal reaches only
// that), and a tool run as a command passes its end on through its own
// guard. The guard has a process group of its own, so a kill of the tool's
// group (`timeout`'s, a terminal's) does not take it first; it blocks every
// signal, and it ends by itself once the tool has.
//
// A process forked from the tool after the guard started (a test's child)
// starts a guard of its own: the one it inherited is watching its parent.
class CommandGuard {
 public:
  // Starts the guard unless it runs already; called with every signal
  // blocked, before the first command starts, so that the group of the
  // command is on the guard's list right after its start.
  static void start() { socket(); }
  static void watch(pid_t group) { tell({'+', group}); }
  static void over(pid_t group) { tell({'-', group}); }

 private:
  struct Message {
    int32_t op;  // '+' a command started, '-' its call is over
    int32_t group;
  };

  static void tell(Message message) {
    const int fd = socket();
    if (fd < 0) return;  // best effort: the death signal still reaches the direct child
    while (::send(fd, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
  }

  // The tool's end of the socket, the guard started first if need be; -1
  // when it cannot start. Called with every signal blocked.
  static int socket() {
    static std::mutex mutex;
    static int fd = -1;
    static pid_t owner = 0;
    std::lock_guard lock(mutex);
    const pid_t self = ::getpid();
    if (owner == self) return fd;
    if (fd >= 0) ::close(fd);  // inherited from the process that forked this one
    fd = -1;
    owner = self;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) keep_watch(ends[1]);
    ::close(ends[1]);
    if (pid < 0) {
      ::close(ends[0]);
      return -1;
    }
    fd = ends[0];
    return fd;
  }

  // The guard's whole life, in a child of a process that may have other
  // threads: system calls only, on memory of its own copy.
  [[noreturn]] static void keep_watch(int end) {
    ::setpgid(0, 0);
    if (end != 0 && ::dup2(end, 0) < 0) ::_exit(1);
    // Nothing else of the tool's stays open here: a pipe of a command held
    // by the guard would keep the command's reader waiting.
    close_descriptors_from(1);
    // A running command's group as itself, a group whose call is over as
    // its negation, free slots 0. A command past them still has its death
    // signal.
    static pid_t groups[4096];
    bool any_over = false;
    for (;;) {
      if (any_over) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 1000) == 0) {
          any_over = false;
          for (pid_t& slot : groups) {
            if (slot < 0 && ::kill(slot, 0) != 0 && errno == ESRCH) slot = 0;
            any_over = any_over || slot < 0;
          }
          continue;
        }
      }
      Message m{};
      const ssize_t n = ::recv(0, &m, sizeof m, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n != static_cast<ssize_t>(sizeof m)) break;  // the tool has ended
      if (m.group <= 0) continue;
      const pid_t wanted = m.op == '+' ? 0 : m.group;
      const pid_t put = m.op == '+' ? m.group : -m.group;
      for (pid_t& slot : groups) {
        if (slot == wanted) {
          slot = put;
          break;
        }
      }
      any_over = any_over || m.op == '-';
    }
    for (pid_t group : groups) {
      if (group != 0) ::kill(group > 0 ? -group : group, SIGKILL);
    }
    ::_exit(0);
  }
};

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
  const bool bad_word = std::any_of(spec.argv.begin(), spec.argv.end(),
                                    [](const std::string& w) { return w.find('\0') != std::string::npos; });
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
  std::optional<GroupSlot> group;
  bool watched = false;  // the guard has the group
  int input = -1;  // the write end of the child's input pipe
  int exit_fd = -1;  // a pidfd of the child, readable once it has ended; -1 where there is none
  bool reaped = false;

  explicit State(size_t output_limit) : capture(out, err, output_limit) {}

  void close_input() { close_fd(input); }

  // The command reaped, after the guard was told the call is over (the
  // zombie keeps the group's id until the reap).
  int reap_child() {
    close_fd(exit_fd);
    if (watched) CommandGuard::over(pid);
    group.reset();
    reaped = true;
    return reap(pid);
  }

  // The command's whole group killed and the command reaped.
  void kill_and_reap() {
    ::kill(-pid, SIGKILL);
    reap_child();
  }
};

// Starts the child; the error number, or 0 with the child running.
static int start_command(const CommandSpec& spec, StartedCommand::State& st) {
  install_end_signal_handlers();
  int out[2], err[2], status[2], in[2] = {-1, -1};
  auto close_all = [](std::initializer_list<int> fds) {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  };
  if (spec.stdin_pipe && ::pipe2(in, O_CLOEXEC) != 0) return errno;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    const int e = errno;
    close_all({in[0], in[1]});
    return e;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    close_all({in[0], in[1], out[0], out[1]});
    return e;
  }
  if (::pipe2(status, O_CLOEXEC) != 0) {
    const int e = errno;
    close_all({in[0], in[1], out[0], out[1], err[0], err[1]});
    return e;
  }

  std::vector<char*> argv;
  argv.reserve(spec.argv.size() + 1);
  for (const std::string& word : spec.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  // No signal reaches this thread from the fork until the child's group is
  // on record, and the child starts with every signal blocked until exec.
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  CommandGuard::start();
  const pid_t parent = ::getpid();
  const int in_fd = spec.stdin_pipe ? in[0] : spec.stdin_fd;
  pid_t pid = -1;
  int fork_error = 0;
  {
    const auto lock = lock_process_state();  // environ, PATH and the directory stay put while the child copies them
    std::vector<std::string> env;
    std::vector<char*> envp;
    if (!spec.env_changes.empty()) {
      env = changed_environment(spec.env_changes);
      envp.reserve(env.size() + 1);
      for (std::string& entry : env) envp.push_back(entry.data());
      envp.push_back(nullptr);
    }
    pid = start_child(argv.data(), envp.empty() ? environ : envp.data(), in_fd, out[1], err[1], status[1], parent);
    if (pid < 0) fork_error = errno;
  }
  if (pid > 0) {
    // Set here as well as in the child, so the group exists before anyone
    // can try to kill it.
    ::setpgid(pid, pid);
    st.group.emplace(pid);
    st.pid = pid;
    CommandGuard::watch(pid);
    st.watched = true;
  }
  close_all({in[0], out[1], err[1], status[1]});
  if (pid < 0) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    close_all({in[1], out[0], err[0], status[0]});
    return fork_error;
  }

  int exec_error = 0;
  ssize_t got;
  while ((got = ::read(status[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  ::close(status[0]);
  if (got == sizeof exec_error) {
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    CommandGuard::over(pid);
    st.group.reset();
    reap(pid);
    st.reaped = true;
    close_all({in[1], out[0], err[0]});
    return exec_error;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  st.exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  st.input = in[1];
  st.capture.fds[0] = out[0];
  st.capture.fds[1] = err[0];
  for (int fd : st.capture.fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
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
  const int status = st.reap_child();
  run.out = std::move(st.out);
  run.err = std::move(st.err);
  run.status = Status::Finished;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
