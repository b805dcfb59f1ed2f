#include "support/process/script_output.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/os_error.h"
#include "support/process/end_signals.h"

namespace tovik {

namespace {

// How much script output waits to be written out as one block (on a
// terminal each line goes out as it ends).
constexpr size_t kCapacity = size_t{16} << 10;

// The lock word while an end signal writes the output: never given back.
constexpr unsigned long kEnding = ~0UL;

// While an end signal writes, no write is larger than this: a pipe that
// poll has found room in takes it whole, so the write never waits.
constexpr size_t kEndChunk = PIPE_BUF;

std::atomic<int> g_stdout_failure{0};

// The buffer and everything about it, guarded by `holder`: 0 when free,
// the owning thread (pthread_self) while ordinary work has it, kEnding once
// an end signal has taken it.
struct Buffer {
  std::atomic<unsigned long> holder{0};
  bool ready = false;       // what standard output is has been looked at
  bool line_mode = false;   // a terminal: written out as each line ends
  bool failed = false;      // a write failed since the last reset; what was held is gone
  // data[0, filled) is what the script wrote; data[0, sent) of it is out;
  // data[0, whole) ends with a line end (0 when the buffer holds none).
  size_t filled = 0;
  size_t whole = 0;
  size_t sent = 0;
  // The end of the write under way (0 when none): an end signal finishes it.
  size_t flight_end = 0;
  // A text written from where it is (too long for the buffer, or a tool's
  // text), while it is on its way; null when none.
  const char* direct = nullptr;
  size_t direct_size = 0;
  size_t direct_sent = 0;
  // Whether that text leaves its line open: a script's, or a tool's prompt.
  bool direct_leaves_line_open = false;
  // The output that went out last left its line open (the rest of a print,
  // or the answer to a prompt, still to come); a tool's whole text ends the
  // matter.
  bool line_open = false;
  uint64_t last_mark = 0;
  char data[kCapacity];
};
static_assert(std::atomic<unsigned long>::is_always_lock_free, "read from a signal handler");
static_assert(sizeof(pthread_t) == sizeof(unsigned long), "the lock word holds a thread");

Buffer g_buffer;

// An end signal that came while its own thread held the buffer: that
// thread ends the tool once it gives the buffer back.
std::atomic<int> g_deferred_signal{0};
std::atomic<EndSignalEpilogue> g_epilogue{nullptr};
static_assert(std::atomic<EndSignalEpilogue>::is_always_lock_free, "read from a signal handler");

unsigned long this_thread() noexcept { return static_cast<unsigned long>(::pthread_self()); }

bool end_signal_noted() noexcept { return g_deferred_signal.load(std::memory_order_relaxed) != 0; }

void nap_a_millisecond() noexcept {
  const timespec ms{0, 1000000};
  ::nanosleep(&ms, nullptr);
}

// Takes the buffer for ordinary work, waiting while another thread has it.
// Once an end signal has it, the process is ending: the caller waits for
// that.
void lock() noexcept {
  const unsigned long self = this_thread();
  for (;;) {
    unsigned long free = 0;
    if (g_buffer.holder.compare_exchange_weak(free, self, std::memory_order_acquire, std::memory_order_relaxed))
        [[likely]]
      return;
    if (free == kEnding) {
      nap_a_millisecond();
    } else {
      ::sched_yield();
    }
  }
}

// Gives the buffer back; an end signal noted meanwhile ends the tool now.
void unlock() noexcept {
  g_buffer.holder.store(0, std::memory_order_release);
  if (end_signal_noted()) [[unlikely]] {
    if (const int signal = g_deferred_signal.exchange(0)) end_by_signal(signal);
  }
}

int kept_failure() noexcept { return g_stdout_failure.load(); }

// A write that failed: kept, and what the buffer held is gone.
int fail(int err) noexcept {
  Buffer& b = g_buffer;
  note_stdout_failure(err != 0 ? err : EIO);
  b.failed = true;
  b.filled = b.whole = b.sent = b.flight_end = 0;
  b.direct = nullptr;
  return kept_failure();
}

// One write of ordinary work: the count written, 0 when interrupted before
// anything was (an end signal's handler does not restart it), or -errno. A
// descriptor left non-blocking by whoever started the tool is waited for.
ssize_t write_once(const char* p, size_t n) noexcept {
  const ssize_t written = ::write(1, p, n);
  if (written > 0) return written;
  if (written == 0) return -EIO;
  if (errno == EAGAIN) {
    pollfd out{1, POLLOUT, 0};
    ::poll(&out, 1, -1);
    return 0;
  }
  return errno == EINTR ? 0 : -errno;
}

// Writes p[sent, end) out, advancing `sent` as it goes; 0 or the error
// number. Stops early, `sent` where the writes got, once an end signal is
// noted.
int write_span(const char* p, size_t& sent, size_t end) noexcept {
  while (sent < end) {
    if (end_signal_noted()) return 0;
    const ssize_t n = write_once(p + sent, end - sent);
    if (n < 0) return static_cast<int>(-n);
    sent += static_cast<size_t>(n);
  }
  return 0;
}

// Writes the buffer out up to `end` and moves what follows to the front;
// 0 or the kept failure.
int drain(size_t end) noexcept {
  Buffer& b = g_buffer;
  b.flight_end = end;
  if (const int err = write_span(b.data, b.sent, end)) return fail(err);
  if (b.sent < end) return 0;  // an end signal finishes it
  if (end > 0) b.line_open = b.data[end - 1] != '\n';
  std::memmove(b.data, b.data + end, b.filled - end);
  b.filled -= end;
  b.whole = b.whole > end ? b.whole - end : 0;
  b.sent = 0;
  b.flight_end = 0;
  return 0;
}

// Writes text from where it is, the buffer being empty; 0 or the kept
// failure. `open_line`: a text that does not end its line leaves it open
// (a script's, a prompt); any other ends the matter.
int write_direct(std::string_view text, bool open_line) noexcept {
  Buffer& b = g_buffer;
  b.direct = text.data();
  b.direct_size = text.size();
  b.direct_sent = 0;
  b.direct_leaves_line_open = open_line;
  if (const int err = write_span(text.data(), b.direct_sent, text.size())) return fail(err);
  if (b.direct_sent < b.direct_size) return 0;  // an end signal finishes it
  b.direct = nullptr;
  b.line_open = open_line && text.back() != '\n';
  return 0;
}

void append(std::string_view text) noexcept {
  Buffer& b = g_buffer;
  std::memcpy(b.data + b.filled, text.data(), text.size());
  b.filled += text.size();
  if (text.back() == '\n') b.whole = b.filled;
}

// At exit what the script wrote last still goes out, unless another thread
// holds the buffer (a timed run's worker left behind).
void flush_at_exit() {
  for (int tries = 0; tries < 50; ++tries) {
    unsigned long free = 0;
    if (g_buffer.holder.compare_exchange_strong(free, this_thread(), std::memory_order_acquire)) {
      if (!g_buffer.failed && g_buffer.filled > 0) drain(g_buffer.filled);
      unlock();
      return;
    }
    nap_a_millisecond();
  }
}

bool end_output(int signal) noexcept;

// Looks at what standard output is, once per reset. Whatever writes to it
// first (a piece of script output, a tool's text, the debug adapter's first
// message) puts the end-signal handlers in place: every road keeps its
// output at an end signal.
void get_ready() noexcept {
  Buffer& b = g_buffer;
  const int saved_errno = errno;
  b.line_mode = ::isatty(1) == 1;
  b.ready = true;
  static const bool exit_flush = std::atexit(flush_at_exit) == 0;
  static const bool placed = (set_end_signal_output(end_output), true);
  (void)exit_flush;
  (void)placed;
  errno = saved_errno;
}

// A piece that does not fit, or a terminal's: room made first, the lines
// that end in the buffer written out and the rest kept; a piece longer than
// the buffer goes out from where it is.
int put_slowly(std::string_view text) noexcept {
  Buffer& b = g_buffer;
  if (text.size() > kCapacity - b.filled) {
    if (const int err = drain(b.whole > 0 ? b.whole : b.filled)) return err;
    if (end_signal_noted()) return 0;
    if (text.size() > kCapacity - b.filled) {
      if (const int err = drain(b.filled)) return err;
      if (end_signal_noted()) return 0;
      if (text.size() > kCapacity) return write_direct(text, true);
    }
  }
  append(text);
  if (b.line_mode && text.back() == '\n') return drain(b.filled);
  return 0;
}

// ---- At an end signal ---------------------------------------------------

timespec monotonic_now() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

int64_t ms_between(const timespec& from, const timespec& to) noexcept {
  return (to.tv_sec - from.tv_sec) * 1000 + (to.tv_nsec - from.tv_nsec) / 1000000;
}

// Writes all of p[0, n) with write(2) alone, each write after poll has seen
// room, giving up at the first failure, once the output has taken nothing
// for kEndWriteStall or once kEndWriteBound has passed since `start`.
bool write_bounded(const char* p, size_t n, const timespec& start) noexcept {
  while (n > 0) {
    const int64_t left = kEndWriteBound.count() - ms_between(start, monotonic_now());
    if (left <= 0) return false;
    pollfd out{1, POLLOUT, 0};
    const int ready = ::poll(&out, 1, static_cast<int>(std::min<int64_t>(left, kEndWriteStall.count())));
    if (ready == 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const ssize_t written = ::write(1, p, std::min(n, kEndChunk));
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (written == 0) return false;
    p += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

// The output's part of the end (end_signals.h's EndSignalOutput): takes
// the buffer for good and writes out the whole lines it holds and what was
// on its way; a line already begun on the descriptor is finished with what
// the buffer holds of it and a line feed. Then the epilogue.
bool end_output(int signal) noexcept {
  Buffer& b = g_buffer;
  const unsigned long self = this_thread();
  const timespec start = monotonic_now();
  for (;;) {
    unsigned long holder = 0;
    if (b.holder.compare_exchange_strong(holder, kEnding, std::memory_order_acquire)) break;
    if (holder == self) {
      g_deferred_signal.store(signal);
      return false;
    }
    // Another thread's step (or another end signal's writes) may end in a
    // moment; an output held up longer is not waited for.
    if (ms_between(start, monotonic_now()) >= (holder == kEnding ? kEndWriteBound : kEndWriteStall).count())
      return true;
    nap_a_millisecond();
  }
  if (b.failed) return true;
  size_t end = std::max({b.whole, b.flight_end, b.sent});
  bool line_open = end > 0 ? b.data[end - 1] != '\n' : b.line_open;
  if (line_open) end = b.filled;
  if (end > b.sent) {
    if (!write_bounded(b.data + b.sent, end - b.sent, start)) return true;
    line_open = b.data[end - 1] != '\n';
  }
  if (b.direct != nullptr) {
    if (!write_bounded(b.direct + b.direct_sent, b.direct_size - b.direct_sent, start)) return true;
    line_open = b.direct_leaves_line_open && b.direct[b.direct_size - 1] != '\n';
  }
  if (line_open && !write_bounded("\n", 1, start)) return true;
  if (const EndSignalEpilogue epilogue = g_epilogue.load()) {
    static char text[kEndSignalEpilogueRoom];
    const size_t n = epilogue(signal, b.last_mark, text, sizeof text);
    write_bounded(text, std::min(n, sizeof text), start);
  }
  return true;
}

}  // namespace

void note_stdout_failure(int err) noexcept {
  int none = 0;
  g_stdout_failure.compare_exchange_strong(none, err);
}

int stdout_failure() noexcept { return g_stdout_failure.load(); }

void reset_stdout_failure_record() noexcept {
  lock();
  g_buffer.failed = false;
  g_buffer.ready = false;
  g_stdout_failure.store(0);
  unlock();
}

int put_buffered_stdout(std::string_view text) noexcept {
  if (text.empty()) return 0;
  lock();
  Buffer& b = g_buffer;
  int result = 0;
  if (!b.ready) [[unlikely]]
    get_ready();
  if (b.failed) [[unlikely]] {
    result = kept_failure();
  } else if (text.size() <= kCapacity - b.filled && !b.line_mode) [[likely]] {
    append(text);
  } else {
    result = put_slowly(text);
  }
  unlock();
  return result;
}

int flush_buffered_stdout() noexcept {
  lock();
  Buffer& b = g_buffer;
  int result = 0;
  if (b.failed) {
    result = kept_failure();
  } else if (b.filled > 0) {
    result = drain(b.filled);
  }
  unlock();
  return result;
}

namespace {

std::atomic<bool> g_streams_reserved{false};

bool is_standard_stream(const struct stat& file) noexcept {
  if (S_ISCHR(file.st_mode) && file.st_rdev == makedev(1, 3)) return false;  // the null device
  struct stat stream;
  for (int standard : {1, 2}) {
    if (::fstat(standard, &stream) == 0 && stream.st_dev == file.st_dev && stream.st_ino == file.st_ino) return true;
  }
  return false;
}

}  // namespace

bool is_a_standard_stream_file(int fd) noexcept {
  struct stat file;
  return ::fstat(fd, &file) == 0 && is_standard_stream(file);
}

void set_standard_streams_reserved(bool reserved) noexcept { g_streams_reserved.store(reserved); }

int clear_way_for_write(const struct stat& file) noexcept {
  if (!is_standard_stream(file)) return 0;
  if (g_streams_reserved.load()) return kStandardStreamReserved;
  flush_buffered_stdout();  // a failure there is the script output's own, kept for the run
  return 0;
}

int clear_way_for_write(int fd) noexcept {
  struct stat file;
  return ::fstat(fd, &file) == 0 ? clear_way_for_write(file) : 0;
}

int clear_way_for_write_at(const char* path) noexcept {
  const int fd = ::open(path, O_PATH | O_CLOEXEC);
  if (fd < 0) return 0;  // nothing there yet, or the write itself says why
  const int way = clear_way_for_write(fd);
  ::close(fd);
  return way;
}

int put_stderr_after_stdout(std::string_view text) noexcept {
  const int err = flush_buffered_stdout();
  std::fwrite(text.data(), 1, text.size(), stderr);
  return err;
}

namespace {

int write_tool_text(std::string_view text, uint64_t mark, bool open_line) noexcept {
  lock();
  Buffer& b = g_buffer;
  if (!b.ready) get_ready();
  int result = 0;
  // What the script wrote comes first; a tool's text is tried whatever
  // became of it.
  if (!b.failed && b.filled > 0) drain(b.filled);
  if (!end_signal_noted()) {
    b.last_mark = mark;
    if (!text.empty()) result = write_direct(text, open_line);
  }
  unlock();
  return result;
}

}  // namespace

int write_stdout_whole(std::string_view text, uint64_t mark) noexcept { return write_tool_text(text, mark, false); }

int write_stdout_open(std::string_view text) noexcept { return write_tool_text(text, 0, true); }

void set_end_signal_epilogue(EndSignalEpilogue epilogue) {
  g_epilogue.store(epilogue);
  set_end_signal_output(end_output);
}

}  // namespace tovik
