// tovik-tl: the 青简 toolchain in one executable. main only prepares the
// process and hands the arguments to the command line.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli.h"
#include "services/run_report.h"
#include "services/timed_run.h"
#include "support/address_space.h"
#include "support/process/self_program.h"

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

// The main thread's stack is what the stack limit gives, and a small one
// (`ulimit -s 64`) holds less than reading an ordinary script takes: the
// parser would refuse it as nested too deep. Under a limit smaller than a
// worker's stack the tool's work runs on a thread with a worker's stack
// instead, as a timed run's does. The main thread waits with every signal
// blocked, so a signal meant for the process reaches the work's thread,
// as it would reach a main thread alone.
bool main_stack_is_below(size_t bytes) {
  rlimit limit{};
  return ::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < bytes;
}

struct Work {
  std::vector<std::string>* args;
  sigset_t mask;  // the signals the work's thread takes, as main had them
  int status = 0;
};

void run_the_command_line(void* context) {
  Work& work = *static_cast<Work*>(context);
  pthread_sigmask(SIG_SETMASK, &work.mask, nullptr);
  work.status = tovik::cli_main(*work.args);
}

// No thread could be made (no memory for its stack, no process left under
// `ulimit -u`): the main thread does the work on what it has, where that
// holds the deepest nesting the tool accepts. On less, every script would
// be refused as nested too deep: the tool says instead that it found no
// room for its working thread, and fails as a run whose command cannot
// start.
int run_on_a_usable_stack(std::vector<std::string>& args) {
  if (!main_stack_is_below(tovik::worker_stack_size())) return tovik::cli_main(args);
  Work work{&args, {}};
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &work.mask);
  const int err = tovik::run_on_worker_thread(run_the_command_line, &work);
  if (err == 0) return work.status;
  pthread_sigmask(SIG_SETMASK, &work.mask, nullptr);
  if (!main_stack_is_below(tovik::kLeastWorkerStack)) return tovik::cli_main(args);
  tovik::report_run_error(tovik::no_working_thread_error(err), "", {}, false);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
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
  tovik::note_running_executable(argc > 0 ? argv[0] : nullptr);
  std::vector<std::string> args(argv + 1, argv + argc);
  return run_on_a_usable_stack(args) & 0xFF;
}
