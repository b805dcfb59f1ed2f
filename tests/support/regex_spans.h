// Test helper shared by the regex tests: every match of the find-all
// iteration as one comparable text.
#pragma once

#include <string>
#include <string_view>

#include "support/regex/regex.h"
#include "support/text/utf8.h"

namespace tovik {

// Each match as [whole group1 ...], with character spans "start-end" or "-"
// for a group that took no part; "too deep" after the matches when the
// matcher ran out of saved states; a compile error as "error: message".
inline std::string find_all_spans(std::string_view pattern, std::string_view subject,
                                  size_t max_frames = kRegexMaxBacktrackFrames) {
  std::string error;
  RegexPtr re = compile_regex(pattern, error);
  if (re == nullptr) return "error: " + error;
  RegexMatcher m(*re, subject, max_frames);
  const auto chars = [subject](size_t byte) { return std::to_string(utf8::char_count(subject.substr(0, byte))); };
  std::string out;
  RegexOutcome outcome;
  while ((outcome = m.next()) == RegexOutcome::kMatch) {
    out += '[';
    for (size_t g = 0; g <= m.group_count(); ++g) {
      if (g > 0) out += ' ';
      const RegexSpan span = m.group(g);
      out += span.matched() ? chars(span.start) + "-" + chars(span.end) : "-";
    }
    out += ']';
  }
  if (outcome == RegexOutcome::kTooDeep) out += "too deep";
  return out;
}

}  // namespace tovik
