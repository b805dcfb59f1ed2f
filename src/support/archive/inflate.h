// Raw DEFLATE decoding (RFC 1951, no zlib or gzip wrapper): the data of a
// zip entry stored with method 8.
//
// The decoder is table-driven: each Huffman code is resolved by one lookup in
// a primary table indexed by the next 10 bits (8 for distances), with a
// second-level table for the longer codes, so a symbol costs a few
// instructions rather than one step per bit. Bits are kept in a 64-bit buffer
// refilled eight bytes at a time; back-references copy eight bytes at a time
// within the output, which doubles as the 32 KB window.
//
// What the decoder checks: over-subscribed code lengths, codes that no symbol
// owns (an incomplete code is accepted as long as only assigned codes occur),
// literal/length symbols 286 and 287, distance symbols 30 and 31, a repeat
// code with nothing before it, a run of code lengths past the declared count,
// distances reaching before the start of the output, block type 3, and input
// that ends before the final block does. What it leaves alone: the stored
// block's complement field, and anything after the final block.
//
// The output is bounded: a stream that would inflate past `max_output` bytes
// fails instead of exhausting memory (a few hundred bytes of input can claim
// gigabytes). The first error ends the stream and no partial output is given.
// A run cancelled meanwhile (support/cancel.h) ends it too, within a
// megabyte of output, with "解压被取消了".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/outcome.h"

namespace tovik {

// Inflates one raw DEFLATE stream. `size_hint` (an entry's declared size,
// say) only sizes the first allocation; it is not trusted beyond that.
// Failures are short Chinese texts such as "数据提前结束了" that the caller
// wraps with what it was inflating.
Outcome<std::string> inflate_raw(std::string_view input, size_t max_output, size_t size_hint = 0);

// The failure text of a stream that would inflate past `max_output` bytes.
std::string inflate_limit_text(size_t max_output);

}  // namespace tovik
