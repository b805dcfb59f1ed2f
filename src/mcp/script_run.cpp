// run_script: a whole script run in a child process of the program itself,
// started as `tovik-tl --stdin --sandbox --json-result --timeout N` by the
// first road of support/process/self_program.h that names this program (the running
// executable, the path and the name it was started by, `tovik-tl` on the
// search path), whose one-line result document is the tool's answer.
//
// The script reaches the child through a file in the temporary directory
// ($TMPDIR, else /tmp; the working directory when that fails). The file is
// created exclusively and readable by its owner only, so nobody else can
// plant or read it, and it is removed as soon as it is open: the child
// reads it through the inherited descriptor, and nothing is left behind
// even if the server dies mid-run.
//
// The child is killed 2 seconds after its own time limit (it normally
// reports the limit itself before that), and killed too when asking for its
// state fails; either way it is reaped before the tool answers.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <ctime>

#include "io/io.h"
#include "mcp/tool_args.h"
#include "mcp/tools.h"
#include "support/files/file_bytes.h"
#include "support/os_error.h"
#include "support/process/process_state.h"
#include "support/process/self_program.h"
#include "support/process/subprocess.h"
#include "support/text/float_text.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// How long after the script's own limit the child is killed.
constexpr double kKillGraceSecs = 2.0;
// The longest wait the clock arithmetic is given (about 31 years).
constexpr double kLongestWaitSecs = 1e9;
// Characters of the child's error output quoted when it printed no document.
constexpr size_t kStderrHeadChars = 200;

// A name that no earlier run of this process has used: the process id and
// the wall clock in nanoseconds.
std::string script_file_name() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const unsigned long long ns =
      now.tv_sec < 0 ? 0 : static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + now.tv_nsec;
  return "tovik-mcp-" + std::to_string(::getpid()) + "-" + std::to_string(ns) + ".tvk";
}

// The script in a new file of `dir`, removed again and kept open only as a
// descriptor positioned at its start; or the error number.
Outcome<int> write_script_file(const std::string& dir, std::string_view script) {
  int fd = -1;
  std::string path;
  // A clash with an existing name (one planted there) only makes us pick
  // another; O_EXCL never opens what someone else made.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    path = dir + "/" + script_file_name();
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Outcome<int>::failure(os_error_text(errno));
  const int err = write_all(fd, script);
  ::unlink(path.c_str());
  if (err != 0) {
    ::close(fd);
    return Outcome<int>::failure(os_error_text(err));
  }
  return fd;
}

JsonOut failure_error_object(std::string_view code, std::string_view title, std::string message) {
  return json_out_object_from_pairs({
      {"code", JsonOut::string(std::string(code))},
      {"title", JsonOut::string(std::string(title))},
      {"message", JsonOut::string(std::move(message))},
      {"line", JsonOut::null()},
      {"col", JsonOut::null()},
      {"hint", JsonOut::null()},
  });
}

std::string time_limit_json(double timeout) {
  return json_out_to_text(json_out_object_from_pairs({
      {"ok", JsonOut::boolean(false)},
      {"error", failure_error_object("E2000", "运行期错误", "执行超时（" + float_to_repr_string(timeout) + " 秒）")},
      {"duration_ms", JsonOut::number(timeout * 1000.0)},
  }));
}

std::string first_chars(std::string_view text, size_t count) {
  return std::string(text.substr(0, utf8::offset_of_char(text, count)));
}

// Closes the descriptor on every way out.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

std::string mcp_run_failure_json(std::string_view message) {
  return json_out_to_text(json_out_object_from_pairs({
      {"ok", JsonOut::boolean(false)},
      {"error", failure_error_object("E0000", "内部错误", std::string(message))},
      {"duration_ms", JsonOut::number(0.0)},
  }));
}

std::string mcp_child_failure_json(int exit_code, std::string_view error_output) {
  const int code = exit_code < 0 ? 1 : exit_code;
  return mcp_run_failure_json("子进程异常退出（code=" + std::to_string(code) +
                              "）: " + first_chars(utf8::decode_lossy(error_output), kStderrHeadChars));
}

std::string mcp_tool_run_script(const Json& arguments) {
  const std::string script = mcp_arg_text(arguments, "script");
  const double timeout = mcp_arg_number(arguments, "timeout", 5.0);
  const bool allow_write = mcp_arg_flag(arguments, "allow_write");
  const bool allow_python = mcp_arg_flag(arguments, "allow_python");

  Outcome<int> file = write_script_file(env_get("TMPDIR").value_or("/tmp"), script);
  if (!file) {
    std::string cwd;
    if (current_directory(cwd) != 0) cwd = ".";
    file = write_script_file(cwd, script);
    if (!file) return mcp_run_failure_json("写不了临时文件：" + file.error());
  }
  FdCloser input{file.value()};
  if (::lseek(input.fd, 0, SEEK_SET) != 0) return mcp_run_failure_json("读不了临时文件：" + os_error_text(errno));

  std::optional<CommandSpec> self =
      self_command({"--stdin", "--sandbox", "--json-result", "--timeout", float_to_repr_string(timeout)});
  if (!self) return mcp_run_failure_json("子进程起不来：" + os_error_text(kNoSelfProgram));
  CommandSpec& spec = *self;
  spec.stdin_fd = input.fd;
  // The child decides its permissions from these two alone, so the
  // server's own settings of them are not passed on.
  spec.env_changes = {
      {"TOVIK_SANDBOX_ALLOW_WRITE", allow_write ? std::optional<std::string>("1") : std::nullopt},
      {"TOVIK_SANDBOX_ALLOW_PYTHON", allow_python ? std::optional<std::string>("1") : std::nullopt},
  };
  const double allowance =
      std::min((std::isnan(timeout) ? 0.0 : std::max(timeout, 0.0)) + kKillGraceSecs, kLongestWaitSecs);
  spec.timeout = std::chrono::nanoseconds(static_cast<int64_t>(allowance * 1e9));

  const CommandRun run = run_command(spec);
  switch (run.status) {
    case CommandRun::Status::SpawnFailed: return mcp_run_failure_json("子进程起不来：" + os_error_text(run.error));
    case CommandRun::Status::WaitFailed:
      return mcp_run_failure_json("查不到子进程的状态，已结束它：" + os_error_text(run.error));
    case CommandRun::Status::OutputTooLarge:
      return mcp_run_failure_json("子进程的输出超过了 " + std::to_string(kCommandOutputLimit >> 20) +
                                  " MiB，已结束它");
    case CommandRun::Status::TimedOut: return time_limit_json(timeout);
    case CommandRun::Status::Finished: break;
  }
  const std::string out = utf8::decode_lossy(run.out);
  if (const std::string_view answer = trim_white_space(out); !answer.empty()) return std::string(answer);
  return mcp_child_failure_json(run.exit_code, run.err);
}

}  // namespace tovik
