// Replacement templates: the text that stands in for each match when
// replacing.
//
// A template is copied character by character, except for escapes: `\` and
// one digit d is group d's text (a single digit: `\12` is group 1 and then
// "2"; `\0` is the whole match); `\g<n>` is group n, the characters between
// the brackets trimmed of white space and read as a decimal number with an
// optional `+`; `\\`, `\n`, `\r` and `\t` are a backslash, line feed,
// carriage return and tab. A group that took no part in the match adds
// nothing. Groups cannot be named: there are no names to look up.
//
// Every other use of `\` is an error with a complete message, and so is a
// group number above the pattern's group count. The template reads the same
// for every match, so it is parsed once; callers parse it at the first match,
// since a faulty template must not be noticed when nothing matches.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

class RegexMatcher;

class RegexTemplate {
 public:
  // Parses a template for a pattern with `group_count` groups; false with the
  // error message when it is faulty.
  bool parse(std::string_view text, size_t group_count, std::string& error);

  // Appends the expansion for the matcher's last match.
  void expand(const RegexMatcher& match, std::string& out) const;

 private:
  struct Piece {
    size_t group;      // kText for a piece of literal text
    std::string text;  // the literal text
  };
  static constexpr size_t kText = static_cast<size_t>(-1);

  std::vector<Piece> pieces_;
};

}  // namespace tovik
