// The debug adapter: the `dap` command, which serves the Debug Adapter
// Protocol on standard input and output for one 青简 script at a time.
//
// Two threads. The reader thread owns standard input: it parses frames
// (transport.h) and sends the messages into the request channel. The main
// thread owns everything else: this state, the debug session, the walker
// and standard output. Before launch and after the run the request loop
// takes requests from the channel and answers them (requests.h). The run
// itself follows the answer to configurationDone: the script runs on
// the walker under the debug session, and the session's hook asks the
// adapter's DebugFrontend for requests before every statement (without
// waiting) and while the script is paused (waiting), so the handler is
// re-entered from inside the run. That is why no handler keeps a reference
// into this state, the pending launch or the session across the run.
//
// Lifecycle: not launched (setBreakpoints only records lines) -> launched
// (pending_launch and session set) -> running (after configurationDone) ->
// finished (exited and terminated sent; requests are served again, and a
// new launch may start another run) -> quit (the input has ended: the loop
// ends and `dap` exits with status 0). Disconnect and terminate end a run,
// and so does the end of input during one (the editor has gone: its
// client, going, sends disconnect and then ends the adapter with SIGTERM);
// such a run did not finish, and its exited event says so with
// kDapEndedRunExitCode, never 0. They end the run, not the adapter: it
// serves until its input ends, or until its output is
// lost (a write that fails): then what runs stops, and `dap` ends with
// status 1 and a line on standard error, as every command whose output is
// lost. An end signal (SIGINT, SIGTERM, SIGHUP) ends `dap` as it ends the
// tool: after the message on its way, if any, and during a run after the
// events exited and terminated, sent then (events.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debug/debug_session.h"
#include "support/json/json.h"

namespace tovik {

class RequestChannel;

inline constexpr int64_t kDapThreadId = 1;

// The exit code of a run the debugger ended before the script's end
// (terminate, disconnect, the end of input): 128 plus SIGTERM's number, as
// the same run ended by the SIGTERM an editor's client sends on its way
// out reports it (events.h).
inline constexpr int64_t kDapEndedRunExitCode = 128 + 15;

// The engine the adapter runs scripts on; the only one it accepts.
inline constexpr std::string_view kDapDefaultEngine = "树遍历";

// What launch prepares and configurationDone takes to run the script.
struct PendingLaunch {
  Json program;  // the syntax tree in its JSON form
  std::unique_ptr<Walker> walker;
  SharedDebugSession session;
  std::unique_ptr<DebugFrontend> frontend;
};

// The breakpoint lines a setBreakpoints request gave for one source before
// launch; the source is the normalised path, empty when the request named
// none.
struct PendingBreakpoints {
  std::string source;
  std::vector<int64_t> lines;
};

class DapAdapter {
 public:
  // Receives each framed message; writing to standard output by default.
  using Writer = std::function<void(std::string_view)>;

  Writer output;
  // The system's error number of a message the writer could not deliver
  // (the editor's end of standard output is gone, a full disk), set by the
  // writer; 0 while all arrived. Once set, the run stops at its next
  // statement, the loop ends and `dap` with status 1.
  int output_lost = 0;
  uint64_t next_seq = 0;  // the seq of the last message written
  // The responses written, success or not: a request that runs out of
  // memory before its answer is answered with the failure (requests.h).
  uint64_t responses_sent = 0;
  // The script's standard output not sent yet (events.h): a line at a time,
  // and always before any other message.
  std::string pending_output;
  std::string program_path;
  std::vector<std::string> source_lines;  // line ends normalised to LF
  // The editor's breakpoints per source, as its last setBreakpoints for
  // each gave them, whenever that came: every launch takes those of its
  // script (see requests.cpp).
  std::vector<PendingBreakpoints> pending_breakpoints;
  bool stopped = false;   // the script is paused
  bool running = false;   // in the run configurationDone started
  // For the end of a run by an end signal (events.h's
  // dap_end_signal_report), read from a signal handler: set from the start
  // of a run until its terminated event is written, and the seq its exited
  // event takes once that is known (0 before).
  std::atomic<bool> end_unreported = false;
  std::atomic<uint64_t> exited_seq = 0;
  bool finished = false;  // the last run has ended
  bool quit = false;      // the request channel has ended
  std::optional<PendingLaunch> pending_launch;
  bool run_answered = false;  // configurationDone answered, its run to start
  Walker* running_walker = nullptr;  // the walker of the run in progress
  // Set by launch, let go of with everything of the run once it has ended
  // (no request reads it then), so an idle adapter holds none of its values.
  SharedDebugSession session;
  std::shared_ptr<RequestChannel> requests;
};

// The adapter's command source for the debug session.
class DapFrontend final : public DebugFrontend {
 public:
  explicit DapFrontend(DapAdapter& adapter) : adapter_(adapter) {}
  // Answers every request that has arrived; at the end of input, pauses the
  // script and marks the front end closed.
  void poll_requests(DebugSession& session, Walker& walker) override;
  // Answers requests until one resumes or ends the paused script; 退出 at
  // the end of input.
  std::string wait_for_command(DebugSession& session, Walker& walker) override;
  // The request channel's flag: set while requests wait.
  const std::atomic<bool>* request_signal() const override;

 private:
  DapAdapter& adapter_;
  bool closed_ = false;
};

// Runs the launched script once configurationDone has been answered and
// the request let go of (run_answered): the run can last long, and the
// request, read while the last run's values still filled the heap, may
// lie at the heap's top, where it would keep everything those values
// freed from going back to the system (support/memory_reserve.h).
void dap_run_launched_script(DapAdapter& adapter);

// Takes requests from adapter.requests and serves them until the channel
// ends. Standard input is withheld from the calling thread meanwhile (the
// reader thread owns it), so a script's 输入 meets the end of input.
void run_dap_request_loop(DapAdapter& adapter);

// The `dap` command with the engine its options name: 2 and a message on
// standard error for an engine other than 树遍历 (standard input is not
// read then), else 0 once the input ends, or 1 once its output is lost.
int serve_dap_stdio(std::string_view engine);

}  // namespace tovik
