#include "dap/adapter.h"

#include <atomic>
#include <utility>

#include "builtins/stdin_reader.h"
#include "dap/events.h"
#include "dap/request_channel.h"
#include "dap/request_context.h"
#include "dap/requests.h"
#include "dap/transport.h"
#include "io/io.h"
#include "support/memory_reserve.h"
#include "support/process/script_output.h"

namespace tovik {

namespace {

constexpr std::string_view kQuitWord = "退出";

bool is_configuration_done(const Json& message) {
  const Json* command = message.find("command");
  return command && command->is_str() && command->as_str() == "configurationDone";
}

// The next request into `message`, waiting for one or not (Message, Empty
// or End). A frame the reader handed over for want of memory is finished
// here, on the thread whose givers and reserve stand behind it, and served
// as any request; one that even here cannot be held is refused saying so,
// and the next is taken.
RequestChannel::Poll next_request(DapAdapter& adapter, bool wait, Json& message) {
  RequestChannel& channel = *adapter.requests;
  for (;;) {
    const RequestChannel::Poll poll = wait ? channel.receive(message) : channel.try_receive(message);
    if (poll != RequestChannel::Poll::Handed) return poll;
    // What the failure let go of goes back first, as before a request.
    renew_held_room();
    DapHandedFrame& handed = channel.handed();
    const uint64_t length = handed.frame.length;
    DapFinishedFrame finished = handed.reader.finish_frame(handed.frame);
    channel.hand_back(finished.kind != DapFinishedFrame::Kind::End);
    switch (finished.kind) {
      case DapFinishedFrame::Kind::Message: message = std::move(finished.message); return RequestChannel::Poll::Message;
      case DapFinishedFrame::Kind::End: return RequestChannel::Poll::End;
      case DapFinishedFrame::Kind::MemoryShort: dap_refuse_unheld_request(adapter, finished.message, length); break;
    }
  }
}

}  // namespace

void DapFrontend::poll_requests(DebugSession& session, Walker& walker) {
  for (;;) {
    // Nobody reads the answers any more: the run ends here.
    if (adapter_.output_lost != 0) {
      session.quit = true;
      return;
    }
    Json message;
    switch (next_request(adapter_, false, message)) {
      case RequestChannel::Poll::Message:
        handle_dap_request(adapter_, message, &session, &walker);
        continue;
      case RequestChannel::Poll::Handed:
      case RequestChannel::Poll::Empty:
        return;
      case RequestChannel::Poll::End:
        // The editor has gone: stop at this statement, where the wait that
        // follows ends the session.
        adapter_.quit = true;
        session.pause_requested = true;
        closed_ = true;
        return;
    }
  }
}

const std::atomic<bool>* DapFrontend::request_signal() const {
  return adapter_.requests ? adapter_.requests->waiting_flag() : nullptr;
}

std::string DapFrontend::wait_for_command(DebugSession& session, Walker& walker) {
  if (closed_) return std::string(kQuitWord);
  for (;;) {
    if (adapter_.output_lost != 0) return std::string(kQuitWord);
    Json message;
    if (next_request(adapter_, true, message) != RequestChannel::Poll::Message) {
      adapter_.quit = true;
      return std::string(kQuitWord);
    }
    if (std::optional<std::string> word = handle_dap_request(adapter_, message, &session, &walker)) return *word;
  }
}

void run_dap_request_loop(DapAdapter& adapter) {
  // Standard input carries the protocol and belongs to the reader thread:
  // 输入 in the script or in an evaluated expression, which run on this
  // thread, finds the input ended rather than taking the editor's requests.
  StdinWithheldScope withheld;
  while (!adapter.quit && adapter.output_lost == 0) {
    Json message;
    if (next_request(adapter, true, message) != RequestChannel::Poll::Message) break;
    if (is_configuration_done(message)) {
      // Its run follows, whose requests reach the session another way.
      handle_dap_request(adapter, message, nullptr, nullptr);
      message = Json();
      if (adapter.run_answered) dap_run_launched_script(adapter);
    } else {
      SharedDebugSession session = adapter.session;  // launch may replace the adapter's
      handle_dap_request(adapter, message, session.get(), nullptr);
    }
  }
}

namespace {

// The adapter serving on standard output, whose run an end signal reports.
std::atomic<const DapAdapter*> serving_adapter{nullptr};

size_t report_run_at_end_signal(int signal, uint64_t last_seq, char* out, size_t room) noexcept {
  const DapAdapter* adapter = serving_adapter.load();
  return adapter ? dap_end_signal_report(*adapter, signal, last_seq, out, room) : 0;
}

}  // namespace

int serve_dap_stdio(std::string_view engine) {
  if (engine != kDapDefaultEngine) {
    write_stderr_text(dap_engine_refusal(engine, "\n") + "\n");
    return 2;
  }
  auto channel = std::make_shared<RequestChannel>();
  // An adapter that cannot read the editor's requests has failed.
  if (!start_dap_reader(0, channel)) return 1;
  DapAdapter adapter;
  // Each message is one whole text, numbered by its seq, so an end signal
  // finishes one on its way and reports the end of a run after it.
  adapter.output = [&adapter](std::string_view frame) {
    write_stdout_whole(frame, adapter.next_seq);
    if (adapter.output_lost == 0) adapter.output_lost = stdout_write_failure();
  };
  adapter.requests = channel;
  serving_adapter = &adapter;
  set_end_signal_epilogue(report_run_at_end_signal);
  // The script's output goes out as messages; its writes to the files the
  // standard streams are open on would break the stream, so they are
  // refused.
  set_standard_streams_reserved(true);
  run_dap_request_loop(adapter);
  set_standard_streams_reserved(false);
  serving_adapter = nullptr;
  channel->close_receiver();
  return check_stdout_written(0);
}

}  // namespace tovik
