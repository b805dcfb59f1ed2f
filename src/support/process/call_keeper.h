// The keeper of one command's call: a small process that starts the
// command, is the one that takes in every process the command starts, and
// ends them all when the call must end, however the tool ends.
//
// A command runs as one more process of the tool's job, in the tool's own
// process group, as a program started by Python's subprocess.run or by a
// shell script does: the terminal's interrupt and quit reach it with the
// rest of the job, a stop of the job (Ctrl-Z, a read of the terminal in the
// background) stops it with the tool and `fg` or `bg` continues it, and it
// reads the terminal whenever the job holds it. Nothing of the tool ever
// changes the terminal's foreground group.
//
// So no process group marks what a command started; the keeper does. It is
// the command's parent and a subreaper (PR_SET_CHILD_SUBREAPER): every process
// the command starts, and every process those start, stays below it, taken
// in by the keeper when its parent ends, whatever group or session it moves
// to. So the keeper can end "every process the call started" by ending its
// own children until it has none: each one it ends passes its own children
// to it, and it signals only children it has not reaped, whose ids cannot
// have passed to anyone else. It does so
//  - when the call's deadline passes, its output passes the cap or its run
//    is cancelled (the tool asks for it): at once, as Python's
//    subprocess.run kills its child at the timeout;
//  - when an end signal ends the tool (end_signals.h asks for it, naming the
//    signal, and waits a bounded time): the command first gets its chance to
//    clean up, as under Python, which waits a quarter of a second for its
//    child after Ctrl-C. Where the whole job got the signal (the terminal's
//    Ctrl-C or Ctrl-\, `kill %1`, timeout(1)), the command has it already;
//    where it was sent to the tool alone (a wrapper's terminate(), a hang-up
//    of a tool that leads its session), the keeper passes it on to every
//    process of the call. The keeper tells the two apart by its own copy:
//    it is a member of the job's group too, so a signal sent to the group
//    reaches it in the same system call, and it keeps a note of each end
//    signal it got, with its origin (si_code, si_pid). A signal the tool got
//    that the keeper got from the same origin is not sent again (a second
//    SIGINT or SIGTERM would run a shell's trap twice); one the keeper did
//    not get, within a moment of the tool's word, is passed on. Then the
//    command and what it started have up to kEndGraceMs (keeper_main.h) to
//    end by themselves (a shell without a trap ends at once, while the
//    program it ran removes its lock file), and what is left then is
//    killed;
//  - when the tool is gone without asking (killed outright, or an exit with
//    the call running): the keeper's end of its socket with the tool reads
//    end of file, and it ends everything at once.
// Whenever the keeper ends a call, it puts back the terminal's settings the
// command found, where the job holds the terminal (terminal.h).
// When the call is over in the ordinary way (the command ended and its
// output was read), the tool lets the keeper go without ending anything:
// what the command left running (a daemon, `nohup … &`) is the user's, as
// under a shell, and passes on to the system. The keeper is killed outright
// only by someone who names it; its command then dies with it (the parent's
// death signal), and what that command started is left to the system.
//
// The keeper and the command stay in the tool's process group, so the job is
// to the shell and the terminal what the tool alone would make it (a tool
// that leads its session, as under `ssh -t`, is not stopped by Ctrl-Z, as
// its group is orphaned). The keeper holds every stop and end signal back:
// a stop of the job stops the command, not the keeper, and only its socket
// tells it to end the call (an end signal to the job is only noted: a tool
// that ignores it goes on, and so does its call). A kill of the whole job
// (`kill -9 %1`, `kill -9 -PGID`) kills the keeper with the rest of the
// group; what the command moved out of the group (its own group or
// session) is then left to the system, as under Python. Ending that too
// would take a process of the call outside the job's group, for the kill
// not to reach it: a process that is no part of the job the shell and the
// terminal see, which the call does without. Without /proc the keeper
// cannot list its children: it then ends the command alone.
//
// The keeper is cheap: it shares the tool's memory (clone(2) with
// CLONE_VM, as vfork does), so a large heap costs nothing to copy or to
// keep, and it is no second program that must be found on disk. Sharing
// memory with a tool whose threads go on, it makes system calls only,
// directly, never through the C library (whose errno and locks belong to
// the tool's threads), on a stack of its own, with every signal blocked;
// it hears the end signals and its children's ends through a signalfd. It
// holds nothing of the tool's: every descriptor but its socket and the
// command's three streams is closed as it starts, by close_range(2), or
// where that is missing (kernels before 5.9) or refused (a system-call
// filter) by the list of its descriptors in /proc, or without /proc by
// poll(2) over every number below the descriptor limit; the command's
// first moments close the same way.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "support/process/command_start.h"

namespace tovik {

class CallKeeper {
 public:
  // Starts the keeper and, through it, the command, in the tool's process
  // group, and waits for the keeper's first word: the command runs, or why
  // it does not. The caller holds every signal blocked in this thread and
  // hands over `state_lock`, the process-state lock it took to copy the
  // environment and PATH into `start`, let go as soon as the keeper is
  // cloned (process_state.h says why no longer).
  CallKeeper(const CommandStart& start, std::unique_lock<std::mutex> state_lock);
  CallKeeper(const CallKeeper&) = delete;
  CallKeeper& operator=(const CallKeeper&) = delete;
  // Ends the call's processes unless it was let go.
  ~CallKeeper();

  // 0 when the command runs, else the error number it could not start
  // with (nothing is left running then).
  int start_error() const noexcept { return error_; }
  // Readable when the keeper has something to say: the command's end, or
  // its own (it was killed).
  int report_fd() const noexcept { return socket_; }
  // The command's raw wait status once it has ended; none while it runs.
  // Also none, with `keeper_gone` set, when the keeper ended unasked.
  std::optional<int> take_command_end(bool& keeper_gone) noexcept;
  // Ends every process of the call and reaps the keeper.
  void end_all() noexcept;
  // The call is over: what the command left running is the user's. The
  // keeper leaves and is reaped.
  void let_go() noexcept;

 private:
  void finish(int32_t word) noexcept;

  int error_ = 0;
  int socket_ = -1;
  pid_t keeper_ = -1;
  void* region_ = nullptr;  // the keeper's stacks and setup, unmapped once it is reaped
  std::atomic<pid_t>* slot_ = nullptr;
  bool reaped_ = false;
};

// Step 1 of an end signal (end_signals.h): every running call's keeper told
// to end its processes on the signal, and waited for within a bound.
// `info` is the signal's siginfo, null where it is not known. Inside a
// signal handler, on any thread: system calls and lock-free atomics only.
void end_running_calls(int signal, const siginfo_t* info) noexcept;

}  // namespace tovik
