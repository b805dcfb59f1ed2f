// The REPL's executor: one tree walker that runs every finished input of a
// session in turn, so a name bound by one input is there for the next, and
// that writes what each input prints as a run writes it (a line at a time
// on a terminal), then the repr of the value of its last top-level
// expression, or its error report.
//
// A syntax error is reported against the input just typed (file name
// "<交互>"); a run error against "<输入>", with the source line taken from
// the input where the failing code was written, which for a function
// defined earlier is that earlier input. To that end every input's lines
// are kept for the session and each input is numbered on from the last
// line of the one before; reports turn those session lines back into lines
// of their own input, so the numbers people see count from 1 in every
// input.
//
// A 中断 or 继续 outside a loop is refused at the top level, as a file run
// refuses it; a 返回 there ends its input quietly, as it ends a file run.
// An error leaves the definitions made before it in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "walk/walker.h"

namespace tovik {

class ReplChunkRunner {
 public:
  ReplChunkRunner();
  ReplChunkRunner(const ReplChunkRunner&) = delete;
  ReplChunkRunner& operator=(const ReplChunkRunner&) = delete;

  // Runs one input and writes its echo or its error report.
  void eval(std::string_view chunk);
  // Whether an input ended because its output to standard output was lost.
  bool output_lost() const { return walker_.output_lost != 0; }

  // Reports an input that ran out of memory outside the walker's own catch
  // (its echo, its report, the session's bookkeeping) and drops the value
  // it left; the session goes on. Works when no memory is left at all.
  void recover_from_out_of_memory();

 private:
  struct InputLines {
    uint32_t first_line = 1;  // the session line of its line 1
    std::vector<std::string> lines;
  };
  const InputLines* input_at(uint32_t session_line) const;
  void report_failure(RunError error) const;

  Walker walker_;
  // Rendered while there is memory, for when there is none to render it.
  std::string out_of_memory_report_;
  std::vector<InputLines> inputs_;
  uint32_t next_line_ = 1;
};

}  // namespace tovik
