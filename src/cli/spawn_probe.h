// The spawn probe (--mcp-spawn-probe): starts child processes the way the
// agent server starts its script runs (support/subprocess.h, and this
// program by the roads of support/self_program.h), under five arrangements
// of the child's standard streams, and reports for each whether the start
// worked.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// A program the probe starts.
struct SpawnTarget {
  std::string_view label;
  std::vector<std::string> argv;       // the program (looked up in PATH without "/") and its arguments
  std::vector<std::string> fallbacks;  // programs tried in turn when the first is not there
  int unavailable = 0;  // when not 0: there is nothing to start, and every start fails with this error
};

// The five lines of each target, in order.
void run_spawn_probe(std::span<const SpawnTarget> targets);

// Two targets (the command interpreter `cmd` looked up in PATH, and this
// program with --lang-spec) times five arrangements, one line each:
// "{target} / {arrangement} -> OK" or the start failure. A started child has
// its input closed at once and its output pipes drained until it ends, so a
// child that writes more than a pipe holds cannot block. The status is 0.
void run_mcp_spawn_probe();

}  // namespace tovik
