// A command line run as a user runs it, through cli_main, with one of its
// allocations made to fail (failing_allocator.h).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builtins/stdin_reader.h"
#include "captured_output.h"
#include "cli/cli.h"
#include "out_of_memory/failing_allocator.h"

namespace tovik::test {

// cli_main(args) with the file `input` as standard input, its allocations
// counted from the start and the `nth` made to fail (0: none), at every try
// with `every_try` (fail_allocation).
inline Captured run_failing(const std::vector<std::string>& args, const std::string& input, uint64_t nth,
                            uint64_t* counted = nullptr, bool every_try = false) {
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  const int saved = ::dup(0);
  ::dup2(in, 0);
  ::close(in);
  stdin_line_reader().reset(0);
  Captured c = capture_output([&] {
    fail_allocation(nth, every_try);
    const int status = cli_main(args);
    if (counted) *counted = allocations_counted();
    fail_allocation(0);
    return status;
  });
  ::dup2(saved, 0);
  ::close(saved);
  stdin_line_reader().reset(0);
  return c;
}

}  // namespace tovik::test
