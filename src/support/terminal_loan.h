// A command's turn at the terminal, given as a job-control shell gives the
// terminal to its foreground job.
//
// A command of the tool runs in a process group of its own
// (support/subprocess.h), which the terminal would treat as a background
// job: a read of /dev/tty would stop it, and the terminal's interrupt and
// suspend characters would reach the tool instead. So while the tool's
// group is the terminal's foreground group, a command that is the user's
// (CommandSpec::terminal, in a process that lets its commands have the
// terminal) is lent it for the time of its call: its group becomes the
// foreground group, set in the child before it execs as well as in the
// tool, so the command never runs a moment without it. What it reads from
// /dev/tty is then what is typed (a password prompt of sudo or ssh), and
// Ctrl-C, Ctrl-\ and Ctrl-Z reach it as they reach a shell's foreground
// job. Its standard streams stay what the call gives it (support/
// subprocess.h), so a program that draws on them (a full-screen editor)
// still shows nothing.
//
// While the command holds the terminal:
//  - Stopped from the terminal (Ctrl-Z, or SIGTSTP sent to it), the
//    command has its terminal settings kept; the tool takes the terminal
//    back with its own settings and stops its own group, so the shell
//    above sees the whole job stopped. Continued in the foreground (`fg`),
//    the tool gives the command the terminal and its settings back and
//    continues the command's group; continued in the background (`bg`), it
//    continues the group without the terminal.
//  - Stopped for using the terminal while the tool was in the background
//    (SIGTTIN, SIGTTOU), the command waits, stopped, until the tool's group
//    holds the terminal again (the tool stops its own group meanwhile, as
//    the shell shows such a job); it is then given the terminal and
//    continued.
//  - A stop by SIGSTOP is left to whoever sent it: the command guard stops
//    a running call's group while the tool is stopped, and continues it
//    when the tool goes on (support/command_guard.h). A tool that is given
//    the terminal back while its command runs (`fg` after such a stop)
//    lends it on and continues the command's group.
// A tool whose group cannot stop (it leads the terminal's session, as under
// `ssh -t`, `script` or a terminal emulator's direct child, or it ignores
// SIGTSTP) goes on at once: Ctrl-Z then pauses the command only for a
// moment, as it would not stop such a tool at all.
//
// When the call ends, however it ends (the command's end, the deadline,
// the output cap, a cancelled run, an error), the tool takes the terminal
// back, unless someone else holds it by then (the shell, after the job was
// stopped and put in the background), and restores its own settings as
// they were when the command started, which an editor's raw mode or a
// killed `read -s` would otherwise leave behind. A command that the
// terminal's interrupt or quit ended while it held the terminal ends the
// tool by the same signal (support/subprocess.h).
//
// Nothing changes (no loan, the command runs as a background job) when the
// process has no controlling terminal, when its group is not the
// foreground group (`tovik-tl x.tvk &`), when it shares its group with the
// other commands of a pipeline (`tovik-tl x.tvk | less`: they may be using
// the terminal themselves, and would be stopped), and while another call
// holds the loan.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <memory>

namespace tovik {

// Lets the commands that are the user's have the terminal: called by the
// front ends that run a script for a person (a plain run, `--walk`, the
// REPL, the terminal debugger). A server never calls it: its standard
// streams speak a protocol, and whoever started it may be the terminal's
// foreground job itself.
void lend_terminal_to_commands() noexcept;

class TerminalLoan {
 public:
  // The loan for a command about to start, with the tool's settings saved;
  // null where nothing changes (above).
  static std::unique_ptr<TerminalLoan> offer();
  TerminalLoan(const TerminalLoan&) = delete;
  TerminalLoan& operator=(const TerminalLoan&) = delete;
  // The end of the call, once its command is reaped: the terminal back.
  ~TerminalLoan();

  // The terminal (close-on-exec), for the child to take before it execs.
  int terminal() const noexcept { return fd_; }
  // The command's group has started: it holds the terminal.
  void lend(pid_t group) noexcept;
  // Once in each turn of the wait while the command runs: what a shell
  // does when its foreground job stops or it is continued (above).
  void watch() noexcept;
  // Whether the command's group holds the terminal now; asked before its
  // leader is reaped, while the group's id is still its own.
  bool command_holds_terminal() const noexcept;

 private:
  TerminalLoan(int fd, pid_t own_group, const termios& own_settings) noexcept;
  void give_to_command() noexcept;
  void continue_command() noexcept;

  int fd_;
  pid_t own_group_;
  pid_t group_ = 0;
  termios own_settings_;
  termios command_settings_{};
  bool have_command_settings_ = false;
};

// In the child between fork and exec, in its own group with every signal
// blocked: makes its group the terminal's foreground group. System calls
// only.
void take_terminal_in_child(int terminal) noexcept;

}  // namespace tovik
