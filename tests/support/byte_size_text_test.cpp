/*
 * Checks that a size is written in MiB or GiB only when it is a whole number of that unit, and in
 * bytes otherwise.
 */
#include <gtest/gtest.h>

#include "support/text/int_text.h"

namespace tovik {
namespace {

TEST(ByteSizeText, WholeUnitsOrBytes) {
  EXPECT_EQ(byte_size_text(0), "0 字节");
  EXPECT_EQ(byte_size_text(1000), "1000 字节");
  EXPECT_EQ(byte_size_text(uint64_t{3} << 20), "3 MiB");
  EXPECT_EQ(byte_size_text(uint64_t{1} << 30), "1 GiB");
  // This is 1024 MiB plus 1 MiB, not a whole GiB, so the smaller unit is used.
  EXPECT_EQ(byte_size_text((uint64_t{1} << 30) + (uint64_t{1} << 20)), "1025 MiB");
  EXPECT_EQ(byte_size_text((uint64_t{1} << 20) + 1), "1048577 字节");
}

}  // namespace
}  // namespace tovik
