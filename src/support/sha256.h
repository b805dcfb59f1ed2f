// SHA-256 (FIPS 180-4): the digest behind the bytecode checksum, the
// language-specification hash, the 加密 module and the package checksums.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovik {

using Sha256Digest = std::array<uint8_t, 32>;

// Incremental hashing: update with the bytes in pieces, then finish once.
class Sha256 {
 public:
  Sha256() noexcept;
  void update(const void* data, size_t size) noexcept;
  void update(std::string_view bytes) noexcept { update(bytes.data(), bytes.size()); }
  // The digest of everything given; the object is spent afterwards.
  Sha256Digest finish() noexcept;

 private:
  void compress(const uint8_t* block) noexcept;

  uint32_t state_[8];
  uint64_t length_ = 0;  // bytes given so far
  uint8_t buffer_[64];
  size_t buffered_ = 0;
};

// The raw 32 bytes of the digest of a byte string.
Sha256Digest sha256_digest(std::string_view bytes) noexcept;

// The digest as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

}  // namespace tovik
