// Texts as one block: what a text knows of its characters in every shape it
// can take and the room that costs, what an unshared text forgets when it
// grows in place, the builder that writes a text into its own block, and
// the short texts every thread shares.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/arith.h"
#include "runtime/dict.h"
#include "runtime/objects.h"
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

// A text that one handle alone holds grows in place; each step crosses a
// boundary of the block's shapes. What the text knew of its characters and
// its hash is forgotten on the way: a stale count, offset table or hash
// would misplace characters or lose the key.
TEST(Text, GrowingInPlaceForgetsWhatWasKnown) {
  const std::string pieces[] = {"ab", repeated("x", 70), "好", repeated("好", 70), repeated("é", 40), "z", ""};
  // Exactly (a temporary) and with a reserve (a text a place builds).
  for (const bool growing : {false, true}) {
    std::string expected = "kw";  // two ASCII bytes: not a shared text
    Value text = make_text(expected);
    for (const std::string& piece : pieces) {
      // Note the characters and the hash, as indexing and a lookup do.
      text_char_count(text.text_object());
      text_byte_offset(text.text_object(), text_char_count(text.text_object()) / 2);
      Value dict = make_dict();
      for (int i = 0; i < 12; ++i) insert_dict_entry(dict.as_dict(), T(std::to_string(i)), I(i));
      EXPECT_FALSE(lookup_dict_key(dict.as_dict(), text));

      ASSERT_EQ(text.object()->refcount, 1u);
      append_to_unique_text(text, piece, growing);
      expected += piece;
      expect_characters(text, expected, "after +" + piece.substr(0, 4));

      insert_dict_entry(dict.as_dict(), T(expected), T("found"));
      const std::optional<Value> found = lookup_dict_key(dict.as_dict(), text);
      ASSERT_TRUE(found) << expected;
      EXPECT_EQ(found->as_text(), "found");
    }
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
size_t heap_in_use() { return mallinfo2().uordblks; }

// A long text that is not all ASCII notes its count in its own spare word:
// counting it costs no room. Its offsets are made only when a character
// past the first stride is looked for by its index, in the word behind its
// bytes for up to eight strides, in one block beyond.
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
    for (const Value& t : texts) ASSERT_EQ(text_char_count(t.text_object()), static_cast<size_t>(c.characters));
    EXPECT_EQ(heap_in_use(), made) << c.characters << " characters counted";
    for (const Value& t : texts) ASSERT_EQ(text_char_at(t.text_object(), 40), "中");
    EXPECT_EQ(heap_in_use(), made) << c.characters << " characters, one in the first stride found";
    const size_t late = static_cast<size_t>(c.characters) - 2;
    for (const Value& t : texts) ASSERT_EQ(text_byte_offset(t.text_object(), late), late * 3);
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
