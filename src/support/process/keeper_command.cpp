// The command's first moments: from its clone by the keeper until it
// execs, in the tool's memory while the keeper waits (CLONE_VFORK). It
// gets its own signal defaults, the parent's death signal, its three
// streams and nothing else, then runs its program as execvpe(3) would.
// The signal defaults are the keeper's too. The rules it keeps:
// keeper_parts.h.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "support/process/keeper_parts.h"

namespace tovik::keeper {

namespace {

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

// The kernel's form of sigaction on x86-64.
struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  uint64_t mask;
};

// Runs `file` as execvpe(3) does: through the tool's PATH (its copy in the
// start) when the name holds no "/", a file the system cannot run itself
// (no "#!", no ELF) by /bin/sh. The error of the search, as execvpe
// reports it: a program found but not allowed says more than the ones not
// found after it.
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
  const char* element = s.start.path != nullptr ? s.start.path : "/bin:/usr/bin";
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

}  // namespace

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

}  // namespace tovik::keeper
