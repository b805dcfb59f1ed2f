#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>

#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/dict_hash.h"
#include "runtime/dict_index_ops.h"
#include "runtime/display.h"
#include "runtime/objects.h"
#include "runtime/test_values.h"

namespace tovik {
namespace {

using namespace tovik::testing;

// The keys of the live entries, in order.
std::vector<Value> keys_of(const DictObject& dict) {
  std::vector<Value> keys;
  for (const DictEntry& e : dict.entries()) keys.push_back(e.key);
  return keys;
}

TEST(DictHashKey, FormsDifferForDictsAndSets) {
  using K = HashKey::Kind;
  struct Case {
    const char* what;
    Value v;
    std::optional<K> dict_kind;
    std::optional<K> set_kind;
  };
  const Case cases[] = {
      {"null", N(), K::Null, K::Null},
      {"true", B(true), K::Int, K::Int},
      {"small int", I(-42), K::Int, K::Int},
      {"2^53 - 1", Big(pow2(53) - 1), K::Int, K::Int},
      {"2^53", Big(pow2(53)), std::nullopt, K::Int},
      {"2^100", Big(pow2(100)), std::nullopt, K::Int},
      {"integral float", F(3.0), K::Int, K::Int},
      {"-0.0", F(-0.0), K::Int, K::Int},
      {"float 2^53", F(9007199254740992.0), std::nullopt, K::Float},
      {"fraction", F(2.5), std::nullopt, K::Float},
      {"infinity", F(kInf), std::nullopt, K::Float},
      {"NaN", F(kNaN), std::nullopt, std::nullopt},
      {"text", T("k"), K::Text, K::Text},
      {"list", L({}), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto dk = dict_hash_key(c.v);
    auto sk = set_hash_key(c.v);
    EXPECT_EQ(dk ? std::optional<K>(dk->kind) : std::nullopt, c.dict_kind) << c.what;
    EXPECT_EQ(sk ? std::optional<K>(sk->kind) : std::nullopt, c.set_kind) << c.what;
  }
  EXPECT_TRUE(dict_hash_key(F(-0.0))->integer == 0);
  EXPECT_TRUE(dict_hash_key(B(true))->integer == 1);
}

TEST(Dict, EqualKeysMergeKeepingFirstKeyAndPosition) {
  Value d = D({{I(1), T("a")}, {F(1.0), T("b")}, {B(true), T("c")}});
  EXPECT_EQ(value_to_display_string(d), "{1: 'c'}");

  Value e = D({{F(1.0), T("x")}, {T("z"), I(0)}, {I(1), T("y")}});
  EXPECT_EQ(value_to_display_string(e), "{1.0: 'y', 'z': 0}");
}

TEST(Dict, UnindexedKeysAreFoundByScan) {
  Value d = D({{F(2.5), T("frac")}, {Big(pow2(60)), T("big")}, {L({I(1), T("x")}), T("list")}});
  const DictObject& dict = d.as_dict();
  EXPECT_EQ(dict.index.size(), 0u);
  EXPECT_EQ(lookup_dict_key(dict, F(2.5))->as_text(), "frac");
  EXPECT_EQ(lookup_dict_key(dict, Big(pow2(60)))->as_text(), "big");
  EXPECT_EQ(lookup_dict_key(dict, F(1152921504606846976.0))->as_text(), "big");  // 2.0 ** 60
  EXPECT_EQ(lookup_dict_key(dict, L({I(1), T("x")}))->as_text(), "list");
  EXPECT_FALSE(lookup_dict_key(dict, F(kNaN)));
}

TEST(Dict, TextKeysHashEveryByte) {
  // Keys that differ only past the 16-byte blocks, by a trailing NUL, or in
  // length must all stay apart.
  const std::string base(40, 'k');
  std::vector<std::string> keys = {"", std::string("\0", 1), "a", std::string("a\0", 2), base, base + "x",
                                   base + "y", base.substr(0, 16), base.substr(0, 17), "键", "键键"};
  Value d = make_dict();
  for (size_t i = 0; i < keys.size(); ++i) insert_dict_entry(d.as_dict(), T(keys[i]), I(static_cast<int64_t>(i)));
  ASSERT_EQ(d.as_dict().size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(lookup_dict_key(d.as_dict(), T(keys[i]))->as_small_int(), static_cast<int64_t>(i));
}

// Random inserts, replacements and removals against a plain ordered model:
// the index must follow every shift of positions.
TEST(Dict, IndexFollowsRemovalsAndReinserts) {
  std::mt19937 rng(7);
  Value d = make_dict();
  DictObject& dict = d.as_dict();
  std::vector<std::pair<int64_t, int64_t>> model;
  for (int step = 0; step < 20000; ++step) {
    const int64_t key = static_cast<int64_t>(rng() % 300);
    auto it = std::find_if(model.begin(), model.end(), [&](auto& p) { return p.first == key; });
    if (rng() % 3 == 0) {
      auto removed = remove_dict_key(dict, (key % 2) ? I(key) : F(static_cast<double>(key)));
      ASSERT_EQ(removed.has_value(), it != model.end());
      if (removed) {
        EXPECT_EQ(removed->as_small_int(), it->second);
        model.erase(it);
      }
    } else {
      insert_dict_entry(dict, I(key), I(step));
      if (it != model.end()) {
        it->second = step;
      } else {
        model.push_back({key, step});
      }
    }
  }
  ASSERT_EQ(dict.size(), model.size());
  EXPECT_EQ(dict.index.size(), model.size());
  const std::vector<Value> keys = keys_of(dict);
  ASSERT_EQ(keys.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) {
    EXPECT_EQ(keys[i].as_small_int(), model[i].first);
    EXPECT_EQ(lookup_dict_key(dict, I(model[i].first))->as_small_int(), model[i].second);
  }
  for (int64_t k = 0; k < 300; ++k) {
    const bool present = std::any_of(model.begin(), model.end(), [&](auto& p) { return p.first == k; });
    EXPECT_EQ(find_dict_slot(dict, I(k)) != nullptr, present) << k;
  }
  clear_dict(dict);
  EXPECT_FALSE(lookup_dict_key(dict, I(1)));
  insert_dict_entry(dict, I(1), T("again"));
  EXPECT_EQ(lookup_dict_key(dict, B(true))->as_text(), "again");
}

// Text keys used again and again as the same objects, so lookups go
// through the dict's recent-lookup hint, while removals shift positions and
// equal texts made apart (other objects) stand in now and then.
std::string key_text(int i) {
  std::string s = "k";
  s += std::to_string(i);
  return s;
}

TEST(Dict, TextKeysFollowRemovalsThroughTheRecentLookup) {
  std::mt19937 rng(3);
  std::vector<Value> texts;
  for (int i = 0; i < 40; ++i) texts.push_back(T(key_text(i)));
  Value d = make_dict();
  DictObject& dict = d.as_dict();
  std::vector<std::pair<int, int64_t>> model;  // key number, value, in order
  for (int64_t step = 0; step < 4000; ++step) {
    const int key = static_cast<int>(rng() % texts.size());
    const Value probe = rng() % 4 == 0 ? T(key_text(key)) : texts[static_cast<size_t>(key)];
    auto it = std::find_if(model.begin(), model.end(), [&](auto& p) { return p.first == key; });
    switch (rng() % 4) {
      case 0: {
        auto removed = remove_dict_key(dict, probe);
        ASSERT_EQ(removed.has_value(), it != model.end()) << step;
        if (removed) model.erase(it);
        break;
      }
      case 1:
        insert_dict_entry(dict, probe, I(step));
        if (it != model.end()) {
          it->second = step;
        } else {
          model.push_back({key, step});
        }
        break;
      default: {
        const Value* found = find_dict_slot(dict, probe);
        ASSERT_EQ(found != nullptr, it != model.end()) << step;
        if (found) {
          EXPECT_EQ(found->as_small_int(), it->second) << step;
        }
        EXPECT_EQ(dict_has_text_key(dict, probe), std::optional<bool>(it != model.end())) << step;
      }
    }
    if (step % 1000 == 999) {
      clear_dict(dict);
      model.clear();
    }
  }
  const std::vector<Value> keys = keys_of(dict);
  ASSERT_EQ(keys.size(), model.size());
  ASSERT_EQ(dict.size(), model.size());
  for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(keys[i].as_text(), key_text(model[i].first));
}

TEST(Dict, RemovingAnUnindexedKeyShiftsIndexedOnes) {
  Value d = D({{T("a"), I(1)}, {F(0.5), I(2)}, {T("b"), I(3)}});
  EXPECT_EQ(remove_dict_key(d.as_dict(), F(0.5))->as_small_int(), 2);
  EXPECT_EQ(lookup_dict_key(d.as_dict(), T("b"))->as_small_int(), 3);
  EXPECT_EQ(value_to_display_string(d), "{'a': 1, 'b': 3}");
}

TEST(Set, MembersFollowTheSetKeyForm) {
  Value s = S({I(1), F(1.0), B(true), F(0.5), F(0.5), T("x"), N(), F(kNaN), F(kNaN)});
  // 1, 1.0 and 真 are one member; the two NaNs are two (never equal).
  EXPECT_EQ(s.as_set().size(), 6u);
  EXPECT_EQ(value_to_display_string(s), "{1, 0.5, 'x', 空, NaN, NaN}");
  EXPECT_TRUE(find_set_member(s.as_set(), B(true)).found);
  EXPECT_EQ(find_set_member(s.as_set(), F(0.5)).position, 1u);
  EXPECT_FALSE(find_set_member(s.as_set(), F(kNaN)).found);

  // The integer 2^60 and the float 2.0^60 are different set keys.
  Value big = S({Big(pow2(60))});
  EXPECT_TRUE(find_set_member(big.as_set(), Big(pow2(60))).found);
  EXPECT_FALSE(find_set_member(big.as_set(), F(1152921504606846976.0)).found);

  // Unhashable members are found by equality.
  Value lists = S({L({I(1)}), L({I(1)}), L({I(2)})});
  EXPECT_EQ(lists.as_set().size(), 2u);
}

TEST(Set, RemovalLeavesEmptySlotsThatAreReclaimed) {
  Value s = S({I(1), I(2), I(3)});
  SetObject& set = s.as_set();
  EXPECT_TRUE(remove_set_member(set, F(2.0)));
  EXPECT_FALSE(remove_set_member(set, I(2)));
  EXPECT_EQ(set.slots.size(), 3u);
  EXPECT_EQ(set.removed, 1u);
  EXPECT_EQ(find_set_member(set, I(3)).position, 2u);
  EXPECT_EQ(value_to_display_string(s), "{1, 3}");

  // A set that keeps gaining and losing members stays small.
  for (int64_t i = 0; i < 100000; ++i) {
    ASSERT_TRUE(add_set_member(set, I(1000 + i)));
    ASSERT_TRUE(remove_set_member(set, I(1000 + i)));
  }
  EXPECT_LT(set.slots.size(), 100u);
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(set.slots.size() - set.removed, 2u);
  EXPECT_TRUE(find_set_member(set, I(1)).found);
  EXPECT_TRUE(find_set_member(set, I(3)).found);
  EXPECT_FALSE(find_set_member(set, I(1000)).found);
  EXPECT_EQ(set_members(set).size(), 2u);
  clear_set(set);
  EXPECT_EQ(set.size(), 0u);
  EXPECT_FALSE(is_truthy(s));
}

TEST(Dict, MissingKeyMessages) {
  const std::pair<Value, const char*> cases[] = {
      {N(), "字典里没有键「空」"},          {B(true), "字典里没有键「真」"},
      {B(false), "字典里没有键「假」"},     {Big(-pow2(100)), "字典里没有键「-1267650600228229401496703205376」"},
      {F(2.5), "字典里没有键「2.5」"},      {F(3.0), "字典里没有键「3.0」"},
      {T("k"), "字典里没有键「k」"},        {L({I(1)}), "字典里没有这个键"},
  };
  for (const auto& [key, message] : cases) EXPECT_EQ(missing_key_message(key), message);
}

// A dict of a few entries has no index and scans its keys; from the ninth
// entry on it has one. Either way it answers alike: keys equal across forms
// (1 and 1.0), texts made apart, keys without a HashKey beside them, and
// removals that shift the positions.
TEST(Dict, SmallAndIndexedDictsAnswerAlike) {
  const auto key = [](int i) { return i % 3 == 0 ? I(i) : i % 3 == 1 ? T(key_text(i)) : F(i); };
  const auto other_form = [](int i) { return i % 3 == 0 ? F(i) : i % 3 == 1 ? T(key_text(i)) : I(i); };
  for (int n = 0; n <= 12; ++n) {
    Value d = make_dict();
    DictObject& dict = d.as_dict();
    for (int i = 0; i < n; ++i) insert_dict_entry(dict, key(i), I(i));
    insert_dict_entry(dict, other_form(0), I(-1));  // replaces in place when there is a key 0
    ASSERT_EQ(dict.size(), static_cast<size_t>(n == 0 ? 1 : n)) << n;
    EXPECT_EQ(dict.index.size(), n >= 9 ? dict.size() : 0u) << n;
    for (int i = 0; i < n; ++i) {
      const std::optional<Value> found = lookup_dict_key(dict, other_form(i));
      ASSERT_TRUE(found) << n << " " << i;
      EXPECT_EQ(found->as_small_int(), i == 0 ? -1 : i) << n << " " << i;
    }
    EXPECT_FALSE(lookup_dict_key(dict, T("k100")));
    EXPECT_FALSE(lookup_dict_key(dict, F(2.5)));
    EXPECT_EQ(dict_has_text_key(dict, T("k1")), std::optional<bool>(n > 1)) << n;
    EXPECT_EQ(dict_has_text_key(dict, T("zz")), std::optional<bool>(false)) << n;

    insert_dict_entry(dict, Dec("1000"), T("dec"));
    EXPECT_EQ(dict_has_text_key(dict, T("zz")), std::nullopt) << n;
    EXPECT_EQ(contains_value(d, I(1000)).value(), true) << n;
    EXPECT_FALSE(lookup_dict_key(dict, I(1000))) << n;
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(remove_dict_key(dict, other_form(i))) << n << " " << i;
      for (int j = i + 1; j < n; ++j) ASSERT_EQ(lookup_dict_key(dict, key(j))->as_small_int(), j) << n << " " << j;
      EXPECT_FALSE(lookup_dict_key(dict, key(i)));
    }
    EXPECT_EQ(lookup_dict_key(dict, Dec("1000.0"))->as_text(), "dec");
  }
}

// A dict's index slots are as wide as its positions need: one byte below
// 255 entries, two below 65,535, then eight. Growing through every width,
// with keys outside the index (decimals) taking positions the index does
// not hold, and removals moving the positions after them down, the dict
// answers as a plain model does, whichever equal form a key is asked in.
TEST(Dict, KeysAreFoundThroughEveryIndexWidth) {
  std::mt19937 rng(11);
  Value d = make_dict();
  DictObject& dict = d.as_dict();
  std::map<int64_t, int64_t> model;  // key number -> value; decimals are the numbers below 0
  std::vector<int64_t> order;        // key numbers in insertion order
  const auto key = [](int64_t k) { return k < 0 ? Dec(std::to_string(-k) + ".5") : k % 2 ? I(k) : T(key_text(k)); };
  const auto other_form = [](int64_t k) {
    return k < 0 ? Dec(std::to_string(-k) + ".50") : k % 2 ? F(static_cast<double>(k)) : T(key_text(k));
  };
  const auto check = [&](const char* when) {
    ASSERT_EQ(dict.size(), order.size()) << when;
    const std::vector<Value> keys = keys_of(dict);
    ASSERT_EQ(keys.size(), order.size()) << when;
    for (size_t i = 0; i < order.size(); i += 1 + i / 64) {
      const int64_t k = order[i];
      const std::optional<Value> found = lookup_dict_key(dict, other_form(k));
      ASSERT_TRUE(found) << when << " " << k;
      EXPECT_EQ(found->as_small_int(), model[k]) << when << " " << k;
      EXPECT_TRUE(values_equal(keys[i], key(k))) << when << " " << k;
    }
    for (int64_t k : {int64_t{1} << 40, (int64_t{1} << 40) + 1})
      EXPECT_FALSE(lookup_dict_key(dict, key(k))) << when;
  };
  int64_t next = 0;
  for (const size_t target : {200u, 300u, 5000u, 70000u, 140000u}) {
    while (order.size() < target) {
      // Decimals among the first entries (a decimal key is found by a scan
      // of every entry), so that positions run ahead of what the index holds.
      const bool decimal = order.size() < 1000 ? rng() % 3 == 0 : rng() % 20000 == 0;
      const int64_t k = decimal ? -(++next) : ++next;
      insert_dict_entry(dict, key(k), I(k * 3));
      model[k] = k * 3;
      order.push_back(k);
      const size_t n = order.size();
      if ((n >= 250 && n <= 260) || (n >= 65530 && n <= 65540)) {  // about where the width changes
        ASSERT_TRUE(lookup_dict_key(dict, other_form(k))) << n;
      }
    }
    check("grown");
    for (int r = 0; r < 40; ++r) {  // removals spread over the positions
      const size_t i = rng() % order.size();
      const int64_t k = order[i];
      const std::optional<Value> removed = remove_dict_key(dict, other_form(k));
      ASSERT_TRUE(removed) << k;
      EXPECT_EQ(removed->as_small_int(), k * 3);
      model.erase(k);
      order.erase(order.begin() + static_cast<ptrdiff_t>(i));
      EXPECT_FALSE(lookup_dict_key(dict, key(k)));
    }
    check("after removals");
    const size_t indexed = static_cast<size_t>(std::count_if(order.begin(), order.end(), [](int64_t k) { return k > 0; }));
    EXPECT_EQ(dict.index.size(), indexed);
  }
}

// The index of a dict of a few entries more than the unindexed ones takes
// about as much room as CPython's: slots of one byte, at most two thirds
// full, after a header of 16 bytes.
TEST(Dict, SmallIndexesAreSizedLikeCPythons) {
  const std::pair<int, size_t> cases[] = {{9, 16}, {10, 16}, {11, 32}, {20, 32}, {21, 32}, {22, 64}, {40, 64}, {100, 256}};
  for (const auto& [n, slots] : cases) {
    Value d = make_dict();
    for (int i = 0; i < n; ++i) insert_dict_entry(d.as_dict(), T(key_text(i)), I(i));
    EXPECT_LE(d.as_dict().index.bytes(), 16 + slots) << n;
    Value literal = make_dict(static_cast<size_t>(n));  // a display's dict, made for its entries
    for (int i = 0; i < n; ++i) insert_dict_entry(literal.as_dict(), T(key_text(i)), I(i));
    EXPECT_LE(literal.as_dict().index.bytes(), 16 + slots) << n;
  }
}

// Sets too: members past every width, removals leaving empty slots that
// are closed up, and lookups of members equal in another form.
TEST(Set, MembersAreFoundThroughEveryIndexWidth) {
  // Every third member a text, the others integers, asked for as floats.
  const auto member = [](int64_t i) { return i % 3 ? I(i) : T(key_text(static_cast<int>(i))); };
  const auto other_form = [](int64_t i) { return i % 3 ? F(static_cast<double>(i)) : T(key_text(static_cast<int>(i))); };
  Value s = make_set();
  SetObject& set = s.as_set();
  for (int64_t i = 0; i < 70000; ++i) ASSERT_TRUE(add_set_member(set, member(i)));
  for (int64_t i = 0; i < 70000; i += 2) ASSERT_TRUE(remove_set_member(set, other_form(i)));
  for (int64_t i = 70000; i < 80000; ++i) ASSERT_TRUE(add_set_member(set, member(i)));
  EXPECT_EQ(set.size(), 45000u);
  for (int64_t i = 0; i < 80000; ++i) {
    const bool present = i >= 70000 || i % 2 == 1;
    ASSERT_EQ(find_set_member(set, other_form(i)).found, present) << i;
    ASSERT_EQ(add_set_member(set, member(i)), !present) << i;
  }
  EXPECT_EQ(set.size(), 80000u);
  EXPECT_EQ(set.index.size(), 80000u);

  // Closed up with more members than two-byte slots count, the members
  // move to new positions and the wide index must follow them.
  Value wide = make_set();
  SetObject& many = wide.as_set();
  for (int64_t i = 0; i < 200000; ++i) ASSERT_TRUE(add_set_member(many, member(i)));
  for (int64_t i = 0; i < 200000; i += 2) ASSERT_TRUE(remove_set_member(many, other_form(i)));
  ASSERT_TRUE(add_set_member(many, I(-1)));
  EXPECT_EQ(many.removed, 0u);
  for (int64_t i = 0; i < 200000; ++i) ASSERT_EQ(find_set_member(many, other_form(i)).found, i % 2 == 1) << i;
  EXPECT_TRUE(find_set_member(many, I(-1)).found);
}

// Numbers are hashed so that runs of them (0, 1, 2 ...; i * 0.5 + 0.25;
// 2^53 + 2i) sit together in a wide table. Every kind of run, negative and
// positive, must still be found under each of its equal forms, told apart
// from its neighbours, and removed in insertion and in reverse order with
// the order of what is left kept.
TEST(Dict, RunsOfNumbersAreFoundAndRemovedThroughWideTables) {
  struct Run {
    const char* what;
    std::function<Value(int64_t)> key, other_form, absent;
  };
  const double two53 = 9007199254740992.0;
  const Run runs[] = {
      {"integers", [](int64_t i) { return I(i); }, [](int64_t i) { return F(static_cast<double>(i)); },
       [](int64_t i) { return F(static_cast<double>(i) + 0.5); }},
      {"fractions", [](int64_t i) { return F(static_cast<double>(i) * 0.5 + 0.25); },
       [](int64_t i) { return F(static_cast<double>(i) * 0.5 + 0.25); },
       [](int64_t i) { return F(static_cast<double>(i) * 0.5 + 0.125); }},
      {"integers of 2^53 and more", [](int64_t i) { return Big(pow2(53) + 4 * i + pow2(40)); },
       [=](int64_t i) { return F(two53 + 4.0 * static_cast<double>(i) + 1099511627776.0); },
       [](int64_t i) { return Big(pow2(53) + 4 * i + 2 + pow2(40)); }},
      {"large floats", [](int64_t i) { return F(1e300 * (static_cast<double>(i) + 0.5)); },
       [](int64_t i) { return F(1e300 * (static_cast<double>(i) + 0.5)); },
       [](int64_t i) { return F(1e300 * (static_cast<double>(i) + 0.75)); }},
  };
  for (const Run& run : runs) {
    for (const bool reverse : {false, true}) {
      Value d = make_dict();
      DictObject& dict = d.as_dict();
      const int64_t lo = -40000, hi = 40000;  // past the two-byte slots
      for (int64_t i = lo; i < hi; ++i) insert_dict_entry(dict, run.key(i), I(i));
      insert_dict_entry(dict, F(kInf), I(1));
      insert_dict_entry(dict, F(-kInf), I(-1));
      ASSERT_EQ(dict.size(), size_t(hi - lo + 2)) << run.what;
      for (int64_t i = lo; i < hi; ++i) {
        const std::optional<Value> v = lookup_dict_key(dict, run.other_form(i));
        ASSERT_TRUE(v && v->as_small_int() == i) << run.what << " " << i;
        ASSERT_FALSE(lookup_dict_key(dict, run.absent(i))) << run.what << " " << i;
      }
      EXPECT_EQ(lookup_dict_key(dict, F(-kInf))->as_small_int(), -1) << run.what;
      // Remove every other key of the run, from one end, then check what is left.
      for (int64_t j = 0; j < hi - lo; j += 2) {
        const int64_t i = reverse ? hi - 1 - j : lo + j;
        const std::optional<Value> removed = remove_dict_key(dict, run.other_form(i));
        ASSERT_TRUE(removed && removed->as_small_int() == i) << run.what << " " << i;
      }
      const std::vector<Value> keys = keys_of(dict);
      ASSERT_EQ(keys.size(), size_t((hi - lo) / 2 + 2)) << run.what;
      size_t at = 0;
      for (int64_t i = lo; i < hi; ++i) {
        const bool kept = reverse ? (hi - 1 - i) % 2 == 1 : (i - lo) % 2 == 1;
        ASSERT_EQ(lookup_dict_key(dict, run.other_form(i)).has_value(), kept) << run.what << " " << i;
        if (kept) {
          ASSERT_TRUE(values_equal(keys[at++], run.key(i))) << run.what << " " << i;
        }
      }
      EXPECT_TRUE(values_equal(keys[at], F(kInf))) << run.what;

      // A set holds the same runs, each member told from its neighbours.
      Value s = make_set();
      SetObject& set = s.as_set();
      for (int64_t i = lo; i < hi; ++i) ASSERT_TRUE(add_set_member(set, run.key(i))) << run.what << " " << i;
      for (int64_t i = lo; i < hi; i += 3) ASSERT_TRUE(remove_set_member(set, run.key(reverse ? hi - 1 - (i - lo) : i)));
      for (int64_t i = lo; i < hi; ++i) {
        const bool removed = (reverse ? hi - 1 - i : i - lo) % 3 == 0;
        ASSERT_EQ(find_set_member(set, run.key(i)).found, !removed) << run.what << " " << i;
        ASSERT_FALSE(find_set_member(set, run.absent(i)).found) << run.what << " " << i;
      }
    }
  }
}

// Wide tables place numbers in key order, bounding every walk by how far a
// member sits past its home, and turn to scattered placement when members
// pile up. Runs that fill long stretches of slots, runs that fold onto one
// another, and numbers a table's size apart (which all share a home when
// placed in order) must be found, told from absent neighbours and removed
// in any order alike, in dicts and sets.
TEST(Dict, NumbersPlacedInOrderStayFoundThroughPileUpsAndRemovals) {
  constexpr int64_t kN = 90000;  // past the two-byte slots
  struct Pattern {
    const char* what;
    std::function<Value(int64_t)> key, absent;
    // Whether the table ends placing numbers in order: a run never piles up
    // on itself, numbers a table's size apart always do, and runs that may
    // overlap in the table do or not as the seed falls.
    std::optional<bool> ordered;
  };
  const Pattern patterns[] = {
      {"a dense run", [](int64_t i) { return I(i); }, [](int64_t i) { return I(kN + i); }, true},
      {"negative and positive", [](int64_t i) { return I(i - kN / 2); }, [](int64_t i) { return I(kN + i); },
       std::nullopt},
      {"two runs 2^32 apart", [](int64_t i) { return I(i % 2 ? i : i + (int64_t{1} << 32)); },
       [](int64_t i) { return I(i % 2 ? i + (int64_t{1} << 32) : i); }, std::nullopt},
      {"a table's size apart", [](int64_t i) { return I(i << 20); }, [](int64_t i) { return I((i << 20) + 1); }, false},
      {"2^32 apart", [](int64_t i) { return I(i << 32); }, [](int64_t i) { return I((i << 32) + 7); }, std::nullopt},
      {"fractions", [](int64_t i) { return F(static_cast<double>(i) * 0.5 + 0.25); },
       [](int64_t i) { return F(static_cast<double>(i) * 0.5 + 0.125); }, std::nullopt},
      {"integers of 2^53 and more", [](int64_t i) { return Big(pow2(53) + 2 * i); },
       [](int64_t i) { return Big(pow2(53) + 2 * i + 1); }, std::nullopt},
  };
  std::vector<int64_t> shuffled(kN);
  std::iota(shuffled.begin(), shuffled.end(), 0);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
  for (const Pattern& p : patterns) {
    Value d = make_dict();
    DictObject& dict = d.as_dict();
    Value s = make_set();
    SetObject& set = s.as_set();
    for (int64_t i = 0; i < kN; ++i) {
      insert_dict_entry(dict, p.key(i), I(i));
      ASSERT_TRUE(add_set_member(set, p.key(i))) << p.what << " " << i;
    }
    if (p.ordered) {
      EXPECT_EQ(HashIndexOps::ordered(dict.index), *p.ordered) << p.what;
      EXPECT_EQ(HashIndexOps::ordered(set.index), *p.ordered) << p.what;
    }
    // A copy makes its index at once, from all the keys: it must turn
    // scattered there as the dict did one key at a time.
    Value c = copy_dict(dict);
    if (p.ordered) {
      EXPECT_EQ(HashIndexOps::ordered(c.as_dict().index), *p.ordered) << p.what;
    }
    for (int64_t i = 0; i < kN; ++i) {
      const std::optional<Value> v = lookup_dict_key(c.as_dict(), p.key(i));
      ASSERT_TRUE(v && v->as_small_int() == i) << p.what << " copy " << i;
      ASSERT_FALSE(lookup_dict_key(c.as_dict(), p.absent(i))) << p.what << " copy " << i;
    }
    std::vector<bool> present(kN, true);
    const auto check = [&](const char* when) {
      for (int64_t i = 0; i < kN; ++i) {
        const std::optional<Value> v = lookup_dict_key(dict, p.key(i));
        ASSERT_EQ(v.has_value(), present[static_cast<size_t>(i)]) << p.what << " " << when << " " << i;
        if (v) {
          ASSERT_EQ(v->as_small_int(), i) << p.what << " " << when;
        }
        ASSERT_FALSE(lookup_dict_key(dict, p.absent(i))) << p.what << " " << when << " " << i;
        ASSERT_EQ(find_set_member(set, p.key(i)).found, present[static_cast<size_t>(i)]) << p.what << " " << when;
        ASSERT_FALSE(find_set_member(set, p.absent(i)).found) << p.what << " " << when << " " << i;
      }
    };
    check("filled");
    // Removing in a random order shifts members back inside long stretches.
    for (size_t r = 0; r < shuffled.size() / 2; ++r) {
      const int64_t i = shuffled[r];
      ASSERT_EQ(remove_dict_key(dict, p.key(i))->as_small_int(), i) << p.what;
      ASSERT_TRUE(remove_set_member(set, p.key(i))) << p.what;
      ASSERT_FALSE(remove_dict_key(dict, p.absent(i))) << p.what;
      ASSERT_FALSE(remove_set_member(set, p.absent(i))) << p.what;
      present[static_cast<size_t>(i)] = false;
    }
    check("half removed");
    for (size_t r = 0; r < shuffled.size() / 4; ++r) {
      const int64_t i = shuffled[r];
      insert_dict_entry(dict, p.key(i), I(i));
      ASSERT_TRUE(add_set_member(set, p.key(i))) << p.what;
      present[static_cast<size_t>(i)] = true;
    }
    check("some added again");
  }
}

// A dict or set past the two-byte slots that closes up its holes renumbers
// its wide index where it stands: every key must still be found at its new
// place and every removed one not, in every order of removal, with keys
// of every kind in the table and keys kept outside it (lists) among them.
TEST(Dict, ClosingUpAWideIndexKeepsEveryKeyFound) {
  constexpr int kN = 140000;
  const auto key = [](int i) -> Value {
    if (i % 997 == 0) return L({I(i)});  // kept outside the table
    switch (i % 4) {
      case 0: return I(i);
      case 1: return T(key_text(i));
      case 2: return F(i + 0.5);
      default: return Big(pow2(53) + 2 * i);
    }
  };
  std::vector<int> shuffled(kN);
  std::iota(shuffled.begin(), shuffled.end(), 0);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  struct Order {
    const char* name;
    std::vector<int> removals;
  };
  std::vector<Order> orders = {{"insertion order", {}}, {"reverse order", {}}, {"random order", shuffled},
                               {"all but every hundredth, in order", {}}};
  for (int i = 0; i < kN; ++i) {
    orders[0].removals.push_back(i);
    orders[1].removals.push_back(kN - 1 - i);
    if (i % 100 != 0) orders[3].removals.push_back(i);
  }
  for (const Order& order : orders) {
    Value d = make_dict();
    DictObject& dict = d.as_dict();
    Value s = make_set();
    SetObject& set = s.as_set();
    for (int i = 0; i < kN; ++i) {
      insert_dict_entry(dict, key(i), I(i));
      if (i % 997 != 0) {
        ASSERT_TRUE(add_set_member(set, key(i)));
      }
    }
    std::vector<bool> present(kN, true);
    const auto check = [&](size_t removed) {
      const std::string where = std::string(order.name) + " after " + std::to_string(removed);
      std::vector<int> expected;
      for (int i = 0; i < kN; ++i)
        if (present[static_cast<size_t>(i)]) expected.push_back(i);
      std::vector<int> seen;
      for (const DictEntry& e : dict.entries()) seen.push_back(static_cast<int>(e.value.as_small_int()));
      ASSERT_EQ(seen, expected) << where;
      const std::vector<Value> members = set_members(set);
      size_t at = 0;
      for (const int i : expected) {
        if (i % 997 == 0) continue;
        ASSERT_LT(at, members.size()) << where;
        ASSERT_TRUE(values_equal(members[at++], key(i))) << where << " " << i;
      }
      ASSERT_EQ(at, members.size()) << where;
      for (int i = 0; i < kN; i += 5) {
        const std::optional<Value> v = lookup_dict_key(dict, key(i));
        ASSERT_EQ(v.has_value(), present[static_cast<size_t>(i)]) << where << " " << i;
        if (v) {
          ASSERT_EQ(v->as_small_int(), i) << where;
        }
        if (i % 997 != 0) {
          ASSERT_EQ(find_set_member(set, key(i)).found, present[static_cast<size_t>(i)]) << where << " " << i;
        }
      }
      EXPECT_LE(dict.place_end(), 2 * dict.size() + 8) << where;
    };
    for (size_t r = 0; r < order.removals.size(); ++r) {
      const int k = order.removals[r];
      ASSERT_EQ(remove_dict_key(dict, key(k))->as_small_int(), k) << order.name;
      if (k % 997 != 0) {
        ASSERT_TRUE(remove_set_member(set, key(k))) << order.name;
      }
      present[static_cast<size_t>(k)] = false;
      if (r % (kN / 9) == 0) check(r + 1);
    }
    check(order.removals.size());
    // What is left takes new keys and finds them.
    for (int i = kN; i < kN + 1000; ++i) insert_dict_entry(dict, key(i), I(i));
    for (int i = kN; i < kN + 1000; ++i) ASSERT_EQ(lookup_dict_key(dict, key(i))->as_small_int(), i) << order.name;
  }
}

// A dict filled at once from another (a copy, an update of an empty dict)
// takes its entries without a lookup each and makes its index once: it must
// answer exactly as the dict built entry by entry, for every kind of key,
// and go on growing and shrinking alike.
TEST(Dict, ACopyAnswersAsTheDictBuiltEntryByEntry) {
  const Value nan = F(kNaN);
  const Value shared_list = L({I(1)});
  for (const int n : {3, 8, 9, 40, 300}) {
    Value src = make_dict();
    DictObject& from = src.as_dict();
    for (int i = 0; i < n; ++i) {
      const Value k = i % 7 == 0   ? T(key_text(i))
                      : i % 7 == 1 ? F(i + 0.5)
                      : i % 7 == 2 ? Dec(std::to_string(i) + ".25")
                      : i % 7 == 3 ? L({I(i)})
                      : i % 7 == 4 ? Big(pow2(60) + i)
                      : i % 7 == 5 ? nan
                                   : I(i);
      insert_dict_entry(from, k, I(i));
    }
    const std::vector<Value> first_keys = keys_of(from);
    for (size_t i = 1; i < first_keys.size(); i += 5) {  // holes among the places
      const Value& k = first_keys[i];
      if (!(k.is_float() && std::isnan(k.as_float()))) {
        ASSERT_TRUE(remove_dict_key(from, k));
      }
    }
    Value by_one = make_dict();
    for (const DictEntry& e : from.entries()) insert_dict_entry(by_one.as_dict(), e.key, e.value);
    Value copied = copy_dict(from);
    Value updated = make_dict();
    update_dict(updated.as_dict(), from);
    for (Value* made : {&copied, &updated}) {
      DictObject& d = made->as_dict();
      ASSERT_EQ(d.size(), by_one.as_dict().size()) << n;
      ASSERT_EQ(d.index.size(), by_one.as_dict().index.size()) << n;
      const std::vector<Value> keys = keys_of(d), expected = keys_of(by_one.as_dict());
      std::vector<Value> probes = {nan, L({I(3)}), Dec("2.25"), Dec("2.250"), F(1.5), Big(pow2(60) + 4), T(key_text(7))};
      for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(value_to_repr_string(keys[i]), value_to_repr_string(expected[i])) << n << " " << i;
        probes.push_back(keys[i]);
      }
      for (const Value& k : probes) {
        const std::optional<Value> got = lookup_dict_key(d, k), want = lookup_dict_key(by_one.as_dict(), k);
        ASSERT_EQ(got.has_value(), want.has_value()) << n << " " << value_to_repr_string(k);
        if (got) {
          EXPECT_EQ(got->as_small_int(), want->as_small_int()) << n;
        }
      }
      // It goes on as any dict: new keys, removals, a key given again.
      for (int i = 0; i < 50; ++i) insert_dict_entry(d, I(1000 + i), I(i));
      for (int i = 0; i < 50; i += 2) ASSERT_TRUE(remove_dict_key(d, I(1000 + i)));
      insert_dict_entry(d, shared_list, I(7));
      EXPECT_EQ(lookup_dict_key(d, L({I(1)}))->as_small_int(), 7);
      EXPECT_EQ(d.size(), by_one.as_dict().size() + 26) << n;
    }
  }
}

// A float's value modulo 2^61 - 1 places it beside its neighbours: floats
// a constant step apart have values a constant apart (modulo the prime),
// a step of one is a step of one, and a negative float
// the value of its magnitude negated.
// Texts up to 16 bytes are compared a word at a time, overlapping: a
// difference at any byte, of any length, must still tell them apart.
TEST(DictHash, TextsDifferingAtAnyByteAreToldApart) {
  for (size_t n = 0; n <= 40; ++n) {
    std::string base;
    for (size_t i = 0; i < n; ++i) base += static_cast<char>('a' + i % 26);
    const Value a = T(base);
    const Value same = T(base);
    ASSERT_TRUE(hashing::same_text(a.text_object(), same.text_object())) << n;
    for (size_t p = 0; p < n; ++p) {
      std::string other = base;
      other[p] = static_cast<char>(other[p] ^ 0x80);
      const Value b = T(other);
      ASSERT_FALSE(hashing::same_text(a.text_object(), b.text_object())) << n << " at " << p;
    }
    const Value longer = T(base + "x");
    ASSERT_FALSE(hashing::same_text(a.text_object(), longer.text_object())) << n;
  }
}

TEST(DictHash, FloatRunValuesFollowTheNumber) {
  using hashing::float_run_value;
  const auto bits = [](double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
  };
  constexpr uint64_t kPrime = (uint64_t{1} << 61) - 1;
  const auto apart = [&](double a, double b) { return (float_run_value(bits(a)) + kPrime - float_run_value(bits(b))) % kPrime; };
  for (int i = 1; i < 1000; ++i) {
    EXPECT_EQ(apart(i * 0.5 + 0.75, i * 0.5 + 0.25), apart(0.75, 0.25)) << i;
    EXPECT_EQ(apart(i * 0.5 + 1.25, i * 0.5 + 0.25), 1u) << i;  // a step of one is one apart
  }
  EXPECT_EQ(float_run_value(bits(9007199254740994.0)) - float_run_value(bits(9007199254740992.0)), 2u);
  EXPECT_EQ(float_run_value(bits(3.0)), 3u);
  EXPECT_EQ(float_run_value(bits(-2.5)), kPrime - float_run_value(bits(2.5)));
  EXPECT_EQ(float_run_value(bits(1e300)) % kPrime, float_run_value(bits(1e300)));
  EXPECT_NE(float_run_value(bits(kInf)), float_run_value(bits(-kInf)));
  EXPECT_EQ(float_run_value(bits(5e-324)), float_run_value(bits(5e-324)));  // subnormal: defined, no trap
}

// A decimal key has no HashKey and is found by scanning; an integer key is
// looked up in the index only, so it does not find the equal decimal.
TEST(Dict, DecimalKeysAreScannedIntegersAreIndexed) {
  Value d = D({{Dec("1"), T("dec")}});
  insert_dict_entry(d.as_dict(), I(1), T("int"));
  EXPECT_EQ(d.as_dict().size(), 2u);
  EXPECT_EQ(lookup_dict_key(d.as_dict(), I(1))->as_text(), "int");
  EXPECT_EQ(lookup_dict_key(d.as_dict(), Dec("1.00"))->as_text(), "dec");
  EXPECT_EQ(value_to_display_string(d), "{1: 'dec', 1: 'int'}");
  EXPECT_EQ(missing_key_message(Dec("2")), "字典里没有这个键");
}

// A decimal finds an equal key of any kind, so popping one can take out a
// key the index holds (1.0 for 1); the index must forget that key too, or
// a later lookup by 真, 1 or 1.0 lands on whatever entry took its place.
TEST(Dict, PoppingThroughAnEqualDecimalForgetsTheIndexedKey) {
  for (const bool holes_first : {false, true}) {
    Value d = make_dict();
    DictObject& dict = d.as_dict();
    if (holes_first) {
      for (int i = 0; i < 20; ++i) insert_dict_entry(dict, I(1000 + i), I(i));
      for (int i = 0; i < 20; i += 2) ASSERT_TRUE(remove_dict_key(dict, I(1000 + i)));
    }
    insert_dict_entry(dict, F(1.0), T("one"));
    insert_dict_entry(dict, F(6.5), T("six and a half"));
    for (int i = 0; i < 40; ++i) insert_dict_entry(dict, I(100 + i), I(i));
    EXPECT_EQ(remove_dict_key(dict, Dec("1"))->as_text(), "one") << holes_first;
    EXPECT_FALSE(lookup_dict_key(dict, I(1))) << holes_first;
    insert_dict_entry(dict, B(true), T("true"));
    insert_dict_entry(dict, I(1), T("int"));
    insert_dict_entry(dict, F(1.0), T("float"));
    EXPECT_EQ(lookup_dict_key(dict, F(6.5))->as_text(), "six and a half") << holes_first;
    EXPECT_EQ(lookup_dict_key(dict, B(true))->as_text(), "float") << holes_first;
    EXPECT_EQ(dict.size(), (holes_first ? 10u : 0u) + 42u);
    const std::string shown = value_to_display_string(d);
    EXPECT_NE(shown.find("6.5: 'six and a half', 100: 0"), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with("139: 39, 真: 'float'}")) << shown;
  }
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

using namespace tovik::testing;

// Numbers without a HashKey are found by their nearest double, and among
// several equal keys the first in insertion order answers: the integers
// 2^53 + 1 and 2^53 both equal the float 2.0^53, and an exact decimal equal
// to a float (by its shortest digits) or to a large integer counts too.
TEST(Dict, NumbersWithoutAHashKeyFindTheFirstEqualKeyInOrder) {
  const Value two53 = Big(pow2(53)), two53_1 = Big(pow2(53) + 1), f53 = F(9007199254740992.0);
  for (const bool indexed : {false, true}) {
    Value d = make_dict();
    DictObject& dict = d.as_dict();
    if (indexed)
      for (int i = 0; i < 20; ++i) insert_dict_entry(dict, T(key_text(i)), I(i));
    insert_dict_entry(dict, two53_1, T("first"));
    insert_dict_entry(dict, two53, T("second"));
    ASSERT_EQ(dict.size(), indexed ? 22u : 2u);
    EXPECT_EQ(lookup_dict_key(dict, f53)->as_text(), "first") << indexed;
    EXPECT_EQ(lookup_dict_key(dict, two53)->as_text(), "second") << indexed;
    EXPECT_FALSE(lookup_dict_key(dict, Big(pow2(53) + 2))) << indexed;
    insert_dict_entry(dict, f53, T("by the float"));  // replaces the first equal key's value
    EXPECT_EQ(lookup_dict_key(dict, two53_1)->as_text(), "by the float");
    EXPECT_EQ(remove_dict_key(dict, f53)->as_text(), "by the float");
    EXPECT_EQ(lookup_dict_key(dict, f53)->as_text(), "second") << indexed;
    EXPECT_EQ(remove_dict_key(dict, f53)->as_text(), "second");
    EXPECT_FALSE(lookup_dict_key(dict, two53));
    EXPECT_FALSE(dict_has_equal_key(dict, f53));

    // 2^60 and 2.0^60 are one key in a dict; a decimal stored first is the
    // first equal key for the float 0.5 and for 2^60, and an integer stored
    // first is the first for a decimal.
    insert_dict_entry(dict, Dec("0.50"), T("decimal"));
    insert_dict_entry(dict, F(0.5), T("float"));
    insert_dict_entry(dict, Big(pow2(60)), T("int"));
    insert_dict_entry(dict, F(1152921504606846976.0), T("float 2^60"));
    insert_dict_entry(dict, Dec("1152921504606846976"), T("decimal 2^60"));
    EXPECT_EQ(value_to_display_string(remove_dict_key(dict, F(0.5)).value()), "float");
    EXPECT_FALSE(lookup_dict_key(dict, Dec("0.5"))) << indexed;
    EXPECT_EQ(lookup_dict_key(dict, Big(pow2(60)))->as_text(), "decimal 2^60") << indexed;
    EXPECT_EQ(indexed ? dict.size() - 20 : dict.size(), 1u);
  }
}

// NaN equals nothing, itself included: each NaN key is an entry of its
// own, and none is ever found, removed or counted as present.
TEST(Dict, NaNIsNeverFound) {
  Value d = make_dict();
  DictObject& dict = d.as_dict();
  for (int i = 0; i < 12; ++i) insert_dict_entry(dict, F(kNaN), I(i));
  insert_dict_entry(dict, F(0.5), T("half"));
  EXPECT_EQ(dict.size(), 13u);
  EXPECT_FALSE(lookup_dict_key(dict, F(kNaN)));
  EXPECT_FALSE(remove_dict_key(dict, F(kNaN)));
  EXPECT_FALSE(dict_has_equal_key(dict, F(kNaN)));
  EXPECT_EQ(lookup_dict_key(dict, F(0.5))->as_text(), "half");
  EXPECT_EQ(value_to_display_string(d).substr(0, 14), "{NaN: 0, NaN: ");
}

// Keys removed in every order leave the others in their order, found and
// shown as before; a dict that loses most of its keys gives the room of
// its entries and its index back, and one that keeps gaining and losing
// keys (a sliding window, a cache that takes a key out and puts it back)
// keeps its room bounded.
TEST(Dict, RemovalInEveryOrderKeepsTheOrderAndGivesTheRoomBack) {
  constexpr int kN = 3000;
  const auto key = [](int i) { return i % 2 ? I(i) : T(key_text(i)); };
  struct Order {
    const char* name;
    std::function<std::vector<int>()> removals;
  };
  std::mt19937 rng(5);
  std::vector<int> shuffled(kN);
  std::iota(shuffled.begin(), shuffled.end(), 0);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  const Order orders[] = {
      {"insertion order", [] { std::vector<int> v(kN); std::iota(v.begin(), v.end(), 0); return v; }},
      {"reverse order", [] { std::vector<int> v(kN); std::iota(v.rbegin(), v.rend(), 0); return v; }},
      {"random order", [&] { return shuffled; }},
      {"every third", [] { std::vector<int> v; for (int i = 0; i < kN; i += 3) v.push_back(i); return v; }},
  };
  for (const Order& order : orders) {
    Value d = make_dict();
    DictObject& dict = d.as_dict();
    for (int i = 0; i < kN; ++i) insert_dict_entry(dict, key(i), I(i));
    const size_t full = dict.index.bytes();
    std::vector<bool> present(kN, true);
    const std::vector<int> removals = order.removals();
    for (size_t r = 0; r < removals.size(); ++r) {
      const int k = removals[r];
      ASSERT_EQ(remove_dict_key(dict, key(k))->as_small_int(), k) << order.name;
      present[static_cast<size_t>(k)] = false;
      if (r % 500 == 0 || r + 1 == removals.size()) {
        std::vector<int> expected;
        for (int i = 0; i < kN; ++i)
          if (present[static_cast<size_t>(i)]) expected.push_back(i);
        std::vector<int> seen;
        for (const DictEntry& e : dict.entries()) seen.push_back(static_cast<int>(e.value.as_small_int()));
        ASSERT_EQ(seen, expected) << order.name << " after " << r + 1;
        for (int i = 0; i < kN; i += 7)
          ASSERT_EQ(lookup_dict_key(dict, key(i)).has_value(), present[static_cast<size_t>(i)]) << order.name;
        EXPECT_LE(dict.place_end(), 2 * dict.size() + 8) << order.name;
      }
    }
    if (removals.size() == kN) {
      EXPECT_EQ(value_to_display_string(d), "{}") << order.name;
      EXPECT_LT(dict.index.bytes() * 8, full) << order.name;  // the index's room came back
      insert_dict_entry(dict, I(1), T("again"));
      EXPECT_EQ(value_to_display_string(d), "{1: 'again'}") << order.name;
    }
  }

  // A sliding window of 100 keys over 20,000, and a cache that takes each
  // key out and puts it back at the end.
  Value window = make_dict();
  DictObject& w = window.as_dict();
  for (int i = 0; i < 20000; ++i) {
    insert_dict_entry(w, F(i + 0.5), I(i));
    if (i >= 100) {
      ASSERT_EQ(remove_dict_key(w, F(i - 100 + 0.5))->as_small_int(), i - 100);
    }
    ASSERT_LE(w.place_end(), 2 * w.size() + 8);
  }
  EXPECT_EQ(w.size(), 100u);
  EXPECT_EQ(w.entries().begin()->value.as_small_int(), 19900);
  EXPECT_LT(w.index.bytes(), 2048u);
  Value cache = make_dict();
  DictObject& c = cache.as_dict();
  for (int i = 0; i < 50; ++i) insert_dict_entry(c, key(i), I(i));
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 50; ++i) {
      const Value v = remove_dict_key(c, key(i)).value();
      insert_dict_entry(c, key(i), v);
    }
    ASSERT_LE(c.place_end(), 2 * c.size() + 8);
  }
  EXPECT_EQ(value_to_display_string(cache), value_to_display_string([&] {
              Value fresh = make_dict();
              for (int i = 0; i < 50; ++i) insert_dict_entry(fresh.as_dict(), key(i), I(i));
              return fresh;
            }()));
}

// Removed entries leave nothing a reader sees: equality, display, the keys
// and values, iteration's snapshot and JSON all read the live entries.
TEST(Dict, ReadersSeeOnlyTheLiveEntries) {
  Value holes = make_dict();
  DictObject& h = holes.as_dict();
  for (int i = 0; i < 40; ++i) insert_dict_entry(h, I(i), I(i * i));
  for (int i = 0; i < 40; ++i)
    if (i % 4 != 1) {
      ASSERT_TRUE(remove_dict_key(h, I(i)));
    }
  Value dense = make_dict();
  for (int i = 1; i < 40; i += 4) insert_dict_entry(dense.as_dict(), I(i), I(i * i));
  EXPECT_TRUE(values_equal(holes, dense));
  EXPECT_TRUE(values_equal(dense, holes));
  EXPECT_EQ(value_to_display_string(holes), value_to_display_string(dense));
  EXPECT_EQ(h.copy_entries().size(), 10u);
  Value copy = copy_dict(h);
  EXPECT_TRUE(values_equal(copy, holes));
  insert_dict_entry(dense.as_dict(), I(1), I(0));
  EXPECT_FALSE(values_equal(holes, dense));
  // Container keys are compared one by one, in the places they keep.
  Value a = make_dict(), b = make_dict();
  for (int i = 0; i < 20; ++i) {
    insert_dict_entry(a.as_dict(), L({I(i)}), I(i));
    insert_dict_entry(b.as_dict(), L({I(i)}), I(i));
  }
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(remove_dict_key(a.as_dict(), L({I(i)})));
  for (int i = 14; i >= 0; --i) ASSERT_TRUE(remove_dict_key(b.as_dict(), L({I(i)})));
  EXPECT_TRUE(values_equal(a, b));
  EXPECT_EQ(value_to_display_string(a), "{[15]: 15, [16]: 16, [17]: 17, [18]: 18, [19]: 19}");
  EXPECT_TRUE(dict_has_equal_key(a.as_dict(), L({F(17.0)})));
  EXPECT_FALSE(dict_has_equal_key(a.as_dict(), L({I(3)})));
}

// A set that loses most of its members closes up its empty slots at once,
// and gives back the room of its slots and index; positions of the
// members kept stay in their order.
TEST(Set, RemovalClosesUpAndGivesTheRoomBack) {
  Value s = make_set();
  SetObject& set = s.as_set();
  for (int64_t i = 0; i < 10000; ++i) ASSERT_TRUE(add_set_member(set, I(i)));
  const size_t full = set.index.bytes();
  for (int64_t i = 0; i < 10000; ++i)
    if (i % 100 != 0) {
      ASSERT_TRUE(remove_set_member(set, F(static_cast<double>(i))));
    }
  EXPECT_EQ(set.size(), 100u);
  EXPECT_LE(set.slots.size(), 2 * set.size() + 16);
  EXPECT_LT(set.index.bytes() * 8, full);
  const std::vector<Value> members = set_members(set);
  for (size_t i = 0; i < members.size(); ++i) EXPECT_EQ(members[i].as_small_int(), static_cast<int64_t>(i * 100));
  for (int64_t i = 0; i < 10000; ++i) ASSERT_EQ(find_set_member(set, I(i)).found, i % 100 == 0) << i;
}

}  // namespace
}  // namespace tovik
