// The line ends of source text, and the one rule that finds them: an LF, a
// CR LF pair and a lone CR each end a line (the tokenizer's rule, and the
// editor protocol's). The command line, the debugger and the formatter turn
// them all into LF before anything else reads the text, so that lines,
// columns and the formatter's comparisons agree whatever editor wrote the
// file; the language server keeps the editor's text as it is and counts its
// lines with the finders below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tovik {

// Every CR LF pair becomes LF, then every remaining CR becomes LF.
std::string normalize_line_ends(std::string_view text);

// The length of the line end that begins at byte i: 2 for CR LF, 1 for an
// LF or a lone CR, 0 for any other byte and past the end. A CR that is the
// last byte of the text is a lone CR.
inline size_t line_end_length(std::string_view text, size_t i) noexcept {
  if (i >= text.size()) return 0;
  if (text[i] == '\n') return 1;
  if (text[i] != '\r') return 0;
  return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
}

// Finds the line ends of one text at the pace of memchr. Each byte value is
// searched for apart, and the last answer for each is kept while it still
// holds, so that a walk forwards over the text reads every byte about twice
// however its lines end (a text without any CR is searched for one once).
class LineEndFinder {
 public:
  static constexpr size_t npos = std::string_view::npos;
  explicit LineEndFinder(std::string_view text) noexcept : text_(text) {}

  // The first byte of the first line end at or after `from`, or npos. From
  // the LF of a CR LF pair, that LF.
  size_t find(size_t from) noexcept {
    const size_t lf = search(lf_, '\n', from), cr = search(cr_, '\r', from);
    return lf < cr ? lf : cr;
  }
  // The start of the line after the one holding `from`, or npos on the last.
  size_t next_line(size_t from) noexcept {
    const size_t end = find(from);
    return end == npos ? npos : end + line_end_length(text_, end);
  }

 private:
  // The first `byte` at or after `from`; the answer is kept with the range
  // [searched, found] of starts that it answers.
  struct Search {
    size_t searched = npos;
    size_t found = 0;
  };
  size_t search(Search& last, char byte, size_t from) noexcept {
    if (last.searched > from || from > last.found) {
      const void* hit = from < text_.size() ? std::memchr(text_.data() + from, byte, text_.size() - from) : nullptr;
      last = {from, hit ? static_cast<size_t>(static_cast<const char*>(hit) - text_.data()) : npos};
    }
    return last.found;
  }

  std::string_view text_;
  Search lf_, cr_;
};

// The number of line ends in a text (a CR LF pair is one).
int64_t count_line_ends(std::string_view text) noexcept;

// Where the line `count` line ends after `from` begins (`from` at the start
// of a line, so the line `count` lines below it). When the text ends first,
// where its last line begins, and `count` keeps how many lines were missing.
// Whole stretches of text are counted at once without a branch per byte, so
// that a line far down is found faster than by looking at every line end.
size_t skip_line_ends(std::string_view text, size_t from, int64_t& count) noexcept;

}  // namespace tovik
