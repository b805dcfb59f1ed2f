#include "support/archive/inflate.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/cancel.h"
#include "test_files.h"

namespace tovik {
namespace {

constexpr size_t kNoLimit = size_t{1} << 32;

// Writes a DEFLATE bit stream: fields least-significant bit first, Huffman
// codes most-significant bit first.
class BitWriter {
 public:
  void bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) push((value >> i) & 1);
  }
  void code(uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) push((code >> i) & 1);
  }
  void raw(std::string_view bytes) {
    while (count_ % 8) push(0);
    out_ += bytes;
  }
  std::string take() { return out_; }

 private:
  void push(unsigned bit) {
    if (count_ % 8 == 0) out_ += '\0';
    if (bit) out_.back() = static_cast<char>(out_.back() | (1 << (count_ % 8)));
    ++count_;
  }
  std::string out_;
  size_t count_ = 0;
};

// The fixed literal/length code of RFC 1951.
void fixed_symbol(BitWriter& w, unsigned sym) {
  if (sym < 144) w.code(0x30 + sym, 8);
  else if (sym < 256) w.code(0x190 + sym - 144, 9);
  else if (sym < 280) w.code(sym - 256, 7);
  else w.code(0xC0 + sym - 280, 8);
}

void fixed_header(BitWriter& w, bool final) {
  w.bits(final, 1);
  w.bits(1, 2);
}

// A match of length 3..10 (symbols 257..264, no extra bits) at distance 1..4
// (codes 0..3, no extra bits) in the fixed code.
void fixed_match(BitWriter& w, unsigned length, unsigned distance) {
  fixed_symbol(w, 254 + length);
  w.code(distance - 1, 5);
}

std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
  unsigned counts[16] = {};
  for (uint8_t l : lengths) ++counts[l];
  counts[0] = 0;
  uint32_t next[16] = {};
  for (unsigned len = 1, code = 0; len < 16; ++len) {
    code = (code + counts[len - 1]) << 1;
    next[len] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// The start of a final dynamic block whose code-length code gives every
// symbol 0..18 a 5-bit code (symbol s is the code s).
void code_length_header(BitWriter& w, size_t litlen_count, size_t dist_count) {
  w.bits(1, 1);
  w.bits(2, 2);
  w.bits(static_cast<uint32_t>(litlen_count - 257), 5);
  w.bits(static_cast<uint32_t>(dist_count - 1), 5);
  w.bits(19 - 4, 4);
  for (int i = 0; i < 19; ++i) w.bits(5, 3);
}

// That header followed by the given lengths, sent one symbol each.
void dynamic_header(BitWriter& w, const std::vector<uint8_t>& litlen, const std::vector<uint8_t>& dist) {
  code_length_header(w, litlen.size(), dist.size());
  for (uint8_t l : litlen) w.code(l, 5);
  for (uint8_t l : dist) w.code(l, 5);
}

std::string inflate_ok(std::string_view in, size_t limit = kNoLimit) {
  Outcome<std::string> r = inflate_raw(in, limit);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.take() : std::string();
}

std::string inflate_error(std::string_view in, size_t limit = kNoLimit) {
  Outcome<std::string> r = inflate_raw(in, limit);
  EXPECT_FALSE(r.ok());
  return r.error();
}

TEST(Inflate, StoredBlocks) {
  using namespace std::string_literals;
  EXPECT_EQ(inflate_ok("\x01\x00\x00\xff\xff"s), "");
  // The complement field is not compared with the length.
  EXPECT_EQ(inflate_ok("\x01\x03\x00\x00\x00" "abc"s), "abc");
  // Anything after the final block is ignored.
  EXPECT_EQ(inflate_ok("\x01\x02\x00\xfd\xff" "hiGARBAGE"s), "hi");
  // A stored block after a fixed one starts at the next byte boundary.
  BitWriter w;
  fixed_header(w, false);
  fixed_symbol(w, 'x');
  fixed_symbol(w, 256);
  w.bits(1, 1);
  w.bits(0, 2);
  w.raw("\x02\x00\xfd\xff" "yz"s);
  EXPECT_EQ(inflate_ok(w.take()), "xyz");
}

TEST(Inflate, FixedBlocksCopyOverlappingMatches) {
  BitWriter w;
  fixed_header(w, true);
  fixed_symbol(w, 'a');
  fixed_symbol(w, 'b');
  fixed_match(w, 7, 2);  // ababababa: the copy overlaps what it produces
  fixed_symbol(w, 'c');
  fixed_match(w, 10, 1);  // a run of the last byte
  fixed_symbol(w, 256);
  EXPECT_EQ(inflate_ok(w.take()), "ababababa" "c" "cccccccccc");
}

// An incomplete literal/length code decodes as long as only its assigned
// codes occur.
TEST(Inflate, DynamicBlockWithIncompleteCode) {
  std::vector<uint8_t> litlen(257, 0);
  litlen['a'] = 1;  // code 0
  litlen[256] = 2;  // code 10; 11 is unowned
  std::vector<uint8_t> dist(1, 0);
  const std::vector<uint32_t> codes = canonical_codes(litlen);
  BitWriter w;
  dynamic_header(w, litlen, dist);
  for (int i = 0; i < 3; ++i) w.code(codes['a'], 1);
  w.code(codes[256], 2);
  EXPECT_EQ(inflate_ok(w.take()), "aaa");
}

struct FaultCase {
  const char* name;
  std::string stream;
  const char* error;
};

std::vector<FaultCase> fault_cases() {
  std::vector<FaultCase> cases;
  cases.push_back({"empty input", "", "数据提前结束了"});
  cases.push_back({"block type 3", "\x07", "压缩块类型 3 是保留值"});
  cases.push_back({"stored data cut short", std::string("\x01\x0a\x00\xf5\xff" "abc", 8), "数据提前结束了"});
  cases.push_back({"stored length cut short", std::string("\x01\x0a", 2), "数据提前结束了"});
  {
    BitWriter w;  // a back-reference before anything was produced
    fixed_header(w, true);
    fixed_match(w, 3, 1);
    fixed_symbol(w, 256);
    cases.push_back({"distance before the start", w.take(), "回溯距离超过了已有数据"});
  }
  {
    BitWriter w;
    fixed_header(w, true);
    fixed_symbol(w, 'a');
    fixed_symbol(w, 'b');
    cases.push_back({"no end of block", w.take(), "数据提前结束了"});
  }
  {
    BitWriter w;
    fixed_header(w, true);
    fixed_symbol(w, 286);
    w.bits(0, 16);
    cases.push_back({"fixed length symbol 286", w.take(), "长度码越界"});
  }
  {
    BitWriter w;  // the fixed distance code has no symbol for the code 30
    fixed_header(w, true);
    fixed_symbol(w, 'a');
    fixed_symbol(w, 257);
    w.code(30, 5);
    w.bits(0, 16);
    cases.push_back({"fixed distance code 30", w.take(), "霍夫曼码不合法"});
  }
  {
    std::vector<uint8_t> litlen(257, 0);
    litlen['a'] = 1;
    litlen[256] = 2;
    BitWriter w;  // the unowned code 11, with enough bits after it
    dynamic_header(w, litlen, std::vector<uint8_t>(1, 0));
    w.code(3, 2);
    w.bits(0, 16);
    cases.push_back({"unowned code", w.take(), "霍夫曼码不合法"});
  }
  {
    BitWriter w;
    code_length_header(w, 257, 1);
    w.code(16, 5);  // repeat, with nothing to repeat
    w.bits(0, 2);
    w.bits(0, 16);
    cases.push_back({"repeat first", w.take(), "码长重复没有可重复的对象"});
  }
  {
    BitWriter w;  // 257 + 1 lengths declared; two runs of 138 zeros overshoot
    code_length_header(w, 257, 1);
    w.code(18, 5);
    w.bits(127, 7);
    w.code(18, 5);
    w.bits(127, 7);
    w.bits(0, 16);
    cases.push_back({"lengths past the count", w.take(), "码长表越界"});
  }
  {
    std::vector<uint8_t> litlen(257, 0);
    litlen[0] = litlen[1] = litlen[2] = 1;  // three one-bit codes
    BitWriter w;
    dynamic_header(w, litlen, std::vector<uint8_t>(1, 0));
    w.bits(0, 16);
    cases.push_back({"over-subscribed", w.take(), "霍夫曼码表不合法（过订阅）"});
  }
  {
    std::vector<uint8_t> litlen(286, 0);
    litlen['a'] = 2;
    litlen[256] = 2;
    litlen[257] = 2;
    std::vector<uint8_t> dist(32, 0);
    dist[0] = 1;
    dist[30] = 1;
    const std::vector<uint32_t> lc = canonical_codes(litlen);
    const std::vector<uint32_t> dc = canonical_codes(dist);
    BitWriter w;
    dynamic_header(w, litlen, dist);
    w.code(lc['a'], 2);
    w.code(lc[257], 2);
    w.code(dc[30], 1);
    w.bits(0, 16);
    cases.push_back({"distance symbol 30", w.take(), "距离码越界"});
  }
  {
    std::vector<uint8_t> litlen(288, 0);
    litlen[256] = 1;
    litlen[287] = 1;
    const std::vector<uint32_t> lc = canonical_codes(litlen);
    BitWriter w;
    dynamic_header(w, litlen, std::vector<uint8_t>(1, 0));
    w.code(lc[287], 1);
    w.bits(0, 16);
    cases.push_back({"length symbol 287", w.take(), "长度码越界"});
  }
  return cases;
}

TEST(Inflate, FaultsNameWhatWentWrong) {
  for (const FaultCase& c : fault_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inflate_error(c.stream), c.error);
  }
}

TEST(Inflate, OutputLimit) {
  // 'a' and then 1000 matches of 258: 258001 bytes from about 1 KB.
  BitWriter w;
  fixed_header(w, true);
  fixed_symbol(w, 'a');
  for (int i = 0; i < 1000; ++i) {
    fixed_symbol(w, 285);
    w.code(0, 5);
  }
  fixed_symbol(w, 256);
  const std::string bomb = w.take();
  EXPECT_EQ(inflate_ok(bomb, 258001), std::string(258001, 'a'));
  EXPECT_EQ(inflate_error(bomb, 258000), "解压后的数据超过了 258000 字节 的上限");
  using namespace std::string_literals;
  EXPECT_EQ(inflate_error("\x01\x03\x00\x00\x00" "abc"s, 2), "解压后的数据超过了 2 字节 的上限");
}

// Output past the decoder's cancellation checkpoints (one per megabyte):
// the limit still holds to the byte there, and a cancelled run stops it.
TEST(Inflate, CheckpointsKeepTheLimitAndStopWhenCancelled) {
  // 'a', then 5000 matches of 258 and a stored block of 3 bytes, in two
  // blocks: 1290004 bytes.
  BitWriter w;
  fixed_header(w, false);
  fixed_symbol(w, 'a');
  for (int i = 0; i < 5000; ++i) {
    fixed_symbol(w, 285);
    w.code(0, 5);
  }
  fixed_symbol(w, 256);
  w.bits(1, 1);
  w.bits(0, 2);
  using namespace std::string_literals;
  w.raw("\x03\x00\xfc\xff" "xyz"s);
  const std::string stream = w.take();
  const std::string expected = std::string(1290001, 'a') + "xyz";
  EXPECT_EQ(inflate_ok(stream), expected);
  EXPECT_EQ(inflate_ok(stream, expected.size()), expected);
  EXPECT_EQ(inflate_error(stream, expected.size() - 1), "解压后的数据超过了 1290003 字节 的上限");
  EXPECT_EQ(inflate_error(stream, 1290000), "解压后的数据超过了 1290000 字节 的上限");

  CancelSignal cancelled;
  cancelled.raise();
  CancelScope scope(cancelled);
  EXPECT_EQ(inflate_error(stream), "解压被取消了");
  EXPECT_EQ(inflate_ok("\x01\x03\x00\x00\x00" "abc"s), "abc") << "a short stream never looks";
}

// Streams made by zlib at every level and strategy, covering stored, fixed
// and dynamic blocks.
class ZlibStreams : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::have_program("python3")) return;
    dir_ = new test::TempDir();
    const std::string script = std::string(TOVIK_TEST_DATA) + "/make_deflate_streams.py";
    made_ = test::run_command("python3 " + test::shell_quote(script) + " " + test::shell_quote(dir_->path())).status == 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(made_);
  }

  // The base names of the stream files.
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    DIR* d = ::opendir(dir_->path().c_str());
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 8 && n.ends_with(".deflate")) out.push_back(n.substr(0, n.size() - 8));
    }
    ::closedir(d);
    return out;
  }
  static std::string stream(const std::string& name) { return test::read_file(*dir_ / (name + ".deflate")); }
  static std::string data(const std::string& name) { return test::read_file(*dir_ / (name + ".raw")); }

  static inline test::TempDir* dir_ = nullptr;
  static inline bool made_ = false;
};

TEST_F(ZlibStreams, DecodeToTheirData) {
  const std::vector<std::string> all = names();
  EXPECT_GE(all.size(), 90u);
  for (const std::string& n : all) {
    SCOPED_TRACE(n);
    const std::string want = data(n);
    Outcome<std::string> got = inflate_raw(stream(n), kNoLimit, want.size());
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_TRUE(got.value() == want);
    // A wrong size hint changes nothing.
    Outcome<std::string> unhinted = inflate_raw(stream(n), kNoLimit, 3);
    ASSERT_TRUE(unhinted.ok() && unhinted.value() == want);
  }
}

// Every proper prefix of a stream ends before its final block does.
TEST_F(ZlibStreams, EveryPrefixIsTruncated) {
  for (const char* n : {"short-6-default", "text-9-fixed", "mixed-6-default", "random-6-default"}) {
    SCOPED_TRACE(n);
    const std::string s = stream(n);
    const size_t step = std::max<size_t>(1, s.size() / 400);
    for (size_t len = 0; len < s.size(); len += step)
      ASSERT_EQ(inflate_error(std::string_view(s).substr(0, len)), "数据提前结束了") << len;
  }
}

// Damaged streams end in an error or some output, never out of bounds (the
// sanitizer build watches).
TEST_F(ZlibStreams, DamagedStreamsFailCleanly) {
  std::mt19937 rng(1951);
  for (const char* n : {"text-6-default", "text-6-fixed", "mixed-9-rle", "zeros-6-huffman"}) {
    const std::string original = stream(n);
    for (int round = 0; round < 300; ++round) {
      std::string s = original.substr(0, std::min<size_t>(original.size(), 4000));
      for (int k = 0; k < 1 + round % 4; ++k) s[rng() % s.size()] ^= static_cast<char>(1 << (rng() % 8));
      Outcome<std::string> r = inflate_raw(s, size_t{1} << 22);
      if (r.ok()) {
        EXPECT_LE(r.value().size(), size_t{1} << 22);
      }
    }
  }
  for (int round = 0; round < 2000; ++round) {
    std::string s(1 + rng() % 64, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    (void)inflate_raw(s, size_t{1} << 20);
  }
}

}  // namespace
}  // namespace tovik
