#include "repl/chunk_runner.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "io/io.h"
#include "pipeline/walk_tree.h"
#include "runtime/display.h"
#include "runtime/exec_errors.h"
#include "runtime/report.h"
#include "services/run_report.h"
#include "support/process/script_output.h"

namespace tovik {

namespace {

constexpr std::string_view kParseFileName = "<交互>";
constexpr std::string_view kRunFileName = "<输入>";

// Standard output goes through the one buffer of a script's standard
// output (support/process/script_output.h), as a run's does: a line at a
// time on a terminal, a block at a time elsewhere, and all of it before
// the next prompt, before 输入 waits and before standard error. So an end
// signal keeps whole prints, as in every mode: a print's pieces are never
// out before its line feed is handed over. A write to standard output that
// does not arrive is kept, and ends the input that made it (and then the
// REPL): nobody reads it any more.
class ReplOutputSink final : public OutputSink {
 public:
  void write(std::string_view text, bool error_stream) override {
    if (error_stream) {
      put_stderr_after_stdout(text);
    } else {
      put_buffered_stdout(text);
    }
  }
  void flush() override { flush_buffered_stdout(); }
  int stdout_write_error() const override { return stdout_failure(); }
};

}  // namespace

ReplChunkRunner::ReplChunkRunner()
    : out_of_memory_report_(render_error_report(out_of_memory_error(), kRunFileName, [](uint32_t) {
        return std::string();
      })) {
  walk_stream_output(walker_, std::make_unique<ReplOutputSink>());
}

void ReplChunkRunner::recover_from_out_of_memory() {
  walker_.last_value.reset();
  write_stderr_text(out_of_memory_report_);
}

const ReplChunkRunner::InputLines* ReplChunkRunner::input_at(uint32_t session_line) const {
  auto after = std::upper_bound(inputs_.begin(), inputs_.end(), session_line,
                                [](uint32_t line, const InputLines& input) { return line < input.first_line; });
  if (after == inputs_.begin()) return nullptr;
  const InputLines& input = *(after - 1);
  if (session_line - input.first_line >= input.lines.size()) return nullptr;
  return &input;
}

void ReplChunkRunner::report_failure(RunError error) const {
  auto to_own_line = [this](std::optional<uint32_t>& line) -> const InputLines* {
    const InputLines* input = line ? input_at(*line) : nullptr;
    if (input) *line = *line - input->first_line + 1;
    return input;
  };
  for (TraceEntry& entry : error.traceback) to_own_line(entry.line);
  const InputLines* input = to_own_line(error.line);
  const std::vector<std::string> none;
  const std::vector<std::string>& lines = input ? input->lines : none;
  write_stderr_text(render_error_report(error, kRunFileName, [&lines](uint32_t n) {
    return source_line_from_list(lines, n);
  }));
}

void ReplChunkRunner::eval(std::string_view chunk) {
  std::vector<std::string> lines = split_source_lines(chunk);
  // Session line numbers run out only after four billion lines typed; past
  // that, inputs keep their own numbers and reports may quote a wrong line.
  const bool numbered = lines.size() < std::numeric_limits<uint32_t>::max() - next_line_;
  Result<Json> tree = walker_tree(chunk, kParseFileName, numbered ? next_line_ - 1 : 0);
  if (!tree) {
    write_stderr_text(render_error_report(tree.error(), kParseFileName,
                                          [&lines](uint32_t n) { return source_line_from_list(lines, n); }));
    return;
  }
  if (numbered) {
    inputs_.push_back({next_line_, std::move(lines)});
    next_line_ += static_cast<uint32_t>(inputs_.back().lines.size());
  }

  walker_.last_value.reset();
  Status status = walk_program(walker_, tree.value());
  if (!status.ok()) {
    walker_.last_value.reset();
    report_failure(std::move(status.error()));
    return;
  }
  if (walker_.last_value) {
    std::string echo = value_to_repr_string(*walker_.last_value);
    walker_.last_value.reset();
    echo += '\n';
    write_stdout_text(echo);
  }
}

}  // namespace tovik
