// The index of a dict or set: an open-addressing table (linear probing, no
// tombstones) from the hash of a member's form (dict_hash.h) to its
// position in the owner's member list, and the list of the positions whose
// members have no form, which are found by a scan.
//
// It is one block, made when first needed: a container without an index
// costs the one pointer. The table stores positions only, in slots as wide
// as the owner's positions need: one byte while the owner has fewer than
// 255 positions, two while fewer than 65,535 (a dict of nine entries takes
// 16 bytes of slots, as much as CPython's), and from there eight, which keep
// the 32 bits of each hash the member was placed by beside the position, so
// that most slots a lookup passes are turned away without a look at the
// member. The owner's
// stored members supply the keys, so nothing is stored twice; a text caches
// its own hash, so a text key is hashed once in its life, and two texts with
// different hashes are told apart without a look at their bytes. Positions
// are 32-bit: an index holds fewer than 2^31 members (more throws
// std::bad_alloc).
//
// A table may hold several members under one form (a dict's numbers: see
// dict_hash.h); a lookup then walks all of them.
//
// A wide table places numbers in key order, so that runs of numbers are
// read in order, and keeps how far past its home any member sits (its
// reach), so that a walk for an absent key or a removal's shift stops
// there even inside a long run of full slots. Members that pile up past
// a bound (numbers a table's size apart) turn the table to placing keys
// scattered by the seed, at once and for good (a new table it grows into
// stays so). The operations live in dict_index_ops.h, for the dict and set
// operations alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik {

class HashIndex {
 public:
  HashIndex() noexcept = default;
  HashIndex(const HashIndex&) = delete;
  HashIndex& operator=(const HashIndex&) = delete;
  ~HashIndex();
  // The members in the table.
  size_t size() const noexcept { return block_ ? block_->used : 0; }
  // The bytes its block and its list of unhashed positions take (0 without
  // an index).
  size_t bytes() const noexcept;

 private:
  friend struct HashIndexOps;
  // The positions kept outside the table, in rising order.
  struct Outside {
    uint32_t count;
    uint32_t capacity;
    // the positions follow
  };
  struct Block {
    uint32_t used;
    uint8_t log2;   // 1 << log2 slots
    uint8_t width;  // bytes a slot: 1 or 2 (a position), 8 (hash bits and position)
    // Wide slots: no member sits more than `reach` slots past its home (255:
    // no bound known), so walks stop there; and whether numbers are placed
    // scattered rather than in order (dict_hash.h, hash_number).
    uint8_t reach;
    bool scattered;
    Outside* outside;  // none while every member is in the table
    // the slots follow
  };
  Block* block_ = nullptr;
};

}  // namespace tovik
