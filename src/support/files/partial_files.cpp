#include "support/files/partial_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "support/cancel.h"
#include "support/process/end_signals.h"

namespace tovik {

namespace {

// Names for temporary files, unique within the process; O_EXCL makes them
// unique against everyone else. The name says what the file is, should a
// killed process leave one behind.
constexpr std::string_view kPartialMark = ".tovik-partial-";

std::string temp_name_for(const std::string& base) {
  static std::atomic<unsigned> counter{0};
  std::string name(1, '.');
  name.append(base, 0, 200);  // short enough that the suffix keeps the name within the system's limit
  name += kPartialMark;
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(counter++);
  return name;
}

// One slot for each write under way with a lease or a temporary file. A
// signal handler reads it without a lock: `named` says that dir_fd and name
// hold a file on the disk, `lease_fd` a descriptor holding a lease. The
// writer changes the name under the slot's lock, and so does the deadline's
// clean-up from another thread; the handler never takes it (it may run on
// the writer's own thread, inside the lock).
struct PartialSlot {
  std::atomic<bool> taken{false};
  std::atomic<bool> lock{false};
  std::atomic<bool> named{false};
  std::atomic<int> dir_fd{-1};
  char name[NAME_MAX + 1] = {};
  std::atomic<int> lease_fd{-1};
  // The cancel signal of the run the write belongs to (none outside a run).
  const CancelSignal* owner = nullptr;
};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "read from a signal handler");

PartialSlot partial_slots[kPartialSlots];

std::atomic<bool> anonymous_allowed{true};
std::atomic<bool> leases_asked{true};

class SlotLock {
 public:
  explicit SlotLock(PartialSlot& slot) noexcept : slot_(slot) {
    while (slot_.lock.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  }
  ~SlotLock() { slot_.lock.store(false, std::memory_order_release); }
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;

 private:
  PartialSlot& slot_;
};

// The break of a lease announced (SIGIO, the default signal of a lease):
// every lease is given up at once, so the opener that broke one waits for
// no write. Which one broke is not told (the signal is not queued, and the
// system falls back to a plain SIGIO when a queued one cannot be sent);
// another write that loses its lease this way is finished in place.
void on_lease_break(int) {
  const int saved_errno = errno;
  for (PartialSlot& slot : partial_slots) {
    if (const int fd = slot.lease_fd.load(); fd >= 0) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  }
  errno = saved_errno;
}

// Installed before the first lease and kept: SIGIO ends a process by
// default, and it goes to the process, so any thread may take it.
void install_lease_break_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = on_lease_break;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGIO, &action, nullptr);
  });
}

// Links the anonymous file open as fd to name in dir_fd: 0 or the error
// number. Without the right to link a descriptor itself, through its link
// in /proc.
int link_anonymous(int fd, int dir_fd, const char* name) {
  if (::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), dir_fd, name, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
}

// The clean-up of the end signals, registered where the first name is given.
void register_end_signal_cleanup() {
  static const bool cleanup_registered = add_end_signal_cleanup(remove_partial_files);
  (void)cleanup_registered;
}

// Gives the write in slot `index` a fresh name beside the target: on record
// first, then made by make(name); another name while one exists already.
template <class Make>
int give_fresh_name(int index, int dir_fd, const std::string& base, const Make& make) {
  register_end_signal_cleanup();
  PartialSlot& slot = partial_slots[index];
  for (;;) {
    const std::string name = temp_name_for(base);
    SlotLock lock(slot);
    if (cancel_requested()) return ECANCELED;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.dir_fd.store(dir_fd);
    // On record before it exists: a signal that comes meanwhile removes it.
    slot.named.store(true, std::memory_order_release);
    const int err = make(slot.name);
    if (err == 0) return 0;
    slot.named.store(false);
    if (err != EEXIST) return err;  // else someone else's file of that name
  }
}

}  // namespace

void remove_partial_files() noexcept {
  const int saved_errno = errno;
  for (PartialSlot& slot : partial_slots) {
    if (slot.named.load(std::memory_order_acquire)) ::unlinkat(slot.dir_fd.load(), slot.name, 0);
  }
  errno = saved_errno;
}

void remove_partial_files_of(const CancelSignal* run) noexcept {
  if (run == nullptr) return;
  // Every slot under its lock: a write that names a file after this looks
  // at its run's signal under the same lock and finds it raised.
  for (PartialSlot& slot : partial_slots) {
    SlotLock lock(slot);
    if (slot.owner != run || !slot.named.load()) continue;
    ::unlinkat(slot.dir_fd.load(), slot.name, 0);
    slot.named.store(false);
  }
}

bool is_partial_file_name(std::string_view name) {
  const size_t mark = name.rfind(kPartialMark);
  if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark == 0) return false;
  const std::string_view rest = name.substr(mark + kPartialMark.size());
  const size_t dash = rest.find('-');
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dash != std::string_view::npos && digits(rest.substr(0, dash)) && digits(rest.substr(dash + 1));
}

void set_anonymous_temporary_files(bool allowed) { anonymous_allowed.store(allowed); }

void set_leases_asked(bool asked) { leases_asked.store(asked); }

int claim_partial_slot() noexcept {
  for (size_t i = 0; i < kPartialSlots; ++i) {
    PartialSlot& slot = partial_slots[i];
    bool free = false;
    if (!slot.taken.compare_exchange_strong(free, true)) continue;
    SlotLock lock(slot);
    slot.owner = current_cancel_signal();
    return static_cast<int>(i);
  }
  return -1;
}

void release_partial_slot(int index) noexcept {
  PartialSlot& slot = partial_slots[index];
  {
    SlotLock lock(slot);
    slot.owner = nullptr;
    slot.dir_fd.store(-1);
    slot.lease_fd.store(-1);
  }
  slot.taken.store(false);
}

bool anonymous_partial_files() noexcept { return anonymous_allowed.load(); }

int create_named_partial_file(int slot, int dir_fd, const std::string& base, mode_t permissions, int& fd) {
  return give_fresh_name(slot, dir_fd, base, [&](const char* name) {
    fd = ::openat(dir_fd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, permissions);
    return fd < 0 ? errno : 0;
  });
}

int name_anonymous_partial_file(int slot, int dir_fd, const std::string& base, int fd) {
  return give_fresh_name(slot, dir_fd, base, [&](const char* name) { return link_anonymous(fd, dir_fd, name); });
}

int link_partial_file(int index, int fd, int dir_fd, const char* name) {
  SlotLock lock(partial_slots[index]);
  if (cancel_requested()) return ECANCELED;
  return link_anonymous(fd, dir_fd, name);
}

void unname_partial_file(int index) noexcept {
  if (index < 0) return;
  PartialSlot& slot = partial_slots[index];
  SlotLock lock(slot);
  if (!slot.named.load()) return;
  ::unlinkat(slot.dir_fd.load(), slot.name, 0);
  slot.named.store(false);
}

int rename_partial_file(int index, const char* name, int lease_fd) {
  PartialSlot& slot = partial_slots[index];
  SlotLock lock(slot);
  if (cancel_requested() || !slot.named.load()) return ECANCELED;
  // A break under way (even one whose signal has not been handled yet)
  // shows as a lease of another kind: a writer opened the old file.
  if (lease_fd >= 0 && ::fcntl(lease_fd, F_GETLEASE) != F_RDLCK) return -1;
  const int dir_fd = slot.dir_fd.load();
  if (::renameat(dir_fd, slot.name, dir_fd, name) != 0) return errno;
  slot.named.store(false);  // it is the file now; its content is on the disk
  return 0;
}

bool take_partial_lease(int index, int fd, bool& writer_holds) noexcept {
  writer_holds = false;
  if (!leases_asked.load()) return false;
  install_lease_break_handler();
  PartialSlot& slot = partial_slots[index];
  // On record before it exists: a break that comes at once finds it.
  slot.lease_fd.store(fd);
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    writer_holds = errno == EAGAIN;
    slot.lease_fd.store(-1);
    return false;
  }
  return true;
}

void give_up_partial_lease(int index, int fd) noexcept {
  partial_slots[index].lease_fd.store(-1);
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
}

}  // namespace tovik
