// The dict operations: lookup, insertion and removal by the rule stated in
// dict.h, over entries that keep their places (removal leaves a hole) and an
// index (dict_index_ops.h) that is kept in step with every change.
//
// Every operation either fails on its memory before anything changed
// (std::bad_alloc) or does not fail; removal never fails. Nothing here runs
// script code: the language's equality never calls back.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/dict_hash.h"
#include "runtime/dict_index_ops.h"
#include "runtime/display.h"
#include "runtime/objects.h"

namespace tovik {

using hashing::same_text;

// The entries' block: from malloc, grown by realloc (an entry moves by its
// bytes, as a Value does: nothing in it points at itself), so that a dict
// of n entries grows with no copy of the old ones beside the new.
struct DictStore {
  static DictEntry* data(const DictObject& d) noexcept { return d.data_; }
  static size_t count(const DictObject& d) noexcept { return d.count_; }
  static uint32_t& holes(DictObject& d) noexcept { return d.holes_; }
  static uint32_t decimals(const DictObject& d) noexcept { return d.decimals_; }
  static size_t capacity(const DictObject& d) noexcept { return d.capacity_; }

  // Moves the block to room for `capacity` places (at least those taken),
  // failing as operator new fails; with `may_fail`, a block that cannot be
  // had is left as it is instead.
  static void reallocate(DictObject& d, size_t capacity, bool may_fail = false) {
    if (capacity > size_t{1} << 31) throw std::bad_alloc();  // places are 32-bit
    void* block;
    for (;;) {
      block = std::realloc(static_cast<void*>(d.data_), capacity * sizeof(DictEntry));
      if (block != nullptr) break;
      if (may_fail) return;
      const std::new_handler handler = std::get_new_handler();
      if (handler == nullptr) throw std::bad_alloc();
      handler();
    }
    d.data_ = static_cast<DictEntry*>(block);
    d.capacity_ = static_cast<uint32_t>(capacity);
  }

  // Room for places up to `n` in all.
  static void reserve(DictObject& d, size_t n) {
    if (n > d.capacity_) reallocate(d, n);
  }

  // Room for one more place, twice the room when the block is full.
  static void make_room(DictObject& d) {
    if (d.count_ == d.capacity_) reallocate(d, d.capacity_ == 0 ? 1 : size_t{d.capacity_} * 2);
  }

  // Takes the next place, whose room is made.
  static void push(DictObject& d, Value key, Value value) noexcept {
    if (key.is(Tag::Decimal)) ++d.decimals_;
    push_hashed(d, std::move(key), std::move(value));
  }

  // The same for a key known to have a HashKey (not a decimal).
  static void push_hashed(DictObject& d, Value key, Value value) noexcept {
    new (&d.data_[d.count_]) DictEntry{std::move(key), std::move(value)};
    ++d.count_;
  }

  // Takes the entry out of its place, leaving a hole, and gives it. The last
  // place, and the holes then last, are given up instead.
  static DictEntry take(DictObject& d, size_t place) noexcept {
    DictEntry& e = d.data_[place];
    DictEntry out{std::move(e.key), std::move(e.value)};
    if (out.key.is(Tag::Decimal)) --d.decimals_;
    e.key = Value::control_signal(static_cast<ControlSignal>(0));
    if (place + 1 == d.count_) {
      std::destroy_at(&e);
      --d.count_;
      while (d.count_ > 0 && DictObject::is_hole(d.data_[d.count_ - 1])) {
        std::destroy_at(&d.data_[--d.count_]);
        --d.holes_;
      }
    } else {
      ++d.holes_;
    }
    return out;
  }

  // Takes the entry out and moves the later ones up (a dict without an
  // index: a few entries).
  static DictEntry take_shifting(DictObject& d, size_t place) noexcept {
    DictEntry out{std::move(d.data_[place].key), std::move(d.data_[place].value)};
    if (out.key.is(Tag::Decimal)) --d.decimals_;
    std::destroy_at(&d.data_[place]);
    std::memmove(static_cast<void*>(d.data_ + place), static_cast<const void*>(d.data_ + place + 1),
                 (d.count_ - place - 1) * sizeof(DictEntry));
    --d.count_;
    return out;
  }

  // Moves the live entries down over the holes, in order, a run of them at
  // a time; `moved(from, to, n)` is told of each run of n live entries
  // moved from place `from` to place `to`. Once the last hole is met, the
  // rest is one run, moved without a look at its entries (a dict emptied in
  // insertion order has all its holes first).
  template <class Moved>
  static void close_up(DictObject& d, Moved moved) noexcept {
    size_t to = 0;
    size_t from = 0;
    size_t holes = d.holes_;
    while (from < d.count_) {
      if (holes > 0 && DictObject::is_hole(d.data_[from])) {
        std::destroy_at(&d.data_[from++]);
        --holes;
        continue;
      }
      size_t end = holes == 0 ? d.count_ : from + 1;
      while (end < d.count_ && !DictObject::is_hole(d.data_[end])) ++end;
      moved(from, to, end - from);
      if (from != to)
        std::memmove(static_cast<void*>(&d.data_[to]), static_cast<const void*>(&d.data_[from]),
                     (end - from) * sizeof(DictEntry));
      to += end - from;
      from = end;
    }
    d.count_ = static_cast<uint32_t>(to);
    d.holes_ = 0;
  }

  // Empties the dict; the entries are released after it is empty.
  static void clear(DictObject& d) noexcept {
    DictEntry* data = d.data_;
    const size_t count = d.count_;
    d.data_ = nullptr;
    d.count_ = d.capacity_ = d.holes_ = d.decimals_ = 0;
    HashIndexOps::clear(d.index);
    std::destroy(data, data + count);
    std::free(data);
  }
};

// A script may hold many small dicts (the rows of a table): the record takes
// the object's words, the heap's link, the block and its four counts, the
// index and the hint, and no more.
static_assert(sizeof(DictObject) == 72, "a dict's record fits a malloc block of 80 bytes");

DictObject::~DictObject() {
  std::destroy(data_, data_ + count_);
  std::free(data_);
}

void DictObject::drop_values() noexcept { DictStore::clear(*this); }

std::vector<DictEntry> DictObject::copy_entries() const {
  std::vector<DictEntry> out;
  out.reserve(size());
  for (const DictEntry& e : entries()) out.push_back(e);
  return out;
}

namespace {

constexpr size_t kNone = HashIndexOps::kNone;

// A dict of at most this many entries has no index: a scan of so few
// entries finds a key about as fast as the index would, and the index would
// take more room than the entries themselves (a script holding many small
// dicts, the rows of a table, pays for it in every one). The index is made
// when the entry after these comes, and kept from then on until the dict is
// emptied. A dict without an index has no holes: a removal moves the few
// entries after it up.
constexpr size_t kUnindexedDict = 8;

// What a key is to a lookup (the rule in dict.h).
enum class KeyKind : uint8_t {
  Hashed,   // a HashKey: the index alone
  Number,   // a number form: the index's candidates and the decimal keys
  Decimal,  // every key
  Outside,  // the keys the index lists as outside it
  Never,    // equal to nothing
};

// The values other than numbers that may equal another value: they are
// compared one by one.
bool compared_one_by_one(const Value& key) {
  switch (key.tag()) {
    case Tag::Decimal:
    case Tag::List:
    case Tag::Dict:
    case Tag::Set:
    case Tag::Table:
    case Tag::Instance:
    case Tag::DateTime:
    case Tag::Slice: return true;
    default: return false;
  }
}

// The kind of a key that has no HashKey.
KeyKind unhashed_kind_of(const Value& key) {
  if (key.is_int() || key.is_float()) return dict_number_key(key) ? KeyKind::Number : KeyKind::Never;  // NaN is never
  if (key.is(Tag::Decimal)) return KeyKind::Decimal;
  return compared_one_by_one(key) ? KeyKind::Outside : KeyKind::Never;
}

KeyKind kind_of(const Value& key) {
  return key.is_text() || dict_hash_key(key) ? KeyKind::Hashed : unhashed_kind_of(key);
}

// Whether the index lists a stored key as outside its table.
bool kept_outside(const Value& key) { return compared_one_by_one(key); }

// The form a stored key is in the table by: its HashKey or its number form.
inline std::optional<HashKey> table_key(const Value& key) {
  if (auto hk = dict_hash_key(key)) return hk;
  return dict_number_key(key);
}

// dict_hash_key with the common text key inline.
inline std::optional<HashKey> dict_key_of(const Value& key) {
  if (key.is_text()) {
    HashKey k;
    k.kind = HashKey::Kind::Text;
    k.text = &key.text_object();
    return k;
  }
  return dict_hash_key(key);
}

const DictEntry& entry_at(const DictObject& d, size_t place) { return DictStore::data(d)[place]; }
const Value& key_at(const DictObject& d, size_t place) { return DictStore::data(d)[place].key; }

// The dict's entries as the index sees them (holes and keys kept outside
// have no form).
struct DictMembers {
  const DictObject& dict;
  size_t count() const { return DictStore::count(dict); }
  std::optional<HashKey> key_at(size_t pos) const { return table_key(tovik::key_at(dict, pos)); }
  // The key at a position when it is a text (whose HashKey is the text).
  const TextObject* text_at(size_t pos) const {
    const Value& k = tovik::key_at(dict, pos);
    return k.is_text() ? &k.text_object() : nullptr;
  }
};

std::optional<size_t> found(size_t pos) {
  if (pos == kNone) return std::nullopt;
  return pos;
}

// Whether a stored key equals a key whose HashKey is k; a stored key in the
// table by its number form has no HashKey and equals none. A text is
// compared with texts alone; one the index holds has its hash made, so one
// with another hash is turned away without a look at its bytes, and a small
// integer is compared as it stands.
inline bool hashed_key_matches(const Value& stored, const HashKey& k) {
  if (k.kind == HashKey::Kind::Text) {
    if (!stored.is_text()) return false;
    const TextObject& t = stored.text_object();
    return &t == k.text || (t.hash == k.text->hash && same_text(t, *k.text));
  }
  if (k.kind == HashKey::Kind::Int && stored.is_small_int()) return stored.as_small_int() == k.integer;
  if (stored.is_text()) return false;
  const std::optional<HashKey> own = dict_hash_key(stored);
  return own && hashing::same_key(*own, k);
}

// The place of a text key in a dict that has an index, by the key's hash,
// or kNone: the common lookup, in place.
[[gnu::always_inline]] inline size_t find_text_in_dict(const DictObject& d, uint64_t h, const TextObject& t,
                                                       size_t* empty = nullptr) {
  return HashIndexOps::find(
      d.index, h,
      [&](size_t pos) {
        const Value& v = key_at(d, pos);
        if (!v.is_text()) return false;
        const TextObject& o = v.text_object();
        return &o == &t || (o.hash == t.hash && same_text(o, t));
      },
      empty);
}

[[gnu::noinline]] size_t find_other_in_dict(const DictObject& d, uint64_t h, const HashKey& k, size_t* empty) {
  return HashIndexOps::find(
      d.index, h, [&](size_t pos) { return hashed_key_matches(key_at(d, pos), k); }, empty);
}

// The same for any HashKey.
[[gnu::always_inline]] inline size_t find_in_dict(const DictObject& d, uint64_t h, const HashKey& k,
                                                  size_t* empty = nullptr) {
  if (k.kind == HashKey::Kind::Text) return find_text_in_dict(d, h, *k.text, empty);
  return find_other_in_dict(d, h, k, empty);
}

// The place the dict's hint gives for a text, when that entry holds it.
inline std::optional<size_t> hinted_position(const DictObject& dict, const TextObject& t) {
  if (dict.recent_text != &t || dict.recent_pos() >= DictStore::count(dict)) return std::nullopt;
  const Value& stored = key_at(dict, dict.recent_pos());
  if (!stored.is_text() || !same_text(stored.text_object(), t)) return std::nullopt;
  return dict.recent_pos();
}

inline void remember(const DictObject& dict, const TextObject& t, size_t pos) {
  dict.recent_text = &t;
  dict.spare = static_cast<uint32_t>(pos);  // places are 32-bit
}

// Place of the entry whose key has HashKey k, found by a scan: the index's
// answer, in a dict without one.
std::optional<size_t> scanned_position(const DictObject& dict, const HashKey& k) {
  for (size_t i = 0; i < DictStore::count(dict); ++i) {
    const Value& stored = key_at(dict, i);
    if (k.kind == HashKey::Kind::Text) {
      if (stored.is_text() && same_text(stored.text_object(), *k.text)) return i;
    } else if (!stored.is_text()) {
      if (const std::optional<HashKey> own = dict_hash_key(stored); own && hashing::same_key(*own, k)) return i;
    }
  }
  return std::nullopt;
}

std::optional<size_t> hashed_position(const DictObject& dict, const HashKey& k) {
  if (!HashIndexOps::made(dict.index)) return scanned_position(dict, k);
  return found(find_in_dict(dict, HashIndexOps::hash(dict.index, k), k));
}

// Place of the entry for a text key: the hint's, or the index's.
[[gnu::always_inline]] inline std::optional<size_t> text_position(const DictObject& dict, const TextObject& t) {
  if (auto pos = hinted_position(dict, t)) return pos;
  size_t pos;
  if (HashIndexOps::made(dict.index)) {
    pos = find_text_in_dict(dict, HashIndexOps::hash_text(dict.index, t), t);
    if (pos == kNone) return std::nullopt;
  } else {
    HashKey k;
    k.kind = HashKey::Kind::Text;
    k.text = &t;
    const std::optional<size_t> scanned = scanned_position(dict, k);
    if (!scanned) return std::nullopt;
    pos = *scanned;
  }
  remember(dict, t, pos);
  return pos;
}

// The first place whose key is equal to `key` (stored key on the left).
std::optional<size_t> first_equal(const DictObject& dict, const Value& key) {
  for (size_t i = 0; i < DictStore::count(dict); ++i) {
    const DictEntry& e = entry_at(dict, i);
    if (!DictObject::is_hole(e) && values_equal(e.key, key)) return i;
  }
  return std::nullopt;
}

// The first place among those the index lists as outside it, below
// `before`, whose key equals `key`; with `decimals_only`, among the decimal
// keys alone. kNone when there is none.
size_t first_equal_outside(const DictObject& dict, const Value& key, bool decimals_only, size_t before = kNone) {
  for (const uint32_t pos : HashIndexOps::outside(dict.index)) {
    if (pos >= before) break;
    const Value& stored = key_at(dict, pos);
    if (decimals_only && !stored.is(Tag::Decimal)) continue;
    if (values_equal(stored, key)) return pos;
  }
  return kNone;
}

// Place of the entry for a number without a HashKey: the first in
// insertion order of the equal keys with its number form and the equal
// decimal keys.
std::optional<size_t> number_position(const DictObject& dict, const Value& key, const HashKey& form) {
  if (!HashIndexOps::made(dict.index)) return first_equal(dict, key);
  size_t first = HashIndexOps::find_first(dict.index, HashIndexOps::hash(dict.index, form), [&](size_t pos) {
    const Value& stored = key_at(dict, pos);
    return (stored.is_int() || stored.is_float()) && values_equal(stored, key);
  });
  if (DictStore::decimals(dict) > 0) first = std::min(first, first_equal_outside(dict, key, true, first));
  return found(first);
}

std::optional<size_t> outside_position(const DictObject& dict, const Value& key) {
  if (!HashIndexOps::made(dict.index)) return first_equal(dict, key);
  return found(first_equal_outside(dict, key, false));
}

// Place of the entry for a key, or none, by the rule in dict.h.
std::optional<size_t> dict_position(const DictObject& dict, const Value& key) {
  if (key.is_text()) return text_position(dict, key.text_object());
  if (const std::optional<HashKey> hk = dict_hash_key(key)) return hashed_position(dict, *hk);
  switch (unhashed_kind_of(key)) {
    case KeyKind::Hashed: return std::nullopt;  // not met
    case KeyKind::Number: return number_position(dict, key, *dict_number_key(key));
    case KeyKind::Decimal: return first_equal(dict, key);
    case KeyKind::Outside: return outside_position(dict, key);
    case KeyKind::Never: return std::nullopt;
  }
  return std::nullopt;
}

// Makes the index of a dict that holds kUnindexedDict entries, with room for
// the entry about to come; a failure leaves the dict without one.
void make_dict_index(DictObject& dict) {
  const size_t count = DictStore::count(dict);
  HashIndexOps::reserve(dict.index, count + 1, count + 1, DictMembers{dict});
  try {
    for (size_t pos = 0; pos < count; ++pos)
      if (kept_outside(key_at(dict, pos))) HashIndexOps::add_outside(dict.index, pos);
  } catch (...) {
    HashIndexOps::clear(dict.index);
    throw;
  }
}

// Adds an entry whose key the dict lacks, to the index too once it has one.
void add_entry(DictObject& dict, Value key, Value value) {
  DictStore::make_room(dict);
  const size_t pos = DictStore::count(dict);
  if (!HashIndexOps::made(dict.index) && pos == kUnindexedDict) make_dict_index(dict);
  if (HashIndexOps::made(dict.index)) {
    if (key.is_text()) {
      HashIndexOps::insert_new(dict.index, HashIndexOps::hash_text(dict.index, key.text_object()), pos,
                               DictMembers{dict});
    } else if (const std::optional<HashKey> form = table_key(key)) {
      HashIndexOps::insert_new(dict.index, HashIndexOps::hash(dict.index, *form), pos, DictMembers{dict});
    } else if (kept_outside(key)) {
      HashIndexOps::add_outside(dict.index, pos);
    }
  }
  DictStore::push(dict, std::move(key), std::move(value));
}

// The same for a key with a HashKey whose absence the dict's index has
// told: `h` is its hash and `empty` the slot where the walk ended.
void add_indexed_entry(DictObject& dict, Value key, Value value, uint64_t h, size_t empty) {
  DictStore::make_room(dict);
  HashIndexOps::insert_new_at(dict.index, empty, h, DictStore::count(dict), DictMembers{dict});
  DictStore::push_hashed(dict, std::move(key), std::move(value));
}

// After a removal: closes up the holes once they are the majority, and gives
// back the room of entries and index once most of it is unused. Each costs
// time in proportion to the entries, and comes only after as many removals
// again, so a removal costs constant time on average. Never fails.
void tidy_after_removal(DictObject& dict) noexcept {
  const size_t live = dict.size();
  if (DictStore::holes(dict) >= 8 && DictStore::holes(dict) > live) {
    std::span<uint32_t> outside = HashIndexOps::outside(dict.index);
    size_t k = 0;
    const size_t places = DictStore::count(dict);
    KeptPlaces kept;
    const bool keeping = HashIndexOps::renumbers_kept(dict.index, live) && kept.make(places);
    DictStore::close_up(dict, [&](size_t from, size_t to, size_t n) {
      while (k < outside.size() && outside[k] < from + n) outside[k++] -= static_cast<uint32_t>(from - to);
      if (keeping) kept.keep_run(from, n);
    });
    if (keeping) kept.count_up(places);
    HashIndexOps::renumber(dict.index, DictMembers{dict}, keeping ? &kept : nullptr);
  } else {
    HashIndexOps::shrink_if_sparse(dict.index, DictMembers{dict});
  }
  const size_t count = DictStore::count(dict);
  if (DictStore::capacity(dict) >= 32 && count * 4 <= DictStore::capacity(dict))
    DictStore::reallocate(dict, std::max<size_t>(count * 2, 8), true);
}

}  // namespace

// ---- dictionaries --------------------------------------------------------------

Value make_dict(size_t reserve) {
  auto* d = new DictObject();
  Value v = Value::object(Tag::Dict, d);
  if (reserve) {
    DictStore::reserve(*d, reserve);
    if (reserve > kUnindexedDict) HashIndexOps::reserve(d->index, reserve, reserve, DictMembers{*d});
  }
  return v;
}

Value dict_value_from_pairs(std::vector<DictEntry> pairs) {
  Value v = make_dict(pairs.size());
  DictObject& d = v.as_dict();
  for (auto& p : pairs) insert_dict_entry(d, std::move(p.key), std::move(p.value));
  return v;
}

namespace {

// Fills a dict that holds no entry with the entries of another, in their
// order. The keys are unique already, so each is taken without a lookup,
// and the index is made once, from all of them, as adding them one by one
// would have left it.
void fill_empty_dict(DictObject& d, const DictObject& from) {
  HashIndexOps::clear(d.index);
  const size_t n = from.size();
  DictStore::reserve(d, n);
  for (const DictEntry& e : from.entries()) DictStore::push(d, e.key, e.value);
  if (n > kUnindexedDict) {
    try {
      HashIndexOps::reserve(d.index, n, n, DictMembers{d});
      for (size_t pos = 0; pos < n; ++pos)
        if (kept_outside(key_at(d, pos))) HashIndexOps::add_outside(d.index, pos);
    } catch (...) {
      DictStore::clear(d);  // empty again, as it came
      throw;
    }
  }
}

}  // namespace

Value copy_dict(const DictObject& dict) {
  Value v = make_dict();
  fill_empty_dict(v.as_dict(), dict);
  return v;
}

void update_dict(DictObject& dict, const DictObject& from) {
  // A dict updated from itself gives every key the value it has.
  if (&from == &dict) return;
  if (DictStore::count(dict) == 0) return fill_empty_dict(dict, from);
  // The other dict's entries are read where they stand: adding to this one
  // changes nothing there, and equality runs no script code.
  for (const DictEntry& e : from.entries()) insert_dict_entry(dict, e.key, e.value);
}

void insert_dict_entry(DictObject& dict, Value key, Value value) {
  if (key.is_text()) {
    if (auto pos = hinted_position(dict, key.text_object())) {
      DictStore::data(dict)[*pos].value = std::move(value);
      return;
    }
  }
  if (auto hk = dict_key_of(key)) {
    if (HashIndexOps::made(dict.index)) {
      const uint64_t h = HashIndexOps::hash(dict.index, *hk);
      size_t empty = kNone;
      if (const size_t pos = find_in_dict(dict, h, *hk, &empty); pos != kNone) {
        DictStore::data(dict)[pos].value = std::move(value);
        return;
      }
      if (key.is_text()) remember(dict, key.text_object(), DictStore::count(dict));
      add_indexed_entry(dict, std::move(key), std::move(value), h, empty);
    } else if (auto pos = scanned_position(dict, *hk)) {
      DictStore::data(dict)[*pos].value = std::move(value);
    } else {
      if (key.is_text()) remember(dict, key.text_object(), DictStore::count(dict));
      add_entry(dict, std::move(key), std::move(value));
    }
    return;
  }
  if (auto pos = dict_position(dict, key)) {
    DictStore::data(dict)[*pos].value = std::move(value);
    return;
  }
  add_entry(dict, std::move(key), std::move(value));
}

std::optional<Value> lookup_dict_key(const DictObject& dict, const Value& key) {
  if (auto pos = dict_position(dict, key)) return entry_at(dict, *pos).value;
  return std::nullopt;
}

Value* find_dict_slot(DictObject& dict, const Value& key) {
  if (auto pos = dict_position(dict, key)) return &DictStore::data(dict)[*pos].value;
  return nullptr;
}

const Value* find_dict_slot(const DictObject& dict, const Value& key) {
  if (auto pos = dict_position(dict, key)) return &entry_at(dict, *pos).value;
  return nullptr;
}

const Value* find_dict_slot_at(const DictObject& dict, const Value& key, size_t place) {
  // Keys are unique, and a key with a HashKey equals no other key of the
  // dict than the one with its HashKey: found there, it is the one the
  // index would find.
  if (place < DictStore::count(dict)) {
    if (const std::optional<HashKey> k = dict_key_of(key); k && hashed_key_matches(key_at(dict, place), *k))
      return &entry_at(dict, place).value;
  }
  return find_dict_slot(dict, key);
}

std::optional<bool> dict_has_text_key(const DictObject& dict, const Value& text) {
  if (text_position(dict, text.text_object())) return true;
  if (DictStore::decimals(dict) == 0) return false;
  return std::nullopt;
}

bool dict_has_equal_key(const DictObject& dict, const Value& item) {
  switch (kind_of(item)) {
    case KeyKind::Hashed: {
      // The key with the same HashKey, or an equal decimal key.
      if (dict_position(dict, item)) return true;
      if (DictStore::decimals(dict) == 0) return false;
      if (!HashIndexOps::made(dict.index)) return first_equal(dict, item).has_value();
      return first_equal_outside(dict, item, true) != kNone;
    }
    case KeyKind::Number:
    case KeyKind::Decimal:
    case KeyKind::Outside: return dict_position(dict, item).has_value();
    case KeyKind::Never: return false;
  }
  return false;
}

std::optional<Value> remove_dict_key(DictObject& dict, const Value& key) {
  if (!HashIndexOps::made(dict.index)) {
    const std::optional<size_t> pos = dict_position(dict, key);
    if (!pos) return std::nullopt;
    return DictStore::take_shifting(dict, *pos).value;
  }
  std::optional<size_t> pos;
  if (auto hk = dict_key_of(key)) {
    const HashKey& k = *hk;
    pos = HashIndexOps::erase(
        dict.index, HashIndexOps::hash(dict.index, k),
        [&](size_t p) { return hashed_key_matches(key_at(dict, p), k); }, DictMembers{dict});
    if (!pos) return std::nullopt;
  } else {
    pos = dict_position(dict, key);
    if (!pos) return std::nullopt;
    const Value& stored = key_at(dict, *pos);
    if (const std::optional<HashKey> form = table_key(stored)) {
      HashIndexOps::erase_position(dict.index, HashIndexOps::hash(dict.index, *form), *pos, DictMembers{dict});
    } else if (kept_outside(stored)) {
      HashIndexOps::erase_outside(dict.index, *pos);
    }
  }
  DictEntry taken = DictStore::take(dict, *pos);
  tidy_after_removal(dict);
  return std::move(taken.value);
}

void clear_dict(DictObject& dict) { DictStore::clear(dict); }

// ---- messages ----------------------------------------------------------------------

std::string missing_key_message(const Value& key) {
  switch (key.tag()) {
    case Tag::Null:
    case Tag::Bool:
    case Tag::Int:
    case Tag::Float: return "字典里没有键「" + value_to_display_string(key) + "」";
    case Tag::Text: return "字典里没有键「" + std::string(key.as_text()) + "」";
    default: return "字典里没有这个键";
  }
}

}  // namespace tovik
