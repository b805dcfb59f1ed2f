// Texts as one block: what a text knows of its characters in every shape it
// can take and the room that costs, what an unshared text keeps when it
// grows in place (checked against texts made at once, by named cases and
// by growths and reads drawn from fixed seeds), the builder that writes a
// text into its own block, and the short texts every thread shares.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "runtime/arith.h"
#include "runtime/dict.h"
#include "runtime/objects.h"
#include "runtime/subscript.h"
#include "runtime/test_values.h"
#include "runtime/text.h"
#include "sanitized.h"
#include "support/text/utf8.h"

namespace tovik {
namespace {

using namespace tovik::testing;

std::string repeated(std::string_view piece, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

// Every question by character, answered against a walk of the bytes.
void expect_characters(const Value& text, std::string_view bytes, const std::string& name) {
  const TextObject& t = text.text_object();
  const size_t count = utf8::char_count(bytes);
  ASSERT_EQ(text.as_text(), bytes) << name;
  EXPECT_EQ(text_char_count(t), count) << name;
  EXPECT_EQ(text_is_ascii(t), count == bytes.size()) << name;
  for (size_t i = 0; i <= count; ++i) {
    const size_t at = utf8::offset_of_char(bytes, i);
    ASSERT_EQ(text_byte_offset(t, i), at) << name << " character " << i;
    if (i < count) {
      ASSERT_EQ(text_char_at(t, i), bytes.substr(at, utf8::offset_of_char(bytes, i + 1) - at)) << name << " " << i;
    }
  }
  EXPECT_EQ(text_byte_offset(t, count + 5), bytes.size()) << name;
  EXPECT_EQ(text.as_text().data()[bytes.size()], '\0') << name;
}

// The shapes a text's block takes: short or long (a slot for the side
// block past 64 bytes), all ASCII or not, with its count of characters
// noted in place or an offset table beside it (past 64 characters).
TEST(Text, EveryShapeAnswersByCharacter) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short ASCII", "abc"},
      {"long ASCII", repeated("0123456789", 20)},
      {"short mixed", "a好é"},
      {"long bytes, few characters", repeated("好", 30)},
      {"64 characters", repeated("好", 64)},
      {"65 characters", repeated("好", 65)},
      {"two strides", repeated("好", 128)},
      {"two strides and one", repeated("é", 129)},
      {"three strides", repeated("好", 192)},
      {"three strides and one", repeated("好", 193)},
      {"eight strides of four bytes", repeated("😀", 512)},
      {"eight strides and one", repeated("a好😀é9", 102) + "好é😀"},
      {"many strides", repeated("a好😀é9", 130)},
      {"one 4-byte character", "😀"},
  };
  for (const auto& c : cases) {
    expect_characters(Value::text(c.bytes), c.bytes, c.name);
    // A second round answers from what the first one noted.
    expect_characters(Value::text(c.bytes), c.bytes, c.name);
    const Value raw = make_html_raw(c.bytes);
    EXPECT_TRUE(raw.is(Tag::HtmlRaw));
    EXPECT_EQ(raw.as_text(), c.bytes) << c.name;
  }
}

// Whether a text has noted its count of characters (or that it is all
// ASCII) in its spare word, which holds a mark of its own until the text
// is first looked at (runtime/text.cpp).
bool counted(const Value& text) { return text.object()->spare != UINT32_MAX; }

// A text that one handle alone holds grows in place; the pieces cross the
// boundaries of the block's shapes: 64 bytes (the slot of the offsets), 64
// characters (the first stride), 512 characters (offsets in the word, then
// in a side block), all ASCII and not. What the text knew of its
// characters is kept and follows each piece, so that reading it after each
// growth costs what the piece costs; a text never looked at is not looked
// at by growing either. Its hash is made again: a stale one would lose the
// key.
TEST(Text, GrowingInPlaceKeepsWhatItKnows) {
  const std::vector<std::string> mixed = {"ab", repeated("x", 70), "好", repeated("好", 70), repeated("é", 40), "z",
                                          "",   repeated("😀", 300), repeated("a好", 150), repeated("y", 200), "é"};
  const struct {
    const char* name;
    std::string start;
    std::vector<std::string> pieces;
  } sequences[] = {
      {"mixed pieces", "kw", mixed},  // two ASCII bytes: not a shared text
      {"ASCII all along", "kw", {"a", repeated("b", 63), repeated("c", 600), "d"}},
      {"ASCII made not ASCII late", repeated("q", 700), {"r", "好", repeated("s", 100)}},
      {"one character at a time", "好好", std::vector<std::string>(600, "文")},
  };
  // How the text is read before each growth: not at all, its count only,
  // or by index too (which notes its offsets once past the first stride).
  enum class Read { Never, Count, Index };
  for (const auto& seq : sequences) {
    for (const Read read : {Read::Never, Read::Count, Read::Index}) {
      // Exactly (a temporary) and with a reserve (a text a place builds).
      for (const bool growing : {false, true}) {
        const char* const reads[] = {", never read", ", counted", ", indexed"};
        const std::string name =
            std::string(seq.name) + (growing ? ", growing" : ", exact") + reads[static_cast<int>(read)];
        std::string expected = seq.start;
        Value text = make_text(expected);
        size_t step = 0;
        for (const std::string& piece : seq.pieces) {
          ++step;
          if (read != Read::Never) text_char_count(text.text_object());
          if (read == Read::Index) {
            const size_t count = text_char_count(text.text_object());
            text_byte_offset(text.text_object(), count / 2);
            text_byte_offset(text.text_object(), count > 70 ? count - 70 : 0);
          }
          Value dict = make_dict();
          for (int i = 0; i < 12; ++i) insert_dict_entry(dict.as_dict(), T(std::to_string(i)), I(i));
          EXPECT_FALSE(lookup_dict_key(dict.as_dict(), text));

          ASSERT_EQ(text.object()->refcount, 1u);
          append_to_unique_text(text, piece, growing);
          expected += piece;
          const std::string at = name + ", piece " + std::to_string(step);
          ASSERT_EQ(text.as_text(), expected) << at;
          EXPECT_EQ(counted(text), read != Read::Never) << at;
          if (read == Read::Count) {
            EXPECT_EQ(text_char_count(text.text_object()), utf8::char_count(expected)) << at;
            EXPECT_EQ(text_is_ascii(text.text_object()), utf8::char_count(expected) == expected.size()) << at;
          }
          if (read == Read::Index) expect_characters(text, expected, at);

          insert_dict_entry(dict.as_dict(), T(expected), T("found"));
          const std::optional<Value> found = lookup_dict_key(dict.as_dict(), text);
          ASSERT_TRUE(found) << at;
          EXPECT_EQ(found->as_text(), "found");
        }
        expect_characters(text, expected, name + ", at the end");
      }
    }
  }
}

// A text grown by pieces drawn from a seed (ASCII, two-, three- and
// four-byte characters, mixed, empty; short and long) and read between the
// growths from the start, the end and the middle, by count, offset,
// character and slice, answers each read as a text of its bytes made at
// once does.
TEST(Text, GrowingInPlaceAnswersAsATextMadeAtOnce) {
  const std::string kinds[][4] = {{"a", "0", "z", " "},
                                  {"é", "ß", "\u00ff", "\u0100"},
                                  {"好", "文", "中", "\u3000"},
                                  {"😀", "𝄞", "🙂", "\U0010FFFF"}};
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    std::mt19937_64 rng(seed);
    auto pick = [&rng](uint64_t n) { return static_cast<size_t>(rng() % n); };
    // A piece of up to `most` characters: of one kind of character, or of
    // any kind, or ASCII with one other character.
    auto piece = [&](size_t most) {
      const size_t n = pick(most + 1);
      const size_t shape = pick(3);
      const size_t kind = pick(4);
      std::string out;
      for (size_t i = 0; i < n; ++i) {
        const size_t k = shape == 0 ? kind : shape == 1 ? pick(4) : (i == n / 2 ? kind : 0);
        out += kinds[k][pick(4)];
      }
      return out;
    };
    std::string expected = pick(2) == 0 ? "kw" : "好好";
    Value text = make_text(expected);
    const size_t steps = 40 + pick(120);
    for (size_t step = 0; step < steps; ++step) {
      const TextObject& grown = text.text_object();
      const Value made = make_text(expected);
      const TextObject& fresh = made.text_object();
      const size_t count = text_char_count(fresh);
      const std::string where = "seed " + std::to_string(seed) + ", step " + std::to_string(step) + ", " +
                                std::to_string(count) + " characters";
      // Between growths the text is read or not: its count, its
      // characters by index from the start, the end and the middle, a
      // slice by bounds from either end and a step.
      for (size_t reads = pick(4); reads > 0; --reads) {
        switch (pick(5)) {
          case 0:
            ASSERT_EQ(text_char_count(grown), count) << where;
            ASSERT_EQ(text_is_ascii(grown), text_is_ascii(fresh)) << where;
            break;
          case 1:
          case 2: {
            const size_t from_end = pick(70) + 1;
            const size_t places[] = {pick(count + 2), count / 2, count >= from_end ? count - from_end : 0, pick(140)};
            const size_t i = places[pick(4)];
            ASSERT_EQ(text_byte_offset(grown, i), text_byte_offset(fresh, i)) << where << " offset " << i;
            if (i < count) {
              ASSERT_EQ(text_char_at(grown, i), text_char_at(fresh, i)) << where << " character " << i;
            }
            break;
          }
          case 3: {
            auto bound = [&]() -> Value {
              if (pick(4) == 0) return Value::null();
              const int64_t n = static_cast<int64_t>(pick(count + 3));
              return I(pick(2) == 0 ? n : -n);
            };
            const Value start = bound(), stop = bound();
            const int64_t steps_by[] = {1, 2, 3, -1, -2};
            const Value step_by = pick(3) == 0 ? I(steps_by[pick(5)]) : Value::null();
            auto given = [](const Value& v) { return v.is_null() ? nullptr : &v; };
            RunResult slice = build_slice(given(start), given(stop), given(step_by));
            ASSERT_TRUE(slice.ok());
            RunResult from_grown = get_subscript(text, slice.value());
            RunResult from_fresh = get_subscript(made, slice.value());
            ASSERT_TRUE(from_grown.ok() && from_fresh.ok()) << where;
            ASSERT_EQ(from_grown.value().as_text(), from_fresh.value().as_text()) << where;
            break;
          }
          default: break;  // not read this time
        }
      }
      const std::string more = piece(pick(8) == 0 ? 300 : 40);
      ASSERT_EQ(text.object()->refcount, 1u);
      append_to_unique_text(text, more, pick(3) != 0);
      expected += more;
      ASSERT_EQ(text.as_text(), expected);
    }
    // Every question at the end, as a text made at once answers it.
    expect_characters(text, expected, "seed " + std::to_string(seed) + " at the end");
  }
}

// Addition appends to a left text that nothing else holds and copies one
// that is held elsewhere, which stays as it was.
TEST(Text, AdditionChangesOnlyAnUnsharedLeftText) {
  const int add = static_cast<int>(BinaryOp::Add);
  Value held = T(repeated("ab", 40));
  RunResult sum = apply_binary_op(add, held, T("好"));
  ASSERT_TRUE(sum.ok());
  EXPECT_EQ(held.as_text(), repeated("ab", 40));
  EXPECT_EQ(sum.value().as_text(), repeated("ab", 40) + "好");
  EXPECT_NE(sum.value().payload_id(), held.payload_id());

  RunResult chained = apply_binary_op(add, std::move(sum).value(), T("!"));
  ASSERT_TRUE(chained.ok());
  expect_characters(chained.value(), repeated("ab", 40) + "好!", "chained");
}

TEST(Text, BuilderHandsOverWhatWasWritten) {
  {
    TextBuilder b;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
      const std::string piece = i % 7 == 0 ? "好" : std::to_string(i);
      b.append(piece);
      b.push_back(',');
      expected += piece + ",";
    }
    EXPECT_EQ(b.view(), expected);
    b.truncate(b.size() - 1);
    expected.pop_back();
    Value made = b.take();
    expect_characters(made, expected, "built");
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.take().as_text(), "");  // the builder starts again, empty
  }
  {
    TextBuilder exact(5);
    char* at = exact.extend(5);
    std::memcpy(at, "hello", 5);
    const Value raw = exact.take(Tag::HtmlRaw);
    EXPECT_TRUE(raw.is(Tag::HtmlRaw));
    EXPECT_EQ(raw.as_text(), "hello");
  }
  {
    TextBuilder dropped(1000);  // never taken: its block goes with it
    dropped.append(repeated("x", 2000));
  }
  expect_characters(TextBuilder().take(), "", "nothing written");
}

// The heap's bytes in use: what making or indexing texts costs in room.
size_t heap_in_use() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

// A long text that is not all ASCII notes its count in its own spare word:
// counting it costs no room. Its offsets are made only when a character
// past the first stride and not near its end is looked for by its index, in
// the word behind its bytes for up to eight strides, in one block beyond.
TEST(Text, CountingTakesNoRoomAndOffsetsOnlyPastTheFirstStride) {
  if (test::kSanitized) GTEST_SKIP() << "the address sanitizer brings its own heap";
  const struct {
    int characters;
    bool offsets_take_room;
  } cases[] = {{100, false}, {300, false}, {512, false}, {513, true}, {1000, true}};
  for (const auto& c : cases) {
    std::vector<Value> texts;
    for (int i = 0; i < 200; ++i) texts.push_back(make_text(repeated("中", c.characters - 1) + std::to_string(i % 10)));
    const size_t made = heap_in_use();
    const size_t count = static_cast<size_t>(c.characters);
    for (const Value& t : texts) ASSERT_EQ(text_char_count(t.text_object()), count);
    EXPECT_EQ(heap_in_use(), made) << c.characters << " characters counted";
    for (const Value& t : texts) ASSERT_EQ(text_char_at(t.text_object(), 40), "中");
    EXPECT_EQ(heap_in_use(), made) << c.characters << " characters, one in the first stride found";
    // The last characters are found by a walk back from the end.
    for (const Value& t : texts) {
      ASSERT_EQ(text_byte_offset(t.text_object(), count - 2), (count - 2) * 3);
      ASSERT_EQ(text_char_at(t.text_object(), count - 64), "中");
    }
    EXPECT_EQ(heap_in_use(), made) << c.characters << " characters, the last ones found";
    const size_t middle = count / 2;
    for (const Value& t : texts) ASSERT_EQ(text_byte_offset(t.text_object(), middle), middle * 3);
    if (c.offsets_take_room) {
      // One block each, of its count and its offsets (and the allocator's
      // word and rounding).
      EXPECT_GT(heap_in_use(), made) << c.characters;
      EXPECT_LE(heap_in_use() - made, texts.size() * (48 + c.characters / 64 * 4)) << c.characters;
    } else {
      EXPECT_EQ(heap_in_use(), made) << c.characters << " characters, offsets in the word";
    }
    for (const Value& t : texts) expect_characters(t, t.as_text(), std::to_string(c.characters) + " characters");
  }
}

// A text grown in place and read as a loop that grows it reads it (its
// length, its last characters, one in its first stride) makes no offsets,
// however long it grows. Once it is indexed past its first stride, its
// offsets grow with it, so that reading it anywhere by index after a
// growth makes nothing either. The heap's count is compared across reads
// alone, of a text long enough that a block of its offsets is one the
// allocator counts whether it is given out anew or again.
TEST(Text, AGrownTextMakesOffsetsOnlyOnceIndexed) {
  if (test::kSanitized) GTEST_SKIP() << "the address sanitizer brings its own heap";
  Value text = make_text("好好");
  ASSERT_EQ(text_char_count(text.text_object()), 2u);
  auto grow = [&text](int i) { append_to_unique_text(text, i % 3 == 0 ? "ab" : "中文", true); };
  for (int i = 0; i < 12000; ++i) grow(i);  // 20,000 characters
  for (int i = 0; i < 300; ++i) {
    grow(i);
    const size_t before = heap_in_use();
    const size_t count = text_char_count(text.text_object());
    for (const size_t at : {count - 1, count - 3, count - 64, size_t{30}})
      ASSERT_FALSE(text_char_at(text.text_object(), at).empty());
    ASSERT_EQ(heap_in_use(), before) << count << " characters";
  }
  const size_t before = heap_in_use();
  const size_t count = text_char_count(text.text_object());
  text_char_at(text.text_object(), count / 2);
  EXPECT_GT(heap_in_use(), before);
  EXPECT_LE(heap_in_use() - before, 48 + count / 64 * 4);
  for (int i = 0; i < 300; ++i) {
    grow(i);
    const size_t after_growth = heap_in_use();
    const size_t now = text_char_count(text.text_object());
    for (const size_t at : {now / 2, now / 3, now - 100, size_t{70}, now - 1})
      ASSERT_FALSE(text_char_at(text.text_object(), at).empty());
    ASSERT_EQ(heap_in_use(), after_growth) << now << " characters";
  }
  expect_characters(text, text.as_text(), "grown and indexed");
}

// The empty text and the texts of one character up to U+00FF are one text
// each on a thread, however they are made; any other text is a block of
// its own.
TEST(Text, ShortTextsAreSharedOnTheirThread) {
  const std::string shared[] = {"", "a", "\x7f", "\n", "\u0080", "é", "\u00ff"};
  const std::string own[] = {"ab", "好", "\u0100", "😀", "é!"};
  for (const std::string& bytes : shared) {
    const Value made = make_text(bytes);
    EXPECT_EQ(make_text(bytes).payload_id(), made.payload_id()) << bytes;
    EXPECT_EQ(one_char_text(bytes).payload_id(), made.payload_id()) << bytes;
    TextBuilder built;
    built.append(bytes);
    EXPECT_EQ(built.take().payload_id(), made.payload_id()) << bytes;
    TextBuilder cut(10);  // a longer text cut back to these bytes
    cut.append(bytes + "0123456789");
    cut.truncate(bytes.size());
    EXPECT_EQ(cut.take().payload_id(), made.payload_id()) << bytes;
    const Value raw = make_html_raw(bytes);
    EXPECT_TRUE(raw.is(Tag::HtmlRaw));
    EXPECT_EQ(raw.payload_id(), made.payload_id()) << bytes;
    expect_characters(made, bytes, "shared " + bytes);
  }
  for (const std::string& bytes : own) EXPECT_NE(make_text(bytes).payload_id(), make_text(bytes).payload_id()) << bytes;

  // Held by a script alone, a shared text is still held by its thread too:
  // adding to it makes a new text and leaves it as it was.
  const int add = static_cast<int>(BinaryOp::Add);
  Value alone = make_text("x");
  const uintptr_t x = alone.payload_id();
  RunResult sum = apply_binary_op(add, std::move(alone), T("yz"));
  ASSERT_TRUE(sum.ok());
  EXPECT_EQ(sum.value().as_text(), "xyz");
  EXPECT_NE(sum.value().payload_id(), x);
  EXPECT_EQ(make_text("x").as_text(), "x");
  EXPECT_EQ(make_text("x").payload_id(), x);

  // Each thread has its own, so no count is touched by two threads; a
  // thread's go when it ends.
  const uintptr_t mine = make_text("").payload_id();
  uintptr_t first = 0, second = 0;
  std::thread([&] {
    first = make_text("").payload_id();
    second = make_text("").payload_id();
  }).join();
  EXPECT_EQ(first, second);
  EXPECT_NE(first, mine);
  EXPECT_EQ(make_text("").payload_id(), mine);
}

}  // namespace
}  // namespace tovik
