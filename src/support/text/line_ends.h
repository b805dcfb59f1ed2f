// The line ends of source text, and the one rule that finds them: an LF, a
// CR LF pair and a lone CR each end a line (the tokenizer's rule, and the
// editor protocol's). The command line, the debugger and the formatter turn
// them all into LF before anything else reads the text, so that lines,
// columns and the formatter's comparisons agree whatever editor wrote the
// file; the language server keeps the editor's text as it is and counts its
// lines with the finders below. Every reader that splits a text into lines
// (the tokenizer, the error report's source lines, the debuggers' listing,
// the walker's source lines, the formatter, the 对比 module, the language
// server's positions) takes its lines from here, so that all of them number
// the lines of one text alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

// A byte-order mark (U+FEFF in UTF-8) that begins a source text is no part
// of it: the tokenizer reads past one there, and only one, so a second is a
// character like any other. The readers of a source's lines drop it with
// the tokenizer, so that the first line they show or count columns on is
// the one the tokenizer read; the language server keeps it, since the
// editor counts it (lsp/positions.h).
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
inline std::string_view without_byte_order_mark(std::string_view text) noexcept {
  return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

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

// The length of the line end whose last byte is text[next - 1], so that a
// line begins at `next`: 2 for CR LF, 1 for an LF or a lone CR, 0 when no
// line end stops there (a CR whose LF follows, any other byte, next 0).
inline size_t line_end_before(std::string_view text, size_t next) noexcept {
  if (next == 0 || next > text.size()) return 0;
  if (text[next - 1] == '\n') return next >= 2 && text[next - 2] == '\r' ? 2 : 1;
  return text[next - 1] == '\r' && line_end_length(text, next - 1) == 1 ? 1 : 0;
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

// Where the text's last line begins: just after its last line end, or 0.
size_t last_line_start(std::string_view text) noexcept;

// ---- The lines of a text -----------------------------------------------------
// A text's lines are the pieces between its line ends; the piece after the
// last line end is a line unless it is empty. So "" has no line, "a" and
// "a\n" have the one line a, "\n" has one empty line, and "a\r\n\rb" has
// the lines a, an empty one and b. Lines are views into the text, which must
// outlive them; no byte is copied.

// One line: its bytes without the line end, where it begins, and where the
// line after it begins (the text's size after the last line).
struct TextLine {
  std::string_view text;
  size_t start = 0;
  size_t next = 0;
};

// The line that begins at byte `start`, which is below the text's size.
TextLine line_at(std::string_view text, size_t start) noexcept;

// The lines from the one that begins at byte `from` (0, or where a line
// begins) to the last, in order, for a range-for:
//   for (const TextLine& line : lines_of(text)) ...
// Each line end is found with a LineEndFinder, so a walk over the whole text
// reads every byte about twice however its lines end.
class TextLineRange {
 public:
  struct End {};
  class Iterator {
   public:
    const TextLine& operator*() const noexcept { return line_; }
    const TextLine* operator->() const noexcept { return &line_; }
    Iterator& operator++() noexcept {
      at(line_.next);
      return *this;
    }
    bool operator==(End) const noexcept { return line_.start >= text_.size(); }

   private:
    friend class TextLineRange;
    Iterator(std::string_view text, size_t from) noexcept : text_(text), ends_(text) { at(from); }
    void at(size_t start) noexcept {
      line_.start = start;
      if (start >= text_.size()) return;
      const size_t end = ends_.find(start);
      line_.text = text_.substr(start, (end == LineEndFinder::npos ? text_.size() : end) - start);
      line_.next = end == LineEndFinder::npos ? text_.size() : end + line_end_length(text_, end);
    }

    std::string_view text_;
    LineEndFinder ends_;
    TextLine line_;
  };

  TextLineRange(std::string_view text, size_t from) noexcept : text_(text), from_(from) {}
  Iterator begin() const noexcept { return Iterator(text_, from_); }
  End end() const noexcept { return {}; }

 private:
  std::string_view text_;
  size_t from_;
};
inline TextLineRange lines_of(std::string_view text, size_t from = 0) noexcept { return TextLineRange(text, from); }

// The number of lines of a text.
size_t line_count(std::string_view text) noexcept;

// The lines of a text as views, their list allocated once at its size.
std::vector<std::string_view> split_lines(std::string_view text);

// Line `number` (1-based) of a text, found by skip_line_ends; none for 0
// and past the last line.
std::optional<std::string_view> nth_line(std::string_view text, uint64_t number) noexcept;

// An error report quotes at most this many characters of a source line, a
// window around the column it points at (runtime/report.h), whatever the
// line's length past that window. So a reader that stops a stream early
// where an error is settled (io/io.h) has the report the whole text would
// give once it holds the rest of that line, or this many characters of it
// past the stop.
inline constexpr size_t kQuotedLineChars = 160;

}  // namespace tovik
