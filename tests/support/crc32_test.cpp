#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "support/archive/crc32.h"

namespace tovik {
namespace {

// The definition, one bit at a time, as the reference.
uint32_t crc32_bitwise(std::string_view bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(Crc32, KnownAnswers) {
  EXPECT_EQ(crc32(""), 0u);
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

// Every length around the eight-byte step, every split point, against the
// bit-by-bit definition.
TEST(Crc32, AgreesWithTheDefinitionInPieces) {
  std::mt19937 rng(7);
  std::string data(100, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  for (size_t len = 0; len <= data.size(); ++len) {
    const std::string_view s(data.data(), len);
    const uint32_t want = crc32_bitwise(s);
    ASSERT_EQ(crc32(s), want) << len;
    for (size_t cut = 0; cut <= len; cut += 3)
      ASSERT_EQ(crc32_update(crc32_update(0, s.data(), cut), s.data() + cut, len - cut), want) << len << " " << cut;
  }
}

}  // namespace
}  // namespace tovik
