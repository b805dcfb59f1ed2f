#include "support/command_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process_state.h"
#include "support/self_program.h"

extern char** environ;

namespace tovik {

namespace {

// ---- The end signals ----------------------------------------------------

// The signals that end the tool from outside: a terminal's interrupt, quit
// and hang-up, and a plain kill (the `timeout` command's, say). SIGQUIT
// still ends the tool with its core dump: the handler only kills and cleans
// up before the signal takes its default course.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The groups of the calls running now, one slot each: 0 free, a group id
// while its call runs, the negated id while a handler is killing it (the
// call then waits with its reap until the kill is done).
std::atomic<pid_t> running_groups[kRunningCallSlots];
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");

// What each end signal did before the handler took it over.
struct sigaction previous_actions[std::size(kEndSignals)];
std::atomic<bool> handler_installed[std::size(kEndSignals)];

// The tool's clean-ups, run before an end signal ends it.
constexpr size_t kCleanupSlots = 8;
using Cleanup = void (*)() noexcept;
std::atomic<Cleanup> cleanups[kCleanupSlots];
static_assert(std::atomic<Cleanup>::is_always_lock_free, "read from a signal handler");

void kill_running_groups() {
  for (std::atomic<pid_t>& slot : running_groups) {
    pid_t group = slot.load();
    // Claimed first, so the call cannot reap its leader under the kill.
    if (group > 0 && slot.compare_exchange_strong(group, -group)) {
      ::kill(-group, SIGKILL);
      slot.store(group);
    }
  }
}

// The one place where the tool cleans up after itself before an end signal
// ends it.
void run_cleanups() {
  for (std::atomic<Cleanup>& slot : cleanups) {
    if (const Cleanup cleanup = slot.load()) cleanup();
  }
}

// What writes out the script's output before the end (script_output.h).
std::atomic<EndSignalOutput> end_output{nullptr};
static_assert(std::atomic<EndSignalOutput>::is_always_lock_free, "read from a signal handler");

// Whether the signal ends the tool in order, its output written first.
// SIGQUIT asks for a core dump of the tool as it stands.
bool writes_output_first(int signal) { return signal != SIGQUIT; }

// The end itself, the running calls' groups already killed: the output,
// the clean-ups, then the signal's default course. False, and nothing
// done, when the output cannot be written now: its writer on this thread
// ends the tool itself once its step is done (end_by_signal).
bool end_as_the_signal_would(int signal) {
  if (writes_output_first(signal)) {
    if (const EndSignalOutput write_out = end_output.load(); write_out && !write_out(signal)) return false;
  }
  run_cleanups();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  sigset_t just_this;
  ::sigemptyset(&just_this);
  ::sigaddset(&just_this, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);
  ::raise(signal);
  return true;
}

void on_end_signal(int signal, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  kill_running_groups();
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
  end_as_the_signal_would(signal);
  errno = saved_errno;
}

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
      // The handler ends the tool, or returns to the tool's writer of
      // standard output in the middle of its write (script_output.h),
      // which must see that write end rather than start it again; a handler
      // that was there before keeps the restarts it had.
      action.sa_flags = SA_SIGINFO | (current.sa_flags & SA_RESTART);
      if (::sigaction(kEndSignals[i], &action, nullptr) == 0) handler_installed[i].store(true);
    }
  });
}

// ---- The guard, the tool's side -----------------------------------------

struct Message {
  int32_t op;  // '+' a call started, '-' it is over; from the guard, '!' it is on watch
  int32_t group;
};

// The guard's first and only word to the tool: it is the guard and on
// watch. Nothing but this program's guard says it on that socket.
constexpr Message kOnWatch{'!', 0x6b766f74};

// How long the tool waits for that word. The guard answers within a few
// milliseconds of its start; the bound only keeps a stand-in that never
// answers from holding the command for ever.
constexpr std::chrono::seconds kGuardAnswerWait{10};

// The tool's end of the guard's socket, and the guard's pid.
std::mutex guard_mutex;
int guard_fd = -1;
pid_t guard_pid = -1;
pid_t guard_owner = 0;  // the process these belong to

// Starts the guard from `program` with its end of the socket as
// descriptor 0 and nothing else of ours; its pid, or -1. posix_spawn
// borrows this process's memory until the exec, like vfork: nothing is
// copied.
pid_t spawn_guard(const std::string& program, int end) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (::posix_spawnattr_init(&attributes) != 0) {
    ::posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  sigset_t all;
  ::sigfillset(&all);
  const bool ready = ::posix_spawn_file_actions_adddup2(&actions, end, 0) == 0 &&
                     ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                     ::posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
                     ::posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0 &&
                     ::posix_spawn_file_actions_addchdir_np(&actions, "/") == 0 &&
                     ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK) == 0 &&
                     ::posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
                     ::posix_spawnattr_setsigmask(&attributes, &all) == 0;
  pid_t pid = -1;
  if (ready) {
    const auto lock = lock_process_state();  // the environment the guard copies
    // Named as people know it in a process listing, whichever road it took.
    char* argv[] = {const_cast<char*>("tovik-tl"), const_cast<char*>(kCommandGuardWord), nullptr};
    if (::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ) != 0) pid = -1;
  }
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Whether the guard said it is on watch within kGuardAnswerWait; false when
// it ended, closed its end or said anything else first.
bool guard_answered(int fd) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + kGuardAnswerWait;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    Message word{};
    const ssize_t n = ::recv(fd, &word, sizeof word, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n == static_cast<ssize_t>(sizeof word) && word.op == kOnWatch.op && word.group == kOnWatch.group;
  }
}

// Whether the guard has closed its end: it has ended (killed from
// outside), since it never closes it otherwise.
bool guard_gone(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) != 0;
}

// Ends this process's guard and reaps it: one that did not answer, or that
// is gone. Until the reap its id is ours, so the kill reaches nothing else;
// its group too, as it leads one of its own.
void end_guard() {
  if (guard_fd >= 0) ::close(guard_fd);
  guard_fd = -1;
  if (guard_pid > 0) {
    ::kill(-guard_pid, SIGKILL);
    ::kill(guard_pid, SIGKILL);
    while (::waitpid(guard_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  guard_pid = -1;
}

// Starts the guard from this program and waits for its word; on watch,
// guard_fd and guard_pid are set, else both are left at -1.
void start_guard() {
  const std::optional<std::string> program = self_program();
  if (!program) return;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
  // The guard's end goes to its descriptor 0; dup2 onto itself would leave
  // it close-on-exec.
  if (ends[1] == 0) {
    const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 3);
    ::close(ends[1]);
    ends[1] = moved;
  }
  const pid_t pid = ends[1] >= 0 ? spawn_guard(*program, ends[1]) : -1;
  if (ends[1] >= 0) ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return;
  }
  guard_fd = ends[0];
  guard_pid = pid;
  if (!guard_answered(guard_fd)) end_guard();
}

// The tool's end of the socket of a guard on watch, one started first when
// there is none (or the one there was is gone); -1 when none can be had.
// Called with the guard mutex held.
int guard_socket() {
  const pid_t self = ::getpid();
  if (guard_owner != self) {
    // Inherited from the process that forked this one: that guard watches
    // its parent, and is not this process's to end.
    if (guard_fd >= 0) ::close(guard_fd);
    guard_fd = -1;
    guard_pid = -1;
    guard_owner = self;
  }
  if (guard_fd >= 0 && guard_gone(guard_fd)) end_guard();
  if (guard_fd < 0) start_guard();
  return guard_fd;
}

// Tells this process's guard; false when it has none. A guard that is gone
// is reaped; what it knew went with it, and the next command starts another.
bool tell_guard(Message message) {
  const std::lock_guard lock(guard_mutex);
  if (guard_owner != ::getpid() || guard_fd < 0) return false;
  ssize_t sent;
  while ((sent = ::send(guard_fd, &message, sizeof message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  if (sent == static_cast<ssize_t>(sizeof message)) return true;
  end_guard();
  return false;
}

}  // namespace

bool prepare_command_start() {
  install_end_signal_handlers();
  // A process that named no program (a test) has no guard to start.
  if (!self_program_declared()) return true;
  const std::lock_guard lock(guard_mutex);
  return guard_socket() >= 0;
}

RunningGroup::RunningGroup(pid_t group) : group_(group) {
  for (std::atomic<pid_t>& slot : running_groups) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, group)) {
      slot_ = &slot;
      break;
    }
  }
  told_guard_ = tell_guard({'+', group});
}

RunningGroup::~RunningGroup() {
  if (told_guard_) tell_guard({'-', group_});
  if (slot_ == nullptr) return;
  // A handler on another thread may be killing the group right now; the
  // leader is reaped only once it is done.
  for (pid_t expected = group_; !slot_->compare_exchange_weak(expected, 0); expected = group_) {
    ::sched_yield();
  }
}

bool add_end_signal_cleanup(void (*cleanup)() noexcept) {
  install_end_signal_handlers();
  for (std::atomic<Cleanup>& slot : cleanups) {
    Cleanup free = nullptr;
    if (slot.compare_exchange_strong(free, cleanup)) return true;
  }
  return false;
}

void set_end_signal_output(EndSignalOutput write_out) {
  end_output.store(write_out);
  install_end_signal_handlers();
}

void end_by_signal(int signal) noexcept {
  sigset_t ends;
  ::sigemptyset(&ends);
  for (int each : kEndSignals) ::sigaddset(&ends, each);
  ::pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  kill_running_groups();
  end_as_the_signal_would(signal);
  ::_exit(128 + signal);  // not reached: the signal's default course ends the tool
}

void default_end_signals_in_child() noexcept {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (handler_installed[i].load(std::memory_order_relaxed)) ::sigaction(kEndSignals[i], &default_action, nullptr);
  }
}

// ---- The guard, its own side --------------------------------------------

// How often the guard looks whether the tool is stopped while calls run.
constexpr int kStopWatchMs = 20;

// Whether the process is stopped (by a signal, not a tracer), by its state
// in /proc; false where that cannot be read.
bool is_stopped(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char stat[512];
  const ssize_t n = ::read(fd, stat, sizeof stat);
  ::close(fd);
  // "pid (name) S ...": the name may hold anything, so the state follows
  // the last ")".
  const std::string_view text(stat, n > 0 ? static_cast<size_t>(n) : 0);
  const size_t close = text.rfind(')');
  return close != std::string_view::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

// The running calls' groups stop and go on with the tool: a stop that the
// tool cannot catch (SIGSTOP to its group, say) would otherwise leave its
// commands running while it is stopped, as they are in groups of their own.
struct StopWatch {
  pid_t tool = ::getppid();
  bool tool_stopped = false;
  std::vector<pid_t> stopped;  // the groups stopped with the tool

  // `take_in` reads every message the tool sent meanwhile: the tool cannot
  // send or reap while it is stopped, so once it is seen stopped again
  // after that, a group still on record is a running call's.
  template <typename TakeIn>
  void look(std::vector<pid_t>& running, TakeIn take_in) {
    if (!tool_stopped) {
      if (!is_stopped(tool)) return;
      take_in();
      if (!is_stopped(tool)) return;
      for (pid_t group : running) ::kill(-group, SIGSTOP);
      stopped = running;
      tool_stopped = true;
    } else if (!is_stopped(tool)) {
      take_in();  // a call over meanwhile is not continued
      for (pid_t group : stopped) {
        if (std::find(running.begin(), running.end(), group) != running.end()) ::kill(-group, SIGCONT);
      }
      forget();
    }
  }

  // No call runs: none is left stopped.
  void forget() {
    stopped.clear();
    tool_stopped = false;
  }
};

void serve_command_guard() {
  int type = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(0, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_SEQPACKET) {
    constexpr std::string_view kNotForPeople = "--command-guard 只供 tovik-tl 自己启动，不能直接用\n";
    [[maybe_unused]] const ssize_t n = ::write(2, kNotForPeople.data(), kNotForPeople.size());
    ::_exit(2);
  }
  sigset_t all;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
  // The tool starts no command before this word.
  if (::send(0, &kOnWatch, sizeof kOnWatch, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof kOnWatch)) ::_exit(0);
  // The calls running now; as many as the tool runs at once.
  std::vector<pid_t> running;
  StopWatch watch;
  bool tool_gone = false;
  // Takes in one message, waiting for it unless `flags` says not to; false
  // when there is none to take now (or the tool is gone: `tool_gone`).
  auto take_in_one = [&](int flags) {
    Message m{};
    const ssize_t n = ::recv(0, &m, sizeof m, flags);
    if (n == 0) tool_gone = true;  // every message taken in, and the tool is gone
    if (n <= 0) {
      if (n < 0 && errno == EINTR) return true;
      if (n < 0 && (errno == ENOMEM || errno == ENOBUFS)) {  // the system is short for a moment
        ::poll(nullptr, 0, 10);
        return true;
      }
      if (n < 0 && errno != EAGAIN) tool_gone = true;
      return false;
    }
    if (n != static_cast<ssize_t>(sizeof m) || m.group <= 0) return true;
    if (m.op == '+') {
      running.push_back(m.group);
    } else if (m.op == '-') {
      for (pid_t& group : running) {
        if (group == m.group) {
          group = running.back();
          running.pop_back();
          break;
        }
      }
    }
    return true;
  };
  while (!tool_gone) {
    // While calls run, the tool is looked at between messages.
    if (running.empty()) {
      watch.forget();
    } else {
      pollfd socket{0, POLLIN, 0};
      if (::poll(&socket, 1, kStopWatchMs) == 0) {
        watch.look(running, [&] {
          while (take_in_one(MSG_DONTWAIT) && !tool_gone) {
          }
        });
        continue;
      }
    }
    take_in_one(0);
  }
  for (pid_t group : running) ::kill(-group, SIGKILL);
  ::_exit(0);
}

}  // namespace tovik
