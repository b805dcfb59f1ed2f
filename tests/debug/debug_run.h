// A debug session run from source text with a scripted command source: the
// console lines, the stop reasons and the result, for the debugger's tests.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "debug/debug_session.h"
#include "frontend/ast/ast_json.h"
#include "frontend/parse/parse.h"
#include "support/json/json.h"

namespace tovik::test {

// Gives the queued commands in order, then "退出"; runs `on_poll` before
// every statement.
class ScriptedFrontend final : public DebugFrontend {
 public:
  ScriptedFrontend(std::deque<std::string> commands, std::function<void(DebugSession&)> on_poll)
      : commands_(std::move(commands)), on_poll_(std::move(on_poll)) {}
  void poll_requests(DebugSession& session, Walker&) override {
    if (on_poll_) on_poll_(session);
  }
  std::string wait_for_command(DebugSession&, Walker&) override {
    if (commands_.empty()) return "退出";
    std::string c = std::move(commands_.front());
    commands_.pop_front();
    return c;
  }

 private:
  std::deque<std::string> commands_;
  std::function<void(DebugSession&)> on_poll_;
};

struct DebugRun {
  Walker walker;
  SharedDebugSession session;
  std::vector<std::string> console;
  std::vector<std::string> stops;  // the reasons given to the stop notifier
  Status status;
  std::string output() const { return walker.out_text; }
  // Every console line joined with line feeds.
  std::string transcript() const {
    std::string all;
    for (const std::string& line : console) all += line + "\n";
    return all;
  }
};

inline Json tree_of(std::string_view source) {
  auto program = parse_source(source, "测试.tvk");
  EXPECT_TRUE(program.ok());
  return ast_node_to_json(program.value());
}

inline std::vector<std::string> lines_of(std::string_view source) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t lf; (lf = source.find('\n', start)) != std::string_view::npos; start = lf + 1)
    lines.emplace_back(source.substr(start, lf - start));
  lines.emplace_back(source.substr(start));
  return lines;
}

struct RunSetup {
  RunSetup(std::vector<int64_t> lines = {}, bool entry = true, std::function<void(DebugSession&)> poll = {})
      : breakpoints(std::move(lines)), stop_on_entry(entry), on_poll(std::move(poll)) {}
  std::vector<int64_t> breakpoints;
  bool stop_on_entry;
  std::function<void(DebugSession&)> on_poll;
};

// Creates the session on the run's walker; run_session then runs it.
inline void start_session(DebugRun& run, std::string_view source, const RunSetup& setup, const Json& tree) {
  run.session = create_debug_session("测试.tvk", lines_of(source), collect_statement_lines(tree),
                                     run.walker.global_scope, setup.breakpoints, setup.stop_on_entry, false,
                                     [&run](std::string_view line) { run.console.emplace_back(line); });
  run.session->stop_notifier = [&run](std::string_view reason) { run.stops.emplace_back(reason); };
}

inline void run_session(DebugRun& run, std::string_view source, std::deque<std::string> commands,
                        RunSetup setup = {}) {
  const Json tree = tree_of(source);
  start_session(run, source, setup, tree);
  run.status = run_debug_session(run.walker, tree, run.session,
                                 std::make_unique<ScriptedFrontend>(std::move(commands), setup.on_poll));
}

}  // namespace tovik::test
