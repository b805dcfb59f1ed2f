// tovik-tl: the 青简 toolchain in one executable. main only prepares the
// process and hands the arguments to the command line.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/cli.h"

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

}  // namespace

int main(int argc, char** argv) {
  reopen_closed_standard_descriptors();
  // A write to a closed pipe must fail with EPIPE, not end the process.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return tovik::cli_main(args) & 0xFF;
}
