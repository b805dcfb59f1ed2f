#include "support/process/call_keeper.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <new>

#include "support/memory_reserve.h"
#include "support/process/keeper_main.h"

namespace tovik {

namespace {

// Calls the in-process record holds at once. A call beyond it still ends
// with the tool (its keeper sees the tool gone); the end signals only do
// not wait for it.
constexpr size_t kRunningCallSlots = 256;

// How long an end signal waits for the keepers to have ended their calls:
// the command's grace and the killing of what is left.
constexpr long kEndWaitMs = 2000;
static_assert(keeper::kEndGraceMs + 1000 <= kEndWaitMs);

// The keepers of the calls running now, one slot each: 0 free, a pid while
// its call runs, the negated pid while a handler is ending it (the call
// then waits with its reap until the handler is done, so the pid cannot
// pass to another process under the handler's signal, nor its socket to
// another file). The socket is set before the pid and read only by the
// handler that holds the slot.
std::atomic<pid_t> running_keepers[kRunningCallSlots];
std::atomic<int> running_sockets[kRunningCallSlots];
// A slot taken by a call that is still setting its socket.
constexpr pid_t kSlotTaken = std::numeric_limits<pid_t>::min();
static_assert(std::atomic<pid_t>::is_always_lock_free, "read from a signal handler");

// The keeper's memory: a stack for itself, one for the command's first
// moments, each above a page that is never mapped for use, and its setup.
constexpr size_t kPage = 4096;
using keeper::kCommandStack;
using keeper::kKeeperStack;
constexpr size_t kRegionSize = kPage + kKeeperStack + kPage + kCommandStack + kPage;

bool exited_already(pid_t pid) noexcept {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
}

void nap_a_millisecond() noexcept {
  const timespec ms{0, 1000000};
  ::nanosleep(&ms, nullptr);
}

// Sends one request to a keeper; false when it cannot take it (gone).
bool send_request(int socket, const keeper::Request& request, int flags = 0) noexcept {
  ssize_t n;
  while ((n = ::send(socket, &request, sizeof request, MSG_NOSIGNAL | flags)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof request);
}

}  // namespace

void end_running_calls(int signal, const siginfo_t* info) noexcept {
  keeper::Request request{keeper::kEndOnSignal, signal, keeper::kAnyOrigin, 0};
  if (info != nullptr) {
    request.code = info->si_code;
    request.sender = info->si_pid;
  }
  pid_t claimed[kRunningCallSlots];
  size_t count = 0;
  for (size_t i = 0; i < kRunningCallSlots; ++i) {
    std::atomic<pid_t>& slot = running_keepers[i];
    pid_t keeper = slot.load();
    if (keeper > 0 && slot.compare_exchange_strong(keeper, -keeper)) {
      // A keeper that cannot hear the word (its socket full or broken) ends
      // the call with nothing passed on.
      if (!send_request(running_sockets[i].load(), request, MSG_DONTWAIT)) ::kill(keeper, SIGKILL);
      claimed[count++] = keeper;
    }
  }
  for (long waited = 0; waited < kEndWaitMs; ++waited) {
    bool all_done = true;
    for (size_t i = 0; i < count && all_done; ++i) all_done = exited_already(claimed[i]);
    if (all_done) break;
    nap_a_millisecond();
  }
  for (size_t i = 0; i < count; ++i) {
    for (std::atomic<pid_t>& slot : running_keepers) {
      pid_t mine = -claimed[i];
      if (slot.compare_exchange_strong(mine, claimed[i])) break;
    }
  }
}

CallKeeper::CallKeeper(const CommandStart& start, std::unique_lock<std::mutex> state_lock) {
  // Where a memory limit leaves no room for it, the heap gives back what
  // it holds free first (support/memory_reserve.h).
  void* region = map_fresh(nullptr, kRegionSize, MAP_STACK);
  if (region == MAP_FAILED) {
    error_ = errno;
    return;
  }
  char* base = static_cast<char*>(region);
  // [guard][keeper's stack][guard][command's stack][setup]
  ::mprotect(base, kPage, PROT_NONE);
  ::mprotect(base + kPage + kKeeperStack, kPage, PROT_NONE);
  char* const keeper_stack_top = base + kPage + kKeeperStack;
  char* const command_stack_top = base + 2 * kPage + kKeeperStack + kCommandStack;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    error_ = errno;
    ::munmap(region, kRegionSize);
    return;
  }
  auto* setup = new (command_stack_top) keeper::Setup{start, ends[1], 0, 0, command_stack_top, false, {}};
  const pid_t pid = ::clone(keeper::keeper_main, keeper_stack_top, CLONE_VM | SIGCHLD, setup);
  const int clone_error = errno;
  // The keeper has its copy of the working directory (no CLONE_FS), and it
  // and the command read the environment only from the start's copies.
  if (state_lock.owns_lock()) state_lock.unlock();
  ::close(ends[1]);
  if (pid < 0) {
    error_ = clone_error;
    ::close(ends[0]);
    ::munmap(region, kRegionSize);
    return;
  }
  keeper_ = pid;
  socket_ = ends[0];
  region_ = region;
  for (size_t i = 0; i < kRunningCallSlots; ++i) {
    pid_t free = 0;
    if (running_keepers[i].compare_exchange_strong(free, kSlotTaken)) {
      running_sockets[i].store(socket_);
      running_keepers[i].store(pid);
      slot_ = &running_keepers[i];
      break;
    }
  }
  // The keeper's first word: the command runs, or why it does not.
  keeper::Word word{};
  ssize_t n;
  while ((n = ::recv(socket_, &word, sizeof word, 0)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof word) && word.kind == keeper::kStarted) return;
  error_ = n == static_cast<ssize_t>(sizeof word) && word.kind == keeper::kNotStarted ? word.value : ECHILD;
  if (error_ == 0) error_ = ECHILD;
  finish(keeper::kEndAll);
}

CallKeeper::~CallKeeper() {
  if (keeper_ > 0 && !reaped_) finish(keeper::kEndAll);
  if (socket_ >= 0) ::close(socket_);
  if (region_ != nullptr) ::munmap(region_, kRegionSize);
}

std::optional<int> CallKeeper::take_command_end(bool& keeper_gone) noexcept {
  keeper_gone = false;
  keeper::Word word{};
  for (;;) {
    const ssize_t n = ::recv(socket_, &word, sizeof word, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return std::nullopt;
    if (n == static_cast<ssize_t>(sizeof word) && word.kind == keeper::kCommandEnded) return word.value;
    if (n > 0) continue;  // nothing else is said after the start
    keeper_gone = true;
    return std::nullopt;
  }
}

void CallKeeper::end_all() noexcept { finish(keeper::kEndAll); }

void CallKeeper::let_go() noexcept { finish(keeper::kLetGo); }

void CallKeeper::finish(int32_t word) noexcept {
  if (reaped_ || keeper_ <= 0) return;
  auto off_record = [this] {
    if (slot_ == nullptr) return;
    // A handler on another thread may be ending the call right now (its
    // command's grace included); the keeper is reaped only once it is done.
    for (pid_t expected = keeper_; !slot_->compare_exchange_weak(expected, 0); expected = keeper_) nap_a_millisecond();
    slot_ = nullptr;
  };
  if (word == keeper::kLetGo) off_record();
  send_request(socket_, keeper::Request{word});
  if (word == keeper::kEndAll) {
    // On record until it is done, so an end signal meanwhile waits for it too.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(keeper_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    off_record();
  }
  while (::waitpid(keeper_, nullptr, __WALL) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace tovik
