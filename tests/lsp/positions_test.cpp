#include "lsp/positions.h"

#include <gtest/gtest.h>

#include "lsp_test_util.h"
#include "support/json/json.h"
#include "support/text/utf8.h"

namespace tovik {
namespace {

using lsp_test::parse;

struct OffsetCase {
  const char* text;
  int64_t line, character, offset;
};

TEST(PositionToOffset, ClampsAndCountsUtf16Units) {
  const OffsetCase cases[] = {
      {"", 0, 5, 0},
      {"", 3, 0, 0},
      {"a\r\nb", 0, 10, 1},  // past the line's end: before its CR LF
      {"a\r\nb", 0, 2, 1},   // between the CR and the LF: the same
      {"a\r\nb", 1, 0, 3},
      // Lines end at an LF, a CR LF and a lone CR alike.
      {"a\rb\r\nc\nd", 1, 0, 2},
      {"a\rb\r\nc\nd", 1, 9, 3},
      {"a\rb\r\nc\nd", 2, 1, 6},
      {"a\rb\r\nc\nd", 3, 0, 7},
      {"a\r\r\nb", 1, 0, 2},  // an empty line between a CR and a CR LF
      {"a\r\r\nb", 2, 0, 4},
      {"a\r", 1, 5, 2},  // after a final CR: one more, empty line
      {"a\r", 4, 0, 2},
      {"\n\r", 1, 1, 1},
      {"\U0001F600x", 0, 1, 1},  // inside the surrogate pair: after the emoji
      {"\U0001F600x", 0, 2, 1},
      {"\U0001F600x", 0, 3, 2},
      {"ab\ncd", -4, -1, 0},
      {"ab\ncd", 9, 1, 4},  // past the last line: the last line
      {"ab\ncd", 0, 99, 2},
      {"甲乙丙\n丁", 1, 1, 5},
  };
  for (const OffsetCase& c : cases) {
    EXPECT_EQ(position_to_offset(c.text, c.line, c.character), c.offset) << c.text << " " << c.line << ":" << c.character;
    // The byte form names the same place.
    EXPECT_EQ(position_to_byte(c.text, c.line, c.character), utf8::offset_of_char(c.text, c.offset))
        << c.text << " " << c.line << ":" << c.character;
  }
}

TEST(OffsetToPosition, CountsLinesAndUtf16Units) {
  struct Case {
    const char* text;
    int64_t offset, line, character;
  } cases[] = {
      {"", 7, 0, 0},
      {"a\r\nb", 3, 1, 0},
      {"a\r\nb", 1, 0, 1},
      {"a\r\nb", 2, 0, 1},  // between the CR and the LF: the end of the line
      {"a\rb\r\nc", 2, 1, 0},
      {"a\rb\r\nc", 4, 1, 1},
      {"a\rb\r\nc", 5, 2, 0},
      {"a\rb\r\nc", 6, 2, 1},
      {"\r\r\n\n", 2, 1, 0},
      {"\r\r\n\n", 4, 3, 0},
      {"\U0001F600\r\U0001F600", 3, 1, 2},
      {"\U0001F600x", 1, 0, 2},
      {"\U0001F600x", 2, 0, 3},
      {"ab\ncd", -3, 0, 0},
      {"ab\ncd", 100, 1, 2},
  };
  for (const Case& c : cases) {
    LspPosition p = offset_to_position(c.text, c.offset);
    EXPECT_EQ(p.line, c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(p.character, c.character) << c.text << " @" << c.offset;
  }
}

// Every place of a text that is not inside a CR LF pair goes to a position
// and back to itself; the end of the text is the position after everything.
TEST(OffsetToPosition, RoundTripsAndEndsWhereTheTextEnds) {
  struct Case {
    const char* text;
    int64_t end_line, end_character;
  } cases[] = {
      {"", 0, 0},
      {"a=1", 0, 3},
      {"a=1\n", 1, 0},
      {"a=1\r\nb=2\rc=3\n", 3, 0},
      {"a=1\rb=2\r", 2, 0},
      {"\r\n\r\r\n\n\r", 5, 0},
      {"x\r\n\U0001F600y", 1, 3},
      {"甲\r乙丙", 1, 2},
  };
  for (const Case& c : cases) {
    const std::u32string chars = decode_text(c.text);
    for (int64_t offset = 0; offset <= static_cast<int64_t>(chars.size()); ++offset) {
      if (offset > 0 && chars[offset - 1] == U'\r' && offset < static_cast<int64_t>(chars.size()) &&
          chars[offset] == U'\n')
        continue;
      const LspPosition p = offset_to_position(c.text, offset);
      EXPECT_EQ(position_to_offset(c.text, p.line, p.character), offset) << c.text << " @" << offset;
    }
    const LspPosition end = end_position(c.text);
    EXPECT_EQ(end.line, c.end_line) << c.text;
    EXPECT_EQ(end.character, c.end_character) << c.text;
    const LspPosition last = offset_to_position(c.text, static_cast<int64_t>(chars.size()));
    EXPECT_EQ(last.line, end.line) << c.text;
    EXPECT_EQ(last.character, end.character) << c.text;
  }
}

TEST(Columns, Utf16WidthsAndColumnsPastTheLine) {
  EXPECT_EQ(char_column_to_utf16("\U0001F600x", 1), 2);
  EXPECT_EQ(char_column_to_utf16("\U0001F600x", 9), 3);
  EXPECT_EQ(char_column_to_utf16("\U0001F600x", -1), 0);
  // A column beyond the line keeps its excess; a line beyond the text is empty.
  EXPECT_EQ(line_column_to_lsp("a\U0001F600", 1, 2), 3);
  EXPECT_EQ(line_column_to_lsp("a\U0001F600", 1, 5), 6);
  EXPECT_EQ(line_column_to_lsp("", 1, 4), 4);
  const TextLines lines("a\r\nbc\rd\n\r\r\n");
  const char* const expected[] = {"a", "bc", "d", "", "", ""};  // no line keeps its line end
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(lines[static_cast<int64_t>(i)], expected[i]) << i;
  for (int64_t past : {-1, 6, 7}) EXPECT_EQ(lines[past], "") << past;
  EXPECT_EQ(TextLines("x")[0], "x");
  EXPECT_EQ(TextLines("")[0], "");
}

// The frontend's columns start after a byte-order mark that begins the text;
// the editor counts the mark as one unit of line 0, and only there.
TEST(Columns, ByteOrderMarkCountsOnLineZeroOnly) {
  const std::string_view marked = "\xEF\xBB\xBF" "a\U0001F600b";
  struct Case {
    int64_t column, on_line_zero, elsewhere;
  };
  // Elsewhere the mark is an ordinary character of the line.
  for (Case c : {Case{0, 1, 0}, {1, 2, 1}, {2, 4, 2}, {3, 5, 4}, {5, 7, 6}}) {
    EXPECT_EQ(line_column_to_lsp(marked, 0, c.column), c.on_line_zero) << c.column;
    EXPECT_EQ(line_column_to_lsp(marked, 1, c.column), c.elsewhere) << c.column;
    EXPECT_EQ(LineUtf16Columns(marked, 0).at(c.column), std::min<int64_t>(c.on_line_zero, 5)) << c.column;
    EXPECT_EQ(LineUtf16Columns(marked, 1).at(c.column), std::min<int64_t>(c.elsewhere, 5)) << c.column;
  }
  EXPECT_EQ(json_out_to_text(line_columns_range_json(marked, 0, 0, 1)),
            R"({"start": {"line": 0, "character": 1}, "end": {"line": 0, "character": 2}})");
}

TEST(MakeRangeJson, WritesStartThenEnd) {
  EXPECT_EQ(json_out_to_text(make_range_json(1, 2, 3, 4)),
            R"({"start": {"line": 1, "character": 2}, "end": {"line": 3, "character": 4}})");
}

TEST(FindWordAtPosition, TakesTheWordUnderOrBeforeTheCursor) {
  struct Case {
    const char* text;
    int64_t character;
    const char* word;
    int64_t start, end;
  } cases[] = {
      {"打印(名字)", 5, "名字", 3, 5},  // between 字 and ")"
      {"a + b", 1, "a", 0, 1},           // on the blank after a
      {"x = 计数_2", 6, "计数_2", 4, 8},
      {"a  b", 2, "", 2, 2},
      {"文本.长度", 1, "文本", 0, 2},
      {"文本.长度", 3, "长度", 3, 5},
      {"名字", 2, "名字", 0, 2},  // at the end of the text
      {"", 0, "", 0, 0},
  };
  for (const auto& c : cases) {
    WordAtPosition w = find_word_at_position(c.text, 0, c.character);
    EXPECT_EQ(w.word, c.word) << c.text << " @" << c.character;
    EXPECT_EQ(w.start, c.start) << c.text;
    EXPECT_EQ(w.end, c.end) << c.text;
  }
}

TEST(WordChars, CoverIdeographsAndLetters) {
  for (char32_t c : {U'a', U'Z', U'7', U'_', U'名', U'\u3400', U'\uF900', U'é', U'５'}) EXPECT_TRUE(is_word_char(c)) << static_cast<uint32_t>(c);
  for (char32_t c : {U' ', U'.', U'(', U'，', U'-', U'\U0001F600'}) EXPECT_FALSE(is_word_char(c)) << static_cast<uint32_t>(c);
}

TEST(RequestReading, LenientUriAndPositions) {
  EXPECT_EQ(get_text_document_uri(parse(R"({"textDocument":{"uri":"file:///a.tvk"}})")), "file:///a.tvk");
  for (const char* params : {"[]", "{}", R"({"textDocument":3})", R"({"textDocument":{"uri":5}})"})
    EXPECT_EQ(get_text_document_uri(parse(params)), "") << params;

  Json p = parse(R"({"a":{"line":3,"character":4},"b":{"line":"3","character":1e2},
                    "c":{"line":170141183460469231731687303715884105727,"character":-2},"d":[1]})");
  auto pos = [&](const char* key) { return read_lsp_position(p.find(key)); };
  EXPECT_EQ(pos("a").line, 3);
  EXPECT_EQ(pos("a").character, 4);
  EXPECT_EQ(pos("b").line, 0);
  EXPECT_EQ(pos("b").character, 0);
  EXPECT_EQ(pos("c").line, 0);
  EXPECT_EQ(pos("c").character, -2);
  EXPECT_EQ(pos("d").line, 0);
  EXPECT_EQ(read_lsp_position(nullptr).character, 0);
}

}  // namespace
}  // namespace tovik
