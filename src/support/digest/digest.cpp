#include "support/digest/digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "support/text/hex_digits.h"

#if defined(__x86_64__) || defined(__i386__)
#define TOVIK_SHA_X86 1
#include <immintrin.h>
#endif

namespace tovik {

namespace {

// SHA-512's constants are the first 64 fractional bits of the cube roots of
// the first 80 primes (round constants) and of the square roots of the first
// 8 primes (initial state); SHA-256 uses the top 32 bits of the first 64 and
// of the 8, so both are derived from these two tables.
constexpr uint64_t kSha512Round[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};
constexpr uint64_t kSha512Initial[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

constexpr auto kSha256Round = [] {
  std::array<uint32_t, 64> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint32_t>(kSha512Round[i] >> 32);
  return out;
}();

// MD5's constants: the integer part of |sin(i + 1)| · 2^32.
constexpr uint32_t kMd5Round[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kMd5Shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

template <class Word>
Word load(const uint8_t* p, bool big_endian) noexcept {
  Word w;
  std::memcpy(&w, p, sizeof w);
  if (big_endian == (std::endian::native == std::endian::little)) {
    if constexpr (sizeof(Word) == 4)
      w = __builtin_bswap32(w);
    else
      w = __builtin_bswap64(w);
  }
  return w;
}

// Adds the working variables of a block into the state.
template <class Word, size_t N>
void add_into(Word* state, const Word (&working)[N]) noexcept {
  for (size_t i = 0; i < N; ++i) state[i] += working[i];
}

template <class Word>
void store(uint8_t* p, Word w, bool big_endian) noexcept {
  for (size_t i = 0; i < sizeof(Word); ++i) {
    const size_t shift = big_endian ? 8 * (sizeof(Word) - 1 - i) : 8 * i;
    p[i] = static_cast<uint8_t>(w >> shift);
  }
}

}  // namespace

const uint32_t Md5Algorithm::kInitial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
const uint32_t Sha1Algorithm::kInitial[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
const uint32_t Sha256Algorithm::kInitial[8] = {
    static_cast<uint32_t>(kSha512Initial[0] >> 32), static_cast<uint32_t>(kSha512Initial[1] >> 32),
    static_cast<uint32_t>(kSha512Initial[2] >> 32), static_cast<uint32_t>(kSha512Initial[3] >> 32),
    static_cast<uint32_t>(kSha512Initial[4] >> 32), static_cast<uint32_t>(kSha512Initial[5] >> 32),
    static_cast<uint32_t>(kSha512Initial[6] >> 32), static_cast<uint32_t>(kSha512Initial[7] >> 32)};
const uint64_t Sha512Algorithm::kInitial[8] = {kSha512Initial[0], kSha512Initial[1], kSha512Initial[2],
                                               kSha512Initial[3], kSha512Initial[4], kSha512Initial[5],
                                               kSha512Initial[6], kSha512Initial[7]};

// The compression functions are written with their rounds unrolled in
// groups, the working variables renamed from round to round instead of
// shifted, so that the compiler keeps them in registers.

namespace {

void md5_block(uint32_t* state, const uint8_t* block) noexcept {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = load<uint32_t>(block + 4 * i, false);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // The round function is added last, so the sum of the rest is ready before
  // the previous step's result is; G's two terms have no bit in common, so
  // adding them lets the one without the previous result go first too.
#define MD5_STEP(f, a, b, c, d, i, g, s) a = b + std::rotl(a + kMd5Round[i] + m[g] + (f), s)
#define MD5_FOUR(F, a, b, c, d, i, g0, g1, g2, g3, r)                   \
  MD5_STEP(F(b, c, d), a, b, c, d, i, g0, kMd5Shift[r][0]);             \
  MD5_STEP(F(a, b, c), d, a, b, c, i + 1, g1, kMd5Shift[r][1]);         \
  MD5_STEP(F(d, a, b), c, d, a, b, i + 2, g2, kMd5Shift[r][2]);         \
  MD5_STEP(F(c, d, a), b, c, d, a, i + 3, g3, kMd5Shift[r][3])
#define MD5_F(x, y, z) (z ^ (x & (y ^ z)))
#define MD5_G(x, y, z) ((y & ~z) + (x & z))
#define MD5_H(x, y, z) (x ^ y ^ z)
#define MD5_I(x, y, z) (y ^ (x | ~z))
  MD5_FOUR(MD5_F, a, b, c, d, 0, 0, 1, 2, 3, 0);
  MD5_FOUR(MD5_F, a, b, c, d, 4, 4, 5, 6, 7, 0);
  MD5_FOUR(MD5_F, a, b, c, d, 8, 8, 9, 10, 11, 0);
  MD5_FOUR(MD5_F, a, b, c, d, 12, 12, 13, 14, 15, 0);
  MD5_FOUR(MD5_G, a, b, c, d, 16, 1, 6, 11, 0, 1);
  MD5_FOUR(MD5_G, a, b, c, d, 20, 5, 10, 15, 4, 1);
  MD5_FOUR(MD5_G, a, b, c, d, 24, 9, 14, 3, 8, 1);
  MD5_FOUR(MD5_G, a, b, c, d, 28, 13, 2, 7, 12, 1);
  MD5_FOUR(MD5_H, a, b, c, d, 32, 5, 8, 11, 14, 2);
  MD5_FOUR(MD5_H, a, b, c, d, 36, 1, 4, 7, 10, 2);
  MD5_FOUR(MD5_H, a, b, c, d, 40, 13, 0, 3, 6, 2);
  MD5_FOUR(MD5_H, a, b, c, d, 44, 9, 12, 15, 2, 2);
  MD5_FOUR(MD5_I, a, b, c, d, 48, 0, 7, 14, 5, 3);
  MD5_FOUR(MD5_I, a, b, c, d, 52, 12, 3, 10, 1, 3);
  MD5_FOUR(MD5_I, a, b, c, d, 56, 8, 15, 6, 13, 3);
  MD5_FOUR(MD5_I, a, b, c, d, 60, 4, 11, 2, 9, 3);
#undef MD5_STEP
#undef MD5_FOUR
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
  add_into(state, {a, b, c, d});
}

void sha1_block(uint32_t* state, const uint8_t* block) noexcept {
  // The message schedule is kept as a ring of 16 words and extended as the
  // rounds go; a precomputed 80-word array is slower (the compiler's
  // vectorised extension stalls on its own stores).
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = load<uint32_t>(block + 4 * i, true);
  const auto word = [&w](int i) {
    if (i >= 16) w[i & 15] = std::rotl(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    return w[i & 15];
  };
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
#define SHA1_STEP(f, k, a, b, c, d, e, i)              \
  e += std::rotl(a, 5) + (f) + (k) + word(i);           \
  b = std::rotl(b, 30)
#define SHA1_FIVE(F, k, i)                              \
  SHA1_STEP(F(b, c, d), k, a, b, c, d, e, i);           \
  SHA1_STEP(F(a, b, c), k, e, a, b, c, d, i + 1);       \
  SHA1_STEP(F(e, a, b), k, d, e, a, b, c, i + 2);       \
  SHA1_STEP(F(d, e, a), k, c, d, e, a, b, i + 3);       \
  SHA1_STEP(F(c, d, e), k, b, c, d, e, a, i + 4)
#define SHA1_CH(x, y, z) (z ^ (x & (y ^ z)))
#define SHA1_PARITY(x, y, z) (x ^ y ^ z)
#define SHA1_MAJ(x, y, z) ((x & y) | (z & (x | y)))
  for (int i = 0; i < 20; i += 5) { SHA1_FIVE(SHA1_CH, 0x5a827999u, i); }
  for (int i = 20; i < 40; i += 5) { SHA1_FIVE(SHA1_PARITY, 0x6ed9eba1u, i); }
  for (int i = 40; i < 60; i += 5) { SHA1_FIVE(SHA1_MAJ, 0x8f1bbcdcu, i); }
  for (int i = 60; i < 80; i += 5) { SHA1_FIVE(SHA1_PARITY, 0xca62c1d6u, i); }
#undef SHA1_STEP
#undef SHA1_FIVE
#undef SHA1_CH
#undef SHA1_PARITY
#undef SHA1_MAJ
  add_into(state, {a, b, c, d, e});
}

}  // namespace

// SHA-256 and SHA-512 share the round structure; only the word size, the
// rotation counts, the constants and the number of rounds differ.
#define SHA2_ROUND(a, b, c, d, e, f, g, h, i)                                   \
  do {                                                                          \
    const auto t1 = h + (std::rotr(e, S1a) ^ std::rotr(e, S1b) ^ std::rotr(e, S1c)) + \
                    (g ^ (e & (f ^ g))) + K[i] + word(i);                       \
    d += t1;                                                                    \
    h = t1 + (std::rotr(a, S0a) ^ std::rotr(a, S0b) ^ std::rotr(a, S0c)) +      \
        ((a & b) | (c & (a | b)));                                              \
  } while (0)

namespace {

template <class Word, int Rounds, int S0a, int S0b, int S0c, int S1a, int S1b, int S1c, int s0a, int s0b,
          int s0c, int s1a, int s1b, int s1c, class Constants>
void sha2_compress(Word* state, const uint8_t* block, const Constants& K) noexcept {
  Word w[16];
  for (int i = 0; i < 16; ++i) w[i] = load<Word>(block + sizeof(Word) * i, true);
  const auto word = [&w](int i) {
    if (i >= 16) {
      const Word x = w[(i + 1) & 15], y = w[(i + 14) & 15];
      w[i & 15] += (std::rotr(x, s0a) ^ std::rotr(x, s0b) ^ (x >> s0c)) + w[(i + 9) & 15] +
                   (std::rotr(y, s1a) ^ std::rotr(y, s1b) ^ (y >> s1c));
    }
    return w[i & 15];
  };
  Word a = state[0], b = state[1], c = state[2], d = state[3];
  Word e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < Rounds; i += 8) {
    SHA2_ROUND(a, b, c, d, e, f, g, h, i);
    SHA2_ROUND(h, a, b, c, d, e, f, g, i + 1);
    SHA2_ROUND(g, h, a, b, c, d, e, f, i + 2);
    SHA2_ROUND(f, g, h, a, b, c, d, e, i + 3);
    SHA2_ROUND(e, f, g, h, a, b, c, d, i + 4);
    SHA2_ROUND(d, e, f, g, h, a, b, c, i + 5);
    SHA2_ROUND(c, d, e, f, g, h, a, b, i + 6);
    SHA2_ROUND(b, c, d, e, f, g, h, a, i + 7);
  }
  add_into(state, {a, b, c, d, e, f, g, h});
}

}  // namespace

#undef SHA2_ROUND

void Md5Algorithm::compress(uint32_t* state, const uint8_t* blocks, size_t count) noexcept {
  for (; count > 0; --count, blocks += kBlockSize) md5_block(state, blocks);
}

void Sha1PortableAlgorithm::compress(uint32_t* state, const uint8_t* blocks, size_t count) noexcept {
  for (; count > 0; --count, blocks += kBlockSize) sha1_block(state, blocks);
}

void Sha256PortableAlgorithm::compress(uint32_t* state, const uint8_t* blocks, size_t count) noexcept {
  for (; count > 0; --count, blocks += kBlockSize)
    sha2_compress<uint32_t, 64, 2, 13, 22, 6, 11, 25, 7, 18, 3, 17, 19, 10>(state, blocks, kSha256Round);
}

void Sha512Algorithm::compress(uint64_t* state, const uint8_t* blocks, size_t count) noexcept {
  for (; count > 0; --count, blocks += kBlockSize)
    sha2_compress<uint64_t, 80, 28, 34, 39, 14, 18, 41, 1, 8, 7, 19, 61, 6>(state, blocks, kSha512Round);
}

// SHA-1 and SHA-256 on the x86 SHA instructions. Only these functions are
// compiled for them; the rest of the build stays generic, and they run only
// once has_sha_instructions() has said yes.
//
// Both keep the message schedule as four vectors of four words, oldest first
// (m[0] holds the words of the next four rounds), and derive the following
// four words from them with the message instructions; a block's words are
// big-endian, so they are byte-swapped on loading.
#ifdef TOVIK_SHA_X86

#define TOVIK_SHA_TARGET __attribute__((target("sha,sse4.1")))

namespace {

using Schedule = __m128i[4];

// A block's sixteen words, each vector's bytes put in `order`.
TOVIK_SHA_TARGET inline void load_schedule(Schedule& m, const uint8_t* block, __m128i order) {
  for (int i = 0; i < 4; ++i)
    m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), order);
}

// Moves the schedule on by four words: the oldest go, `next` come in.
TOVIK_SHA_TARGET inline void advance_schedule(Schedule& m, __m128i next) {
  m[0] = m[1], m[1] = m[2], m[2] = m[3], m[3] = next;
}

// SHA-256: W[t] = σ1(W[t-2]) + W[t-7] + σ0(W[t-15]) + W[t-16], four at a time.
// msg1 adds σ0 of the next word to each of m[0]'s; W[t-7..t-4] straddle m[2] and
// m[3]; msg2 adds σ1 of the words two back, the last two from its own result.
TOVIK_SHA_TARGET inline __m128i sha256_next_words(const Schedule& m) {
  const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(m[0], m[1]), _mm_alignr_epi8(m[3], m[2], 4));
  return _mm_sha256msg2_epu32(partial, m[3]);
}

// The round instruction takes the working variables as two vectors, high
// lane first: (a, b, e, f) and (c, d, g, h). It runs two rounds and answers
// the new (a, b, e, f); the new (c, d, g, h) is the old (a, b, e, f), so two
// calls with the vectors' roles swapped make four rounds and leave each
// vector holding what its name says.
TOVIK_SHA_TARGET void sha256_blocks_x86(uint32_t* state, const uint8_t* blocks, size_t count) noexcept {
  const __m128i swap_words = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  // state is (a, b, c, d), (e, f, g, h) from the low lane up.
  const __m128i badc = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);     // f e b a
  __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);  // h g d c
  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_in = abef, cdgh_in = cdgh;
    Schedule m;
    load_schedule(m, blocks, swap_words);
#pragma GCC unroll 16
    for (int i = 0; i < 64; i += 4) {
      const __m128i wk = _mm_add_epi32(m[0], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kSha256Round[i])));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
      advance_schedule(m, i < 48 ? sha256_next_words(m) : m[3]);
    }
    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }
  const __m128i abef_up = _mm_shuffle_epi32(abef, 0x1B);  // a b e f from the low lane up
  const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);     // g h c d
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(abef_up, ghcd, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(ghcd, abef_up, 8));
}

// SHA-1: W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]), four at a time,
// the first word in the high lane. msg1 xors the words 16 and 14 back, m[2]
// brings those 8 back, and msg2 the words 3 back and the rotation.
TOVIK_SHA_TARGET inline __m128i sha1_next_words(const Schedule& m) {
  return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(m[0], m[1]), m[2]), m[3]);
}

// The round instruction runs four rounds on (a, b, c, d), high lane first,
// given the four words with e added to the first; its immediate picks the
// round function and constant of rounds 0–19, 20–39, 40–59 or 60–79. The e of
// the next four rounds is the a from before these rotated by 30, which
// nexte adds to the next words' first.
TOVIK_SHA_TARGET void sha1_blocks_x86(uint32_t* state, const uint8_t* blocks, size_t count) noexcept {
  const __m128i reverse_bytes = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);  // e in the high lane
  for (; count > 0; --count, blocks += 64) {
    const __m128i abcd_in = abcd, e_in = e0;
    Schedule m;
    load_schedule(m, blocks, reverse_bytes);
    __m128i before = abcd;
#pragma GCC unroll 20
    for (int i = 0; i < 20; ++i) {
      const __m128i we = i == 0 ? _mm_add_epi32(e_in, m[0]) : _mm_sha1nexte_epu32(before, m[0]);
      before = abcd;
      switch (i / 5) {
        case 0: abcd = _mm_sha1rnds4_epu32(abcd, we, 0); break;
        case 1: abcd = _mm_sha1rnds4_epu32(abcd, we, 1); break;
        case 2: abcd = _mm_sha1rnds4_epu32(abcd, we, 2); break;
        default: abcd = _mm_sha1rnds4_epu32(abcd, we, 3); break;
      }
      advance_schedule(m, i < 16 ? sha1_next_words(m) : m[3]);
    }
    e0 = _mm_sha1nexte_epu32(before, e_in);
    abcd = _mm_add_epi32(abcd, abcd_in);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace

#undef TOVIK_SHA_TARGET

#endif  // TOVIK_SHA_X86

bool has_sha_instructions() noexcept {
#ifdef TOVIK_SHA_X86
  static const bool has = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
  return has;
#else
  return false;
#endif
}

void Sha1Algorithm::compress(uint32_t* state, const uint8_t* blocks, size_t count) noexcept {
#ifdef TOVIK_SHA_X86
  if (has_sha_instructions()) return sha1_blocks_x86(state, blocks, count);
#endif
  Sha1PortableAlgorithm::compress(state, blocks, count);
}

void Sha256Algorithm::compress(uint32_t* state, const uint8_t* blocks, size_t count) noexcept {
#ifdef TOVIK_SHA_X86
  if (has_sha_instructions()) return sha256_blocks_x86(state, blocks, count);
#endif
  Sha256PortableAlgorithm::compress(state, blocks, count);
}

template <class Algorithm>
BlockHash<Algorithm>::BlockHash() noexcept {
  std::copy(std::begin(Algorithm::kInitial), std::end(Algorithm::kInitial), state_);
}

template <class Algorithm>
void BlockHash<Algorithm>::update(const void* data, size_t size) noexcept {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  length_ += size;
  if (buffered_ > 0) {
    const size_t take = std::min(size, kBlockSize - buffered_);
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    size -= take;
    if (buffered_ < kBlockSize) return;
    Algorithm::compress(state_, buffer_, 1);
    buffered_ = 0;
  }
  if (const size_t whole = size / kBlockSize; whole > 0) {
    Algorithm::compress(state_, p, whole);
    p += whole * kBlockSize;
    size -= whole * kBlockSize;
  }
  if (size > 0) {
    std::memcpy(buffer_, p, size);
    buffered_ = size;
  }
}

// Padding: one 0x80 byte, zeros up to the length field at the end of a block,
// then the bit length in the algorithm's byte order. The length field takes
// an eighth of the block (8 bytes, or 16 for SHA-512, whose upper half is the
// bits above 2^64).
template <class Algorithm>
typename BlockHash<Algorithm>::Digest BlockHash<Algorithm>::finish() noexcept {
  constexpr size_t kLengthField = kBlockSize / 8;
  constexpr bool kBig = Algorithm::kBigEndian;
  uint8_t pad[2 * kBlockSize] = {0x80};
  const size_t room = kBlockSize - kLengthField;
  const size_t zeros_to = buffered_ < room ? room : room + kBlockSize;
  const uint64_t low_bits = length_ << 3;
  const uint64_t high_bits = length_ >> 61;
  uint8_t* field = pad + (zeros_to - buffered_);
  if (kLengthField == 16) {
    store<uint64_t>(field, kBig ? high_bits : low_bits, kBig);
    store<uint64_t>(field + 8, kBig ? low_bits : high_bits, kBig);
  } else {
    store<uint64_t>(field, low_bits, kBig);
  }
  update(pad, zeros_to - buffered_ + kLengthField);
  Digest out;
  for (size_t i = 0; i < Algorithm::kStateWords; ++i) store<Word>(out.data() + i * sizeof(Word), state_[i], kBig);
  return out;
}

template class BlockHash<Md5Algorithm>;
template class BlockHash<Sha1Algorithm>;
template class BlockHash<Sha256Algorithm>;
template class BlockHash<Sha512Algorithm>;
template class BlockHash<Sha1PortableAlgorithm>;
template class BlockHash<Sha256PortableAlgorithm>;

std::string bytes_to_lower_hex(std::span<const uint8_t> bytes) {
  std::string out(2 * bytes.size(), '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kLowerHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kLowerHexDigits[bytes[i] & 0xF];
  }
  return out;
}

std::string md5_hex(std::string_view bytes) { return bytes_to_lower_hex(Md5::of(bytes)); }
std::string sha1_hex(std::string_view bytes) { return bytes_to_lower_hex(Sha1::of(bytes)); }
std::string sha256_hex(std::string_view bytes) { return bytes_to_lower_hex(Sha256::of(bytes)); }
std::string sha512_hex(std::string_view bytes) { return bytes_to_lower_hex(Sha512::of(bytes)); }

bool find_digest_kind(std::string_view name, DigestKind& kind) noexcept {
  for (const DigestInfo& info : kDigestTable) {
    if (info.name == name) {
      kind = info.kind;
      return true;
    }
  }
  return false;
}

namespace {

std::variant<Md5, Sha1, Sha256, Sha512> make_hash(DigestKind kind) noexcept {
  switch (kind) {
    case DigestKind::kMd5: return Md5();
    case DigestKind::kSha1: return Sha1();
    case DigestKind::kSha256: return Sha256();
    case DigestKind::kSha512: break;
  }
  return Sha512();
}

}  // namespace

AnyDigest::AnyDigest(DigestKind kind) noexcept : hash_(make_hash(kind)) {}

void AnyDigest::update(std::string_view bytes) noexcept {
  std::visit([bytes](auto& h) { h.update(bytes); }, hash_);
}

std::string AnyDigest::finish_hex() {
  return std::visit([](auto& h) { return bytes_to_lower_hex(h.finish()); }, hash_);
}

std::string digest_hex(DigestKind kind, std::string_view bytes) {
  AnyDigest h(kind);
  h.update(bytes);
  return h.finish_hex();
}

}  // namespace tovik
