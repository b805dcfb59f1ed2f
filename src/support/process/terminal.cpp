#include "support/process/terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace tovik {

namespace {

std::atomic<bool> settings_kept{false};

// The controlling terminal, where the tool's job is its foreground job;
// -1 otherwise. The caller closes it.
int foreground_terminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::tcgetpgrp(fd) != ::getpgrp()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

}  // namespace

void keep_terminal_settings_for_commands() noexcept { settings_kept.store(true, std::memory_order_relaxed); }

std::optional<TerminalSettings> TerminalSettings::note() {
  if (!settings_kept.load(std::memory_order_relaxed)) return std::nullopt;
  const int fd = foreground_terminal();
  if (fd < 0) return std::nullopt;
  termios settings{};
  const bool read = ::tcgetattr(fd, &settings) == 0;
  ::close(fd);
  if (!read) return std::nullopt;
  return TerminalSettings(settings);
}

void TerminalSettings::put_back() const noexcept {
  const int fd = foreground_terminal();
  if (fd < 0) return;
  termios now{};
  if (::tcgetattr(fd, &now) == 0 && !same_settings(now, settings_)) ::tcsetattr(fd, TCSADRAIN, &settings_);
  ::close(fd);
}

}  // namespace tovik
