// tovik-tl: the 青简 toolchain in one executable. main only prepares the
// process and hands the arguments to the command line.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <new>
#include <span>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/address_space.h"
#include "support/process/self_program.h"
#include "support/process/worker_thread.h"

namespace {

// A closed standard descriptor would be taken by the next file the program
// opens, and a later write meant for the terminal would land in that file.
// It is filled with /dev/null opened for reading only: input reads as empty,
// and a write to a closed standard output still fails (with EBADF), so the
// run reports its lost output instead of succeeding.
void reopen_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int opened = open("/dev/null", O_RDONLY);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
}

// A thread that allocates gets a heap of its own, which holds 64 MiB of
// address space (128 MiB while it is placed) whether it uses them or not,
// and which is made only where the limit happens to leave room for it: a
// timed run's worker would then have 64 MiB less under a limit than under
// a slightly smaller one, where it shares the process's heap. Under an
// address-space limit every thread shares that heap.
void share_one_heap_under_an_address_space_limit() {
  if (tovik::address_space_left()) mallopt(M_ARENA_MAX, 1);
}

// The command line's work, as the hand-off to a usable stack runs it.
int run_the_command_line(void* args) { return tovik::cli_main(*static_cast<std::vector<std::string>*>(args)); }

}  // namespace

int main(int argc, char** argv) {
  const std::span<char* const> words(argc > 0 ? argv + 1 : argv, argc > 0 ? static_cast<size_t>(argc - 1) : 0);
  // Under the smallest memory limits a program starts with, nothing may be
  // left for the runtime to throw with: the process ends then as a run
  // short of memory, its result document written when it owes one.
  tovik::end_without_a_signal_for_want_of_memory(words);
  reopen_closed_standard_descriptors();
  share_one_heap_under_an_address_space_limit();
  tovik::prefer_huge_pages_for_the_heap();
  // A write to a closed pipe must fail with EPIPE, not end the process; a
  // write past the file-size limit must fail with EFBIG, so the whole-file
  // writer removes its temporary file and the error is reported.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  // A child's end is taken in by waiting for it, which an inherited
  // SIGCHLD ignored (as some supervisors start their children) would turn
  // into "No child processes": the system would reap every command itself.
  signal(SIGCHLD, SIG_DFL);
  try {
    tovik::note_running_executable(argc > 0 ? argv[0] : nullptr);
    std::vector<std::string> args(words.begin(), words.end());
    // The command line runs where the stack holds an ordinary script: on
    // the main thread, or on a thread with a worker's stack under a small
    // stack limit. Where no thread could be made (no memory for its stack,
    // no process left under `ulimit -u`) and the main thread's stack holds
    // less than the deepest nesting the tool accepts, the tool says that it
    // found no room for its working thread, and fails as a run whose
    // command cannot start.
    const tovik::HandedOffWork done = tovik::run_on_a_usable_stack(run_the_command_line, &args);
    if (done.thread_error == 0) return done.status & 0xFF;
    return tovik::report_no_working_thread(args, done.thread_error);
  } catch (const std::bad_alloc&) {
    return tovik::report_no_memory_left(words);
  }
}
