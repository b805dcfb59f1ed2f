/*
 * Checks the SHA-256 code against fixed answers, first as hex and then as raw bytes, and then uses
 * the one-shot digest as the reference for messages fed in pieces.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/sha256.h"

namespace tovik {
namespace {

// The FIPS 180-4 / NIST known-answer messages.
const std::string kMillionA(1'000'000, 'a');
struct KnownAnswer {
  std::string message;
  const char* hex;
};
// Copies kMillionA while initializing, so that string must stay defined above this table.
const KnownAnswer kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {kMillionA, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

TEST(Sha256, KnownAnswers) {
  for (const KnownAnswer& v : kVectors) {
    // Cut to 20 characters so that a failure doesn't print the million-byte message.
    SCOPED_TRACE(v.message.substr(0, 20));
    EXPECT_EQ(sha256_hex(v.message), v.hex);
  }
}

TEST(Sha256, RawDigestIsTheHexBytes) {
  Sha256Digest d = sha256_digest("abc");
  EXPECT_EQ(d[0], 0xba);
  EXPECT_EQ(d[1], 0x78);
  EXPECT_EQ(d[31], 0xad);
}

// Pieces of every size, including ones that straddle block boundaries and the
// 55/56/64-byte padding edges, must give the one-shot digest.
TEST(Sha256, IncrementalMatchesOneShot) {
  std::string data;
  // The step of 7 is odd, so byte values repeat only after 256 positions and misplaced or swapped
  // blocks change the message.
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 7 + 3));
  for (size_t total : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
    std::string_view message(data.data(), total);
    Sha256Digest expected = sha256_digest(message);
    for (size_t piece = 1; piece <= 70; ++piece) {
      Sha256 h;
      // substr clamps the last piece: total 65 with piece 64 gives updates of 64 and 1. Total 0
      // makes no update at all, so finish() on a fresh object must give the empty message's
      // digest.
      for (size_t at = 0; at < total; at += piece) h.update(message.substr(at, piece));
      ASSERT_EQ(h.finish(), expected) << "total " << total << " piece " << piece;
    }
  }
}

}  // namespace
}  // namespace tovik
