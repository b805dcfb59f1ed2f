#include "cli/spawn_probe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "io/io.h"
#include "support/process_state.h"

extern char** environ;

namespace tovik {

namespace {

// Where one of the child's standard streams goes.
enum class Stream { Pipe, Null };

struct Arrangement {
  std::string_view label;  // blanks included: the labels line up
  std::array<Stream, 3> streams;  // input, output, error
};

constexpr std::array<Arrangement, 5> kArrangements = {{
    {"全 piped", {Stream::Pipe, Stream::Pipe, Stream::Pipe}},
    {"stderr=null", {Stream::Pipe, Stream::Pipe, Stream::Null}},
    {"stdin=null ", {Stream::Null, Stream::Pipe, Stream::Pipe}},
    {"stdout=null", {Stream::Pipe, Stream::Null, Stream::Pipe}},
    {"全 null    ", {Stream::Null, Stream::Null, Stream::Null}},
}};

// The parent's ends of the child's pipes; -1 where a stream is not a pipe.
struct ChildPipes {
  int input = -1;
  std::array<int, 2> outputs = {-1, -1};
};

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads and discards everything the child writes until every output pipe is
// at its end, so the child never blocks on a full pipe while we wait for it.
void drain(std::array<int, 2>& outputs) {
  char sink[8192];
  for (;;) {
    std::array<pollfd, 2> polled{};
    nfds_t count = 0;
    for (int fd : outputs)
      if (fd >= 0) polled[count++] = {fd, POLLIN, 0};
    if (count == 0) return;
    if (::poll(polled.data(), count, -1) < 0) {
      if (errno == EINTR) continue;
      for (int& fd : outputs) close_fd(fd);
      return;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (polled[i].revents == 0) continue;
      ssize_t n = ::read(polled[i].fd, sink, sizeof sink);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      for (int& fd : outputs)
        if (fd == polled[i].fd) close_fd(fd);
    }
  }
}

// Starts the child under the arrangement, closes its input, drains its
// output and waits for it; the errno of a failed start, else 0.
int probe(const SpawnTarget& target, const Arrangement& arrangement) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  ChildPipes pipes;
  std::vector<int> child_ends;
  int err = 0;
  size_t next_output = 0;
  for (int fd = 0; fd < 3 && err == 0; ++fd) {
    if (arrangement.streams[fd] == Stream::Null) {
      posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
      continue;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      err = errno;
      break;
    }
    int child_end = fd == 0 ? ends[0] : ends[1];
    int parent_end = fd == 0 ? ends[1] : ends[0];
    child_ends.push_back(child_end);
    if (fd == 0) pipes.input = parent_end;
    else pipes.outputs[next_output++] = parent_end;
    posix_spawn_file_actions_adddup2(&actions, child_end, fd);
  }

  pid_t pid = -1;
  if (err == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(target.program.c_str()));
    for (const std::string& a : target.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    auto lock = lock_process_state();  // the environment and directory the child copies
    err = target.search_path ? posix_spawnp(&pid, target.program.c_str(), &actions, nullptr, argv.data(), environ)
                             : posix_spawn(&pid, target.program.c_str(), &actions, nullptr, argv.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  for (int& fd : child_ends) close_fd(fd);
  close_fd(pipes.input);  // the child sees the end of its input at once
  if (err == 0) {
    drain(pipes.outputs);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int& fd : pipes.outputs) close_fd(fd);
  return err;
}

}  // namespace

void run_spawn_probe(std::span<const SpawnTarget> targets) {
  for (const SpawnTarget& target : targets) {
    for (const Arrangement& arrangement : kArrangements) {
      std::string line(target.label);
      line += " / ";
      line += arrangement.label;
      line += " -> ";
      if (target.program.empty()) {
        line += "拿不到本程序的路径，没法启动";
      } else if (int err = probe(target, arrangement)) {
        line += os_error_text(err);
      } else {
        line += "OK";
      }
      line += '\n';
      write_stdout_text(line);
    }
  }
}

void run_mcp_spawn_probe() {
  const SpawnTarget targets[] = {
      {"cmd", "cmd", {"/c", "echo", "hi"}, true},
      {"self", executable_path().value_or(""), {"--lang-spec"}, false},
  };
  run_spawn_probe(targets);
}

}  // namespace tovik
