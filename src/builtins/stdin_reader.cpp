/*
 * Hands out input one line at a time from a descriptor read in blocks, with the buffer guarded by
 * one mutex. Beside it are two per-thread settings, a flush hook and a withheld flag. Scope
 * objects set them and put the earlier value back, so scopes can nest and must end in reverse
 * order on their own thread. The reader consults neither setting: its caller has to do so before
 * read_line.
 */
#include "builtins/stdin_reader.h"

#include <cerrno>
#include <unistd.h>

namespace tovik {

namespace {

constexpr size_t kReadBlock = 8192;

struct FlushHookSlot {
  InputFlushHook hook = nullptr;
  void* context = nullptr;
};
thread_local FlushHookSlot t_flush_hook;
thread_local bool t_stdin_withheld = false;

}  // namespace

std::optional<std::string> LineReader::read_line() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t scanned = pos_;
  while (true) {
    const size_t nl = buffer_.find('\n', scanned);
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(pos_, nl + 1 - pos_);
      pos_ = nl + 1;
      return line;
    }
    scanned = buffer_.size();
    // Once a read has returned 0, the descriptor is not read again until reset.
    if (at_end_) break;
    // Compact before growing, so a long session does not keep every line.
    if (pos_ > 0) {
      buffer_.erase(0, pos_);
      // The search position moves with the erased bytes: with "x\nab" buffered and "x\n" consumed,
      // scanned drops from 4 to 2, so the next search covers only new bytes.
      scanned -= pos_;
      pos_ = 0;
    }
    char block[kReadBlock];
    ssize_t n;
    do {
      n = ::read(fd_, block, sizeof block);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      // End of input and read failures alike end the line here. A failure
      // is not remembered: a later call tries the descriptor again.
      if (n == 0) at_end_ = true;
      break;
    }
    buffer_.append(block, static_cast<size_t>(n));
  }
  if (pos_ == buffer_.size()) return std::nullopt;
  std::string line = buffer_.substr(pos_);
  buffer_.clear();
  pos_ = 0;
  return line;
}

void LineReader::reset(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  fd_ = fd;
  buffer_.clear();
  pos_ = 0;
  at_end_ = false;
}

LineReader& stdin_line_reader() {
  static LineReader reader(0);
  return reader;
}

InputFlushScope::InputFlushScope(InputFlushHook hook, void* context)
    : saved_hook_(t_flush_hook.hook), saved_context_(t_flush_hook.context) {
  t_flush_hook = {hook, context};
}

InputFlushScope::~InputFlushScope() { t_flush_hook = {saved_hook_, saved_context_}; }

void flush_output_before_input() {
  if (t_flush_hook.hook) t_flush_hook.hook(t_flush_hook.context);
}

StdinWithheldScope::StdinWithheldScope() : saved_(t_stdin_withheld) { t_stdin_withheld = true; }

StdinWithheldScope::~StdinWithheldScope() { t_stdin_withheld = saved_; }

bool stdin_withheld() noexcept { return t_stdin_withheld; }

}  // namespace tovik
