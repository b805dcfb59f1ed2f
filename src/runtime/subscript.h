// Subscripts and slices, read and assigned: list elements, characters of
// texts (counted in code points), dict entries, and slices of lists and
// texts. Shared by both executors.
//
// Slice bounds are signed 128-bit integers from the script; they are clamped
// against the length first (clamp_slice), so the walk over the positions
// only ever sees positions inside the sequence, and a step too large to add
// ends the walk instead of overflowing.
#pragma once

#include <cstddef>
#include <vector>

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

struct SliceBounds;

RunResult get_subscript(Value target, Value index);
// The target is a handle on a shared list or dict: every handle sees the change.
Status set_subscript(Value target, Value index, Value value);
// The slot set_subscript would replace: a list's item at an integer index
// in range, a dict's value for a key it has; null for every other target,
// index or slice. Finding it runs no script code and changes nothing.
Value* item_place(Value& target, const Value& index);

// A slice clamped against a length: for a positive step start and stop lie
// in [0, n], for a negative step in [-1, n - 1]; the step is never 0.
struct SliceRange {
  i128 start = 0;
  i128 stop = 0;
  i128 step = 1;
};

// The slice value of the bounds given (null for one left out), each checked
// once all are evaluated: the step (an integer, not 0), then the stop, then
// the start, each an integer. The error is unplaced. The machine's
// BUILD_SLICE writes the same checks out in its loop.
RunResult build_slice(const Value* start, const Value* stop, const Value* step);

// Clamps a slice against a sequence of length n; a step of 0 is a 值错误.
Result<SliceRange> clamp_slice(const SliceBounds& bounds, size_t n);

// The positions a clamped slice selects, in selection order.
std::vector<size_t> slice_positions(i128 start, i128 stop, i128 step);
// Their number, without listing them.
size_t slice_length(const SliceRange& range);

}  // namespace tovik
