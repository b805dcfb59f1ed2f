// The CSV reader and writer: the cases of the one dialect, round trips, and
// agreement with Python's csv module on texts where the two agree by design.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stdlib/csv_format.h"
#include "test_files.h"

namespace tovik {
namespace {

using test::CommandRun;
using test::TempDir;
using test::shell_quote;
using test::write_file;

using Rows = std::vector<CsvRow>;

TEST(CsvFormat, Parsing) {
  const struct {
    const char* name;
    std::string text;
    Rows rows;
  } cases[] = {
      {"empty text", "", {}},
      {"one field", "a", {{"a"}}},
      {"a final LF adds no row", "a\n", {{"a"}}},
      {"a final CR LF adds no row", "a\r\n", {{"a"}}},
      {"an empty middle line", "a\n\nb\n", {{"a"}, {}, {"b"}}},
      {"a trailing comma", "a,\n", {{"a", ""}}},
      {"only a comma", ",", {{"", ""}}},
      {"a lone CR", "a\rb", {{"a"}, {"b"}}},
      {"CR LF CR LF", "a\r\n\r\nb", {{"a"}, {}, {"b"}}},
      {"LF CR", "a\n\rb", {{"a"}, {}, {"b"}}},
      {"quoted commas, line ends and quotes", "\"x,y\r\nz\"\"q\",b", {{"x,y\r\nz\"q", "b"}}},
      {"a quote inside an unquoted field", "ab\"c,d", {{"ab\"c", "d"}}},
      {"text after a closing quote", "\"ab\"cd,e", {{"abcd", "e"}}},
      {"unterminated quotes run to the end", "\"a,b\nc", {{"a,b\nc"}}},
      {"two quotes alone", "\"\"\nx", {{}, {"x"}}},
      {"two quotes and a field", "\"\",x", {{"", "x"}}},
      {"blanks stay", "  , b ", {{"  ", " b "}}},
      {"multi-byte text", "中,文\n", {{"中", "文"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_csv_text(c.text), c.rows) << c.name;
}

TEST(CsvFormat, Writing) {
  const struct {
    std::vector<std::string> fields;
    std::string line;
  } cases[] = {
      {{"a", "b c", ""}, "a,b c,\r\n"},
      {{"x,y"}, "\"x,y\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"a\nb", "c\rd"}, "\"a\nb\",\"c\rd\"\r\n"},
      {{}, "\r\n"},
      {{""}, "\r\n"},
      {{" x "}, " x \r\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_csv_line(out, c.fields);
    EXPECT_EQ(out, c.line);
  }
  // A written row reads back as itself (a row of one empty field reads back
  // as a row with none).
  const std::vector<std::string> awkward = {"", "a\"", "\"", "x\r\ny", ",", "中 文"};
  std::string text;
  append_csv_line(text, awkward);
  EXPECT_EQ(parse_csv_text(text), Rows{awkward});
}

// Python's csv module reads the same text to the same rows. A line of
// exactly two quotes differs by design (a row with no field here, one
// empty field there) and is left out.
TEST(CsvFormat, AgreesWithPythonCsv) {
  const std::string text =
      "名字,年龄,备注\r\n张三,30,\"说 \"\"你好\"\"\"\n李四,,\"多,行\r\n内容\"\r\n\"\",x\n,\n末行";
  TempDir dir;
  write_file(dir / "t.csv", text);
  const CommandRun r = test::run_command(
      "/usr/bin/python3 -c 'import csv, json, sys\n"
      "rows = list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")))\n"
      "sys.stdout.write(json.dumps(rows, ensure_ascii=False))' " + shell_quote(dir / "t.csv") + " 2>/dev/null");
  const std::string out = r.status == 0 ? r.out : std::string();
  if (out.empty()) GTEST_SKIP() << "python3 is not available";
  std::string ours = "[";
  for (const CsvRow& row : parse_csv_text(text)) {
    if (ours.size() > 1) ours += ", ";
    ours += "[";
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) ours += ", ";
      ours += "\"";
      for (const char c : row[i]) {
        if (c == '"') ours += "\\\"";
        else if (c == '\n') ours += "\\n";
        else if (c == '\r') ours += "\\r";
        else ours += c;
      }
      ours += "\"";
    }
    ours += "]";
  }
  ours += "]";
  EXPECT_EQ(ours, out);
}

}  // namespace
}  // namespace tovik
