// The keeper process: its start (the descriptors it keeps, its signalfd,
// the command started through command_main) and its loop, which reaps what
// ends, tells the tool of the command's end, and waits for the tool's one
// request: let go, end all, or end on a signal (keeper_ending.cpp). The
// rules it keeps: keeper_parts.h.
#include "support/process/keeper_main.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

#include "support/process/keeper_parts.h"

namespace tovik::keeper {

namespace {

void send_word(int socket, int32_t kind, int32_t value) noexcept {
  const Word word{kind, value};
  sys(SYS_sendto, socket, ptr(&word), sizeof word, MSG_NOSIGNAL, 0, 0);
}

uint64_t signal_bit(int signal) noexcept { return uint64_t{1} << (signal - 1); }

}  // namespace

void Call::take_signals() noexcept {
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

Request Call::take_request() noexcept {
  Request request{0};
  const long n = sys(SYS_recvfrom, setup.socket, ptr(&request), sizeof request, MSG_DONTWAIT, 0, 0);
  if (n == -EAGAIN || n == -EINTR) return Request{0};
  if (n != static_cast<long>(sizeof request)) return Request{kEndAll};
  return request;
}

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
  Call call{s, signals, command};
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
