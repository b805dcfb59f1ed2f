// The heap that frees cycles: what a sweep frees, what it leaves alone, and
// which heap a container joins.
#include "runtime/container.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovik {
namespace {

int g_freed = 0;

// A container that holds references to others and counts its frees.
struct Node final : Container {
  std::vector<Ref<Node>> links;
  ~Node() override { ++g_freed; }
  void drop_values() noexcept override { std::vector<Ref<Node>>().swap(links); }
};

TEST(ObjectHeap, SweepFreesCyclesAndEmptiesWhatIsStillHeld) {
  g_freed = 0;
  ObjectHeap heap;
  Ref<Node> held;
  {
    HeapScope making(heap);
    auto self = Ref<Node>::make();
    self->links.push_back(self);  // a node that holds itself
    auto a = Ref<Node>::make(), b = Ref<Node>::make();
    a->links.push_back(b);  // a <-> b
    b->links.push_back(a);
    held = Ref<Node>::make();
    held->links.push_back(held);
    held->links.push_back(a);
    auto plain = Ref<Node>::make();  // no cycle: freed at once below
  }
  EXPECT_EQ(g_freed, 1);
  EXPECT_FALSE(heap.empty());
  heap.sweep();
  EXPECT_TRUE(heap.empty());
  EXPECT_EQ(g_freed, 4);  // self, a, b and plain; `held` survives
  EXPECT_TRUE(held->links.empty());
  held = nullptr;
  EXPECT_EQ(g_freed, 5);
}

TEST(ObjectHeap, ContainersJoinTheInnermostCurrentHeapOrNone) {
  g_freed = 0;
  Ref<Node> loose = Ref<Node>::make();  // no heap current: never swept
  loose->links.push_back(loose);
  ObjectHeap outer;
  Ref<Node> in_outer;
  {
    HeapScope making_outer(outer);
    {
      ObjectHeap inner;
      HeapScope making_inner(inner);
      auto cycle = Ref<Node>::make();
      cycle->links.push_back(cycle);
    }  // the inner heap sweeps as it goes
    EXPECT_EQ(g_freed, 1);
    in_outer = Ref<Node>::make();
  }
  in_outer->links.push_back(in_outer);
  in_outer = nullptr;
  outer.sweep();
  EXPECT_EQ(g_freed, 2);
  EXPECT_EQ(loose->links.size(), 1u);
  loose->links.clear();  // break it by hand so the test leaks nothing
  loose = nullptr;
  EXPECT_EQ(g_freed, 3);
}

TEST(ObjectHeap, ContainerFreedAfterItsHeapIsGone) {
  g_freed = 0;
  Ref<Node> survivor;
  {
    ObjectHeap heap;
    HeapScope making(heap);
    survivor = Ref<Node>::make();
  }
  survivor = nullptr;  // leaves no list behind: nothing dangles
  EXPECT_EQ(g_freed, 1);
}

}  // namespace
}  // namespace tovik
