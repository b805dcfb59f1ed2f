// Ending the call: on an end signal, the signal passed on where the
// tool's job did not get it and the grace for the command to end by itself;
// then, and at once when the tool asks or is gone, every process of the
// call killed, round after round, until the keeper has no child left. The
// rules it keeps: keeper_parts.h.
#include <poll.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>

#include "support/process/keeper_parts.h"

namespace tovik::keeper {

namespace {

// The monotonic clock in milliseconds.
long now_ms() noexcept {
  struct timespec now{};
  sys(SYS_clock_gettime, CLOCK_MONOTONIC, ptr(&now));
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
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
  if (!append_children(call.setup.keeper, found, count, kMostListed)) {
    if (signal_children_found_in_proc(call.setup.keeper, signal) < 0 && !call.command_reaped)
      sys(SYS_kill, call.command, signal);
    return;
  }
  for (long i = 0; i < count; ++i) parent[i] = call.setup.keeper;
  for (long i = 0; i < count; ++i) {
    const long pid = found[i];
    const long before = count;
    append_children(pid, found, count, kMostListed);
    for (long j = before; j < count; ++j) parent[j] = pid;
    if (parent[i] == call.setup.keeper) {
      sys(SYS_kill, pid, signal);  // the keeper's own child: its id stays until reaped
      continue;
    }
    const long pidfd = sys(SYS_pidfd_open, pid, 0);
    if (pidfd == -ENOSYS) {
      sys(SYS_kill, pid, signal);
    } else if (pidfd >= 0) {
      // Its parent may have ended meanwhile and passed it to the keeper.
      const long now = parent_of(pid);
      if (now == parent[i] || now == call.setup.keeper) sys(SYS_pidfd_send_signal, pidfd, signal, 0, 0);
      sys(SYS_close, pidfd);
    }
  }
}

// How long the keeper waits for its own copy of the tool's signal before it
// takes the signal for one sent to the tool alone: a group's signal reaches
// every member in one system call, but a sender such as timeout(1) signals
// the tool an instant before its group.
constexpr long kOwnCopyMs = 20;

}  // namespace

// Ends every process of the call, puts the terminal back, and leaves. Each
// child killed passes its own children to the keeper, the subreaper; the
// round goes on until the keeper has none left.
[[noreturn]] void end_all_and_leave(Call& call) noexcept {
  int status = 0;
  for (;;) {
    const long killed = kill_children(call.setup.keeper);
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

}  // namespace tovik::keeper
