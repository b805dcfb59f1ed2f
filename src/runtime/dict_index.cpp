// The index's block; its operations are templates over the owner's members
// (dict_index_ops.h).
#include "runtime/dict_index.h"

#include <cstdlib>

#include "runtime/dict_index_ops.h"

namespace tovik {

HashIndex::~HashIndex() { HashIndexOps::clear(*this); }

size_t HashIndex::bytes() const noexcept {
  if (block_ == nullptr) return 0;
  size_t bytes = sizeof(Block) + (size_t{1} << block_->log2) * block_->width;
  if (const Outside* o = block_->outside) bytes += sizeof(Outside) + size_t{o->capacity} * sizeof(uint32_t);
  return bytes;
}

}  // namespace tovik
