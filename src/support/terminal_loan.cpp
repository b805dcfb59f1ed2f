#include "support/terminal_loan.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace tovik {

namespace {

std::atomic<bool> lending_allowed{false};
// Whether a call holds the loan now: one at a time, since only one group
// can be in the foreground.
std::atomic<bool> loan_taken{false};

// Holds SIGTTOU back in the calling thread while it lives. The tool changes
// the terminal's foreground group and settings at moments when its own
// group is not in the foreground (taking the terminal back from its
// command, or finding the shell holds it); the system allows that to a
// thread that holds the signal back, instead of stopping the tool.
class TtouHeldBack {
 public:
  TtouHeldBack() noexcept {
    sigset_t ttou;
    ::sigemptyset(&ttou);
    ::sigaddset(&ttou, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &ttou, &before_);
  }
  ~TtouHeldBack() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  TtouHeldBack(const TtouHeldBack&) = delete;
  TtouHeldBack& operator=(const TtouHeldBack&) = delete;

 private:
  sigset_t before_;
};

bool is_pipe(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

// Whether a process other than this one is in the group (a pipeline's
// other commands); false where /proc cannot be listed.
bool group_has_others(pid_t group) {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return false;
  const pid_t self = ::getpid();
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    if (::getpgid(static_cast<pid_t>(pid)) == group) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

bool group_is_gone(pid_t group) { return ::kill(-group, 0) != 0 && errno == ESRCH; }

}  // namespace

void lend_terminal_to_commands() noexcept { lending_allowed.store(true, std::memory_order_relaxed); }

std::unique_ptr<TerminalLoan> TerminalLoan::offer() {
  if (!lending_allowed.load(std::memory_order_relaxed)) return nullptr;
  bool free = false;
  if (!loan_taken.compare_exchange_strong(free, true)) return nullptr;
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  const pid_t own_group = ::getpgrp();
  termios settings{};
  // A pipe on a standard stream says the tool may be one command of a
  // pipeline; only then is its group searched for the others.
  const bool foreground = fd >= 0 && ::tcgetpgrp(fd) == own_group && ::tcgetattr(fd, &settings) == 0;
  if (foreground && !((is_pipe(0) || is_pipe(1) || is_pipe(2)) && group_has_others(own_group)))
    return std::unique_ptr<TerminalLoan>(new TerminalLoan(fd, own_group, settings));
  if (fd >= 0) ::close(fd);
  loan_taken.store(false);
  return nullptr;
}

TerminalLoan::TerminalLoan(int fd, pid_t own_group, const termios& own_settings) noexcept
    : fd_(fd), own_group_(own_group), own_settings_(own_settings) {}

TerminalLoan::~TerminalLoan() {
  {
    const TtouHeldBack held;
    pid_t holder = ::tcgetpgrp(fd_);
    // The command's group, or a group gone since (one the command gave the
    // terminal to): the terminal is taken back. Anyone else keeps it.
    if (holder > 0 && holder != own_group_ && (holder == group_ || group_is_gone(holder)) &&
        ::tcsetpgrp(fd_, own_group_) == 0)
      holder = own_group_;
    if (holder == own_group_) ::tcsetattr(fd_, TCSADRAIN, &own_settings_);
  }
  ::close(fd_);
  loan_taken.store(false);
}

void TerminalLoan::lend(pid_t group) noexcept {
  group_ = group;
  const TtouHeldBack held;
  ::tcsetpgrp(fd_, group_);
}

void TerminalLoan::give_to_command() noexcept {
  const TtouHeldBack held;
  if (have_command_settings_) ::tcsetattr(fd_, TCSADRAIN, &command_settings_);
  ::tcsetpgrp(fd_, group_);
}

void TerminalLoan::continue_command() noexcept { ::kill(-group_, SIGCONT); }

void TerminalLoan::watch() noexcept {
  bool go_on = false;
  siginfo_t info{};
  // Takes in the stop, which is then not reported again; the command's
  // end is still there for the caller's wait.
  if (::waitid(P_PID, static_cast<id_t>(group_), &info, WSTOPPED | WNOHANG) == 0 && info.si_pid == group_ &&
      info.si_code == CLD_STOPPED) {
    switch (info.si_status) {
      case SIGTSTP: {
        {
          const TtouHeldBack held;
          if (::tcgetpgrp(fd_) == group_) {
            have_command_settings_ = ::tcgetattr(fd_, &command_settings_) == 0;
            ::tcsetpgrp(fd_, own_group_);
            ::tcsetattr(fd_, TCSADRAIN, &own_settings_);
          }
        }
        // The whole job stops here, until the shell continues it; a group
        // that cannot stop goes on at once.
        ::kill(0, SIGTSTP);
        go_on = true;
        break;
      }
      case SIGTTIN:
      case SIGTTOU:
        // The tool in the background: the job is shown stopped, and the
        // command waits for the terminal.
        if (::tcgetpgrp(fd_) != own_group_) ::kill(0, info.si_status);
        break;
      default: break;  // SIGSTOP: its sender continues it
    }
  }
  if (::tcgetpgrp(fd_) == own_group_) {
    give_to_command();
    go_on = true;
  }
  if (go_on) continue_command();
}

bool TerminalLoan::command_holds_terminal() const noexcept { return group_ > 0 && ::tcgetpgrp(fd_) == group_; }

void take_terminal_in_child(int terminal) noexcept {
  if (terminal >= 0) ::tcsetpgrp(terminal, ::getpid());
}

}  // namespace tovik
