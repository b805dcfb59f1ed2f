#include "support/process/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "support/cancel.h"
#include "support/os_error.h"
#include "support/process/call_keeper.h"
#include "support/process/end_signals.h"
#include "support/process/process_state.h"
#include "support/process/terminal.h"

extern char** environ;

namespace tovik {

namespace {

using Clock = std::chrono::steady_clock;

// How often a running call asks whether its run was cancelled where the
// cancel signal has no wake descriptor (none could be made).
constexpr std::chrono::milliseconds kCancelPollInterval{5};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The read ends of the child's two output pipes, with what came out of them
// (or nothing, where the output is dropped).
struct Capture {
  int fds[2] = {-1, -1};
  std::string* bufs[2];
  size_t limit;
  bool keep;
  // What one read takes, off the stack: a caller may run on a small one.
  static constexpr size_t kChunk = 65536;
  // The most one drain takes of a stream whose output is dropped. Kept
  // output ends the drain at the limit; dropped output has no such end, and
  // a command that writes faster than it is read would otherwise keep the
  // call from ever looking at the deadline, a cancel or the command's end.
  static constexpr size_t kDropRound = 16 * kChunk;
  std::unique_ptr<char[]> chunk = std::make_unique<char[]>(kChunk);

  Capture(std::string& out, std::string& err, size_t output_limit, bool keep_output)
      : bufs{&out, &err}, limit(output_limit), keep(keep_output) {}
  ~Capture() { close_all(); }
  void close_all() {
    close_fd(fds[0]);
    close_fd(fds[1]);
  }
  bool open() const { return fds[0] >= 0 || fds[1] >= 0; }

  // Takes whatever both pipes hold now without blocking (at most kDropRound
  // of a stream that is dropped); a stream ends at end of file or on a read
  // error. False once the kept output passes the limit.
  bool drain() {
    for (int k = 0; k < 2; ++k) {
      size_t dropped = 0;
      while (fds[k] >= 0) {
        const ssize_t n = ::read(fds[k], chunk.get(), kChunk);
        if (n > 0 && keep) {
          bufs[k]->append(chunk.get(), static_cast<size_t>(n));
          if (bufs[0]->size() + bufs[1]->size() > limit) return false;
        } else if (n > 0) {
          dropped += static_cast<size_t>(n);
          if (dropped >= kDropRound) break;
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && errno == EAGAIN) {
          break;
        } else {
          close_fd(fds[k]);
        }
      }
    }
    return true;
  }

  // Waits until a pipe has something to read, one of `others` (-1 for
  // none) is readable, or `timeout` passes.
  void wait(std::chrono::nanoseconds timeout, std::initializer_list<int> others) const {
    pollfd p[4];
    nfds_t n = 0;
    for (int fd : fds) {
      if (fd >= 0) p[n++] = pollfd{fd, POLLIN, 0};
    }
    for (int fd : others) {
      if (fd >= 0) p[n++] = pollfd{fd, POLLIN, 0};
    }
    const auto ns = std::max<int64_t>(timeout.count(), 0);
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ::ppoll(n ? p : nullptr, n, &ts, nullptr);  // EINTR simply ends this wait early
  }
};

// A copy of this process's environment with the changes applied, as
// NAME=value entries. Called under the process-state lock.
std::vector<std::string> changed_environment(const std::vector<EnvChange>& changes) {
  auto changed = [&](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('='));
    return std::any_of(changes.begin(), changes.end(), [&](const EnvChange& c) { return c.name == name; });
  };
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!changed(*entry)) env.emplace_back(*entry);
  }
  for (const EnvChange& change : changes) {
    if (change.value) env.push_back(change.name + "=" + *change.value);
  }
  return env;
}

// Writes all of `bytes` to a pipe; false when the reader is gone. SIGPIPE is
// held back meanwhile (a caller need not ignore it), and one it raised is
// taken off again.
bool write_to_pipe(int fd, std::string_view bytes) {
  sigset_t pipe_signal, before;
  ::sigemptyset(&pipe_signal);
  ::sigaddset(&pipe_signal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  sigset_t pending;
  ::sigpending(&pending);
  const bool was_pending = ::sigismember(&pending, SIGPIPE) == 1;
  bool written = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (!written && !was_pending) {
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

bool spec_is_valid(const CommandSpec& spec) {
  const bool bad_word = std::any_of(spec.argv.begin(), spec.argv.end(), holds_nul) ||
                        std::any_of(spec.fallback_programs.begin(), spec.fallback_programs.end(), holds_nul);
  const bool bad_change = std::any_of(spec.env_changes.begin(), spec.env_changes.end(), [](const EnvChange& c) {
    return c.name.empty() || c.name.find('=') != std::string::npos || holds_nul(c.name) ||
           (c.value && holds_nul(*c.value));
  });
  return !spec.argv.empty() && !bad_word && !bad_change;
}

}  // namespace

// Everything a started command holds until its call is over.
struct StartedCommand::State {
  std::string out, err;
  Capture capture;
  std::optional<CallKeeper> keeper;
  int input = -1;  // the write end of the child's input pipe
  bool over = false;

  explicit State(const CommandSpec& spec) : capture(out, err, spec.output_limit, spec.keep_output) {}

  void close_input() { close_fd(input); }

  // Every process of the call ended (and the terminal put back by the
  // keeper, where the command is the user's).
  void end_all() {
    keeper->end_all();
    over = true;
  }
};

namespace {

void close_all(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
}

// A null-terminated array of the words, which stay owned by the caller.
std::vector<char*> c_strings(const std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (const std::string& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// Starts the child; the error number, or 0 with the child running.
static int start_command(const CommandSpec& spec, StartedCommand::State& st) {
  // in, out, err: the child's end [0 for in, 1 for the others] and ours;
  // an output the caller gives a descriptor for has no pipe.
  int out[2] = {-1, -1}, err[2] = {-1, -1}, in[2] = {-1, -1};
  auto fail = [&](int error) {
    close_all({in[0], in[1], out[0], out[1], err[0], err[1]});
    return error;
  };
  if (spec.stdin_pipe && ::pipe2(in, O_CLOEXEC) != 0) return fail(errno);
  if (spec.stdout_fd < 0 && ::pipe2(out, O_CLOEXEC) != 0) return fail(errno);
  if (spec.stderr_fd < 0 && ::pipe2(err, O_CLOEXEC) != 0) return fail(errno);

  std::vector<char*> argv = c_strings(spec.argv);
  std::vector<char*> fallbacks = c_strings(spec.fallback_programs);
  // For a file the system cannot run itself: {"sh", file, arguments...}.
  std::vector<char*> shell_words{const_cast<char*>("sh"), nullptr};
  shell_words.insert(shell_words.end(), argv.begin() + 1, argv.end());

  // The command reads its own copies of the environment and PATH, taken
  // under the process-state lock (process_state.h says how long it is
  // held). They are made before the signals are blocked: nothing that
  // allocates runs while they are.
  auto lock = lock_process_state();
  const std::vector<std::string> env = changed_environment(spec.env_changes);
  const std::vector<char*> envp = c_strings(env);
  const char* tool_path = ::getenv("PATH");
  const std::optional<std::string> path = tool_path ? std::optional<std::string>(tool_path) : std::nullopt;

  // No signal reaches this thread until the call is on record, and the
  // keeper and the command start with every signal blocked.
  sigset_t all, before;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &before);
  install_end_signal_handlers();
  st.keeper.emplace(CommandStart{argv.data(), envp.data(), path ? path->c_str() : nullptr, fallbacks.data(),
                                 shell_words.data(), spec.stdin_pipe ? in[0] : spec.stdin_fd,
                                 spec.stdout_fd >= 0 ? spec.stdout_fd : out[1],
                                 spec.stderr_fd >= 0 ? spec.stderr_fd : err[1],
                                 spec.terminal && terminal_settings_kept()},
                    std::move(lock));
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close_all({in[0], out[1], err[1]});
  in[0] = out[1] = err[1] = -1;
  if (const int error = st.keeper->start_error()) return fail(error);
  st.input = in[1];
  st.capture.fds[0] = out[0];
  st.capture.fds[1] = err[0];
  for (int fd : st.capture.fds) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  return 0;
}

std::vector<std::string> shell_argv(std::string_view command) {
  return {"sh", "-c", std::string(command)};
}

StartedCommand::StartedCommand(const CommandSpec& spec) : state_(std::make_unique<State>(spec)) {
  error_ = spec_is_valid(spec) ? start_command(spec, *state_) : EINVAL;
  // A call that did not start has nothing to wait for or end, whether it
  // failed before its keeper was made (no descriptor for a pipe) or in it.
  state_->over = error_ != 0;
}

StartedCommand::~StartedCommand() {
  state_->close_input();
  if (!state_->over) state_->end_all();
}

int StartedCommand::input_fd() const noexcept { return state_->input; }

bool StartedCommand::send_input(std::string_view bytes) {
  const bool written = state_->input >= 0 && write_to_pipe(state_->input, bytes);
  state_->close_input();
  return written;
}

CommandRun StartedCommand::finish(std::chrono::steady_clock::time_point deadline) {
  using Status = CommandRun::Status;
  CommandRun run;
  if (state_->over) {
    run.error = error_ != 0 ? error_ : EINVAL;
    return run;
  }
  State& st = *state_;
  Capture& capture = st.capture;
  // Ends the call with every process of it ended.
  auto end_all = [&](Status status) {
    st.end_all();
    capture.close_all();
    run.status = status;
    return run;
  };

  // The cancel signal wakes the wait as the keeper's word and the pipes do;
  // the wait needs no other bound than the deadline.
  const CancelSignal* cancel = current_cancel_signal();
  const int cancel_fd = cancel != nullptr ? cancel->wake_fd() : -1;
  const bool poll_for_cancel = cancel != nullptr && cancel_fd < 0;

  std::optional<int> status;
  for (;;) {
    if (!capture.drain()) return end_all(Status::OutputTooLarge);
    if (!status) {
      bool keeper_gone = false;
      status = st.keeper->take_command_end(keeper_gone);
      if (keeper_gone) {
        // Someone killed the keeper; the command died with it.
        end_all(Status::WaitFailed);
        run.error = ECHILD;
        return run;
      }
    }
    if (status && !capture.open()) break;
    const Clock::time_point now = Clock::now();
    // A run cancelled at its own deadline (support/cancel.h) ends the
    // command as the command's deadline would.
    if (now >= deadline || cancel_requested()) {
      if (!status) return end_all(Status::TimedOut);
      // The command ended, but something it started still holds a pipe.
      st.end_all();
      if (!capture.drain()) return end_all(Status::OutputTooLarge);
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    if (poll_for_cancel) left = std::min<std::chrono::nanoseconds>(left, kCancelPollInterval);
    capture.wait(left, {status ? -1 : st.keeper->report_fd(), cancel_fd});
  }

  capture.close_all();
  if (!st.over) {
    st.keeper->let_go();
    st.over = true;
  }
  run.out = std::move(st.out);
  run.err = std::move(st.err);
  run.status = Status::Finished;
  run.exit_code = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
  return run;
}

CommandRun run_command(const CommandSpec& spec) {
  StartedCommand command(spec);
  return command.finish(Clock::now() + spec.timeout);
}

}  // namespace tovik
