// Runs whole scripts for tests: source text compiled, written as a bytecode
// document, loaded and run, exactly as the runner does it, with the output
// captured. Any test target that links the engine can include it.
//
//   output_of("打印(1 + 2)\n")                    == "3\n"
//   output_of("打印(1 / 0)\n")                    == "错误 除零错误：…"
//   output_with_input("打印(输入())\n", "甲\n")   == "甲\n"
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "builtins/stdin_reader.h"
#include "pipeline/script.h"
#include "vm/engine.h"

namespace tovik::test {

struct ScriptRun {
  std::unique_ptr<Vm> vm;
  Status status;
  std::string out;
  const RunError& error() const { return status.error(); }
};

inline ScriptRun run_source(const std::string& source, std::optional<uint64_t> limit = std::nullopt) {
  ScriptRun r;
  Result<CompiledScript> script = compile_script(source, "测试.tvk");
  if (!script.ok()) {
    r.status = script.take_error();
    return r;
  }
  VmLoad loaded = load_bytecode_json(script.value().document);
  EXPECT_TRUE(loaded.ok()) << loaded.error;
  if (!loaded.ok()) {
    r.status = run_error_generic(loaded.error);
    return r;
  }
  r.vm = std::move(loaded.vm);
  r.vm->output_char_limit = limit;
  r.status = run_main_code(*r.vm);
  r.out = r.vm->out_text;
  return r;
}

// Runs on a thread of its own, so the script starts from fresh per-thread
// library state (测试's record, 日志's level and prefix, 参数's parsers)
// whatever ran before it on the calling thread.
inline ScriptRun run_source_on_fresh_thread(const std::string& source) {
  ScriptRun r;
  std::thread([&] { r = run_source(source); }).join();
  return r;
}

// Standard input of the process reads `input` for the life of the scope, then
// descriptor 0 again. The whole input sits in a pipe whose writing end is
// closed, so reading past it meets the end of input.
class StdinFeed {
 public:
  explicit StdinFeed(std::string_view input) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe failed";
      return;
    }
    // A test's input fits the pipe's buffer, so writing it all before the
    // run cannot block.
    EXPECT_LT(input.size(), 65536u) << "test input too long for a pipe";
    size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(fds[1], input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fds[1]);
    read_fd_ = fds[0];
    stdin_line_reader().reset(read_fd_);
  }
  ~StdinFeed() {
    stdin_line_reader().reset(0);
    if (read_fd_ >= 0) ::close(read_fd_);
  }
  StdinFeed(const StdinFeed&) = delete;
  StdinFeed& operator=(const StdinFeed&) = delete;

 private:
  int read_fd_ = -1;
};

// Runs with `input` as standard input (what 输入 reads).
inline ScriptRun run_source_with_input(const std::string& source, std::string_view input) {
  StdinFeed feed(input);
  return run_source(source);
}

// The output, followed by the error as "错误 kind：message" when the run fails.
inline std::string outcome_text(const ScriptRun& r) {
  if (!r.status.ok()) return r.out + "错误 " + r.error().kind + "：" + r.error().message;
  return r.out;
}

// Runs and returns the output, or the output so far and the error as
// "错误 kind：message".
inline std::string output_of(const std::string& source) { return outcome_text(run_source(source)); }

inline std::string output_with_input(const std::string& source, std::string_view input) {
  return outcome_text(run_source_with_input(source, input));
}

// One row of a table of scripts.
struct ScriptCase {
  const char* name;
  const char* source;
  const char* output;  // what the script prints, then "错误 kind：message" when it fails
};

inline void expect_outputs(std::span<const ScriptCase> cases) {
  for (const ScriptCase& c : cases) EXPECT_EQ(output_of(c.source), c.output) << c.name << "\n" << c.source;
}

// The same, each script run after a common prelude (such as "导入 数学\n").
inline void expect_outputs(std::span<const ScriptCase> cases, std::string_view prelude) {
  for (const ScriptCase& c : cases)
    EXPECT_EQ(output_of(std::string(prelude) + c.source), c.output) << c.name << "\n" << c.source;
}

// The same, each script on a fresh thread (see run_source_on_fresh_thread).
inline void expect_outputs_on_fresh_threads(std::span<const ScriptCase> cases, std::string_view prelude) {
  for (const ScriptCase& c : cases)
    EXPECT_EQ(outcome_text(run_source_on_fresh_thread(std::string(prelude) + c.source)), c.output)
        << c.name << "\n" << c.source;
}

}  // namespace tovik::test
