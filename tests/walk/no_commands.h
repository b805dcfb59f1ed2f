// The debugger's side of a run with nothing to stop at: no requests, and
// no command is ever asked for (were one asked, the run goes on).
#pragma once

#include <atomic>
#include <string>

#include "debug/debug_launch.h"

namespace tovik::test {

class NoCommands final : public DebugFrontend {
 public:
  void poll_requests(DebugSession&, Walker&) override {}
  std::string wait_for_command(DebugSession&, Walker&) override { return "继续"; }
  const std::atomic<bool>* request_signal() const override { return nullptr; }
};

}  // namespace tovik::test
