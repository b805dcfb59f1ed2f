// A program run under each debugger with expressions evaluated at every
// stop, as a person's watches are: under `调试` (the session with its
// command language, `查看` before each resuming command) and through the
// debug adapter (an editor's `evaluate` requests in the contexts an editor
// uses, and the variables it shows). Each gives the program's output and how
// it ended, for comparison with a plain run, and what each evaluation said.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dap/dap_conversation.h"
#include "debug/debug_launch.h"
#include "debug/debug_session.h"
#include "frontend/ast/ast_json.h"
#include "frontend/parse/parse.h"
#include "kept_output.h"
#include "support/json/json_out.h"
#include "test_files.h"

namespace tovik::test {

// The stops a watched run makes at most: a watch that changed a loop's
// variable could keep the loop from ending, and such a run must end (and
// differ from the plain run) rather than run on.
inline constexpr size_t kMostWatchedStops = 5000;

// At every stop: `查看` each watch, then the resuming word; past the most
// stops, 退出.
class WatchingFrontend final : public DebugFrontend {
 public:
  WatchingFrontend(std::vector<std::string> watches, std::string resume)
      : watches_(std::move(watches)), resume_(std::move(resume)) {}
  void poll_requests(DebugSession&, Walker&) override {}
  const std::atomic<bool>* request_signal() const override { return nullptr; }
  std::string wait_for_command(DebugSession&, Walker&) override {
    if (stops_ >= kMostWatchedStops) return "退出";
    if (next_ < watches_.size()) return "查看 " + watches_[next_++];
    next_ = 0;
    ++stops_;
    return resume_;
  }

 private:
  std::vector<std::string> watches_;
  std::string resume_;
  size_t next_ = 0;
  size_t stops_ = 0;
};

struct WatchedRun {
  std::string out;                   // the program's standard output
  Status status;                     // 调试: how the run ended
  std::vector<std::string> console;  // 调试: the debugger's lines
  int64_t exit_code = -1;            // adapter: the exited event's code
  std::vector<std::string> answers;  // adapter: each evaluate's result or message
};

// Under `调试`: stops at the breakpoints (and at the entry when asked),
// where each watch is looked at before `resume` ("继续", or "单步" to stop at
// every statement after the first stop).
inline WatchedRun watched_in_debugger(const std::string& source, std::vector<int64_t> breakpoints,
                                      std::vector<std::string> watches, std::string resume = "继续",
                                      bool stop_on_entry = false) {
  WatchedRun r;
  auto tree = parse_source(source, "测试.tvk");
  EXPECT_TRUE(tree) << source;
  if (!tree) return r;
  DebugLaunchSettings settings;
  settings.file_name = "测试.tvk";
  settings.source_lines = debug_source_lines(source);
  settings.breakpoints = std::move(breakpoints);
  settings.stop_on_entry = stop_on_entry;
  settings.show_help_hint = false;
  settings.console = [&r](std::string_view line) { r.console.emplace_back(line); };
  settings.output = std::make_unique<KeptOutput>(r.out);
  DebugLaunch launch = launch_debug_session(ast_node_to_json(tree.value()), std::move(settings));
  r.status = run_debug_session(*launch.walker, launch.program, launch.session,
                               std::make_unique<WatchingFrontend>(std::move(watches), std::move(resume)));
  return r;
}

// The contexts an editor evaluates in, taken in turn.
inline constexpr std::string_view kEvaluateContexts[] = {"watch", "hover", "repl", "clipboard", "variables"};

// Through the adapter: the script written to a file and launched, with the
// breakpoints (and a stop at the entry when asked). At every stop the
// editor asks for the stack and the variables of each frame, evaluates
// each watch (the contexts in turn) and resumes with `resume` ("continue",
// or "stepIn" to stop at every statement after the first stop); past the
// most stops it disconnects.
inline WatchedRun watched_through_adapter(const std::string& source, const std::vector<int64_t>& breakpoints,
                                          const std::vector<std::string>& watches, std::string resume = "continue",
                                          bool stop_on_entry = false) {
  WatchedRun r;
  TempDir dir;
  const std::string path = dir / "测试.tvk";
  write_file(path, source);
  JsonOut::Array lines;
  for (int64_t line : breakpoints) lines.push_back(json_out_object_from_pairs({{"line", JsonOut::integer(line)}}));
  auto request = [](std::string_view command, JsonOut arguments) {
    return json_out_to_text(json_out_object_from_pairs({
        {"type", JsonOut::string("request")},
        {"command", JsonOut::string(std::string(command))},
        {"arguments", std::move(arguments)},
    }));
  };
  DapConversation editor;
  size_t context = 0, stops = 0;
  editor.on_event("stopped", [&](const Json&, DapConversation& e) {
    if (++stops > kMostWatchedStops) {
      e.send(request("disconnect", json_out_object_from_pairs({})));
      return;
    }
    e.send(request("stackTrace", json_out_object_from_pairs({{"threadId", JsonOut::integer(1)}})));
    for (int64_t frame = 1; frame <= 3; ++frame)
      e.send(request("variables",
                     json_out_object_from_pairs({{"variablesReference", JsonOut::integer(1000 + frame)}})));
    for (const std::string& watch : watches) {
      const std::string_view in = kEvaluateContexts[context++ % std::size(kEvaluateContexts)];
      e.send(request("evaluate", json_out_object_from_pairs({
                                     {"expression", JsonOut::string(watch)},
                                     {"frameId", JsonOut::integer(1)},
                                     {"context", JsonOut::string(std::string(in))},
                                 })));
    }
    e.send(request(resume, json_out_object_from_pairs({{"threadId", JsonOut::integer(1)}})));
  });
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  editor.send(request("initialize", json_out_object_from_pairs({{"adapterID", JsonOut::string("tovik")}})));
  editor.send(request("launch", json_out_object_from_pairs({
                                    {"program", JsonOut::string(path)},
                                    {"stopOnEntry", JsonOut::boolean(stop_on_entry)},
                                })));
  editor.send(request("setBreakpoints", json_out_object_from_pairs({
                                            {"source", json_out_object_from_pairs({{"path", JsonOut::string(path)}})},
                                            {"breakpoints", JsonOut::array(std::move(lines))},
                                        })));
  editor.send(request("configurationDone", json_out_object_from_pairs({})));
  editor.run();
  r.out = editor.output("stdout");
  for (const Json& m : editor.messages()) {
    if (DapConversation::is_event(m, "exited"))
      r.exit_code = static_cast<int64_t>(m.find("body")->find("exitCode")->as_int());
    const Json* command = m.find("command");
    if (m.find("type")->as_str() != "response" || !command || !command->is_str() || command->as_str() != "evaluate")
      continue;
    if (const Json* body = m.find("body"); body && m.find("success")->as_bool()) {
      r.answers.emplace_back(body->find("result")->as_str());
    } else {
      r.answers.emplace_back("错误 " + std::string(m.find("message")->as_str()));
    }
  }
  return r;
}

// What `查看` said of the watches in a debugger's lines, in order: the
// value's text, or the error line.
inline std::vector<std::string> looked_at(const std::vector<std::string>& console,
                                          const std::vector<std::string>& watches) {
  std::vector<std::string> said;
  for (const std::string& line : console) {
    if (line.starts_with("错误：")) said.push_back(line);
    for (const std::string& watch : watches)
      if (line.starts_with("  " + watch + " = ")) said.push_back(line.substr(watch.size() + 5));
  }
  return said;
}

}  // namespace tovik::test
