// The keeper process and the command's first moments (keeper_main.h).
//
// Both run in the tool's memory while the tool's threads go on, with the
// calling thread's thread-local storage: the C library's errno, its locks
// and the sanitizers' state there belong to those threads. So everything
// here is a system call made directly (`sys`, which hands back -errno
// instead of setting errno) or plain code on the stack; nothing allocates,
// and no loop is left for the compiler to turn into a call of the C
// library's memcpy or memset (this file is built with
// -fno-tree-loop-distribute-patterns and without the sanitizers). The one
// call into the C library is clone(3), the small stub that starts the
// command on a stack of its own; it touches errno only when it fails, at a
// moment when the tool's thread waits for the keeper's first word.
#include "support/process/keeper_main.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace tovik::keeper {

namespace {

// A system call on x86-64 Linux: the result, or -errno.
long sys(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) noexcept {
  long result;
  register long r10 asm("r10") = d;
  register long r8 asm("r8") = e;
  register long r9 asm("r9") = f;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
               : "rcx", "r11", "memory");
  return result;
}

template <typename T>
long ptr(T* p) noexcept {
  return reinterpret_cast<long>(p);
}

[[noreturn]] void leave(int status) noexcept {
  for (;;) sys(SYS_exit_group, status);
}

size_t length(const char* text) noexcept {
  size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

bool holds_slash(const char* text) noexcept {
  for (; *text != '\0'; ++text)
    if (*text == '/') return true;
  return false;
}

// ---- Signals --------------------------------------------------------------

// The kernel's form of sigaction on x86-64.
struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};
constexpr long kSigsetBytes = 8;

// The handlers copied from the tool belong to the tool: every caught signal
// goes back to its default, and so do the ones named (a default the process
// needs, where the tool ignores the signal).
void default_caught_signals(int also_a, int also_b) noexcept {
  for (int signal = 1; signal <= 64; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    KernelAction now{};
    if (sys(SYS_rt_sigaction, signal, 0, ptr(&now), kSigsetBytes) != 0) continue;
    const bool caught = now.handler != SIG_DFL && now.handler != SIG_IGN;
    if (!caught && signal != also_a && signal != also_b) continue;
    KernelAction by_default{};
    by_default.handler = SIG_DFL;
    sys(SYS_rt_sigaction, signal, ptr(&by_default), 0, kSigsetBytes);
  }
}

uint64_t signal_bit(int signal) noexcept { return uint64_t{1} << (signal - 1); }

// ---- The command's first moments ----------------------------------------

// Runs `file` as execvpe(3) does: through PATH when the name holds no "/",
// a file the system cannot run itself (no "#!", no ELF) by /bin/sh. The
// error of the search, as execvpe reports it: a program found but not
// allowed says more than the ones not found after it.
long exec_program(const Setup& s, const char* file) noexcept {
  char* const* argv = s.start.argv;
  char* const* envp = s.start.envp;
  auto run = [&](const char* path) {
    const long result = sys(SYS_execve, ptr(path), ptr(argv), ptr(envp));
    if (result == -ENOEXEC) {
      s.start.shell_argv[1] = const_cast<char*>(path);
      sys(SYS_execve, ptr("/bin/sh"), ptr(s.start.shell_argv), ptr(envp));
    }
    return result;
  };
  if (holds_slash(file)) return run(file);
  if (*file == '\0') return -ENOENT;
  const size_t name_size = length(file);
  if (name_size > NAME_MAX) return -ENAMETOOLONG;
  char candidate[PATH_MAX + NAME_MAX + 2];
  bool denied = false;
  const char* element = s.path != nullptr ? s.path : "/bin:/usr/bin";
  for (;;) {
    const char* end = element;
    while (*end != '\0' && *end != ':') ++end;
    size_t at = 0;
    const size_t dir_size = static_cast<size_t>(end - element);
    if (dir_size == 0) {
      candidate[at++] = '.';  // an empty element is the working directory
    } else if (dir_size < PATH_MAX) {
      for (size_t i = 0; i < dir_size; ++i) candidate[at++] = element[i];
    }
    if (at > 0) {
      candidate[at++] = '/';
      for (size_t i = 0; i <= name_size; ++i) candidate[at++] = file[i];
      switch (const long result = run(candidate)) {
        case -EACCES: denied = true; break;
        case -ENOENT:
        case -ESTALE:
        case -ENOTDIR:
        case -ENODEV:
        case -ETIMEDOUT: break;
        default: return result;
      }
    }
    if (*end == '\0') break;
    element = end + 1;
  }
  return denied ? -EACCES : -ENOENT;
}

bool is_not_there(long error) noexcept { return error == -ENOENT || error == -ENOTDIR || error == -EACCES; }

// Closes every descriptor from `first` up.
void close_from(int first) noexcept {
  if (sys(SYS_close_range, first, ~0U, 0) == 0) return;
  for (int fd = first; fd < 65536; ++fd) sys(SYS_close, fd);
}

// The command, between clone and exec, while the keeper waits (CLONE_VFORK).
// A failure to start is left in the setup for the keeper, and ends it.
int command_main(void* setup) noexcept {
  Setup& s = *static_cast<Setup*>(setup);
  auto fail = [&s](long error) {
    s.exec_error = static_cast<int>(-error);
    leave(127);
  };
  // The tool ignores SIGPIPE and SIGXFSZ, and an ignored signal stays
  // ignored across exec: the command gets the defaults, as a shell gives
  // them. The end signals it gets as the tool was started with them.
  default_caught_signals(SIGPIPE, SIGXFSZ);
  // Should the keeper be killed outright, the command goes with it.
  if (const long result = sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL); result < 0) fail(result);
  if (sys(SYS_getppid) != s.keeper) leave(127);

  int streams[3] = {s.start.in_fd, s.start.out_fd, s.start.err_fd};
  if (streams[0] < 0) {
    const long null = sys(SYS_openat, AT_FDCWD, ptr("/dev/null"), O_RDONLY | O_CLOEXEC);
    if (null < 0) fail(null);
    streams[0] = static_cast<int>(null);
  }
  // Out of the way of the moves below, so none lands on another's source.
  for (int& fd : streams) {
    if (fd < 3) {
      const long moved = sys(SYS_fcntl, fd, F_DUPFD_CLOEXEC, 3);
      if (moved < 0) fail(moved);
      fd = static_cast<int>(moved);
    }
  }
  for (int k = 0; k < 3; ++k) {
    if (const long result = sys(SYS_dup2, streams[k], k); result < 0) fail(result);
  }
  // Nothing of ours but the three standard streams reaches the command.
  close_from(3);
  const uint64_t none = 0;
  sys(SYS_rt_sigprocmask, SIG_SETMASK, ptr(&none), 0, kSigsetBytes);

  long error = exec_program(s, s.start.argv[0]);
  bool denied = error == -EACCES;
  for (char* const* program = s.start.fallbacks; *program != nullptr && is_not_there(error); ++program) {
    error = exec_program(s, *program);
    denied = denied || error == -EACCES;
  }
  fail(denied && is_not_there(error) ? -EACCES : error);
  return 127;  // not reached
}

// ---- The keeper ------------------------------------------------------------

void send_word(int socket, int32_t kind, int32_t value) noexcept {
  const Word word{kind, value};
  sys(SYS_sendto, socket, ptr(&word), sizeof word, MSG_NOSIGNAL, 0, 0);
}

// Decimal digits of a positive number into `out`; the count.
size_t put_number(char* out, long n) noexcept {
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

// Kills each pid of a space-separated list read from `fd`; the count.
long kill_listed(int fd) noexcept {
  char chunk[512];
  long pid = 0, killed = 0;
  for (;;) {
    const long n = sys(SYS_read, fd, ptr(chunk), sizeof chunk);
    if (n == -EINTR) continue;
    if (n <= 0) break;
    for (long i = 0; i < n; ++i) {
      if (chunk[i] >= '0' && chunk[i] <= '9') {
        pid = pid * 10 + (chunk[i] - '0');
      } else if (pid > 0) {
        sys(SYS_kill, pid, SIGKILL);
        ++killed;
        pid = 0;
      }
    }
  }
  if (pid > 0) {
    sys(SYS_kill, pid, SIGKILL);
    ++killed;
  }
  return killed;
}

// The parent's pid in the text of /proc/<pid>/stat, 0 when it cannot be
// read: "pid (name) state ppid ...", where the name may hold anything.
long parent_in_stat(const char* stat, long size) noexcept {
  long close = -1;
  for (long i = 0; i < size; ++i)
    if (stat[i] == ')') close = i;
  long at = close + 4;  // past ") S "
  if (close < 0 || at >= size) return 0;
  long parent = 0;
  for (; at < size && stat[at] >= '0' && stat[at] <= '9'; ++at) parent = parent * 10 + (stat[at] - '0');
  return parent;
}

// Where the kernel keeps no list of a process's children: every process
// whose parent is `self`, found through /proc. The count killed, or -1
// without /proc.
long kill_children_found_in_proc(long self) noexcept {
  const long dir = sys(SYS_openat, AT_FDCWD, ptr("/proc"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  struct Entry {
    uint64_t inode;
    int64_t offset;
    unsigned short size;
    unsigned char type;
    char name[1];
  };
  alignas(8) char entries[4096];
  long killed = 0;
  for (;;) {
    const long n = sys(SYS_getdents64, dir, ptr(entries), sizeof entries);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const Entry* entry = reinterpret_cast<const Entry*>(entries + at);
      at += entry->size;
      long pid = 0;
      const char* c = entry->name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (*c != '\0' || pid <= 0) continue;
      char path[40] = "/proc/";
      size_t used = 6 + put_number(path + 6, pid);
      const char tail[] = "/stat";
      for (size_t i = 0; i < sizeof tail; ++i) path[used + i] = tail[i];
      const long fd = sys(SYS_openat, AT_FDCWD, ptr(path), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char stat[512];
      const long size = sys(SYS_read, fd, ptr(stat), sizeof stat);
      sys(SYS_close, fd);
      if (size > 0 && parent_in_stat(stat, size) == self) {
        sys(SYS_kill, pid, SIGKILL);
        ++killed;
      }
    }
  }
  sys(SYS_close, dir);
  return killed;
}

// SIGKILL to every child of the keeper, none of which it has reaped; the
// count, or -1 when they cannot be listed.
long kill_children(long self) noexcept {
  char path[64] = "/proc/self/task/";
  size_t used = 16 + put_number(path + 16, self);
  const char tail[] = "/children";
  for (size_t i = 0; i < sizeof tail; ++i) path[used + i] = tail[i];
  const long fd = sys(SYS_openat, AT_FDCWD, ptr(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kill_children_found_in_proc(self);
  const long killed = kill_listed(static_cast<int>(fd));
  sys(SYS_close, fd);
  return killed;
}

// Ends every process of the call and the keeper with them. Each child
// killed passes its own children to the keeper, the subreaper; the round
// goes on until the keeper has none left.
[[noreturn]] void end_all_and_leave(long command, bool command_reaped) noexcept {
  const long self = sys(SYS_getpid);
  int status = 0;
  for (;;) {
    const long killed = kill_children(self);
    if (killed < 0) {
      // Nothing tells who the children are: the command alone ends.
      if (!command_reaped) {
        sys(SYS_kill, command, SIGKILL);
        sys(SYS_wait4, command, ptr(&status), __WALL, 0);
      }
      leave(0);
    }
    // One of those killed ends soon; with none killed, a child taken in
    // meanwhile is looked for again in a moment.
    long reaped = sys(SYS_wait4, -1, ptr(&status), (killed > 0 ? 0 : WNOHANG) | __WALL, 0);
    if (reaped == -ECHILD) leave(0);
    if (reaped == 0) {
      const struct timespec moment{0, 1000000};
      sys(SYS_nanosleep, ptr(&moment), 0);
    }
    while (sys(SYS_wait4, -1, ptr(&status), WNOHANG | __WALL, 0) > 0) {
    }
  }
}

}  // namespace

int keeper_main(void* setup) noexcept {
  Setup& s = *static_cast<Setup*>(setup);
  default_caught_signals(SIGCHLD, 0);
  // Every signal stays blocked (the tool's thread blocked them before the
  // clone); the two the keeper waits for come through a signalfd.
  s.keeper = static_cast<pid_t>(sys(SYS_getpid));
  // Its own name in a process listing (its command line is the tool's).
  sys(SYS_prctl, PR_SET_NAME, ptr("tovik-keeper"));
  sys(SYS_prctl, PR_SET_CHILD_SUBREAPER, 1);

  // Of the descriptors copied from the tool, only the socket and the
  // command's three streams stay: a pipe the tool writes to (its own
  // standard output, say) must not be held open by the keeper.
  int kept[4] = {s.socket, s.start.in_fd, s.start.out_fd, s.start.err_fd};
  for (int i = 1; i < 4; ++i) {
    for (int j = i; j > 0 && kept[j] < kept[j - 1]; --j) {
      const int t = kept[j];
      kept[j] = kept[j - 1];
      kept[j - 1] = t;
    }
  }
  int next = 0;
  for (int fd : kept) {
    if (fd < next) continue;  // -1, or the same descriptor twice
    if (fd > next) sys(SYS_close_range, next, fd - 1, 0);
    next = fd + 1;
  }
  sys(SYS_close_range, next, ~0U, 0);

  const uint64_t heard = signal_bit(SIGTERM) | signal_bit(SIGCHLD);
  const long signals = sys(SYS_signalfd4, -1, ptr(&heard), kSigsetBytes, SFD_CLOEXEC | SFD_NONBLOCK);

  s.exec_error = 0;
  const int command = ::clone(command_main, s.command_stack, CLONE_VM | CLONE_VFORK | SIGCHLD, setup);
  for (int fd : {s.start.in_fd, s.start.out_fd, s.start.err_fd})
    if (fd >= 0) sys(SYS_close, fd);
  if (command < 0 || s.exec_error != 0) {
    const int error = command < 0 ? EAGAIN : s.exec_error;
    if (command > 0) {
      int status = 0;
      sys(SYS_wait4, command, ptr(&status), __WALL, 0);
    }
    send_word(s.socket, kNotStarted, error);
    leave(0);
  }
  send_word(s.socket, kStarted, command);
  if (signals < 0) end_all_and_leave(command, false);

  bool command_reaped = false;
  for (;;) {
    struct pollfd ready[2] = {{s.socket, POLLIN, 0}, {static_cast<int>(signals), POLLIN, 0}};
    if (sys(SYS_poll, ptr(ready), 2, -1) < 0) continue;
    if (ready[1].revents != 0) {
      signalfd_siginfo info;
      while (sys(SYS_read, signals, ptr(&info), sizeof info) == sizeof info) {
        if (info.ssi_signo == SIGTERM) end_all_and_leave(command, command_reaped);
      }
      // Whatever ended: the command, or a process it started that was
      // taken in and is reaped here so it does not linger as a zombie.
      int status = 0;
      for (long pid; (pid = sys(SYS_wait4, -1, ptr(&status), WNOHANG | __WALL, 0)) > 0;) {
        if (pid == command) {
          command_reaped = true;
          send_word(s.socket, kCommandEnded, status);
        }
      }
    }
    if (ready[0].revents != 0) {
      char word = 0;
      const long n = sys(SYS_recvfrom, s.socket, ptr(&word), 1, MSG_DONTWAIT, 0, 0);
      if (n == -EAGAIN || n == -EINTR) continue;
      if (n == 1 && word == kLetGo) leave(0);
      end_all_and_leave(command, command_reaped);  // asked to, or the tool is gone
    }
  }
}

}  // namespace tovik::keeper
