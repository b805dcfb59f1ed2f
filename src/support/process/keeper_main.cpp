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
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>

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

// ---- Descriptors -------------------------------------------------------------

// An entry of getdents64(2).
struct DirEntry {
  uint64_t inode;
  int64_t offset;
  unsigned short size;
  unsigned char type;
  char name[1];
};

// The number a name of /proc is made of; -1 for any other name.
long number_in(const char* name) noexcept {
  if (*name == '\0') return -1;
  long n = 0;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9' || n > INT_MAX / 10) return -1;
    n = n * 10 + (*name - '0');
  }
  return n;
}

bool is_kept(long fd, const int* kept, int count) noexcept {
  for (int i = 0; i < count; ++i)
    if (kept[i] == fd) return true;
  return false;
}

// Closes every descriptor not kept, as listed in /proc/self/fd (this
// process's own table: the keeper and the command each have their own);
// false when the list cannot be read. Passes go on until one finds nothing
// left to close.
bool close_listed(const int* kept, int count) noexcept {
  const long dir = sys(SYS_openat, AT_FDCWD, ptr("/proc/self/fd"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(8) char entries[1024];
  bool done = false;
  for (;;) {
    bool closed = false;
    long n;
    while ((n = sys(SYS_getdents64, dir, ptr(entries), sizeof entries)) > 0) {
      for (long at = 0; at < n;) {
        const DirEntry* entry = reinterpret_cast<const DirEntry*>(entries + at);
        at += entry->size;
        const long fd = number_in(entry->name);
        if (fd < 0 || fd == dir || is_kept(fd, kept, count)) continue;
        sys(SYS_close, fd);
        closed = true;
      }
    }
    if (n < 0) break;
    if (!closed) {
      done = true;
      break;
    }
    sys(SYS_lseek, dir, 0, SEEK_SET);
  }
  sys(SYS_close, dir);
  return done;
}

// Closes every descriptor not kept, found without /proc: poll(2) says of a
// whole batch of numbers at once which are no open descriptor (POLLNVAL),
// up to the descriptor limit, above which none can have been opened.
void close_polled(const int* kept, int count) noexcept {
  struct {
    uint64_t soft, hard;
  } limit{65536, 65536};
  sys(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, ptr(&limit));
  const long top = limit.soft < (uint64_t{1} << 30) ? static_cast<long>(limit.soft) : long{1} << 30;
  constexpr long kBatch = 256;
  struct pollfd probe[kBatch];
  for (long first = 0; first < top; first += kBatch) {
    const long n = top - first < kBatch ? top - first : kBatch;
    for (long i = 0; i < n; ++i) probe[i] = {static_cast<int>(first + i), 0, 0};
    const bool asked = sys(SYS_poll, ptr(probe), n, 0) >= 0;
    for (long i = 0; i < n; ++i) {
      const bool open = !asked || (probe[i].revents & POLLNVAL) == 0;
      if (open && !is_kept(first + i, kept, count)) sys(SYS_close, first + i);
    }
  }
}

// Closes every descriptor of this process but the kept ones (in ascending
// order; -1 and repeats stand for nothing): by close_range(2) over the gaps
// between them, or where the kernel has none or a filter refuses it, by
// the list in /proc, or without /proc by poll(2).
void close_all_but(const int* kept, int count) noexcept {
  int next = 0;
  bool ranged = true;
  for (int i = 0; i < count && ranged; ++i) {
    if (kept[i] < next) continue;
    if (kept[i] > next) ranged = sys(SYS_close_range, next, kept[i] - 1, 0) == 0;
    next = kept[i] + 1;
  }
  if (ranged && sys(SYS_close_range, next, ~0U, 0) == 0) return;
  if (!close_listed(kept, count)) close_polled(kept, count);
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
  const int standard[3] = {0, 1, 2};
  close_all_but(standard, 3);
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

// The monotonic clock in milliseconds.
long now_ms() noexcept {
  struct timespec now{};
  sys(SYS_clock_gettime, CLOCK_MONOTONIC, ptr(&now));
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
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

// The most processes one listing takes in: beyond it, what is left is
// signalled in a later round, or ended after the grace.
constexpr long kMostListed = 1024;

// Appends to `found` (up to `most`) the pids of a space-separated list read
// from the file at `path`; false when it cannot be opened.
bool append_listed(const char* path, long* found, long& count, long most) noexcept {
  const long fd = sys(SYS_openat, AT_FDCWD, ptr(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[512];
  long pid = 0;
  for (long n; (n = sys(SYS_read, fd, ptr(chunk), sizeof chunk)) > 0 || n == -EINTR;) {
    for (long i = 0; i < n; ++i) {
      if (chunk[i] >= '0' && chunk[i] <= '9') {
        pid = pid * 10 + (chunk[i] - '0');
      } else {
        if (pid > 0 && count < most) found[count++] = pid;
        pid = 0;
      }
    }
  }
  if (pid > 0 && count < most) found[count++] = pid;
  sys(SYS_close, fd);
  return true;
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

// The parent of a process as /proc says now; 0 when it cannot be read.
long parent_of(long pid) noexcept {
  char path[40] = "/proc/";
  size_t used = 6 + put_number(path + 6, pid);
  const char tail[] = "/stat";
  for (size_t i = 0; i < sizeof tail; ++i) path[used + i] = tail[i];
  const long fd = sys(SYS_openat, AT_FDCWD, ptr(path), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char stat[512];
  const long size = sys(SYS_read, fd, ptr(stat), sizeof stat);
  sys(SYS_close, fd);
  return size > 0 ? parent_in_stat(stat, size) : 0;
}

// Calls `each(pid, parent)` for every process /proc lists; false without
// /proc.
template <typename Each>
bool for_each_process(const Each& each) noexcept {
  const long dir = sys(SYS_openat, AT_FDCWD, ptr("/proc"), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(8) char entries[4096];
  long n;
  while ((n = sys(SYS_getdents64, dir, ptr(entries), sizeof entries)) > 0) {
    for (long at = 0; at < n;) {
      const DirEntry* entry = reinterpret_cast<const DirEntry*>(entries + at);
      at += entry->size;
      const long pid = number_in(entry->name);
      if (pid <= 0) continue;
      if (const long parent = parent_of(pid); parent > 0) each(pid, parent);
    }
  }
  sys(SYS_close, dir);
  return n == 0;
}

// Where the kernel keeps no list of a process's children: the signal to
// every process whose parent is `self`, found through /proc. The count
// signalled, or -1 without /proc.
long signal_children_found_in_proc(long self, int signal) noexcept {
  long signalled = 0;
  const bool listed = for_each_process([&](long pid, long parent) {
    if (parent != self) return;
    sys(SYS_kill, pid, signal);
    ++signalled;
  });
  return listed ? signalled : -1;
}

// SIGKILL to every child of the keeper, none of which it has reaped; the
// count, or -1 when they cannot be listed.
long kill_children(long self) noexcept {
  char path[64] = "/proc/self/task/";
  size_t used = 16 + put_number(path + 16, self);
  const char tail[] = "/children";
  for (size_t i = 0; i < sizeof tail; ++i) path[used + i] = tail[i];
  long found[kMostListed];
  long count = 0;
  if (!append_listed(path, found, count, kMostListed)) return signal_children_found_in_proc(self, SIGKILL);
  for (long i = 0; i < count; ++i) sys(SYS_kill, found[i], SIGKILL);
  return count;
}

// ---- The terminal --------------------------------------------------------------

// The controlling terminal, where the keeper's group (the tool's job) is
// its foreground group; -1 otherwise.
long foreground_terminal() noexcept {
  const long fd = sys(SYS_openat, AT_FDCWD, ptr("/dev/tty"), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  int foreground = 0;
  if (sys(SYS_ioctl, fd, TIOCGPGRP, ptr(&foreground)) == 0 && foreground == sys(SYS_getpgid, 0)) return fd;
  sys(SYS_close, fd);
  return -1;
}

bool same_settings(const KernelTermios& a, const KernelTermios& b) noexcept {
  if (a.iflag != b.iflag || a.oflag != b.oflag || a.cflag != b.cflag || a.lflag != b.lflag || a.line != b.line)
    return false;
  for (size_t i = 0; i < sizeof a.cc; ++i)
    if (a.cc[i] != b.cc[i]) return false;
  return true;
}

// The settings the command finds, where they are to be kept.
void note_terminal(Setup& s) noexcept {
  s.terminal_noted = false;
  if (!s.start.keep_terminal) return;
  const long fd = foreground_terminal();
  if (fd < 0) return;
  s.terminal_noted = sys(SYS_ioctl, fd, TCGETS, ptr(&s.terminal)) == 0;
  sys(SYS_close, fd);
}

// Puts them back after the keeper ended the command, where they changed and
// the job still holds the terminal. At once (TCSETS): a terminal whose
// output nobody reads must not hold the keeper.
void put_back_terminal(const Setup& s) noexcept {
  if (!s.terminal_noted) return;
  const long fd = foreground_terminal();
  if (fd < 0) return;
  KernelTermios now{};
  if (sys(SYS_ioctl, fd, TCGETS, ptr(&now)) == 0 && !same_settings(now, s.terminal))
    sys(SYS_ioctl, fd, TCSETS, ptr(&s.terminal));
  sys(SYS_close, fd);
}

// ---- Ending the call -------------------------------------------------------

// What the keeper knows while the call runs.
struct Call {
  Setup& setup;
  long self;
  long signals;  // the signalfd
  long command;
  bool command_reaped = false;
  bool none_left = false;  // every process of the call has ended and is reaped
  // The end signals the keeper got, each with the origin of its last one.
  static constexpr int kNoted[4] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  struct Seen {
    bool got;
    int32_t code;
    int32_t sender;
  } seen[4] = {};

  static int noted_at(long signal) noexcept {
    for (int i = 0; i < 4; ++i)
      if (kNoted[i] == signal) return i;
    return -1;
  }

  // Whether the keeper got the tool's signal too: the job's group got it.
  bool got_too(const Request& request) const noexcept {
    const int at = noted_at(request.signal);
    if (at < 0) return false;
    const Seen& mine = seen[at];
    return mine.got && (request.code == kAnyOrigin || (mine.code == request.code && mine.sender == request.sender));
  }

  // Takes every signal waiting in the signalfd: an end signal is noted;
  // whatever ended is reaped (the command, or a process it started that was
  // taken in and is reaped here so it does not linger as a zombie), and the
  // command's end is told to the tool. Notes when no process is left.
  void take_signals() noexcept {
    signalfd_siginfo info;
    while (sys(SYS_read, signals, ptr(&info), sizeof info) == sizeof info) {
      if (const int at = noted_at(info.ssi_signo); at >= 0)
        seen[at] = {true, info.ssi_code, static_cast<int32_t>(info.ssi_pid)};
    }
    int status = 0;
    long pid;
    while ((pid = sys(SYS_wait4, -1, ptr(&status), WNOHANG | __WALL, 0)) > 0) {
      if (pid == command) {
        command_reaped = true;
        send_word(setup.socket, kCommandEnded, status);
      }
    }
    none_left = pid == -ECHILD;
  }

  // The tool's next request; kind 0 while none has come, kEndAll once the
  // tool is gone.
  Request take_request() noexcept {
    Request request{0};
    const long n = sys(SYS_recvfrom, setup.socket, ptr(&request), sizeof request, MSG_DONTWAIT, 0, 0);
    if (n == -EAGAIN || n == -EINTR) return Request{0};
    if (n != static_cast<long>(sizeof request)) return Request{kEndAll};
    return request;
  }
};

// Ends every process of the call, puts the terminal back, and leaves. Each
// child killed passes its own children to the keeper, the subreaper; the
// round goes on until the keeper has none left.
[[noreturn]] void end_all_and_leave(Call& call) noexcept {
  int status = 0;
  for (;;) {
    const long killed = kill_children(call.self);
    if (killed < 0) {
      // Nothing tells who the children are: the command alone ends.
      if (!call.command_reaped) {
        sys(SYS_kill, call.command, SIGKILL);
        sys(SYS_wait4, call.command, ptr(&status), __WALL, 0);
      }
      break;
    }
    // One of those killed ends soon; with none killed, a child taken in
    // meanwhile is looked for again in a moment.
    long reaped = sys(SYS_wait4, -1, ptr(&status), (killed > 0 ? 0 : WNOHANG) | __WALL, 0);
    if (reaped == -ECHILD) break;
    if (reaped == 0) {
      const struct timespec moment{0, 1000000};
      sys(SYS_nanosleep, ptr(&moment), 0);
    }
    while (sys(SYS_wait4, -1, ptr(&status), WNOHANG | __WALL, 0) > 0) {
    }
  }
  put_back_terminal(call.setup);
  leave(0);
}

// Appends the children of every thread of `pid` as the kernel lists them
// now; false when it keeps no such list, its threads cannot be read (the
// caller then looks another way), or the process is gone.
bool append_children(long pid, long* found, long& count, long most) noexcept {
  char path[80] = "/proc/";
  size_t used = 6 + put_number(path + 6, pid);
  const char task[] = "/task";
  for (size_t i = 0; i < sizeof task; ++i) path[used + i] = task[i];
  used += sizeof task - 1;
  const long dir = sys(SYS_openat, AT_FDCWD, ptr(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  path[used++] = '/';
  bool listed = true;
  alignas(8) char entries[1024];
  long n = 0;
  while (listed && (n = sys(SYS_getdents64, dir, ptr(entries), sizeof entries)) > 0) {
    for (long at = 0; at < n && listed;) {
      const DirEntry* entry = reinterpret_cast<const DirEntry*>(entries + at);
      at += entry->size;
      const long thread = number_in(entry->name);
      if (thread <= 0) continue;
      size_t end = used + put_number(path + used, thread);
      const char tail[] = "/children";
      for (size_t i = 0; i < sizeof tail; ++i) path[end + i] = tail[i];
      listed = append_listed(path, found, count, most);
    }
  }
  sys(SYS_close, dir);
  return listed && n == 0;
}

// Sends the signal to every process of the call: the keeper's children and
// every process below them. Each process's children are listed before it
// gets the signal, so what it starts on the signal (a clean-up's `rm`) is
// not signalled in turn. A process below the keeper's children is signalled
// through a pidfd, taken before its parent is checked once more, so an id
// that passed to another process meanwhile is never signalled. Where the
// kernel keeps no lists of children, the keeper's own children alone get
// the signal (found through /proc), or without /proc the command alone,
// and what they started is ended after the grace.
void pass_on(const Call& call, int signal) noexcept {
  long found[kMostListed], parent[kMostListed];
  long count = 0;
  if (!append_children(call.self, found, count, kMostListed)) {
    if (signal_children_found_in_proc(call.self, signal) < 0 && !call.command_reaped)
      sys(SYS_kill, call.command, signal);
    return;
  }
  for (long i = 0; i < count; ++i) parent[i] = call.self;
  for (long i = 0; i < count; ++i) {
    const long pid = found[i];
    const long before = count;
    append_children(pid, found, count, kMostListed);
    for (long j = before; j < count; ++j) parent[j] = pid;
    if (parent[i] == call.self) {
      sys(SYS_kill, pid, signal);  // the keeper's own child: its id stays until reaped
      continue;
    }
    const long pidfd = sys(SYS_pidfd_open, pid, 0);
    if (pidfd == -ENOSYS) {
      sys(SYS_kill, pid, signal);
    } else if (pidfd >= 0) {
      // Its parent may have ended meanwhile and passed it to the keeper.
      const long now = parent_of(pid);
      if (now == parent[i] || now == call.self) sys(SYS_pidfd_send_signal, pidfd, signal, 0, 0);
      sys(SYS_close, pidfd);
    }
  }
}

// How long the keeper waits for its own copy of the tool's signal before it
// takes the signal for one sent to the tool alone: a group's signal reaches
// every member in one system call, but a sender such as timeout(1) signals
// the tool an instant before its group.
constexpr long kOwnCopyMs = 20;

// An end signal ends the tool: the command gets the signal (passed on where
// the job's group did not get it) and the grace to end by itself, it and
// every process it started (a shell without a trap ends at once on the
// signal, while the program it ran, taken in by the keeper, removes its
// lock file); then everything left ends, or sooner, when the tool is gone
// or asks for it.
[[noreturn]] void end_on_signal(Call& call, const Request& request) noexcept {
  const long settled = now_ms() + kOwnCopyMs;
  for (long left; !call.got_too(request) && (left = settled - now_ms()) > 0;) {
    struct pollfd ready{static_cast<int>(call.signals), POLLIN, 0};
    sys(SYS_poll, ptr(&ready), 1, left);
    call.take_signals();
  }
  if (!call.got_too(request)) pass_on(call, request.signal);
  const long grace_over = now_ms() + kEndGraceMs;
  call.take_signals();
  for (long left; !call.none_left && (left = grace_over - now_ms()) > 0;) {
    struct pollfd ready[2] = {{call.setup.socket, POLLIN, 0}, {static_cast<int>(call.signals), POLLIN, 0}};
    if (sys(SYS_poll, ptr(ready), 2, left) < 0) continue;
    if (ready[1].revents != 0) call.take_signals();
    if (ready[0].revents != 0 && call.take_request().kind == kEndAll) break;
  }
  end_all_and_leave(call);
}

}  // namespace

int keeper_main(void* setup) noexcept {
  Setup& s = *static_cast<Setup*>(setup);
  default_caught_signals(SIGCHLD, 0);
  // Every signal stays blocked (the tool's thread blocked them before the
  // clone); the ones the keeper waits for come through a signalfd.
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
  close_all_but(kept, 4);

  const uint64_t heard = signal_bit(SIGCHLD) | signal_bit(SIGINT) | signal_bit(SIGTERM) | signal_bit(SIGHUP) |
                         signal_bit(SIGQUIT);
  const long signals = sys(SYS_signalfd4, -1, ptr(&heard), kSigsetBytes, SFD_CLOEXEC | SFD_NONBLOCK);
  note_terminal(s);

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
  Call call{s, sys(SYS_getpid), signals, command};
  if (signals < 0) end_all_and_leave(call);

  for (;;) {
    struct pollfd ready[2] = {{s.socket, POLLIN, 0}, {static_cast<int>(signals), POLLIN, 0}};
    if (sys(SYS_poll, ptr(ready), 2, -1) < 0) continue;
    if (ready[1].revents != 0) call.take_signals();
    if (ready[0].revents != 0) {
      const Request request = call.take_request();
      switch (request.kind) {
        case 0: break;
        case kLetGo: leave(0);
        case kEndOnSignal: end_on_signal(call, request);
        default: end_all_and_leave(call);  // asked to, or the tool is gone
      }
    }
  }
}

}  // namespace tovik::keeper
