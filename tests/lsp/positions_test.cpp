#include "lsp/positions.h"

#include <gtest/gtest.h>

#include "lsp_test_util.h"
#include "support/json.h"
#include "support/utf8.h"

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
      {"a\r\nb", 0, 10, 2},  // the CR belongs to line 0
      {"a\r\nb", 1, 0, 3},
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
      {"a\r\nb", 2, 0, 2},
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

TEST(Columns, Utf16WidthsAndColumnsPastTheLine) {
  EXPECT_EQ(char_column_to_utf16("\U0001F600x", 1), 2);
  EXPECT_EQ(char_column_to_utf16("\U0001F600x", 9), 3);
  EXPECT_EQ(char_column_to_utf16("\U0001F600x", -1), 0);
  // A column beyond the line keeps its excess; a line beyond the text is empty.
  EXPECT_EQ(line_column_to_lsp("a\U0001F600", 1, 2), 3);
  EXPECT_EQ(line_column_to_lsp("a\U0001F600", 1, 5), 6);
  EXPECT_EQ(line_column_to_lsp("", 1, 4), 4);
  const TextLines lines("a\r\nbc\n");
  EXPECT_EQ(lines[0], "a\r");  // a CR stays on its line
  EXPECT_EQ(lines[1], "bc");
  for (int64_t past : {-1, 2, 3}) EXPECT_EQ(lines[past], "") << past;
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
