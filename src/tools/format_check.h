// The check every formatted result passes before the formatter hands it
// out: whatever fault the rewrite may hide, a result that would change what
// the program says is never written or returned.
//
// The result must tokenize, to the same tokens as the source: the same
// kinds and values in the same order, layout tokens included, apart from
// the widths INDENT and DEDENT carry (the indentation unit is the
// formatter's to choose) and the columns (an interpolated text's pieces keep
// their texts, not where they stand). Where the source parses, the result
// must parse to the same tree, positions aside: the same nodes, fields and
// leaves, a 遍历 over several names making its hidden name from the same
// line (its column follows the indentation). Where the source stops
// parsing, its statements up to there are held to the same tree and the
// rest is not, since nothing parses it.
//
// The cost is one more tokenizing, of the result, and a parse of both texts
// statement by statement, each pair of statements compared and let go, so
// the check holds no more than one statement's tree of each at a time.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "frontend/lex/token.h"

namespace tovik {

// What the result lost or changed first, in words for the report of an
// internal error; none when it holds what the source holds. The tokens are
// tokenize_source's of the source (which do not depend on its line ends).
std::optional<std::string> format_result_difference(std::span<const Token> source_tokens, std::string_view formatted);

// The same from the source text, which must tokenize.
std::optional<std::string> format_result_difference(std::string_view source, std::string_view formatted);

}  // namespace tovik
