/*
 * Keeps one error number for the whole process: the first failure of standard output wins until
 * the reset, and flushing reports that kept number, not the latest.
 */
#include "support/script_output.h"

#include <atomic>
#include <cerrno>

namespace tovik {

namespace {

std::atomic<int> g_stdout_failure{0};

}  // namespace

void note_stdout_failure(int err) noexcept {
  int none = 0;
  g_stdout_failure.compare_exchange_strong(none, err);
}

int stdout_failure() noexcept { return g_stdout_failure.load(); }

void reset_stdout_failure_record() noexcept {
  std::clearerr(stdout);
  g_stdout_failure.store(0);
}

int buffered_stdout_failed() noexcept {
  // A zero errno would read as no failure, so EIO stands in for it.
  note_stdout_failure(errno != 0 ? errno : EIO);
  return g_stdout_failure.load();
}

int flush_buffered_stdout() noexcept {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return buffered_stdout_failed();
}

int put_stderr_after_stdout(std::string_view text) noexcept {
  const int err = flush_buffered_stdout();
  std::fwrite(text.data(), 1, text.size(), stderr);
  return err;
}

}  // namespace tovik
