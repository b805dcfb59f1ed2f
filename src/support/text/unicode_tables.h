// Layout of the generated Unicode tables (unicode_tables.cpp, written by
// tools/gen_unicode_tables.py). Only unicode.cpp reads them; everyone else
// goes through support/text/unicode.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/text/unicode.h"

namespace tovik::unicode_tables {

// Property bits. ORDER: keep in step with PROPERTY_BITS in
// tools/gen_unicode_tables.py.
inline constexpr uint8_t kPropWhiteSpace = 1u << 0;
inline constexpr uint8_t kPropAlphabetic = 1u << 1;
inline constexpr uint8_t kPropNumeric = 1u << 2;       // category Nd, Nl, No
inline constexpr uint8_t kPropDecimalDigit = 1u << 3;  // category Nd
inline constexpr uint8_t kPropUppercase = 1u << 4;
inline constexpr uint8_t kPropLowercase = 1u << 5;
inline constexpr uint8_t kPropCased = 1u << 6;
inline constexpr uint8_t kPropCaseIgnorable = 1u << 7;

extern const char kVersion[];

// Property bits of U+0000..U+007F, indexed by code point.
extern const uint8_t kAsciiProperties[128];

// Runs of equal property bits, sorted, the first starting at U+0000: entry i
// is (first code point << 8) | bits, and the run lasts until the next entry's
// first code point (the last one until U+10FFFF).
extern const uint32_t kPropertyRuns[];
extern const size_t kPropertyRunCount;

// The characters of general category Cf, Zl or Zp: sorted, disjoint ranges
// of (first, last) code points.
extern const uint32_t kFormatRanges[][2];
extern const size_t kFormatRangeCount;

// The characters of Default_Ignorable_Code_Point, in the same form.
extern const uint32_t kIgnorableRanges[][2];
extern const size_t kIgnorableRangeCount;

// A run of code points that map the same way, sorted by `first`, runs never
// overlapping or interleaving. With step 1 or 2 the run is first,
// first + step, ... (count code points), each mapping to itself + delta. With
// step 0 the run is the single code point `first`, which maps to several
// characters: the expansion table's entry number `delta`.
struct CaseRange {
  uint32_t first;
  uint16_t count;
  uint8_t step;
  int32_t delta;
};

extern const CaseRange kUpperRanges[];
extern const size_t kUpperRangeCount;
extern const CaseMapping kUpperExpansions[];
extern const CaseRange kLowerRanges[];
extern const size_t kLowerRangeCount;
extern const CaseMapping kLowerExpansions[];

}  // namespace tovik::unicode_tables
