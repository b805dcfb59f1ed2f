#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/process_state.h"

extern char** environ;

namespace tovik {

namespace {

using Clock = std::chrono::steady_clock;

// How often a running child is asked whether it has ended.
constexpr std::chrono::milliseconds kPollInterval{5};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The read ends of the child's two output pipes, with what came out of them.
struct Capture {
  int fds[2] = {-1, -1};
  std::string* bufs[2];
  size_t limit;

  Capture(std::string& out, std::string& err, size_t output_limit) : bufs{&out, &err}, limit(output_limit) {}
  ~Capture() { close_all(); }
  void close_all() {
    close_fd(fds[0]);
    close_fd(fds[1]);
  }
  bool open() const { return fds[0] >= 0 || fds[1] >= 0; }

  // Takes whatever both pipes hold now without blocking; a stream ends at end
  // of file or on a read error. False once the output passes the limit.
  bool drain() {
    char chunk[65536];
    for (int k = 0; k < 2; ++k) {
      while (fds[k] >= 0) {
        const ssize_t n = ::read(fds[k], chunk, sizeof chunk);
        if (n > 0) {
          bufs[k]->append(chunk, static_cast<size_t>(n));
          if (bufs[0]->size() + bufs[1]->size() > limit) return false;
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

  // Waits until a pipe has something to read or `timeout` passes.
  void wait(std::chrono::nanoseconds timeout) const {
    pollfd p[2];
    nfds_t n = 0;
    for (int fd : fds) {
      if (fd >= 0) p[n++] = pollfd{fd, POLLIN, 0};
    }
    const auto ns = std::max<int64_t>(timeout.count(), 0);
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ::ppoll(n ? p : nullptr, n, &ts, nullptr);  // EINTR simply ends this wait early
  }
};

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// This process's environment with the changes applied, as NAME=value
// entries. Called under the process-state lock.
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

// Starts the child; the error number, or 0 with `pid` set and the read ends
// of its pipes in `capture`.
int spawn_child(const CommandSpec& spec, pid_t& pid, Capture& capture) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return errno;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return e;
  }

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (spec.stdin_fd >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions, spec.stdin_fd, 0);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  ::posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  ::posix_spawnattr_init(&attr);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  ::posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, pipe_signal;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attr, &none);
  // The tool ignores SIGPIPE, and an ignored signal stays ignored across
  // exec: give the child the default back, as a shell would.
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attr, &pipe_signal);

  std::vector<char*> argv;
  argv.reserve(spec.argv.size() + 1);
  for (const std::string& word : spec.argv) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  int rc;
  {
    const auto lock = lock_process_state();  // environ, PATH and the directory stay put while the child copies them
    if (spec.env_changes.empty()) {
      rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    } else {
      std::vector<std::string> env = changed_environment(spec.env_changes);
      std::vector<char*> envp;
      envp.reserve(env.size() + 1);
      for (std::string& entry : env) envp.push_back(entry.data());
      envp.push_back(nullptr);
      rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    }
  }
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return rc;
  }
  capture.fds[0] = out[0];
  capture.fds[1] = err[0];
  for (int fd : capture.fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  return 0;
}

}  // namespace

std::vector<std::string> shell_argv(std::string_view command) {
  return {"sh", "-c", std::string(command)};
}

CommandRun run_command(const CommandSpec& spec) {
  using Status = CommandRun::Status;
  CommandRun run;
  const bool bad_word = std::any_of(spec.argv.begin(), spec.argv.end(),
                                    [](const std::string& w) { return w.find('\0') != std::string::npos; });
  const bool bad_change = std::any_of(spec.env_changes.begin(), spec.env_changes.end(), [](const EnvChange& c) {
    return c.name.empty() || c.name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
           (c.value && c.value->find('\0') != std::string::npos);
  });
  if (spec.argv.empty() || bad_word || bad_change) {
    run.error = EINVAL;
    return run;
  }

  Capture capture(run.out, run.err, spec.output_limit);
  pid_t pid = -1;
  if (const int e = spawn_child(spec, pid, capture)) {
    run.error = e;
    return run;
  }
  const Clock::time_point deadline = Clock::now() + spec.timeout;
  // Ends the call with the child's whole group killed and the child reaped.
  auto kill_and_reap = [&](Status status) {
    ::kill(-pid, SIGKILL);
    reap(pid);
    capture.close_all();
    run.out.clear();
    run.err.clear();
    run.status = status;
    return run;
  };

  bool exited = false;
  for (;;) {
    if (!capture.drain()) return kill_and_reap(Status::OutputTooLarge);
    if (!exited) {
      // WNOWAIT leaves the child a zombie: its id, and so its group's id,
      // stay taken until the reap below.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        // The child may still run; it must not outlive the call.
        kill_and_reap(Status::WaitFailed);
        run.error = error;
        return run;
      }
      exited = info.si_pid == pid;
    }
    if (exited && !capture.open()) break;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      if (!exited) return kill_and_reap(Status::TimedOut);
      // The child ended, but something it started still holds a pipe.
      ::kill(-pid, SIGKILL);
      if (!capture.drain()) return kill_and_reap(Status::OutputTooLarge);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
    capture.wait(exited ? left : std::min<std::chrono::nanoseconds>(left, kPollInterval));
  }

  capture.close_all();
  const int status = reap(pid);
  run.status = Status::Finished;
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace tovik
