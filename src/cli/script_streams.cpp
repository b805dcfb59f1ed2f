/*
 * Forwards a sink's calls to the process-wide stdout buffer and failure record; the class holds no
 * state, so all its instances share both.
 */
#include "cli/script_streams.h"

#include "support/process/script_output.h"
#include "walk/walker.h"

namespace tovik {

namespace {

class ScriptStreams final : public OutputSink {
 public:
  void write(std::string_view text, bool error_stream) override {
    if (error_stream) {
      // Buffered output must go first, or errors would overtake earlier text.
      put_stderr_after_stdout(text);
    } else {
      put_buffered_stdout(text);
    }
  }
  void flush() override { flush_buffered_stdout(); }
  int stdout_write_error() const override { return stdout_failure(); }
};

}  // namespace

std::unique_ptr<OutputSink> script_streams_sink() { return std::make_unique<ScriptStreams>(); }

}  // namespace tovik
