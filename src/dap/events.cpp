#include "dap/events.h"

#include <charconv>
#include <optional>
#include <utility>

#include "dap/adapter.h"
#include "dap/transport.h"
#include "support/json/json_out.h"
#include "support/process/fixed_text.h"
#include "walk/walker.h"

namespace tovik {

namespace {

// A pending stdout text this long is sent without waiting for its line to
// end: a program that writes no line feeds still shows its output.
constexpr size_t kPendingOutputLimit = size_t{64} << 10;

// The script's standard output, sent as the machine writes to a terminal:
// a line at a time (everything pending once a piece holds a line feed), so
// that a print of several pieces is one event, not one per piece. Whatever
// is pending goes before any other message (dap_write_message), before 输入
// and at the end of the program (flush). The error stream is sent at once.
class ProgramOutput final : public OutputSink {
 public:
  explicit ProgramOutput(DapAdapter& adapter) : adapter_(adapter) {}
  void write(std::string_view text, bool error_stream) override {
    if (text.empty()) return;
    if (error_stream) {
      dap_send_output(adapter_, text, "stderr");  // sends what is pending first
      return;
    }
    adapter_.pending_output.append(text);
    if (text.find('\n') != std::string_view::npos || adapter_.pending_output.size() >= kPendingOutputLimit)
      dap_flush_program_output(adapter_);
  }
  void flush() override { dap_flush_program_output(adapter_); }
  int stdout_write_error() const override { return adapter_.output_lost; }

 private:
  DapAdapter& adapter_;
};

}  // namespace

void dap_flush_program_output(DapAdapter& adapter) {
  if (adapter.pending_output.empty()) return;
  std::string text = std::move(adapter.pending_output);
  adapter.pending_output.clear();
  dap_send_output(adapter, text, "stdout");
}

int64_t dap_take_seq(DapAdapter& adapter) {
  dap_flush_program_output(adapter);
  return static_cast<int64_t>(++adapter.next_seq);
}

void dap_write_message(DapAdapter& adapter, const JsonOut& message) {
  if (adapter.output) adapter.output(dap_frame(message));
  // A run whose messages nobody reads stops at its next statement, whatever
  // it does.
  if (adapter.output_lost != 0 && adapter.running_walker && adapter.running_walker->output_lost == 0)
    adapter.running_walker->output_lost = adapter.output_lost;
}

void dap_send_event(DapAdapter& adapter, std::string_view name, JsonOut body) {
  dap_write_message(adapter, json_out_object_from_pairs({
                                 {"seq", JsonOut::integer(dap_take_seq(adapter))},
                                 {"type", JsonOut::string("event")},
                                 {"event", JsonOut::string(std::string(name))},
                                 {"body", std::move(body)},
                             }));
}

void dap_send_output(DapAdapter& adapter, std::string_view text, std::string_view category) {
  dap_send_event(adapter, "output",
                 json_out_object_from_pairs({
                     {"category", JsonOut::string(std::string(category))},
                     {"output", JsonOut::string(std::string(text))},
                 }));
}

std::string_view dap_stop_reason(std::string_view description) {
  if (description.find("入口") != std::string_view::npos) return "entry";
  if (description.find("断点") != std::string_view::npos) return "breakpoint";
  if (description == "暂停") return "pause";
  return "step";
}

void dap_notify_stopped(DapAdapter& adapter, std::string_view description) {
  adapter.stopped = true;
  dap_send_event(adapter, "stopped",
                 json_out_object_from_pairs({
                     {"reason", JsonOut::string(std::string(dap_stop_reason(description)))},
                     {"threadId", JsonOut::integer(kDapThreadId)},
                     {"allThreadsStopped", JsonOut::boolean(true)},
                     {"description", JsonOut::string(std::string(description))},
                 }));
}

void dap_console_write(DapAdapter& adapter, std::string_view text) {
  std::string line(text);
  line += '\n';
  dap_send_output(adapter, line, "console");
}

std::unique_ptr<OutputSink> dap_program_output(DapAdapter& adapter) {
  return std::make_unique<ProgramOutput>(adapter);
}

namespace {

// The event exited (with its exit code) or terminated, as dap_send_event
// writes it, framed; whether it fit.
bool add_end_event(FixedText& frames, uint64_t seq, std::optional<uint64_t> exit_code) {
  char space[128];
  FixedText message(space, sizeof space);
  message.add(R"({"seq": )");
  message.add_number(seq);
  if (exit_code) {
    message.add(R"(, "type": "event", "event": "exited", "body": {"exitCode": )");
    message.add_number(*exit_code);
    message.add("}}");
  } else {
    message.add(R"(, "type": "event", "event": "terminated", "body": {}})");
  }
  frames.add("Content-Length: ");
  frames.add_number(message.text().size());
  frames.add("\r\n\r\n");
  frames.add(message.text());
  return message.fits() && frames.fits();
}

}  // namespace

size_t dap_end_signal_report(const DapAdapter& adapter, int signal, uint64_t last_seq, char* out,
                             size_t room) noexcept {
  if (!adapter.end_unreported.load()) return 0;
  const uint64_t exited = adapter.exited_seq.load();
  FixedText frames(out, room);
  uint64_t seq = last_seq;
  bool fit = true;
  if (exited == 0 || last_seq < exited)
    fit = add_end_event(frames, ++seq, 128 + static_cast<uint64_t>(signal));
  if (exited == 0 || last_seq <= exited)
    fit = add_end_event(frames, ++seq, std::nullopt) && fit;
  return fit ? frames.text().size() : 0;
}

}  // namespace tovik
