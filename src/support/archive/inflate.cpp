#include "support/archive/inflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "support/cancel.h"
#include "support/text/int_text.h"

namespace tovik {

namespace {

// ---- errors ----------------------------------------------------------------

enum class Fault : uint8_t {
  None,
  Truncated,
  ReservedBlock,
  Oversubscribed,
  InvalidCode,
  RepeatWithoutLength,
  LengthsOverrun,
  LengthSymbol,
  DistanceSymbol,
  DistanceTooFar,
  TooLarge,
  Cancelled,
};

// Indexed by Fault; TooLarge is worded with the limit where it is reported.
constexpr const char* kFaultText[] = {
    "",
    "数据提前结束了",
    "压缩块类型 3 是保留值",
    "霍夫曼码表不合法（过订阅）",
    "霍夫曼码不合法",
    "码长重复没有可重复的对象",
    "码长表越界",
    "长度码越界",
    "距离码越界",
    "回溯距离超过了已有数据",
    "",
    "解压被取消了",
};
static_assert(std::size(kFaultText) == static_cast<size_t>(Fault::Cancelled) + 1);

// ---- decoding tables -------------------------------------------------------

// One table entry. A code of up to `primary` bits fills every primary slot
// whose low bits are the code (read first bit first, so bit-reversed); a
// longer code's first `primary` bits select a link to a second-level table
// indexed by the bits after them. `bits` is the whole code length, consumed
// at once after the lookup; an unowned code has kind Invalid.
enum Kind : uint8_t {
  kLiteral,      // value: the byte (or, in the code-length table, the symbol)
  kLength,       // value: length base; extra: extra bits
  kDistance,     // value: distance base; extra: extra bits
  kEndOfBlock,
  kLink,         // value: offset of the second-level table; extra: its index bits
  kInvalid,      // no symbol has this code
  kBadLength,    // literal/length symbols 286 and 287
  kBadDistance,  // distance symbols 30 and 31
};

struct Entry {
  uint16_t value;
  uint8_t bits;
  uint8_t kind : 4;
  uint8_t extra : 4;
};
static_assert(sizeof(Entry) == 4);

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitLenBits = 10;
constexpr unsigned kDistBits = 8;
constexpr unsigned kCodeLenBits = 7;  // code-length codes are at most 7 bits: no links
constexpr unsigned kLitLenSymbols = 288;
constexpr unsigned kDistSymbols = 32;
constexpr unsigned kCodeLenSymbols = 19;

// Every code longer than the primary bits may own its own second-level table
// of at most 2^(15 - primary) entries (incomplete codes included).
constexpr size_t kLitLenCapacity = (size_t{1} << kLitLenBits) + kLitLenSymbols * (size_t{1} << (kMaxCodeBits - kLitLenBits));
constexpr size_t kDistCapacity = (size_t{1} << kDistBits) + kDistSymbols * (size_t{1} << (kMaxCodeBits - kDistBits));

constexpr Entry kInvalidEntry{0, 0, kInvalid, 0};

// RFC 1951, 3.2.5.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// RFC 1951, 3.2.7: the order in which code-length code lengths are sent.
constexpr uint8_t kCodeLenOrder[kCodeLenSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class Alphabet { LitLen, Dist, CodeLen };

Entry symbol_entry(Alphabet alphabet, unsigned symbol, unsigned length) {
  const auto bits = static_cast<uint8_t>(length);
  switch (alphabet) {
    case Alphabet::LitLen:
      if (symbol < 256) return {static_cast<uint16_t>(symbol), bits, kLiteral, 0};
      if (symbol == 256) return {0, bits, kEndOfBlock, 0};
      if (symbol <= 285) return {kLengthBase[symbol - 257], bits, kLength, kLengthExtra[symbol - 257]};
      return {0, bits, kBadLength, 0};
    case Alphabet::Dist:
      if (symbol < 30) return {kDistBase[symbol], bits, kDistance, kDistExtra[symbol]};
      return {0, bits, kBadDistance, 0};
    case Alphabet::CodeLen:
      break;
  }
  return {static_cast<uint16_t>(symbol), bits, kLiteral, 0};
}

unsigned reverse_bits(unsigned code, unsigned length) {
  unsigned r = 0;
  for (unsigned i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

// Builds the decoding table of a canonical Huffman code from the code length
// of each symbol (0: the symbol takes no part). All lengths 0 give a table in
// which every lookup fails as an invalid code. An incomplete code is
// accepted; an over-subscribed one is refused.
Fault build_huffman_table(const uint8_t* lengths, unsigned count, unsigned primary, Alphabet alphabet, Entry* table) {
  unsigned counts[kMaxCodeBits + 1] = {};
  for (unsigned s = 0; s < count; ++s) ++counts[lengths[s]];
  counts[0] = 0;

  const size_t primary_size = size_t{1} << primary;
  std::fill(table, table + primary_size, kInvalidEntry);

  int available = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    available = available * 2 - static_cast<int>(counts[len]);
    if (available < 0) return Fault::Oversubscribed;
  }

  // The first code of each length, in canonical order.
  unsigned first_code[kMaxCodeBits + 2] = {};
  for (unsigned len = 1, code = 0; len <= kMaxCodeBits; ++len) {
    code = (code + counts[len - 1]) << 1;
    first_code[len] = code;
  }

  // Longest code behind each primary prefix, to size the second-level tables.
  uint8_t longest[size_t{1} << kLitLenBits] = {};
  unsigned next[kMaxCodeBits + 1];
  std::copy(first_code, first_code + kMaxCodeBits + 1, next);
  for (unsigned s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len <= primary) continue;
    const unsigned prefix = next[len]++ >> (len - primary);
    longest[prefix] = std::max<uint8_t>(longest[prefix], static_cast<uint8_t>(len));
  }
  size_t offset = primary_size;
  for (unsigned prefix = 0; prefix < primary_size; ++prefix) {
    if (longest[prefix] == 0) continue;
    const unsigned sub_bits = longest[prefix] - primary;
    table[reverse_bits(prefix, primary)] = {static_cast<uint16_t>(offset), static_cast<uint8_t>(primary), kLink,
                                            static_cast<uint8_t>(sub_bits)};
    std::fill(table + offset, table + offset + (size_t{1} << sub_bits), kInvalidEntry);
    offset += size_t{1} << sub_bits;
  }

  std::copy(first_code, first_code + kMaxCodeBits + 1, next);
  for (unsigned s = 0; s < count; ++s) {
    const unsigned len = lengths[s];
    if (len == 0) continue;
    const unsigned code = next[len]++;
    const Entry e = symbol_entry(alphabet, s, len);
    if (len <= primary) {
      for (size_t i = reverse_bits(code, len); i < primary_size; i += size_t{1} << len) table[i] = e;
      continue;
    }
    const unsigned low_bits = len - primary;
    const Entry link = table[reverse_bits(code >> low_bits, primary)];
    const size_t sub_size = size_t{1} << link.extra;
    for (size_t i = reverse_bits(code & ((1u << low_bits) - 1), low_bits); i < sub_size; i += size_t{1} << low_bits)
      table[link.value + i] = e;
  }
  return Fault::None;
}

struct CodeTables {
  Entry litlen[kLitLenCapacity];
  Entry dist[kDistCapacity];
};

const CodeTables& fixed_tables() {
  static const std::unique_ptr<CodeTables> tables = [] {
    auto t = std::make_unique<CodeTables>();
    uint8_t lengths[kLitLenSymbols];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    build_huffman_table(lengths, kLitLenSymbols, kLitLenBits, Alphabet::LitLen, t->litlen);
    // Only 30 distance codes are defined: the 5-bit codes 30 and 31 are unowned.
    std::fill(lengths, lengths + 30, 5);
    build_huffman_table(lengths, 30, kDistBits, Alphabet::Dist, t->dist);
    return t;
  }();
  return *tables;
}

// ---- the decoder -----------------------------------------------------------

// Room kept past the write position so that a whole match (at most 258
// bytes) can be copied in eight-byte steps without a bounds check per byte.
constexpr size_t kSlack = 258 + 8;

// Output between two looks at the run's cancellation (support/cancel.h):
// a stream may claim gigabytes, which take seconds to write.
constexpr size_t kCancelStride = size_t{1} << 20;

class Inflater {
 public:
  Inflater(std::string_view input, size_t max_output, size_t size_hint)
      : p_(reinterpret_cast<const uint8_t*>(input.data())),
        end_(p_ + input.size()),
        max_output_(std::min(max_output, SIZE_MAX / 2)) {
    // A hint is believed only as far as DEFLATE's best ratio (about 1032:1)
    // allows for this input.
    const size_t plausible = input.size() > SIZE_MAX / 1032 ? SIZE_MAX : input.size() * 1032 + 1024;
    out_.resize(std::min({size_hint, plausible, max_output_}) + kSlack);
    check_at_ = std::min(max_output_, kCancelStride);
  }

  Fault run() {
    bool final = false;
    while (!final) {
      refill();
      final = take(1) != 0;
      const unsigned type = static_cast<unsigned>(take(2));
      if (overran()) return Fault::Truncated;
      Fault f = Fault::None;
      switch (type) {
        case 0: f = stored_block(); break;
        case 1: {
          const CodeTables& fixed = fixed_tables();
          f = inflate_codes(fixed.litlen, fixed.dist);
          break;
        }
        case 2: f = dynamic_block(); break;
        default: return Fault::ReservedBlock;
      }
      if (f != Fault::None) return f;
    }
    return Fault::None;
  }

  std::string take_output() {
    out_.resize(pos_);
    return std::move(out_);
  }

 private:
  // Tops the bit buffer up to at least 56 bits. Past the end of the input it
  // shifts in zero bytes and counts them, so that reading beyond the input
  // shows up in overran() instead of being checked at every bit.
  void refill() {
    if (end_ - p_ >= 8) {
      uint64_t word;
      std::memcpy(&word, p_, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      bitbuf_ |= word << bitcount_;
      p_ += (63 - bitcount_) >> 3;
      bitcount_ |= 56;
      return;
    }
    while (bitcount_ < 56) {
      if (p_ < end_) {
        bitbuf_ |= static_cast<uint64_t>(*p_++) << bitcount_;
      } else {
        ++phantom_;
      }
      bitcount_ += 8;
    }
  }

  uint64_t take(unsigned n) {
    const uint64_t v = bitbuf_ & ((uint64_t{1} << n) - 1);
    bitbuf_ >>= n;
    bitcount_ -= n;
    return v;
  }

  // Whether any of the zero bytes shifted in past the end has been consumed.
  bool overran() const { return phantom_ != 0 && phantom_ * 8 > bitcount_; }

  // Bits of real input not yet consumed.
  size_t bits_left() const {
    const size_t buffered = bitcount_ > phantom_ * 8 ? bitcount_ - phantom_ * 8 : 0;
    return buffered + static_cast<size_t>(end_ - p_) * 8;
  }

  static Entry lookup(const Entry* table, unsigned primary, uint64_t bits) {
    Entry e = table[bits & ((1u << primary) - 1)];
    if (e.kind == kLink) e = table[e.value + ((bits >> primary) & ((1u << e.extra) - 1))];
    return e;
  }

  // The fault for an entry that is not a usable symbol. A code that no
  // symbol owns is only known to be invalid after 15 bits; with fewer left
  // the input ended first.
  Fault bad_entry(const Entry& e) {
    if (e.kind == kInvalid) return bits_left() < kMaxCodeBits ? Fault::Truncated : Fault::InvalidCode;
    take(e.bits);
    if (overran()) return Fault::Truncated;
    return e.kind == kBadLength ? Fault::LengthSymbol : Fault::DistanceSymbol;
  }

  // Makes room for `more` bytes past the write position plus the slack;
  // the caller has checked the output limit.
  void reserve(size_t more) {
    if (out_.size() - pos_ >= more + kSlack) return;
    const size_t ceiling = max_output_ + kSlack;
    size_t grown = std::max(out_.size() * 2, pos_ + more + kSlack);
    out_.resize(std::min(grown, ceiling));
  }

  // The next `n` bytes would pass check_at_: they are over the limit, or
  // it is time to look at the cancellation. Moves check_at_ on so that the
  // n bytes fit before it.
  Fault pass_checkpoint(size_t n) {
    if (n > max_output_ - pos_) return Fault::TooLarge;
    if (cancel_requested()) return Fault::Cancelled;
    check_at_ = pos_ + std::min(max_output_ - pos_, std::max(n, kCancelStride));
    return Fault::None;
  }

  Fault stored_block() {
    bitcount_ &= ~7u;  // drop the bits left in the current byte; the buffer is reset below
    if (phantom_ * 8 > bitcount_) return Fault::Truncated;
    // Bytes already in the buffer are given back to the input.
    const uint8_t* at = p_ - (bitcount_ / 8 - phantom_);
    if (end_ - at < 4) return Fault::Truncated;
    const size_t len = at[0] | (static_cast<size_t>(at[1]) << 8);  // the complement field is not checked
    at += 4;
    if (static_cast<size_t>(end_ - at) < len) return Fault::Truncated;
    if (len > check_at_ - pos_)
      if (Fault f = pass_checkpoint(len); f != Fault::None) return f;
    reserve(len);
    std::memcpy(out_.data() + pos_, at, len);
    pos_ += len;
    p_ = at + len;
    bitbuf_ = 0;
    bitcount_ = 0;
    phantom_ = 0;
    return Fault::None;
  }

  Fault dynamic_block() {
    refill();
    const unsigned hlit = static_cast<unsigned>(take(5)) + 257;
    const unsigned hdist = static_cast<unsigned>(take(5)) + 1;
    const unsigned hclen = static_cast<unsigned>(take(4)) + 4;
    uint8_t code_lengths[kCodeLenSymbols] = {};
    for (unsigned i = 0; i < hclen; ++i) {
      if (bitcount_ < 3) refill();
      code_lengths[kCodeLenOrder[i]] = static_cast<uint8_t>(take(3));
    }
    if (overran()) return Fault::Truncated;
    Entry codelen_table[size_t{1} << kCodeLenBits];
    if (Fault f = build_huffman_table(code_lengths, kCodeLenSymbols, kCodeLenBits, Alphabet::CodeLen, codelen_table);
        f != Fault::None)
      return f;

    // One sequence for both codes: a run may cross from one into the other.
    uint8_t lengths[kLitLenSymbols + kDistSymbols];
    const unsigned total = hlit + hdist;
    unsigned i = 0;
    while (i < total) {
      refill();
      const Entry e = lookup(codelen_table, kCodeLenBits, bitbuf_);
      if (e.kind == kInvalid) return bad_entry(e);
      take(e.bits);
      const unsigned symbol = e.value;
      if (symbol < 16) {
        if (overran()) return Fault::Truncated;
        lengths[i++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint8_t value = 0;
      unsigned repeat;
      if (symbol == 16) {
        if (i == 0) return overran() ? Fault::Truncated : Fault::RepeatWithoutLength;
        value = lengths[i - 1];
        repeat = 3 + static_cast<unsigned>(take(2));
      } else if (symbol == 17) {
        repeat = 3 + static_cast<unsigned>(take(3));
      } else {
        repeat = 11 + static_cast<unsigned>(take(7));
      }
      if (overran()) return Fault::Truncated;
      if (repeat > total - i) return Fault::LengthsOverrun;
      std::fill(lengths + i, lengths + i + repeat, value);
      i += repeat;
    }

    if (!tables_) tables_ = std::make_unique<CodeTables>();
    if (Fault f = build_huffman_table(lengths, hlit, kLitLenBits, Alphabet::LitLen, tables_->litlen); f != Fault::None)
      return f;
    if (Fault f = build_huffman_table(lengths + hlit, hdist, kDistBits, Alphabet::Dist, tables_->dist);
        f != Fault::None)
      return f;
    return inflate_codes(tables_->litlen, tables_->dist);
  }

  // Decodes one Huffman-coded block up to its end-of-block symbol. One
  // refill per symbol suffices: a length code with its extra bits and a
  // distance code with its extra bits take at most 15 + 5 + 15 + 13 = 48 bits.
  Fault inflate_codes(const Entry* litlen, const Entry* dist) {
    for (;;) {
      refill();
      Entry e = lookup(litlen, kLitLenBits, bitbuf_);
      if (e.kind == kLiteral) {
        take(e.bits);
        if (overran()) return Fault::Truncated;
        if (pos_ == check_at_) [[unlikely]]
          if (Fault f = pass_checkpoint(1); f != Fault::None) return f;
        reserve(1);
        out_[pos_++] = static_cast<char>(e.value);
        continue;
      }
      if (e.kind == kEndOfBlock) {
        take(e.bits);
        return overran() ? Fault::Truncated : Fault::None;
      }
      if (e.kind != kLength) return bad_entry(e);
      take(e.bits);
      const size_t length = e.value + take(e.extra);

      const Entry d = lookup(dist, kDistBits, bitbuf_);
      if (d.kind != kDistance) return bad_entry(d);
      take(d.bits);
      const size_t distance = d.value + take(d.extra);
      if (overran()) return Fault::Truncated;
      if (distance > pos_) return Fault::DistanceTooFar;
      if (length > check_at_ - pos_) [[unlikely]]
        if (Fault f = pass_checkpoint(length); f != Fault::None) return f;
      reserve(length);
      copy_match(distance, length);
    }
  }

  // Copies `length` bytes from `distance` back; the source may overlap the
  // bytes being produced. Writes up to seven bytes past the end (the slack).
  void copy_match(size_t distance, size_t length) {
    char* dst = out_.data() + pos_;
    const char* src = dst - distance;
    pos_ += length;
    if (distance >= 8) {
      char* const stop = dst + length;
      do {
        std::memcpy(dst, src, 8);
        dst += 8;
        src += 8;
      } while (dst < stop);
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      for (size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
  }

  const uint8_t* p_;
  const uint8_t* end_;
  uint64_t bitbuf_ = 0;
  unsigned bitcount_ = 0;
  size_t phantom_ = 0;  // zero bytes shifted in past the end of the input

  std::string out_;  // the output so far, then slack; doubles as the window
  size_t pos_ = 0;
  size_t max_output_;
  size_t check_at_;  // pos_ ≤ check_at_ ≤ max_output_; see pass_checkpoint
  std::unique_ptr<CodeTables> tables_;  // for dynamic blocks, built per block
};

}  // namespace

std::string inflate_limit_text(size_t max_output) {
  return "解压后的数据超过了 " + byte_size_text(max_output) + " 的上限";
}

Outcome<std::string> inflate_raw(std::string_view input, size_t max_output, size_t size_hint) {
  Inflater inflater(input, max_output, size_hint);
  const Fault f = inflater.run();
  if (f == Fault::TooLarge) return Outcome<std::string>::failure(inflate_limit_text(max_output));
  if (f != Fault::None) return Outcome<std::string>::failure(kFaultText[static_cast<size_t>(f)]);
  return inflater.take_output();
}

}  // namespace tovik
