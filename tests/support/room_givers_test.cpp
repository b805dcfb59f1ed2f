// Room held back under a memory limit goes both ways: a giver standing on
// the thread gives back what it does not use when an allocation finds no
// room, and takes it back when it is free again; the heap gives back what
// it holds free.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "bounded_child.h"
#include "sanitized.h"
#include "support/address_space.h"
#include "support/memory_reserve.h"

namespace tovik {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// VmData of /proc/self/status, in bytes.
size_t data_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmData:", 0) == 0) return std::stoul(line.substr(7)) << 10;
  return 0;
}

// A mapping that gives back all but its first page and takes it back.
struct HeldMapping final : RoomGiver {
  explicit HeldMapping(size_t whole) : whole(whole), bytes(whole), room(map_room(whole)) {}
  ~HeldMapping() { unmap_room(room, bytes); }
  size_t give_back_room() noexcept override {
    const size_t before = bytes;
    bytes = unmap_room_tail(room, bytes, 0);
    ++given;
    return before - bytes;
  }
  size_t take_back_room() noexcept override {
    const size_t before = bytes;
    bytes = map_room_tail(room, bytes, whole, 0);
    ++taken;
    return bytes - before;
  }
  size_t whole, bytes;
  void* room;
  int given = 0, taken = 0;
};

// An allocation that finds no room under the limit has a standing giver
// give back first and succeeds; the next input renews the giver's room
// whole, its pages writable again. A giver no longer standing is asked for
// nothing, whichever scope ended first.
TEST(RoomGivers, GiveBackAtAFailureAndTakeBackAtRenewal) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  EXPECT_TRUE(test::succeeds_within(64 * kMiB, [] {
    install_memory_reserve();
    HeldMapping first(40 * kMiB), second(4 * kMiB);
    std::optional<GivingBackRoom> first_standing(std::in_place, first);
    GivingBackRoom second_standing(second);
    std::vector<char> large(30 * kMiB);  // fits only once the first gave back
    if (first.given != 1 || first.bytes >= first.whole) return false;
    large = std::vector<char>();
    renew_held_room();
    if (first.bytes != first.whole || first.taken != 1 || second.taken != 1) return false;
    static_cast<char*>(first.room)[first.whole - 1] = 1;
    first_standing.reset();
    renew_held_room();
    return first.taken == 1 && second.taken == 2;
  }));
}

// A thread that hands what it ran short for to another (the debug
// adapter's reader) fails at once after the heap: a giver standing on it
// gives nothing and the reserve stays held, for the thread that takes the
// work on. Outside the scope the same failure asks the giver, then gives
// the reserve back.
TEST(RoomGivers, AShortageHandedOnKeepsTheGiversRoomAndTheReserve) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  EXPECT_TRUE(test::succeeds_within(64 * kMiB, [] {
    install_memory_reserve();
    HeldMapping held(8 * kMiB);
    GivingBackRoom standing(held);
    const std::optional<size_t> before = memory_left();
    {
      const ShortageHandedOn handing_on;
      try {
        std::vector<char> never(size_t{1} << 30);
        return false;
      } catch (const std::bad_alloc&) {
      }
    }
    // The reserve, a quarter of the headroom's room, still held.
    if (held.given != 0 || !before || *memory_left() > *before + kMiB) return false;
    try {
      std::vector<char> never(size_t{1} << 30);
      return false;
    } catch (const std::bad_alloc&) {
    }
    // The giver's room and the reserve given back.
    return held.bytes < held.whole && *memory_left() > *before + held.whole + kMiB;
  }));
}

// A tail taken back maps at its own place or not at all: where something
// else was mapped meanwhile, the mapping stays as the give-back left it.
TEST(RoomGivers, ATailComesBackOnlyWhereItWas) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* room = map_room(16 * page);
  ASSERT_EQ(unmap_room_tail(room, 16 * page, 4 * page), 4 * page);
  EXPECT_EQ(map_room_tail(room, 4 * page, 8 * page, 0), 8 * page);
  static_cast<char*>(room)[8 * page - 1] = 1;
  void* other = mmap(static_cast<char*>(room) + 12 * page, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                     -1, 0);
  ASSERT_NE(other, MAP_FAILED);
  // All of it cannot be had; the part before the other mapping can.
  EXPECT_EQ(map_room_tail(room, 8 * page, 16 * page, 9 * page), 12 * page);
  EXPECT_FALSE(map_room_at(static_cast<char*>(room) + 12 * page, page, false));
  munmap(other, page);
  unmap_room(room, 12 * page);
}

// Blocks as a script's fill makes them: a text's record and its bytes,
// with a short-lived one between.
std::vector<void*> fill_the_heap(size_t count) {
  std::vector<void*> blocks(2 * count);
  for (size_t i = 0; i < count; ++i) {
    void* passing = std::malloc(80);
    blocks[2 * i] = std::malloc(80);
    blocks[2 * i + 1] = std::malloc(2000);
    std::free(passing);
  }
  return blocks;
}

void free_all(std::vector<void*>& blocks) {
  for (size_t i = blocks.size(); i-- > 0;) std::free(blocks[i]);
  blocks.clear();
}

// The heap as under a limit (support/address_space.h): no fast bins, what
// the C library keeps for threads made while the heap is small, and a free
// top kept up to a spare room instead of going back at once.
void heap_as_under_a_limit() {
  mallopt(M_MXFAST, 0);
  prefer_huge_pages_for_the_heap();
  mallopt(M_TRIM_THRESHOLD, 96 << 20);
}

// Texts freed after a fill, the last few kept in the heap's cache of small
// blocks at its top, kept every free page below from going back to the
// system; the heap gives them back when asked.
TEST(RoomGivers, TheHeapGivesBackAFreedFill) {
  if (test::kSanitized) GTEST_SKIP() << "the address sanitizer brings its own heap";
  EXPECT_TRUE(test::succeeds_within(512 * kMiB, [] {
    // As under a limit: no fast bins (support/address_space.h).
    mallopt(M_MXFAST, 0);
    std::vector<void*> blocks = fill_the_heap(30000);
    const size_t filled = data_bytes();
    free_all(blocks);
    give_heap_back();
    // The fill takes some 60 MB.
    return data_bytes() + 50 * kMiB < filled;
  }));
}

// A fill freed stays with the heap, which holds it free: an allocation that
// finds no room for its own mapping has the heap give it back, and then
// fits, where it used to fail with the fill long gone.
TEST(RoomGivers, AnAllocationThatFindsNoRoomHasTheHeapGiveBackFirst) {
  if (test::kSanitized) GTEST_SKIP() << "the address sanitizer brings its own heap";
  EXPECT_TRUE(test::succeeds_within(96 * kMiB, [] {
    install_memory_reserve();
    heap_as_under_a_limit();
    std::vector<void*> blocks = fill_the_heap(30000);
    free_all(blocks);
    std::vector<char> large(60 * kMiB);  // its own mapping, which the freed fill's room holds
    large.back() = 1;
    return true;
  }));
}

// Every road of the failure handler ends: an allocation that can never fit
// asks the heap once and each giver until it has nothing left, then fails,
// its reserve given back.
TEST(RoomGivers, AnAllocationThatCanNeverFitFailsAfterOneRoundOfGiving) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  EXPECT_TRUE(test::succeeds_within(64 * kMiB, [] {
    install_memory_reserve();
    HeldMapping held(16 * kMiB);
    GivingBackRoom standing(held);
    try {
      std::vector<char> never(size_t{1} << 30);
      return false;
    } catch (const std::bad_alloc&) {
    }
    return held.given == 2 && held.bytes < held.whole;
  }));
}

// A give-back of the heap that found nothing is not repeated until
// something was freed: the next allocation that fails asks the givers and
// fails without searching the heap, and allocations alone do not change
// that (the pad a growth of the heap leaves at its top is not a free); a
// free of more than that pad does. Asked at every failure, a loop near the
// limit paid a whole give-back at every step.
TEST(RoomGivers, AGiveBackThatFoundNothingWaitsForAFree) {
  if (test::kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  EXPECT_TRUE(test::succeeds_within(64 * kMiB, [] {
    install_memory_reserve();
    heap_as_under_a_limit();
    HeldMapping held(8 * kMiB);
    GivingBackRoom standing(held);
    for (int i = 0; i < 4 && give_heap_back() > 0; ++i) {
    }
    if (heap_may_give_back()) return false;
    for (int round = 1; round <= 2; ++round) {
      try {
        std::vector<char> never(size_t{1} << 30);
        return false;
      } catch (const std::bad_alloc&) {
      }
      // The giver was asked each time: it gave at the first, and had
      // nothing left at its retry nor at the second.
      if (held.given != round + 1 || heap_may_give_back()) return false;
    }
    std::vector<void*> blocks = fill_the_heap(2000);  // some 4 MB
    if (heap_may_give_back()) return false;
    free_all(blocks);
    return heap_may_give_back();
  }));
}

// A session that goes on after a failure has the heap give back what the
// failed input held and let go of before the next input: the fill, freed
// after the failure, goes back at the renewal.
TEST(RoomGivers, RenewalAfterAFailureHasTheHeapGiveBack) {
  if (test::kSanitized) GTEST_SKIP() << "the address sanitizer brings its own heap";
  EXPECT_TRUE(test::succeeds_within(512 * kMiB, [] {
    install_memory_reserve();
    heap_as_under_a_limit();
    std::vector<void*> blocks = fill_the_heap(40000);  // some 80 MB
    try {
      std::vector<char> never(size_t{1} << 30);
      return false;
    } catch (const std::bad_alloc&) {
    }
    free_all(blocks);
    const size_t held = data_bytes();
    renew_held_room();  // which holds the reserve again, 16 MB of its own
    return data_bytes() + 50 * kMiB < held;
  }));
}

}  // namespace
}  // namespace tovik
