// The walker's output sink that keeps what a run writes to standard output,
// for tests that compare it (standard error is left out).
#pragma once

#include <string>
#include <string_view>

#include "walk/walker.h"

namespace tovik::test {

class KeptOutput final : public OutputSink {
 public:
  explicit KeptOutput(std::string& out) : out_(out) {}
  void write(std::string_view text, bool error_stream) override {
    if (!error_stream) out_ += text;
  }

 private:
  std::string& out_;
};

}  // namespace tovik::test
