// The main of every unit-test executable: the per-user places move into a
// temporary folder before GoogleTest sees a single test (private_home.h).
#include <gtest/gtest.h>

#include "private_home.h"

namespace tovik::test {

namespace {
const PrivateHome* g_home = nullptr;
}

const PrivateHome& private_home() { return *g_home; }

}  // namespace tovik::test

int main(int argc, char** argv) {
  const tovik::test::PrivateHome home;
  tovik::test::g_home = &home;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
