// The room the memory limits leave, from which every reservation made ahead
// of a run is sized: both limits count, and the room is what they left when
// first seen, whatever is mapped after.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bounded_child.h"
#include "sanitized.h"
#include "support/address_space.h"

namespace tovik {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Sets the soft limit of `resource` (any process may lower it).
bool set_soft_limit(int resource, size_t bytes) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return false;
  limit.rlim_cur = bytes;
  return setrlimit(resource, &limit) == 0;
}

// A VmSize or VmData line of /proc/self/status, in bytes.
size_t status_bytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key + ":", 0) == 0) return std::stoul(line.substr(key.size() + 1)) << 10;
  return 0;
}

// In a child: a data limit 400 MiB above what it holds; the room measured;
// 100 MiB mapped; then an address-space limit 200 MiB above what it holds.
// Sizing from what is left at the moment made a reservation depend on what
// happened to be mapped just then (the heap's spare room given back or
// not), and the data limit was not counted at all.
TEST(MemoryRoom, BothLimitsCountAndTheRoomIsWhatTheyLeftWhenFirstSeen) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const std::optional<std::string> made = test::text_made_in_child([] {
    if (!set_soft_limit(RLIMIT_DATA, status_bytes("VmData") + 400 * kMiB)) return std::string();
    const size_t room = memory_room().value_or(0);
    void* held = mmap(nullptr, 100 * kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (held == MAP_FAILED) return std::string();
    std::ostringstream out;
    out << room << ' ' << memory_left().value_or(0) << ' ' << memory_room().value_or(0) << ' '
        << memory_share(size_t{1} << 30, 4) << ' ' << memory_share(kMiB, 4);
    if (!set_soft_limit(RLIMIT_AS, status_bytes("VmSize") + 200 * kMiB)) return std::string();
    out << ' ' << memory_room().value_or(0);
    return out.str();
  });
  ASSERT_TRUE(made && !made->empty());
  std::istringstream in(*made);
  size_t room = 0, left_after = 0, room_after = 0, share = 0, small_share = 0, room_both = 0;
  in >> room >> left_after >> room_after >> share >> small_share >> room_both;
  EXPECT_GT(room, 390 * kMiB);
  EXPECT_LE(room, 400 * kMiB);
  // What is left now counts the mapping; the room does not.
  EXPECT_LT(left_after, room - 95 * kMiB);
  EXPECT_EQ(room_after, room);
  EXPECT_EQ(share, room / 4);
  EXPECT_EQ(small_share, kMiB);  // a share never exceeds what is wanted
  // A new limit is measured anew, the lesser of what the two leave.
  EXPECT_GT(room_both, 190 * kMiB);
  EXPECT_LE(room_both, 200 * kMiB);
}

}  // namespace
}  // namespace tovik
