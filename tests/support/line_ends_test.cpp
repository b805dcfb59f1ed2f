// The one rule of line ends (LF, CR LF, lone CR); the finder that keeps its
// last answers, the skip that counts whole stretches at once, and the lines
// of a text every reader takes: whatever they are asked, they must answer as
// a plain scan of the bytes.
#include "support/text/line_ends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tovik {
namespace {

size_t scanned_line_end(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] == '\n' || text[i] == '\r') return i;
  return std::string_view::npos;
}

TEST(LineEnds, LengthsCountsAndNormalForm) {
  struct Case {
    const char* text;
    int64_t count;
    const char* normal;
  } cases[] = {
      {"", 0, ""},
      {"a", 0, "a"},
      {"a\n", 1, "a\n"},
      {"a\r\nb\rc\n\r\n", 4, "a\nb\nc\n\n"},
      {"\r\r\n\n\r", 4, "\n\n\n\n"},
      {"\n\r", 2, "\n\n"},  // an LF then a CR are two line ends
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_line_ends(c.text), c.count) << c.text;
    EXPECT_EQ(normalize_line_ends(c.text), c.normal) << c.text;
  }
  const std::string_view text = "a\r\n\r\rb\n";
  const size_t lengths[] = {0, 2, 1, 1, 1, 0, 1, 0};
  for (size_t i = 0; i < std::size(lengths); ++i) EXPECT_EQ(line_end_length(text, i), lengths[i]) << i;
}

TEST(LineEnds, TheLinesOfAText) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},  // the empty piece after a final line end is no line
      {"\n", {""}},
      {"a\r\n\rb", {"a", "", "b"}},
      {"\n\r", {"", ""}},
      {"a\rb\r", {"a", "b"}},
      {"\xEF\xBB\xBF" "a\r\nb", {"\xEF\xBB\xBF" "a", "b"}},  // the mark is the readers' to drop
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
    EXPECT_EQ(line_count(c.text), c.lines.size()) << c.text;
    for (size_t n = 0; n <= c.lines.size() + 1; ++n) {
      const std::optional<std::string_view> want =
          n == 0 || n > c.lines.size() ? std::nullopt : std::optional(c.lines[n - 1]);
      EXPECT_EQ(nth_line(c.text, n), want) << c.text << " line " << n;
    }
  }
  EXPECT_EQ(without_byte_order_mark("\xEF\xBB\xBF\xEF\xBB\xBF" "a"), "\xEF\xBB\xBF" "a");  // one mark only
}

TEST(LineEnds, FinderAndSkipAnswerAsAScan) {
  std::mt19937 random(61);
  const char pieces[] = {'\r', '\n', 'a', 'b', ' ', ' ', ' ', ' '};
  for (int round = 0; round < 100; ++round) {
    std::string text;
    for (size_t n = random() % 400; n > 0; --n) text += pieces[random() % std::size(pieces)];
    // Every line's start, as the scan finds them.
    std::vector<size_t> starts = {0};
    for (size_t end = scanned_line_end(text, 0); end != std::string::npos; end = scanned_line_end(text, starts.back()))
      starts.push_back(end + line_end_length(text, end));
    EXPECT_EQ(count_line_ends(text), static_cast<int64_t>(starts.size()) - 1) << text;
    for (size_t first = 0; first < starts.size(); ++first) {
      for (int64_t lines : {0, 1, 2, 5, 40, 1000}) {
        int64_t count = lines;
        const size_t last = std::min(first + static_cast<size_t>(lines), starts.size() - 1);
        ASSERT_EQ(skip_line_ends(text, starts[first], count), starts[last]) << text << " from line " << first << " +" << lines;
        EXPECT_EQ(count, lines - static_cast<int64_t>(last - first)) << text;
      }
    }

    // The lines, with where each begins and where the next does.
    size_t k = 0;
    for (const TextLine& line : lines_of(text)) {
      ASSERT_LT(k, starts.size()) << text;
      const size_t end = std::min(scanned_line_end(text, starts[k]), text.size());
      EXPECT_EQ(line.start, starts[k]) << text;
      EXPECT_EQ(line.text, text.substr(starts[k], end - starts[k])) << text;
      EXPECT_EQ(line.next, end + line_end_length(text, end)) << text;
      EXPECT_EQ(line_at(text, line.start).text, line.text) << text;
      EXPECT_EQ(line_end_before(text, line.next), line.next - end) << text;
      ++k;
    }
    EXPECT_EQ(k, line_count(text)) << text;
    EXPECT_EQ(k, starts.back() == text.size() ? starts.size() - 1 : starts.size()) << text;
    EXPECT_EQ(last_line_start(text), starts.back()) << text;
    for (size_t i = 0; i <= text.size(); ++i) {
      const bool begins_line = std::find(starts.begin() + 1, starts.end(), i) != starts.end();
      EXPECT_EQ(line_end_before(text, i) != 0, begins_line) << text << " @" << i;
    }

    LineEndFinder finder(text);
    // Forwards line by line, as the language server walks a document.
    size_t at = 0;
    for (size_t next = finder.next_line(0); next != LineEndFinder::npos; next = finder.next_line(next)) {
      const size_t end = scanned_line_end(text, at);
      ASSERT_NE(end, std::string::npos) << text;
      ASSERT_EQ(next, end + line_end_length(text, end)) << text;
      at = next;
    }
    EXPECT_EQ(scanned_line_end(text, at), std::string::npos) << text;
    // Then from places in any order, past the end included.
    for (int k = 0; k < 100; ++k) {
      const size_t from = random() % (text.size() + 2);
      ASSERT_EQ(finder.find(from), scanned_line_end(text, from)) << text << " @" << from;
    }
  }
}

}  // namespace
}  // namespace tovik
