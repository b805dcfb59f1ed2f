// The hint of a 找不到这个名字 error: a fixed correction for the spellings of
// "nothing" and the truth values that people bring from other languages,
// otherwise up to three similar names among those visible where the name was
// read, ranked by a Ratcliff/Obershelp similarity ratio.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovik {

// `candidates` in the caller's order (a name listed twice may be suggested
// twice). None when nothing is similar enough.
std::optional<std::string> unknown_name_hint(std::string_view name, std::span<const std::string> candidates);
std::optional<std::string> unknown_name_hint(std::string_view name, std::span<const std::string_view> candidates);

// The number of matching characters the Ratcliff/Obershelp recursion finds
// between a and b (Unicode scalar values); exposed for tests.
size_t matching_char_count(std::u32string_view a, std::u32string_view b);

}  // namespace tovik
