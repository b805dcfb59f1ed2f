// The terminal's settings the command finds, noted as the keeper starts,
// and put back whenever the keeper ends the command, where the tool's job
// holds the terminal (terminal.h says when they are to be kept). The rules
// it keeps: keeper_parts.h.
#include <fcntl.h>
#include <sys/ioctl.h>

#include <cstddef>

#include "support/process/keeper_parts.h"

namespace tovik::keeper {

namespace {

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

}  // namespace

void note_terminal(Setup& s) noexcept {
  s.terminal_noted = false;
  if (!s.start.keep_terminal) return;
  const long fd = foreground_terminal();
  if (fd < 0) return;
  s.terminal_noted = sys(SYS_ioctl, fd, TCGETS, ptr(&s.terminal)) == 0;
  sys(SYS_close, fd);
}

// At once (TCSETS): a terminal whose output nobody reads must not hold the
// keeper.
void put_back_terminal(const Setup& s) noexcept {
  if (!s.terminal_noted) return;
  const long fd = foreground_terminal();
  if (fd < 0) return;
  KernelTermios now{};
  if (sys(SYS_ioctl, fd, TCGETS, ptr(&now)) == 0 && !same_settings(now, s.terminal))
    sys(SYS_ioctl, fd, TCSETS, ptr(&s.terminal));
  sys(SYS_close, fd);
}

}  // namespace tovik::keeper
