// A scripted editor for the adapter's tests: requests go into the request
// channel, and every message the adapter writes comes back parsed, in order,
// to a reaction that may queue further requests. The reaction runs inside
// the adapter's write, before the adapter next waits on the channel, so a
// conversation that sends its stack request on the stopped event is as
// deterministic as one sent all at once.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dap/adapter.h"
#include "dap/request_channel.h"
#include "support/json/json.h"
#include "support/json/json_out.h"

namespace tovik::test {

class DapConversation {
 public:
  using Reaction = std::function<void(const Json& message, DapConversation& editor)>;

  DapConversation() : channel_(std::make_shared<RequestChannel>()) {
    adapter_.requests = channel_;
    adapter_.output = [this](std::string_view frame) { receive(frame); };
  }

  // Queues a request given as JSON text; a `seq` is added when it has none.
  void send(std::string_view json) {
    JsonParseResult parsed = parse_json(json);
    ASSERT_TRUE(parsed) << json;
    channel_->send(parsed.take());
  }
  // Queues the end of input.
  void end() { channel_->send(std::nullopt); }

  // Whenever a message satisfies `when`, `then` runs (once per such message).
  void on(std::function<bool(const Json&)> when, Reaction then) {
    reactions_.push_back({std::move(when), std::move(then)});
  }
  void on_event(std::string event, Reaction then) {
    on([event](const Json& m) { return is_event(m, event); }, std::move(then));
  }

  // Runs the request loop until the input ends.
  void run() { run_dap_request_loop(adapter_); }

  // Launches the script at `path` with breakpoints on `lines`, as an
  // editor does, and runs the loop: initialize, launch, setBreakpoints,
  // configurationDone, then what the reactions send.
  void run_stopping_at(const std::string& path, std::initializer_list<int> lines) {
    send(R"({"seq": 1, "type": "request", "command": "initialize"})");
    send(R"({"seq": 2, "command": "launch", "arguments": {"program": )" + quote_json_string(path) + "}}");
    std::string breakpoints;
    for (const int line : lines)
      breakpoints += (breakpoints.empty() ? R"({"line": )" : R"(, {"line": )") + std::to_string(line) + "}";
    send(R"({"seq": 3, "command": "setBreakpoints", "arguments": {"source": {"path": )" + quote_json_string(path) +
         R"(}, "breakpoints": [)" + breakpoints + "]}}");
    send(R"({"seq": 4, "command": "configurationDone"})");
    run();
  }

  DapAdapter& adapter() { return adapter_; }
  const std::vector<Json>& messages() const { return messages_; }
  // The one-line texts of every message written, in order.
  const std::vector<std::string>& texts() const { return texts_; }

  // A short name per message: "response:launch", "event:stopped", ...
  std::vector<std::string> outline() const {
    std::vector<std::string> names;
    for (const Json& m : messages_) {
      const Json* type = m.find("type");
      const Json* name = m.find(type && type->as_str() == "event" ? "event" : "command");
      names.push_back(std::string(type->as_str()) + ":" +
                      (name && name->is_str() ? std::string(name->as_str()) : std::string("null")));
    }
    return names;
  }

  // The first response to `command` (after skipping `skip` earlier ones).
  const Json* response(std::string_view command, size_t skip = 0) const {
    for (const Json& m : messages_) {
      const Json* c = m.find("command");
      if (m.find("type")->as_str() == "response" && c && c->is_str() && c->as_str() == command && skip-- == 0)
        return &m;
    }
    return nullptr;
  }
  // The text of that response as written (members in the adapter's order).
  std::string response_text(std::string_view command, size_t skip = 0) const {
    const Json* found = response(command, skip);
    return found ? texts_[static_cast<size_t>(found - messages_.data())] : std::string();
  }
  // The concatenated output of one category.
  std::string output(std::string_view category) const {
    std::string text;
    for (const Json& m : messages_)
      if (is_event(m, "output") && m.find("body")->find("category")->as_str() == category)
        text += m.find("body")->find("output")->as_str();
    return text;
  }

  static bool is_event(const Json& m, std::string_view name) {
    const Json* event = m.find("event");
    return event && event->is_str() && event->as_str() == name;
  }

 private:
  void receive(std::string_view frame) {
    size_t end = frame.find("\r\n\r\n");
    ASSERT_NE(end, std::string_view::npos);
    std::string_view body = frame.substr(end + 4);
    EXPECT_EQ(frame.substr(0, end), "Content-Length: " + std::to_string(body.size()));
    JsonParseResult parsed = parse_json(body);
    ASSERT_TRUE(parsed) << body;
    texts_.emplace_back(body);
    messages_.push_back(parsed.take());
    const Json& message = messages_.back();
    for (size_t i = 0; i < reactions_.size(); ++i)
      if (reactions_[i].when(message)) reactions_[i].then(message, *this);
  }

  struct Rule {
    std::function<bool(const Json&)> when;
    Reaction then;
  };

  std::shared_ptr<RequestChannel> channel_;
  DapAdapter adapter_;
  std::vector<Json> messages_;
  std::vector<std::string> texts_;
  std::vector<Rule> reactions_;
};

}  // namespace tovik::test
