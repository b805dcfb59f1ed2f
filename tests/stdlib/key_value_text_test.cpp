// The key-value text of configuration files: reading hand-written files,
// and writing as the exact inverse of reading for every value and for every
// key that can be written at all.
#include "stdlib/key_value_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tovik {
namespace {

// The value of the single entry a line holds.
std::string value_of(const std::string& line, std::string_view separator = "=") {
  auto parsed = parse_key_value_text(line, separator);
  EXPECT_TRUE(parsed.ok()) << line;
  if (!parsed.ok() || parsed.value().size() != 1) return "<no entry>";
  return parsed.value()[0].value;
}

TEST(KeyValueText, ReadsHandWrittenValues) {
  const std::pair<const char*, const char*> cases[] = {
      {"k = v", "v"},
      {"  路径 = '/tmp/a b'  ", "/tmp/a b"},
      {"k = \"x\" # 说明", "\"x\""},
      {"k = a#b", "a"},
      {"k = 'a#b'", "a#b"},
      {"k = \"a # b", "\"a # b"},
      {"k = say \"hi\"", "say \"hi\""},
      {"k = ", ""},
      {"k = \"\"", ""},
      {"k = '\\n'", "\\n"},                      // single quotes take everything literally
      {"k = \"a\\\"b\"", "a\"b"},                   // \" inside double quotes is a quote
      {"k = \"C:\\new\\temp\"", "C:\\new\\temp"},   // any other backslash is itself
      {"k = \"a\\\\b\\nc\\rd\"", "a\\\\b\\nc\\rd"},  // so \\, \n and \r are two characters each
      {"k = \"C:\\dir\\\"", "C:\\dir\\"},           // a backslash before the closing quote
      {"k = '\\\"'", "\\\""},                       // single quotes decode nothing
      {"k = C:\\new", "C:\\new"},                // and unquoted values have no escapes
      {"k = 'it''s'", "it''s"},
      {"k\u3000=\u3000v\u3000", "v"},
      {"k = a = b", "a = b"},
  };
  for (const auto& [line, value] : cases) EXPECT_EQ(value_of(line), value) << line;
  EXPECT_EQ(value_of("a: b: c", ":"), "b: c");
}

TEST(KeyValueText, ReadsLinesAndReportsBadOnes) {
  auto parsed = parse_key_value_text("# 注释\n\n名字 = 张三\r\n端口=5432\n", "=");
  ASSERT_TRUE(parsed.ok());
  ASSERT_EQ(parsed.value().size(), 2u);
  EXPECT_EQ(parsed.value()[0].key, "名字");
  EXPECT_EQ(parsed.value()[0].value, "张三");
  EXPECT_EQ(parsed.value()[1].key, "端口");
  EXPECT_EQ(parsed.value()[1].value, "5432");

  auto section = parse_key_value_text("a = 1\n\n [数据库] \n", "=");
  ASSERT_FALSE(section.ok());
  EXPECT_EQ(section.error().kind, KeyValueLineError::Kind::NoSeparator);
  EXPECT_EQ(section.error().line, 3u);
  EXPECT_EQ(section.error().trimmed, "[数据库]");

  auto empty_key = parse_key_value_text("# x\n = 值", "=");
  ASSERT_FALSE(empty_key.ok());
  EXPECT_EQ(empty_key.error().kind, KeyValueLineError::Kind::EmptyKey);
  EXPECT_EQ(empty_key.error().line, 2u);
}

TEST(KeyValueText, WritesValuesPlainOnlyWhenTheyReadBack) {
  const std::pair<const char*, const char*> cases[] = {
      {" x", "\" x\""},
      {"1", "1"},
      {"a\"b#c", "\"a\\\"b#c\""},
      {"say \"hi\"", "say \"hi\""},
      {"'q'", "\"'q'\""},
      {"a\\b", "a\\b"},
      {"a\\b#", "\"a\\b#\""},
      {"#\\\"", "\"#\\\\\"\""},
      {"a\r", "\"a\r\""},
      {"", ""},
  };
  for (const auto& [value, written] : cases) EXPECT_EQ(key_value_written_value(value), written) << value;
}

// Every entry written reads back as itself, through the file's whole text.
void expect_round_trip(const std::vector<KeyValueEntry>& entries, std::string_view separator) {
  std::string text;
  for (const KeyValueEntry& e : entries) {
    Expected<std::string, KeyValueFault> line = key_value_line(e.key, e.value, separator);
    ASSERT_TRUE(line.ok()) << "key [" << e.key << "] value [" << e.value << "]";
    text += line.value() + "\n";
  }
  auto parsed = parse_key_value_text(text, key_value_read_separator(separator));
  ASSERT_TRUE(parsed.ok()) << text;
  ASSERT_EQ(parsed.value().size(), entries.size()) << text;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(parsed.value()[i].key, entries[i].key) << text;
    EXPECT_EQ(parsed.value()[i].value, entries[i].value) << text;
  }
}

TEST(KeyValueText, AwkwardValuesRoundTrip) {
  const char* values[] = {
      "",        " ",          "\t",        "\u3000全角",  "#",           "a # b",     "a#b",      "\"",
      "'",       "\"a\"",      "'a'",       "\"a' ",       "say \"hi\"",  "a\"b#c",    "\\",       "\\\"",
      "\\n",     "a\\",        "\"\\\"",    "a\r",        "#\\",         "#\\\"",     " \\\"\\",  "=",
      "a = b",   "==",         "# 注释",    "x # \"y\"",   "'a#b'",       "C:\\new",   "\u2028",   "end\\",
  };
  for (const char* sep : {" = ", "=", ": ", " :: ", "\t=\t"}) {
    std::vector<KeyValueEntry> entries;
    for (const char* v : values) entries.push_back({std::to_string(entries.size()) + "k", v});
    expect_round_trip(entries, sep);
  }
  // A line feed would end the line: such a value is refused, naming it.
  for (const char* v : {"a\nb", "\n", "\r\n", "#\n"}) {
    Expected<std::string, KeyValueFault> line = key_value_line("k", v, " = ");
    ASSERT_FALSE(line.ok()) << v;
    EXPECT_EQ(line.error(), KeyValueFault::Value) << v;
  }
}

TEST(KeyValueText, RandomTextsRoundTrip) {
  // Texts drawn from the characters that matter to the format.
  const std::vector<std::string> alphabet = {"a", "b", " ", "\t", "#", "=", "\"", "'", "\\", "n", "r",
                                             "\n", "\r", "\u3000", "值", ":"};
  std::mt19937 gen(20240131);
  for (int round = 0; round < 2000; ++round) {
    std::string value;
    const size_t length = gen() % 8;
    for (size_t i = 0; i < length; ++i) value += alphabet[gen() % alphabet.size()];
    if (value.find('\n') != std::string::npos) {
      EXPECT_FALSE(key_value_line("键", value, " = ").ok()) << "value [" << value << "]";
      continue;
    }
    expect_round_trip({{"键", value}}, " = ");
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "value [" << value << "]";
      return;
    }
  }
}

TEST(KeyValueText, KeysThatCannotBeWrittenAreRefused) {
  const char* refused[] = {"", " a", "a ", "#a", "a=b", "a\nb", "\u3000a", "a\r"};
  for (const char* key : refused) {
    Expected<std::string, KeyValueFault> line = key_value_line(key, "v", " = ");
    ASSERT_FALSE(line.ok()) << "[" << key << "]";
    EXPECT_EQ(line.error(), KeyValueFault::Key) << "[" << key << "]";
  }
  // The separator the reader will look for decides what a key may hold.
  EXPECT_FALSE(key_value_line("a:b", "v", ": ").ok());
  EXPECT_TRUE(key_value_line("a=b", "v", ": ").ok());
  // A key that ends with the start of the separator would be split early.
  EXPECT_FALSE(key_value_line("xa", "v", "aa").ok());
  expect_round_trip({{"a b", "1"}, {"\"q\"", "2"}, {"a#", "3"}, {"名 字", "4"}, {"'", "5"}}, " = ");
}

}  // namespace
}  // namespace tovik
