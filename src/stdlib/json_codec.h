// Language values as JSON text and back: the codec of the json module and of
// every module that reads or writes JSON files.
//
// The codec is more lenient than strict JSON: it writes and reads NaN,
// Infinity and -Infinity, writes floats in the shortest form that reads back
// exactly (with .0 on integral values), and keeps the order of dict keys.
// Values JSON has no form for (sets, exact decimals, date-times, functions,
// ...) are written as the JSON string of their text. Errors are 值错误 that
// point at a character (counted from 1) of the text being read.
//
// Both directions are bounded: a list or dict that contains itself, or
// nesting deeper than kJsonValueMaxDepth (every list and dict a level, empty
// ones too, in both directions alike, so that whatever is written reads
// back), is refused with a 值错误 instead of going on without end. Neither
// direction recurses on the nesting, so every depth up to the bound works on
// any machine stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

inline constexpr size_t kJsonValueMaxDepth = 1000;

// Indents wider than this are refused by the writers of JSON files: the
// text grows with indent times depth on every line, and no reader needs more.
inline constexpr size_t kJsonMaxIndent = 1000;

// The JSON text of `value`, as a new text: written straight into the block
// the text keeps, which knows its count of characters from the writing
// (nothing is copied or walked again, however long the document). With
// `pretty`, one element per line and `indent` blanks per nesting level;
// `level` is the nesting level of `value` (0 for a whole document). The
// writers of files write the text's bytes.
RunResult value_to_json_text(const Value& value, bool pretty, size_t indent, size_t level = 0);

// The value the whole text describes: objects become new dicts (first
// occurrence of a key fixes its place, the last its value), arrays new lists.
RunResult json_text_to_value(std::string_view text);

// NaN, Infinity, -Infinity, 0.0, -0.0, 100.0, 0.0001, 1e+16, 1.5e-07.
std::string float_to_json_text(double x);

}  // namespace tovik
