#include "dap/events.h"

#include <utility>

#include "dap/adapter.h"
#include "dap/transport.h"
#include "support/json_out.h"
#include "walk/walker.h"

namespace tovik {

namespace {

class ProgramOutput final : public OutputSink {
 public:
  explicit ProgramOutput(DapAdapter& adapter) : adapter_(adapter) {}
  void write(std::string_view text, bool error_stream) override {
    if (!text.empty()) dap_send_output(adapter_, text, error_stream ? "stderr" : "stdout");
  }

 private:
  DapAdapter& adapter_;
};

}  // namespace

void dap_write_message(DapAdapter& adapter, const JsonOut& message) {
  if (adapter.output) adapter.output(dap_frame(message));
}

void dap_send_event(DapAdapter& adapter, std::string_view name, JsonOut body) {
  dap_write_message(adapter, json_out_object_from_pairs({
                                 {"seq", JsonOut::integer(static_cast<int64_t>(++adapter.next_seq))},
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

}  // namespace tovik
