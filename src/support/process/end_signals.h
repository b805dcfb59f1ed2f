// The process room (support/process/): how the tool starts, what it runs
// and how it ends. The work of the main thread goes to a thread with a
// worker's stack under a small stack limit (worker_thread.h); the state
// the C library keeps for the whole process is reached under one lock
// (process_state.h); a command runs under its keeper (subprocess.h,
// call_keeper.h, keeper_parts.h, self_program.h, terminal.h); and the
// end signals have one handler (this header), which writes out the one
// buffer of the script's output (script_output.h). Its rule: what a signal
// handler may do is listed below, and every part of this room that a
// handler reaches keeps to it (fixed_text.h composes texts without
// allocating).
//
// How the tool ends on an end signal: SIGINT and SIGQUIT (a terminal's
// interrupt and quit, which reach every process of the job), SIGTERM (a
// plain kill: a wrapper's terminate, `timeout`) and SIGHUP (the terminal
// gone).
//
// From the first use of anything the end must look after (a command
// started, a piece of script output, a partial file, the debug adapter's
// epilogue), one handler takes these signals over. A signal ignored at that
// moment (a run under nohup) stays ignored. The handler, on whichever
// thread the signal lands, does in this order:
//  1. ends the running commands: every call's keeper gives its command the
//     signal (where the job did not get it already) and a short grace,
//     then ends each process of its call, and the handler waits for that,
//     within a bound (call_keeper.h);
//  2. where a handler was in place before ours (a program that embeds the
//     tool's code, a test), hands the signal to it and returns: that one
//     decides what comes next;
//  3. writes out the script's output, bounded, the debug adapter's
//     epilogue last (script_output.h). Not for SIGQUIT, which asks for a
//     core dump of the tool as it stands;
//  4. runs the clean-ups (the whole-file writer's partial files removed,
//     support/files/partial_files.h);
//  5. gives the signal its default course, so the tool ends as the signal
//     would have ended it and whoever waits for it (a shell loop, a
//     wrapper) sees that signal.
//
// What a handler may do, on any thread, at any moment: system calls, and
// reads and compare-exchanges of lock-free atomics. Nothing that allocates,
// takes a lock or waits without a bound. A step that finds its own thread in
// the middle of the work it would do (the output writer's lock held by the
// thread the signal landed on) notes the signal and returns instead; that
// work ends the tool through end_by_signal as soon as its step is done.
#pragma once

namespace tovik {

// Puts the handler in place, once per process; every user below calls it.
void install_end_signal_handlers();

// Registers a clean-up of the tool's own (partial files to remove, say)
// for step 4. It runs inside a signal handler: system calls and lock-free
// reads only. False when every slot for clean-ups is taken.
bool add_end_signal_cleanup(void (*cleanup)() noexcept);

// Writes out the script's output for step 3; false when it cannot now,
// because its own writer is at work on this thread (the handler then
// returns, and that writer ends the tool through end_by_signal).
using EndSignalOutput = bool (*)(int signal) noexcept;
// Registers it (one for the process) and puts the handler in place.
void set_end_signal_output(EndSignalOutput write_out);

// Ends the tool from ordinary code as the handler would: the end signals
// blocked, then steps 1 and 3 to 5.
[[noreturn]] void end_by_signal(int signal) noexcept;

}  // namespace tovik
