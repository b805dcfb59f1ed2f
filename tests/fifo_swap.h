// A file that keeps turning into a FIFO and back, for the tests of readers
// that list a directory and then open what they listed: the kind they saw
// is no promise about what they open a moment later, and opening a FIFO
// waits for a writer.
//
// run_against_fifo_swaps runs the reader over and over while a thread
// replaces the file by a new FIFO, then by a regular file again, as fast as
// it can. Every FIFO keeps a second name in a directory of its own, so that
// a reader that waits on one after all can be let go: the test then fails
// instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "test_files.h"

namespace tovik::test {

// Swaps `path` between the regular file `text` and a FIFO while `read` runs
// `rounds` times, each call given the round's number, and leaves the regular
// file in place. Fails the test when the rounds wait longer than `patience`.
inline void run_against_fifo_swaps(const std::string& path, const std::string& text, int rounds,
                                   const std::function<void(int)>& read,
                                   std::chrono::seconds patience = std::chrono::seconds(20)) {
  const TempDir kept;  // the FIFOs' second names
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  const std::string fifo_step = dir + "swap-fifo", file_step = dir + "swap-file";
  std::atomic<bool> stop{false};
  std::atomic<int> made{0};
  std::thread swapper([&] {
    while (!stop) {
      const std::string fifo = kept.path() + "/" + std::to_string(made.load());
      if (::mkfifo(fifo.c_str(), 0600) != 0 || ::link(fifo.c_str(), fifo_step.c_str()) != 0) break;
      ++made;
      ::rename(fifo_step.c_str(), path.c_str());
      write_file(file_step, text);
      ::rename(file_step.c_str(), path.c_str());
    }
  });
  auto reads = std::async(std::launch::async, [&] {
    for (int round = 0; round < rounds; ++round) read(round);
  });
  if (reads.wait_for(patience) != std::future_status::ready) {
    ADD_FAILURE() << "a reader waits on a FIFO";
    stop = true;
    swapper.join();
    // Each FIFO opened for both ends and closed again lets a waiting open go
    // on and its read end.
    while (reads.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      for (int k = 0; k < made; ++k) {
        const int peer = ::open((kept.path() + "/" + std::to_string(k)).c_str(), O_RDWR | O_NONBLOCK);
        if (peer >= 0) ::close(peer);
      }
      reads.wait_for(std::chrono::milliseconds(100));
    }
  } else {
    stop = true;
    swapper.join();
  }
  reads.get();
  ::unlink(fifo_step.c_str());
  ::unlink(file_step.c_str());
}

}  // namespace tovik::test
