/*
 * Tests the MD5, SHA-1, SHA-256 and SHA-512 digests along several independent lines. Published
 * answers fix the values, and the one-shot functions then serve as the reference for feeding the
 * same bytes in pieces. The default SHA-1 and SHA-256 classes are compared with their portable
 * versions on generated data, and the coreutils programs check files written for them. A hash
 * object takes update calls in message order and then one finish. The generators start from fixed
 * seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <string>

#include "support/digest/digest.h"
#include "test_files.h"

namespace tovik {
namespace {

// The known-answer messages of RFC 1321 and FIPS 180-4 (the 448- and 896-bit
// messages, a million a's), each with all four digests.
const std::string kMillionA(1'000'000, 'a');
// The digests are lower-case hex, two digits a byte: 32, 40, 64 and 128 characters. The message is
// a std::string so that its length travels with it.
struct KnownAnswer {
  std::string message;
  const char* md5;
  const char* sha1;
  const char* sha256;
  const char* sha512;
};
// The last row copies kMillionA, which must stay defined above this table: objects at namespace
// scope in one source file are initialised in order of definition.
const KnownAnswer kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
     "63b931bd47417a81a538327af927da3e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8",
     "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb",
     "1f40fc92da241694750979ee6cf582f2d5d7d28e18335de05abc54d0560e0f5302860c652bf08d560252aa5e74210546"
     "f369fbbbce8c12cfc7957b2652fe9a75"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3",
     "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650",
     "107dbf389d9e9f71a3a95f6c055b9251bc5268c2be16d6c13492ea45b0199f3309e16455ab1e96118e8a905d5597b720"
     "38ddb372a89826046de66687bb420e7c"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", "32d10c7b8cf96570ca04ce37f2a19d84240d3a89",
     "71c480df93d6ae2f1efad1447c66c9525e316218cf51fc8d9ed832f2daf18b73",
     "4dbff86cc2ca1bae1e16468a05cb9881c97f1753bce3619034898faa1aabe429955a1bf8ec483d7421fe3c1646613a59"
     "ed5441fb0f321389f77f48a879c7b1f1"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f",
     "761c457bf73b14d27e9e9265c46f4b4dda11f940", "db4bfcbd4da0cd85a60c3c37d3fbd8805c77f15fc6b1fdfe614ee0a7c8fdb4c0",
     "1e07be23c26a86ea37ea810c8ec7809352515a970e9253c26f536cfc7a9996c45c8370583e0a78fa4a90041d71a4ceab"
     "7423f19c71b9d5a3e01249f0bebd5894"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732",
     "f371bc4a311f2b009eef952dd83ca80e2b60026c8e935592d0f9c308453c813e",
     "72ec1ef1124a45b047e8b7c75a932195135bb61de24ec0d1914042246e0aec3a2354e093d76f3048b456764346900cb1"
     "30d2a4fd5dd16abb5e30bcb850dee843"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca0"
     "31ad85c7a71dd70354ec631238ca3445"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "03dd8807a93175fb062dfb55dc7d359c", "a49b2446a02c645bf419f995b67091253a04a259",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433a"
     "c7d329eeb6dd26545e96e55b874be909"},
    {kMillionA, "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31b"
     "eb009c5c2c49aa2e4eadb217ad8cc09b"},
};

TEST(Digest, KnownAnswers) {
  for (const KnownAnswer& v : kVectors) {
    // Only the first 20 characters go into the trace, or a failure in the last row would print a
    // million of them.
    SCOPED_TRACE(v.message.substr(0, 20));
    EXPECT_EQ(md5_hex(v.message), v.md5);
    EXPECT_EQ(sha1_hex(v.message), v.sha1);
    EXPECT_EQ(sha256_hex(v.message), v.sha256);
    EXPECT_EQ(sha512_hex(v.message), v.sha512);
    // digest_hex chooses the algorithm at run time, so it has to agree with the function that
    // names it.
    EXPECT_EQ(digest_hex(DigestKind::kMd5, v.message), v.md5);
    EXPECT_EQ(digest_hex(DigestKind::kSha512, v.message), v.sha512);
    // The portable code, whatever the processor has.
    EXPECT_EQ(bytes_to_lower_hex(Sha1Portable::of(v.message)), v.sha1);
    EXPECT_EQ(bytes_to_lower_hex(Sha256Portable::of(v.message)), v.sha256);
  }
}

TEST(Digest, RawDigestIsTheHexBytes) {
  // The digest of "abc" begins with ba78 and ends with ad in the table above, so these indexes
  // show that the raw bytes keep the order of the hex text.
  Sha256::Digest d = Sha256::of("abc");
  EXPECT_EQ(d[0], 0xba);
  EXPECT_EQ(d[1], 0x78);
  EXPECT_EQ(d[31], 0xad);
  EXPECT_EQ(Md5::of("").size(), 16u);
  EXPECT_EQ(Sha1::of("").size(), 20u);
  EXPECT_EQ(Sha512::of("").size(), 64u);
  // The bytes 00 and 0f would lose a digit if leading zeros were dropped.
  const uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(bytes_to_lower_hex(bytes), "000fa0ff");
}

// Pieces of every size, including ones that straddle block boundaries and the
// padding edges of both block sizes (55/56/64 and 111/112/128), must give the
// one-shot digest.
template <class Hash>
void expect_incremental_matches_one_shot() {
  std::string data;
  // Multiplying by an odd number makes the low byte repeat only after 256 steps, so neighbouring
  // 64-byte and 128-byte blocks differ and a swapped or repeated block changes the digest.
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i * 7 + 3));
  for (size_t total : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 111u, 112u, 119u, 120u, 127u, 128u, 129u, 300u}) {
    std::string_view message(data.data(), total);
    const typename Hash::Digest expected = Hash::of(message);
    // Piece sizes run 1, 2, up to 8, then in steps of seven: 15, 22 and so on to 127.
    for (size_t piece = 1; piece <= 130; piece += piece < 8 ? 1 : 7) {
      Hash h;
      // substr shortens the last piece to what is left. For a total of 0 the loop makes no call,
      // so finish on a fresh object must give the digest of the empty message.
      for (size_t at = 0; at < total; at += piece) h.update(message.substr(at, piece));
      ASSERT_EQ(h.finish(), expected) << "total " << total << " piece " << piece;
    }
  }
}

TEST(Digest, IncrementalMatchesOneShot) {
  expect_incremental_matches_one_shot<Md5>();
  expect_incremental_matches_one_shot<Sha1>();
  expect_incremental_matches_one_shot<Sha256>();
  expect_incremental_matches_one_shot<Sha512>();
  expect_incremental_matches_one_shot<Sha1Portable>();
  expect_incremental_matches_one_shot<Sha256Portable>();
}

// Where the processor has the SHA instructions, Sha1 and Sha256 run on them
// and must give the portable code's bytes: every length up to several blocks
// (all the padding edges), pieces of odd sizes that split blocks anywhere,
// and a multi-megabyte run of whole blocks in one call.
template <class Fast, class Portable>
void expect_same_as_portable() {
  // The length is 46,875 blocks of 64 bytes and 17 bytes more, so a long run of whole blocks is
  // followed by a partial one.
  std::string data(3'000'017, '\0');
  // The shifts and xors below would keep a zero state at zero, so the seed must not be 0.
  uint64_t seed = 0x9e3779b97f4a7c15u;
  for (char& c : data) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    c = static_cast<char>(seed >> 24);
  }
  const std::string_view all(data);
  constexpr size_t kPieces[] = {1, 3, 63, 65, 127, 4097, 65'521};
  for (size_t total = 0; total <= 300; ++total)
    ASSERT_EQ(Fast::of(all.substr(0, total)), Portable::of(all.substr(0, total))) << "length " << total;
  // 65,536 is exactly 1024 blocks, which leaves nothing but padding for the end, while the other
  // three lengths end inside a block.
  for (size_t total : {size_t{1000}, size_t{65'536}, size_t{200'003}, data.size()}) {
    // The portable digest is computed once for a length and is the reference for both the single
    // call and the pieces.
    const typename Portable::Digest expected = Portable::of(all.substr(0, total));
    ASSERT_EQ(Fast::of(all.substr(0, total)), expected) << "length " << total;
    for (const size_t piece : kPieces) {
      // Single bytes are still tried at 200,003, but the longest input would take 3,000,017 update
      // calls.
      if (piece == 1 && total > 200'003) continue;
      Fast h;
      // The length is bounded here by what remains, so the last piece is the shorter one: 1000
      // bytes in pieces of 127 are seven full pieces and one of 111.
      for (size_t at = 0; at < total; at += piece) h.update(all.substr(at, std::min(piece, total - at)));
      ASSERT_EQ(h.finish(), expected) << "length " << total << " piece " << piece;
    }
  }
}

TEST(Digest, AcceleratedMatchesPortable) {
  // Puts into the test report whether this processor has the instructions, since the result alone
  // does not show which code was compared.
  RecordProperty("sha_instructions", has_sha_instructions() ? "yes" : "no");
  expect_same_as_portable<Sha1, Sha1Portable>();
  expect_same_as_portable<Sha256, Sha256Portable>();
}

TEST(Digest, NamesAreTheTableRows) {
  // Left without a value on purpose of the calls below: it is read only after a lookup has
  // succeeded, and ASSERT_TRUE ends the test before that if one fails.
  DigestKind kind;
  ASSERT_TRUE(find_digest_kind("sha1", kind));
  EXPECT_EQ(kind, DigestKind::kSha1);
  ASSERT_TRUE(find_digest_kind("sha512", kind));
  EXPECT_EQ(kind, DigestKind::kSha512);
  // Names are matched with their case, so "SHA256" is not found.
  EXPECT_FALSE(find_digest_kind("SHA256", kind));
  EXPECT_FALSE(find_digest_kind("sha384", kind));
}

// The coreutils tools are an independent implementation: files of sizes
// around the block edges and a larger pseudo-random file must agree.
std::string run_tool(const std::string& command) {
  // The command goes through the shell. Its exit status is not reported, so a caller sees a
  // program that is missing or fails only by the empty output.
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  // The buffer is no limit on the output: the loop appends exactly the n bytes read and stops when
  // a read gives none.
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST(Digest, AgreesWithCoreutilsOnFiles) {
  if (run_tool("sha256sum --version 2>/dev/null").empty()) GTEST_SKIP() << "coreutils not installed";
  const struct {
    const char* tool;
    DigestKind kind;
  } tools[] = {{"md5sum", DigestKind::kMd5},
               {"sha1sum", DigestKind::kSha1},
               {"sha256sum", DigestKind::kSha256},
               {"sha512sum", DigestKind::kSha512}};
  // The state carries on from one size to the next, so the files do not begin with the same bytes.
  uint64_t seed = 88172645463325252u;
  for (size_t size : {0u, 55u, 111u, 112u, 128u, 1000u, 3'000'001u}) {
    std::string content(size, '\0');
    for (char& c : content) {
      seed ^= seed << 13;
      seed ^= seed >> 7;
      seed ^= seed << 17;
      c = static_cast<char>(seed);
    }
    const test::TempDir dir;
    const std::string path = dir / ("digest_" + std::to_string(size) + ".bin");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before a tool reads it. A named stream could still hold bytes in its buffer.
    std::ofstream(path, std::ios::binary) << content;
    for (const auto& t : tools) {
      SCOPED_TRACE(std::string(t.tool) + " " + std::to_string(size));
      // Fed in uneven pieces, as a file reader would.
      AnyDigest h(t.kind);
      // 65,521 is 1023 blocks of 64 bytes and 49 bytes more, so in the largest file the pieces end
      // inside blocks. The smaller files go in whole, and the empty one without a call.
      for (size_t at = 0; at < size; at += 65521) h.update(std::string_view(content).substr(at, 65521));
      const std::string ours = h.finish_hex();
      const std::string theirs = run_tool(std::string(t.tool) + " '" + path + "'");
      // The tools print the digest first and the file name after it, so only the leading part as
      // long as our digest is compared. Empty output from a failed tool does not match.
      EXPECT_EQ(theirs.substr(0, ours.size()), ours);
    }
  }
}

}  // namespace
}  // namespace tovik
