// A dict against the plainest reading of its meaning, over random mixes of
// insertions, lookups, removals and membership tests from fixed seeds: a
// list of pairs in insertion order, where a key with a HashKey finds the
// pair whose key has the same HashKey, and any other key the first pair
// whose key is equal to it by the language's equality, found by a scan.
// The keys are of every kind: 空, booleans, integers small and large (on
// both sides of 2^53, where several integers equal one float), integral,
// fractional and infinite floats, NaN, texts, exact decimals equal to some
// of the numbers and texts, lists equal to each other, an instance and a
// function; a run grows past the dict's unindexed size and through the
// widths of its index, and removes enough for the holes to be closed up.
// A failure names the seed and the step.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/dict_hash.h"
#include "runtime/display.h"
#include "runtime/objects.h"
#include "runtime/test_values.h"

namespace tovik {
namespace {

using namespace tovik::testing;

class Model {
 public:
  std::optional<size_t> find(const Value& key) const {
    const std::optional<HashKey> hk = dict_hash_key(key);
    for (size_t i = 0; i < pairs_.size(); ++i) {
      const Value& stored = pairs_[i].key;
      if (hk) {
        const std::optional<HashKey> own = dict_hash_key(stored);
        if (own && hashing::same_key(*own, *hk)) return i;
      } else if (values_equal(stored, key)) {
        return i;
      }
    }
    return std::nullopt;
  }
  void insert(const Value& key, const Value& value) {
    if (auto i = find(key)) {
      pairs_[*i].value = value;
    } else {
      pairs_.push_back({key, value});
    }
  }
  std::optional<Value> remove(const Value& key) {
    const std::optional<size_t> i = find(key);
    if (!i) return std::nullopt;
    Value value = pairs_[*i].value;
    pairs_.erase(pairs_.begin() + static_cast<ptrdiff_t>(*i));
    return value;
  }
  bool contains(const Value& key) const {
    for (const DictEntry& p : pairs_)
      if (values_equal(p.key, key)) return true;
    return false;
  }
  const std::vector<DictEntry>& pairs() const { return pairs_; }
  void clear() { pairs_.clear(); }

 private:
  std::vector<DictEntry> pairs_;
};

// The same value: the same kind and payload, or for inline values the same
// display and kind (what keeping "the first key given" means).
bool same_value(const Value& a, const Value& b) {
  if (a.tag() != b.tag()) return false;
  if (a.is_heap() && !a.is_text() && !a.is_int()) return a.payload_id() == b.payload_id();
  return value_to_repr_string(a) == value_to_repr_string(b);
}

std::vector<Value> key_pool() {
  const Value cls = make_class("点");
  std::vector<Value> pool = {
      N(), B(true), B(false), I(0), I(1), I(2), I(-1), F(0.0), F(-0.0), F(1.0), F(2.0), F(-1.0),
      T("a"), T("1"), T("0.5"), T("中"), T(""),
      F(0.5), F(0.25), F(-1.5), F(1e-300), F(kInf), F(-kInf), F(kNaN),
      Big(pow2(53)), Big(pow2(53) + 1), Big(pow2(53) + 2), Big(pow2(53) + 3), Big(-(pow2(53) + 1)), Big(pow2(53) - 1),
      Big(pow2(60)), Big(pow2(60) + 1), Big(pow2(60) + 255), Big(pow2(100)), Big(-pow2(100)),
      F(9007199254740992.0), F(9007199254740994.0), F(-9007199254740992.0), F(1152921504606846976.0),
      F(1267650600228229401496703205376.0), F(1e300),
      Dec("1"), Dec("1.0"), Dec("0.5"), Dec("0.50"), Dec("2"), Dec("9007199254740993"), Dec("1e300"), Dec("0.1"),
      L({I(1)}), L({F(1.0)}), L({}), L({L({T("x")})}), D({{T("k"), I(1)}}), make_instance(cls), make_function("f"),
  };
  return pool;
}

// Keys of a few kinds in numbers, to grow the dict.
Value filler(std::mt19937_64& rng, int i) {
  switch (rng() % 5) {
    case 0: return I(1000 + i);
    case 1: {
      std::string text = "k";
      text += std::to_string(i);
      return T(text);
    }
    case 2: return F(i + 0.5);
    case 3: return Big(pow2(60) + i * 1024);
    default: return Big(pow2(53) + i);  // two integers to a double
  }
}

void expect_same_entries(const DictObject& dict, const Model& model, const std::string& where) {
  ASSERT_EQ(dict.size(), model.pairs().size()) << where;
  size_t i = 0;
  for (const DictEntry& e : dict.entries()) {
    ASSERT_LT(i, model.pairs().size()) << where;
    ASSERT_TRUE(same_value(e.key, model.pairs()[i].key))
        << where << ": entry " << i << " " << value_to_repr_string(e.key) << " against "
        << value_to_repr_string(model.pairs()[i].key);
    ASSERT_TRUE(same_value(e.value, model.pairs()[i].value)) << where << ": entry " << i;
    ++i;
  }
  ASSERT_EQ(i, model.pairs().size()) << where;
  // The holes never outnumber the live entries by much: the room is bounded.
  EXPECT_LE(dict.place_end(), 2 * dict.size() + 8) << where;
}

TEST(DictModel, RandomOperationsOnKeysOfEveryKindAgreeWithAScan) {
  const std::vector<Value> pool = key_pool();
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    std::mt19937_64 rng(seed);
    Value d = make_dict();
    DictObject& dict = d.as_dict();
    Model model;
    std::vector<Value> fillers;
    const int steps = seed % 3 == 0 ? 6000 : 1500;
    for (int step = 0; step < steps; ++step) {
      const std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      // Mostly the pool's keys, and a growing number of others.
      Value key;
      if (fillers.empty() || rng() % 3 == 0) {
        key = pool[rng() % pool.size()];
      } else {
        key = fillers[rng() % fillers.size()];
      }
      const uint64_t roll = rng() % 100;
      if (roll < 12) {
        Value f = filler(rng, static_cast<int>(fillers.size()));
        fillers.push_back(f);
        insert_dict_entry(dict, f, I(step));
        model.insert(f, I(step));
      } else if (roll < 40) {
        insert_dict_entry(dict, key, I(step));
        model.insert(key, I(step));
      } else if (roll < 60) {
        const std::optional<Value> got = lookup_dict_key(dict, key);
        const std::optional<size_t> want = model.find(key);
        ASSERT_EQ(got.has_value(), want.has_value()) << where << " lookup " << value_to_repr_string(key);
        if (got) {
          ASSERT_TRUE(same_value(*got, model.pairs()[*want].value)) << where;
        }
      } else if (roll < 88) {
        const std::optional<Value> got = remove_dict_key(dict, key);
        const std::optional<Value> want = model.remove(key);
        ASSERT_EQ(got.has_value(), want.has_value()) << where << " remove " << value_to_repr_string(key);
        if (got) {
          ASSERT_TRUE(same_value(*got, *want)) << where;
        }
      } else if (roll < 99) {
        ASSERT_EQ(dict_has_equal_key(dict, key), model.contains(key)) << where << " 在 " << value_to_repr_string(key);
        if (key.is_text()) {
          const std::optional<bool> known = dict_has_text_key(dict, key);
          if (known) {
            ASSERT_EQ(*known, model.contains(key)) << where;
          }
        }
      } else if (rng() % 10 == 0) {
        clear_dict(dict);
        model.clear();
      }
      if (step % 64 == 0) expect_same_entries(dict, model, where);
    }
    expect_same_entries(dict, model, "seed " + std::to_string(seed) + " at the end");
    // Every key of the pool and the fillers is found as the model finds it.
    for (const std::vector<Value>* keys : std::vector<const std::vector<Value>*>{&pool, &fillers}) {
      for (const Value& key : *keys) {
        const Value* got = find_dict_slot(dict, key);
        const std::optional<size_t> want = model.find(key);
        ASSERT_EQ(got != nullptr, want.has_value()) << "seed " << seed << " " << value_to_repr_string(key);
        if (got) {
          ASSERT_TRUE(same_value(*got, model.pairs()[*want].value));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tovik
