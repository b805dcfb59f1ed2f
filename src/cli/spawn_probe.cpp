#include "cli/spawn_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/io.h"
#include "support/os_error.h"
#include "support/process/self_program.h"
#include "support/process/subprocess.h"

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

// Starts the child under the arrangement, closes its input, drains its
// output and waits for it until the target's time is up; "OK", or what
// went wrong.
std::string probe(const SpawnTarget& target, const Arrangement& arrangement) {
  using Status = CommandRun::Status;
  if (target.unavailable != 0) return os_error_text(target.unavailable);
  const int null_output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_output < 0) return os_error_text(errno);
  CommandSpec spec;
  spec.argv = target.argv;
  spec.fallback_programs = target.fallbacks;
  spec.stdin_pipe = arrangement.streams[0] == Stream::Pipe;  // else the null device
  if (arrangement.streams[1] == Stream::Null) spec.stdout_fd = null_output;
  if (arrangement.streams[2] == Stream::Null) spec.stderr_fd = null_output;
  StartedCommand child(spec);
  ::close(null_output);
  if (child.start_error() != 0) return os_error_text(child.start_error());
  child.send_input("");  // the child sees the end of its input at once
  const CommandRun run = child.finish(std::chrono::steady_clock::now() + target.answer_within);
  switch (run.status) {
    case Status::Finished: break;
    case Status::TimedOut: return "失败：没有按时结束，已结束它";
    case Status::OutputTooLarge: return "失败：输出超过了 " + std::to_string(spec.output_limit >> 20) + " MiB，已结束它";
    case Status::SpawnFailed: return os_error_text(run.error);
    case Status::WaitFailed: return "失败：" + os_error_text(run.error);
  }
  if (run.exit_code < 0) return "失败：被信号结束";
  if (run.exit_code != 0) return "失败：退出码 " + std::to_string(run.exit_code);
  return "OK";
}

}  // namespace

void run_spawn_probe(std::span<const SpawnTarget> targets) {
  for (const SpawnTarget& target : targets) {
    for (const Arrangement& arrangement : kArrangements) {
      std::string line(target.label);
      line += " / ";
      line += arrangement.label;
      line += " -> ";
      line += probe(target, arrangement);
      line += '\n';
      write_stdout_text(line);
    }
  }
}

void run_mcp_spawn_probe() {
  const std::optional<CommandSpec> self = self_command({"--lang-spec"});
  const SpawnTarget targets[] = {
      {"cmd", {"cmd", "/c", "echo", "hi"}, {}},
      self ? SpawnTarget{"self", self->argv, {}} : SpawnTarget{"self", {}, {}, kNoSelfProgram},
  };
  run_spawn_probe(targets);
}

}  // namespace tovik
