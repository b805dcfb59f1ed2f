// Which processes end with the tool, and how.
//
// A command of the tool (support/subprocess.h) runs in a process group of
// its own. That whole group ends with the tool only while the command's
// call is running: when the tool is killed (SIGKILL, SIGTERM, SIGQUIT,
// SIGHUP, a terminal's Ctrl-C) or ends with a call still running (a nested
// tool killed at its outer script's deadline, a run that exits while a
// worker waits on a command). The call's own deadline kills the group too
// (subprocess.h). Once a call has returned, whatever the command left
// running (a daemon, `nohup … &`, `(… &)`) belongs to the user, as under a
// shell or Python's subprocess: nothing here ever signals it, not at the
// tool's normal end and not later.
//
// Two roads end a running call's group:
//  - The end signals SIGINT, SIGTERM, SIGHUP and SIGQUIT. A command's group
//    never sees the terminal's interrupt, quit or hang-up, so from the first
//    command on (or the first clean-up or output writer registered below) a
//    handler kills the group of every call running, writes out the script's
//    output (not for SIGQUIT, which asks for a core dump of the tool as it
//    stands), runs the tool's clean-ups and ends the tool as the signal
//    would have; a handler that was there before decides instead, as the
//    signal is then passed to it (after the kill, without the output and
//    the clean-ups). The same holds for a signal the tool raises on itself,
//    from any thread. A signal ignored when the handlers are put in place
//    stays ignored (a run under nohup); a run that starts no command,
//    registers no clean-up and writes no script output changes no signal's
//    handling.
//  - The guard, for every other end (SIGKILL, a signal nobody
//    handles, an exit with a call running): a small process of its own,
//    started from the tool's executable (support/self_program.h) before the
//    first command, never a copy of the tool and its memory. It holds one
//    end of a socket whose other end only the tool has, is told when each
//    call starts and when it is over, and sleeps in a read of the socket,
//    which ends however the tool ends. It then takes in every message the
//    tool sent, so a call that ended just before is never signalled, kills
//    the group of each call still running, and ends. It leads a group of
//    its own (a kill of the tool's group does not take it first), blocks
//    every signal, holds none of the tool's descriptors and sits in "/".
//    Its first word on the socket says it is on watch, and no command
//    starts before the tool has heard it (within ten seconds; a few
//    milliseconds as a rule): a guard that cannot start (no road names
//    this program), ends at once or does not answer is ended and reaped,
//    and the command is refused (kNoCommandGuard) rather than run with no
//    guard, since a kill of the tool would then leave what it started
//    running. The tool cannot keep the groups itself instead: killed
//    outright, nothing of it is left to signal them, and a command left
//    in the tool's own group would be reached by a later signal to that
//    group after its call has returned, which the rule below forbids.
//    A guard found gone (killed from outside) at a command's start is
//    reaped and another started; the calls running meanwhile keep only
//    their death signal. A process that named no program (a test,
//    support/self_program.h) has no guard, and its commands start all
//    the same.
//    While calls run, the guard also looks every 20 ms whether the tool is
//    stopped (its state in /proc): a stop the tool cannot catch (SIGSTOP to
//    its group, or a SIGTSTP sent to it from elsewhere) would otherwise
//    leave its commands running, in their groups of their own, while the
//    tool is stopped. It then stops each running call's group with
//    SIGSTOP, and continues those still running when the tool goes on.
//    Without /proc there is no such watch.
//
// The rule both roads keep: a group is signalled only while its leader has
// not been reaped by the tool, so its id cannot have passed to another
// group. A call is on record from right after its start until just before
// its leader is reaped, and only then; the guard is told before the reap
// too. Nothing is kept of a call that is over, so no record fills up
// however many commands a run starts: the in-process record holds the
// calls running at once (kRunningCallSlots; a call beyond it still has the
// guard and its death signal), the guard's grows as needed. The guard
// stops a group only after it has taken in every message and seen the
// tool stopped again after that, when the tool can reap nothing; it
// continues one only after taking in what the tool sent meanwhile, so a
// call the tool has ended since is left alone. The moments the rule cannot
// cover: when the tool dies the system reaps its children for it, and the
// guard acts at once; and a tool that goes on may end a call between the
// guard's last look at its messages and the continue. A group's id stays
// taken while anything runs in the group, so only an emptied group whose
// id went to a new group within such a moment (a whole turn of the process
// ids) could be reached.
//
// A process forked from the tool (a test's child) starts a guard of its
// own at its first command: the one it inherited watches its parent.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>

namespace tovik {

// Calls the in-process record can hold at once.
inline constexpr size_t kRunningCallSlots = 256;

// Before a command starts, with every signal blocked: the end-signal
// handlers in place and the guard on watch (started once per process, or
// again when the one before is gone). False when the command must not
// start: there should be a guard and there is none.
bool prepare_command_start();

// A running call's group on record, from right after the command started
// (signals still blocked) until the call is over, just before its leader
// is reaped: the end signals and the guard kill it meanwhile, and never
// after.
class RunningGroup {
 public:
  explicit RunningGroup(pid_t group);
  RunningGroup(const RunningGroup&) = delete;
  RunningGroup& operator=(const RunningGroup&) = delete;
  ~RunningGroup();

 private:
  pid_t group_;
  std::atomic<pid_t>* slot_ = nullptr;
  bool told_guard_ = false;
};

// Registers a clean-up of the tool's own (partial files to remove, say)
// that runs when an end signal ends the tool: after the running calls'
// groups are killed, just before the signal takes its default course. It
// runs inside a signal handler, on any thread, at any moment: system calls
// and lock-free reads only. Puts the end-signal handlers in place. False
// when every slot for clean-ups is taken.
bool add_end_signal_cleanup(void (*cleanup)() noexcept);

// Writes out the script's output when an end signal ends the tool
// (support/script_output.h), inside the handler, on any thread, before the
// clean-ups; false when it cannot now, because its own writer is at work
// on this thread: the handler then returns, and that writer ends the tool
// through end_by_signal as soon as its step is done.
using EndSignalOutput = bool (*)(int signal) noexcept;
// Registers it and puts the end-signal handlers in place.
void set_end_signal_output(EndSignalOutput write_out);

// Ends the tool from ordinary code as the handler of the end signal would:
// the end signals blocked, the running calls' groups killed, the output
// written, the clean-ups run, and the signal taking its default course.
[[noreturn]] void end_by_signal(int signal) noexcept;

// In a child between fork and exec: the end signals whose handling the tool
// took over back at their defaults. System calls only.
void default_end_signals_in_child() noexcept;

// The guard's whole life, in the process the tool started as
// `tovik-tl --command-guard` with its end of the socket on descriptor 0.
// Status 2 when descriptor 0 is no such socket (started by hand).
[[noreturn]] void serve_command_guard();

// The word the guard is started with.
inline constexpr const char* kCommandGuardWord = "--command-guard";

}  // namespace tovik
