// Running an external command to its end under a deadline, with its two
// output streams captured.
//
// The child gets standard input on /dev/null (or on a descriptor the caller
// names), standard output and standard error on two pipes (or on
// descriptors the caller names), and no other descriptor of ours
// (everything from 3 up is closed in it). It runs as one more process of
// the tool's job, in the tool's process group, as under Python's
// subprocess.run: the terminal's interrupt, quit and stop reach it with the
// tool, and it reads the terminal whenever the job holds it. It starts with
// SIGPIPE and SIGXFSZ at their defaults, the end signals as the tool was
// started with them, and no signal blocked, in the environment and working
// directory of the moment it starts (taken under the process-state lock),
// with the caller's changes to the environment applied to its copy only.
// A program name without "/" is looked up through PATH; no shell takes part
// unless the caller asks for one with shell_argv (a file the system cannot
// run itself goes to /bin/sh, as execvpe does). Programs to fall back on
// are tried in turn while the one before is not there (the tool's own
// executable by its roads, support/process/self_program.h).
//
// Each call has a keeper (support/process/call_keeper.h), the command's
// parent, below which stays every process the command starts. At the
// deadline, the call's end ends every one of them, so the commands of a
// shell line and what they started die with it; so does the tool's death,
// however it comes (the keeper sees it). An end signal that ends the tool
// ends them too, after the command had its chance to clean up: it gets the
// signal (with the job, or passed on where the tool alone got it) and a
// short grace to end by itself, as under Python. A run on the calling
// thread cancelled meanwhile (support/cancel.h) is a deadline too: the
// call ends at once as TimedOut. Once the call has returned in the
// ordinary way, what the command left running in the background is the
// user's: nothing of the tool signals it.
//
// While the child runs, both pipes are drained so it never stalls on a full
// one, and its end is noticed at once. The caller sleeps meanwhile: the one
// wait wakes for output, for the command's end, for a cancel of the run
// and at the deadline, and for nothing else. After the child exits, the
// pipes are read on to end of file but never past the deadline: a
// background process that inherited a pipe cannot hold the call, and if it
// still holds one at the deadline the call's processes are ended and the
// outcome keeps what was read. Captured output is capped at `output_limit`
// bytes (both streams together): a command that writes more is ended and
// reported as such instead of exhausting memory. A caller that wants only
// the command's end asks for its output to be dropped (`keep_output`): the
// pipes are then read as above but nothing is held, and no cap applies,
// so a command runs to its end however much it prints.
//
// A command that is the user's (`terminal`) has the terminal's settings put
// back whenever the tool ends it (support/process/terminal.h).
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
  // False: what the command writes on its pipes is read as it comes and
  // dropped (out and err stay empty), and output_limit does not apply.
  bool keep_output = true;
  int stdin_fd = -1;  // the child's standard input (the caller keeps it); -1: /dev/null
  bool stdin_pipe = false;  // instead: a pipe the caller writes (StartedCommand::send_input)
  std::vector<EnvChange> env_changes{};  // names must be usable: not empty, no "=" or NUL
  // The child's standard output and error on descriptors the caller keeps,
  // instead of pipes (nothing of that stream is captured); -1: a pipe.
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Tried in turn, with the same words, while the program before is not
  // there (not found, not a directory, not allowed); no word may hold NUL.
  std::vector<std::string> fallback_programs{};
  // The command is the user's: the terminal's settings are put back when
  // the tool ends it (above).
  bool terminal = false;
};

struct CommandRun {
  enum class Status {
    Finished,        // the child ended before the deadline: exit_code, out, err
    TimedOut,        // killed at the deadline; the output is dropped
    OutputTooLarge,  // killed when the kept output passed the limit; dropped too
    SpawnFailed,     // could not start: error
    WaitFailed,      // the child's end could not be learnt (its keeper was killed): error
  } status = Status::SpawnFailed;
  int exit_code = -1;  // Finished: 0..255, or -1 when a signal ended the child
  int error = 0;       // SpawnFailed, WaitFailed: the error number
  std::string out, err;  // the raw bytes the child wrote
};

// {"sh", "-c", command}: the command line run by the shell.
std::vector<std::string> shell_argv(std::string_view command);

CommandRun run_command(const CommandSpec& spec);

// run_command in two steps, for a caller that starts a child ahead of the
// work it will give it: the child starts on construction, and finish waits
// for it until a deadline of the caller's choosing, with everything above
// holding from the start (the end with the tool, the caps). A command
// never finished is ended, with every process it started, on destruction.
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
