// Message digests: MD5 (RFC 1321), SHA-1, SHA-256 and SHA-512 (FIPS 180-4).
//
// All four are Merkle–Damgård hashes and run on one engine, BlockHash: it
// cuts the input into blocks, appends the standard padding (a one bit, zero
// bytes, the message length in bits) and hands every block to the
// algorithm's compression function. An algorithm is a small traits type that
// names its block and digest sizes, its word type and byte order, its
// initial state and its compression function; nothing else differs between
// them. Hashing is incremental (update in pieces, finish once), so a file is
// digested a piece at a time instead of being held whole.
//
// SHA-1 and SHA-256 run on the processor's SHA instructions where it has
// them (x86 SHA extensions, looked for once, on first use) and on portable
// code otherwise; both give the same bytes. Sha1Portable and Sha256Portable
// always take the portable code, so the two can be checked against each
// other on a machine that has the instructions.
//
// kDigestTable is the one list of the algorithms by their script-facing
// names; parsing a name and listing the supported names both read it.
// Digests never fail. The hex texts are lower case, two digits a byte, high
// nibble first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace tovik {

template <class Algorithm>
class BlockHash {
 public:
  static constexpr size_t kDigestSize = Algorithm::kDigestSize;
  using Digest = std::array<uint8_t, kDigestSize>;

  BlockHash() noexcept;
  void update(const void* data, size_t size) noexcept;
  void update(std::string_view bytes) noexcept { update(bytes.data(), bytes.size()); }
  // The digest of everything given; the object is spent afterwards.
  Digest finish() noexcept;

  static Digest of(std::string_view bytes) noexcept {
    BlockHash h;
    h.update(bytes);
    return h.finish();
  }

 private:
  using Word = typename Algorithm::Word;
  static constexpr size_t kBlockSize = Algorithm::kBlockSize;

  Word state_[Algorithm::kStateWords];
  uint64_t length_ = 0;  // bytes given so far
  uint8_t buffer_[kBlockSize];
  size_t buffered_ = 0;
};

// What the algorithms share in shape: a state of words in one byte order,
// which is also the digest.
template <class W, size_t BlockSize, size_t StateWords, bool BigEndian>
struct MerkleDamgard {
  using Word = W;
  static constexpr size_t kBlockSize = BlockSize, kStateWords = StateWords, kDigestSize = StateWords * sizeof(W);
  static constexpr bool kBigEndian = BigEndian;
};

// The algorithms; their compression functions and initial states live in
// digest.cpp. A compression function takes `count` whole blocks in a row.
struct Md5Algorithm : MerkleDamgard<uint32_t, 64, 4, false> {
  static const Word kInitial[kStateWords];
  static void compress(Word* state, const uint8_t* blocks, size_t count) noexcept;
};
struct Sha1Algorithm : MerkleDamgard<uint32_t, 64, 5, true> {
  static const Word kInitial[kStateWords];
  static void compress(Word* state, const uint8_t* blocks, size_t count) noexcept;
};
struct Sha256Algorithm : MerkleDamgard<uint32_t, 64, 8, true> {
  static const Word kInitial[kStateWords];
  static void compress(Word* state, const uint8_t* blocks, size_t count) noexcept;
};
struct Sha512Algorithm : MerkleDamgard<uint64_t, 128, 8, true> {
  static const Word kInitial[kStateWords];
  static void compress(Word* state, const uint8_t* blocks, size_t count) noexcept;
};

struct Sha1PortableAlgorithm : Sha1Algorithm {
  static void compress(Word* state, const uint8_t* blocks, size_t count) noexcept;
};
struct Sha256PortableAlgorithm : Sha256Algorithm {
  static void compress(Word* state, const uint8_t* blocks, size_t count) noexcept;
};

// Whether this processor has the SHA instructions SHA-1 and SHA-256 use.
bool has_sha_instructions() noexcept;

using Md5 = BlockHash<Md5Algorithm>;
using Sha1 = BlockHash<Sha1Algorithm>;
using Sha256 = BlockHash<Sha256Algorithm>;
using Sha512 = BlockHash<Sha512Algorithm>;
using Sha1Portable = BlockHash<Sha1PortableAlgorithm>;
using Sha256Portable = BlockHash<Sha256PortableAlgorithm>;

extern template class BlockHash<Md5Algorithm>;
extern template class BlockHash<Sha1Algorithm>;
extern template class BlockHash<Sha256Algorithm>;
extern template class BlockHash<Sha512Algorithm>;
extern template class BlockHash<Sha1PortableAlgorithm>;
extern template class BlockHash<Sha256PortableAlgorithm>;

// Lower-case hexadecimal of any bytes.
std::string bytes_to_lower_hex(std::span<const uint8_t> bytes);

// One-shot digests as lower-case hex: 32, 40, 64 and 128 characters.
std::string md5_hex(std::string_view bytes);
std::string sha1_hex(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);
std::string sha512_hex(std::string_view bytes);

// The algorithms by name, in the order scripts list them.
enum class DigestKind : uint8_t { kMd5, kSha1, kSha256, kSha512 };
struct DigestInfo {
  DigestKind kind;
  std::string_view name;
};
inline constexpr DigestInfo kDigestTable[] = {
    {DigestKind::kMd5, "md5"},
    {DigestKind::kSha1, "sha1"},
    {DigestKind::kSha256, "sha256"},
    {DigestKind::kSha512, "sha512"},
};

// The algorithm of exactly this name (no case folding), or false.
bool find_digest_kind(std::string_view name, DigestKind& kind) noexcept;

// An incremental hash whose algorithm is chosen at run time.
class AnyDigest {
 public:
  explicit AnyDigest(DigestKind kind) noexcept;
  void update(std::string_view bytes) noexcept;
  std::string finish_hex();

 private:
  std::variant<Md5, Sha1, Sha256, Sha512> hash_;
};

std::string digest_hex(DigestKind kind, std::string_view bytes);

}  // namespace tovik
