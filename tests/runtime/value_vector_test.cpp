#include "runtime/value_vector.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/objects.h"

namespace tovik {
namespace {

std::vector<std::string> texts_of(const ValueVector& v) {
  std::vector<std::string> out;
  for (const Value& x : v) out.emplace_back(x.is_text() ? std::string(x.as_text()) : "<null>");
  return out;
}

std::vector<std::string> texts_of(const std::vector<Value>& v) {
  std::vector<std::string> out;
  for (const Value& x : v) out.emplace_back(x.is_text() ? std::string(x.as_text()) : "<null>");
  return out;
}

// Random edits applied to a ValueVector and to a std::vector<Value> alike:
// the items stay the same, and so do the counts of the texts they hold
// (nothing leaked, nothing released twice), through growth by realloc,
// inserts and erases that move the items by their bytes, and ranges taken
// from the vector itself.
TEST(ValueVector, EditsMatchStdVector) {
  std::vector<Value> pool;
  for (int i = 0; i < 12; ++i) pool.push_back(Value::text("第" + std::to_string(i) + "个文本，长过短文本的共享"));
  std::mt19937 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    ValueVector v;
    std::vector<Value> model;
    for (int step = 0; step < 300; ++step) {
      const Value& x = pool[rng() % pool.size()];
      const size_t at = model.empty() ? 0 : rng() % (model.size() + 1);
      switch (rng() % 12) {
        case 0:
        case 1:
        case 2:
          v.push_back(x);
          model.push_back(x);
          break;
        case 3:
          if (!model.empty()) {  // an item of its own, at full capacity or not
            const size_t k = rng() % model.size();
            v.push_back(v[k]);
            model.push_back(model[k]);
          }
          break;
        case 4:
          v.insert(v.begin() + at, x);
          model.insert(model.begin() + static_cast<ptrdiff_t>(at), x);
          break;
        case 5: {  // a range of its own, inserted into itself
          const size_t from = model.empty() ? 0 : rng() % model.size();
          const size_t to = from + (model.empty() ? 0 : rng() % (model.size() - from + 1));
          v.insert(v.begin() + at, v.begin() + from, v.begin() + to);
          const std::vector<Value> part(model.begin() + static_cast<ptrdiff_t>(from),
                                        model.begin() + static_cast<ptrdiff_t>(to));
          model.insert(model.begin() + static_cast<ptrdiff_t>(at), part.begin(), part.end());
          break;
        }
        case 6:
          if (at < model.size()) {
            const size_t to = at + rng() % (model.size() - at + 1);
            v.erase(v.begin() + at, v.begin() + to);
            model.erase(model.begin() + static_cast<ptrdiff_t>(at), model.begin() + static_cast<ptrdiff_t>(to));
          }
          break;
        case 7:
          if (!model.empty()) {
            v.pop_back();
            model.pop_back();
          }
          break;
        case 8: {
          const size_t n = rng() % (model.size() + 8);
          v.resize(n, x);
          model.resize(n, x);
          break;
        }
        case 9: {
          ValueVector copy = v;  // copies, then moves back over the original
          v = std::move(copy);
          break;
        }
        case 10: {
          const std::vector<Value> more(3, x);  // a range from elsewhere, appended
          v.append(more.begin(), more.end());
          model.insert(model.end(), more.begin(), more.end());
          break;
        }
        case 11:
          if (rng() % 8 == 0) {
            v.clear();
            model.clear();
          }
          break;
      }
      ASSERT_EQ(v.size(), model.size());
    }
    EXPECT_EQ(texts_of(v), texts_of(model));
    EXPECT_EQ(texts_of(v.to_vector()), texts_of(model));
  }
  for (const Value& x : pool) EXPECT_EQ(x.object()->refcount, 1u);
}

// A vector grown one item at a time holds at every length at most about an
// eighth more room than items (and a few; a mapped block rounds its room
// up to a page), not up to twice as many between two powers of two, and its
// block seldom moves.
TEST(ValueVector, AppendingLeavesLittleRoom) {
  ValueVector v;
  size_t moves = 0;
  for (int64_t i = 0; i < 3'000'000; ++i) {
    const Value* before = v.data();
    v.push_back(Value::integer(i));
    if (v.data() != before) ++moves;
    const size_t n = v.size();
    ASSERT_LE(v.capacity(), n + n / 8 + 6 + (n >= 16384 ? 4096 / sizeof(Value) : 0)) << n;
    if (n >= 1'000'000) {
      ASSERT_LE(v.capacity(), n + n / 8);
    }
  }
  EXPECT_LT(moves, 80u);
  int64_t sum = 0;
  for (const Value& x : v) sum += x.as_small_int();
  EXPECT_EQ(sum, int64_t{2'999'999} * 3'000'000 / 2);
  // A range given to an empty vector gets room for itself alone (to an even
  // count, as CPython's list.extend), and so does one larger than the step.
  ValueVector w;
  w.append(v.begin(), v.begin() + 3);
  EXPECT_EQ(w.capacity(), 4u);
  w.append(v.begin() + 3, v.begin() + 4);
  EXPECT_EQ(w.capacity(), 4u);
  w.append(v.begin() + 4, v.begin() + 5);
  EXPECT_EQ(w.capacity(), 8u);
  w.append(v.begin() + 5, v.begin() + 1000);
  EXPECT_EQ(w.capacity(), 1000u);
  w.clear();
  w.shrink_to_fit();
  w.append(v.begin(), v.end());
  EXPECT_LE(w.capacity(), v.size() + 4096 / sizeof(Value));  // a mapping's room is whole pages
  w.erase(w.begin() + 10, w.end());
  w.shrink_to_fit();
  EXPECT_EQ(w.capacity(), 10u);
  EXPECT_EQ(w[9].as_small_int(), 9);
}

TEST(ValueVector, TakesTheItemsOfAStdVector) {
  const Value text = Value::text("一个不短的文本，不会被共享的那种");
  std::vector<Value> source(5, text);
  ValueVector v(std::move(source));
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(v.size(), 5u);
  EXPECT_EQ(text.object()->refcount, 6u);
  const ValueVector listed{Value::integer(1), text, Value::null()};
  EXPECT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[1].as_text(), text.as_text());
  v.shrink_to_fit();
  EXPECT_EQ(v.capacity(), 5u);
  v.clear();
  v.shrink_to_fit();
  EXPECT_EQ(v.capacity(), 0u);
  EXPECT_EQ(text.object()->refcount, 2u);
}

}  // namespace
}  // namespace tovik
