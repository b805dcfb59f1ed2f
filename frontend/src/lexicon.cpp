/*
 * Tells whether a word exactly equals an entry of kKeywords.
 */
#include "lexicon.h"

#include <algorithm>

namespace tovik {

bool is_keyword(std::string_view word) noexcept {
  return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

}  // namespace tovik
