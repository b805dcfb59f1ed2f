// The spawn probe (--mcp-spawn-probe): starts child processes the way the
// agent server starts its script runs (support/process/subprocess.h, and this
// program by the roads of support/process/self_program.h), under five arrangements
// of the child's standard streams, and reports for each whether the child
// started and did its work: it ended by itself, with status 0, in time.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// How long a started child has to end before it counts as not answering.
inline constexpr std::chrono::milliseconds kProbeAnswerWait{10000};

// A program the probe starts.
struct SpawnTarget {
  std::string_view label;
  std::vector<std::string> argv;       // the program (looked up in PATH without "/") and its arguments
  std::vector<std::string> fallbacks;  // programs tried in turn when the first is not there
  int unavailable = 0;  // when not 0: there is nothing to start, and every start fails with this error
  std::chrono::milliseconds answer_within = kProbeAnswerWait;
};

// The five lines of each target, in order: "{target} / {arrangement} -> "
// and then "OK", the start failure (the system's text), or, for a child
// that started, why it failed: "失败：退出码 {}" (a status other than 0),
// "失败：被信号结束", "失败：没有按时结束，已结束它" (killed with its group
// after answer_within), or the output or wait failure. A started child has
// its input closed at once and its output pipes drained until it ends, so
// a child that writes more than a pipe holds cannot block.
void run_spawn_probe(std::span<const SpawnTarget> targets);

// Two targets (the command interpreter `cmd` looked up in PATH, and this
// program with --lang-spec) times five arrangements, one line each. The
// status is 0.
void run_mcp_spawn_probe();

}  // namespace tovik
