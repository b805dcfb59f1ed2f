// The end of a run that an end signal ends, as the adapter writes it from
// the signal handler: the exited and terminated events not written yet,
// numbered after the last message out, byte for byte as dap_send_event
// writes them.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "dap/adapter.h"
#include "dap/events.h"
#include "dap/transport.h"
#include "support/json/json_out.h"

namespace tovik {
namespace {

std::string event_frame(int64_t seq, std::string_view event, JsonOut body) {
  return dap_frame(json_out_object_from_pairs({
      {"seq", JsonOut::integer(seq)},
      {"type", JsonOut::string("event")},
      {"event", JsonOut::string(std::string(event))},
      {"body", std::move(body)},
  }));
}

std::string exited(int64_t seq, int64_t code) {
  return event_frame(seq, "exited", json_out_object_from_pairs({{"exitCode", JsonOut::integer(code)}}));
}

std::string terminated(int64_t seq) { return event_frame(seq, "terminated", JsonOut::object()); }

TEST(DapEndSignalReport, ReportsWhatOfTheEndIsNotOutYet) {
  struct Case {
    const char* name;
    bool run_under_way;
    uint64_t exited_seq;  // 0: not known yet
    uint64_t last_seq;
    std::string expected;
  };
  const Case cases[] = {
      {"no run", false, 0, 9, ""},
      {"running", true, 0, 9, exited(10, 143) + terminated(11)},
      {"the end known, nothing of it out", true, 10, 9, exited(10, 143) + terminated(11)},
      {"exited out", true, 10, 10, terminated(11)},
      {"both out", true, 10, 11, ""},
  };
  for (const Case& c : cases) {
    DapAdapter adapter;
    adapter.end_unreported = c.run_under_way;
    adapter.exited_seq = c.exited_seq;
    char out[512];
    const size_t n = dap_end_signal_report(adapter, SIGTERM, c.last_seq, out, sizeof out);
    EXPECT_EQ(std::string(out, n), c.expected) << c.name;
  }
}

TEST(DapEndSignalReport, WritesNothingThatDoesNotFit) {
  DapAdapter adapter;
  adapter.end_unreported = true;
  char out[120];
  EXPECT_EQ(dap_end_signal_report(adapter, SIGINT, 3, out, sizeof out), 0u);
  char room[512];
  EXPECT_EQ(std::string(room, dap_end_signal_report(adapter, SIGINT, 3, room, sizeof room)),
            exited(4, 130) + terminated(5));
}

}  // namespace
}  // namespace tovik
