// Running an external command to its end under a deadline, with its two
// output streams captured.
//
// The child gets standard input on /dev/null (or on a descriptor the caller
// names), standard output and standard error on two pipes, and no other
// descriptor of ours (everything from 3 up is closed in it). It starts in a
// process group of its own with SIGPIPE and SIGXFSZ at their defaults and
// no signal blocked, in the environment and working directory of the moment
// it starts (taken under the process-state lock), with the caller's changes
// to the environment applied to its copy only.
// A program name without "/" is looked up through PATH; no shell takes part
// unless the caller asks for one with shell_argv.
//
// While the child runs, both pipes are drained so it never stalls on a full
// one, and its end is noticed within about 5 ms. At the deadline the whole
// process group is killed, so the commands of a shell line die with it.
// A run on the calling thread cancelled meanwhile (support/cancel.h) is a
// deadline too: the call ends within those 5 ms as TimedOut.
// After the child exits, the pipes are read on to end of file but never past
// the deadline: a background process that inherited a pipe cannot hold the
// call, and if it still holds one at the deadline its group is killed and
// the outcome keeps what was read. The child is reaped only after that last
// kill, so the group's id cannot have passed to another process meanwhile.
// Captured output is capped at `output_limit` bytes (both streams
// together): a command that writes more is killed and reported as such
// instead of exhausting memory.
//
// If asking for the child's state fails, the child's group is killed and the
// child reaped as far as the system allows, so a failed wait never leaves it
// running or the call waiting on its pipes.
//
// The child dies with the tool: it gets SIGKILL when the thread that started
// it ends (the system's parent-death signal, which also covers a tool
// killed outright). What the child starts in its group dies with the tool
// too, however the tool ends (a SIGKILL, a signal nobody handles, a
// normal exit): the tool's guard process, started with the first command,
// kills every group of its commands that still has a process in it when
// the tool is gone. And from the first command on,
// SIGINT, SIGTERM, SIGHUP and SIGQUIT kill the group of every command still
// running, remove the temporary files of whole-file writes under way
// (support/file_replace.h), then end the tool as they would have (or go on
// to a handler that was there before): the command's own group never sees
// the terminal's interrupt or hang-up, and would otherwise run on as an
// orphan. A signal that was ignored when the first command started stays
// ignored; a run that starts no command and names no temporary file
// changes no signal's handling, and starts no guard.
//
// Nothing outlives the call but what the command left running in the
// background, which ends with the tool at the latest, and processes that
// left the child's group.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

inline constexpr size_t kCommandOutputLimit = size_t{64} << 20;  // 64 MiB

// A change to the child's environment: the variable set to a value, or
// removed when there is none.
struct EnvChange {
  std::string name;
  std::optional<std::string> value;
};

struct CommandSpec {
  std::vector<std::string> argv;  // argv[0] is the program; no word may hold NUL
  std::chrono::nanoseconds timeout{0};
  size_t output_limit = kCommandOutputLimit;
  int stdin_fd = -1;  // the child's standard input (the caller keeps it); -1: /dev/null
  bool stdin_pipe = false;  // instead: a pipe the caller writes (StartedCommand::send_input)
  std::vector<EnvChange> env_changes;  // names must be usable: not empty, no "=" or NUL
};

struct CommandRun {
  enum class Status {
    Finished,        // the child ended before the deadline: exit_code, out, err
    TimedOut,        // killed at the deadline; the output is dropped
    OutputTooLarge,  // killed when the output passed the limit; dropped too
    SpawnFailed,     // could not start: error
    WaitFailed,      // asking for the child's state failed: error; the child is killed
  } status = Status::SpawnFailed;
  int exit_code = -1;  // Finished: 0..255, or -1 when a signal ended the child
  int error = 0;       // SpawnFailed, WaitFailed: the error number
  std::string out, err;  // the raw bytes the child wrote
};

// {"sh", "-c", command}: the command line run by the shell.
std::vector<std::string> shell_argv(std::string_view command);

CommandRun run_command(const CommandSpec& spec);

// Takes over the end signals as described above (once; later calls do
// nothing): the first command does, and so does the first whole-file write
// that names a temporary file.
void install_end_signal_handlers();

// run_command in two steps, for a caller that starts a child ahead of the
// work it will give it: the child starts on construction, and finish waits
// for it until a deadline of the caller's choosing, with everything above
// holding from the start (the guard, the end signals, the caps). A command
// never finished is killed with its group and reaped on destruction.
class StartedCommand {
 public:
  explicit StartedCommand(const CommandSpec& spec);
  StartedCommand(const StartedCommand&) = delete;
  StartedCommand& operator=(const StartedCommand&) = delete;
  ~StartedCommand();

  // 0 when the child runs, else the error number it could not start with
  // (finish then reports SpawnFailed).
  int start_error() const noexcept { return error_; }
  // The write end of the child's input pipe (spec.stdin_pipe), -1 otherwise
  // or once closed.
  int input_fd() const noexcept;
  // Writes the bytes to the child's input and closes it; false when the
  // child is no longer reading. A caller need not ignore SIGPIPE.
  bool send_input(std::string_view bytes);
  // As run_command, with the deadline given; call once.
  CommandRun finish(std::chrono::steady_clock::time_point deadline);

  struct State;

 private:
  std::unique_ptr<State> state_;
  int error_ = 0;
};

}  // namespace tovik
