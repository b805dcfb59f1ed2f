// Random token streams and truncated or mutated real programs: the parser
// never crashes, every tree it returns keeps the tree's invariants (line and
// col first, then the kind's fields in order) and converts to JSON and text,
// and every error carries a syntax or lexical code and a place.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "frontend/ast/ast_dump.h"
#include "frontend/ast/ast_json.h"
#include "frontend/parse/parse.h"
#include "support/text/utf8.h"

namespace tovik {
namespace {

// Declared ahead because nodes and values check each other recursively.
void check_value(const AstValue& v, uint32_t lines);

// A failed ASSERT returns only from the function it is in, so callers up the recursion go on;
// run() is where a fatal failure in here is noticed.
void check_node(const AstNode& n, uint32_t lines) {
  // Comes first because the next checks index fields 0 and 1.
  ASSERT_GE(n.fields.size(), 2u);
  ASSERT_EQ(n.fields[0].key, FieldKey::Line);
  ASSERT_EQ(n.fields[1].key, FieldKey::Col);
  ASSERT_TRUE(n.fields[0].value.is_int() && n.fields[1].value.is_int());
  ASSERT_GE(n.fields[0].value.as_int(), 1);
  ASSERT_LE(n.fields[0].value.as_int(), std::max<int64_t>(lines, 1));
  // The column has only a lower bound; the line is also checked against the number of lines in the
  // source.
  ASSERT_GE(n.fields[1].value.as_int(), 1);
  const auto schema = node_kind_fields(n.kind);
  // The sizes must agree before the loop reads fields[i + 2]: a kind with three schema fields
  // needs exactly five here.
  ASSERT_EQ(n.fields.size(), schema.size() + 2) << node_kind_name(n.kind);
  for (size_t i = 0; i < schema.size(); ++i) ASSERT_EQ(n.fields[i + 2].key, schema[i]) << node_kind_name(n.kind);
  // The flag may be set only on a Name, but a Name need not have it.
  if (n.super_ok) {
    ASSERT_EQ(n.kind, NodeKind::Name);
  }
  for (const AstField& f : n.fields) check_value(f.value, lines);
}

// Lists may hold lists as well as nodes, so items come back through this function. Any other
// value, such as a number or text, ends the recursion unchecked.
void check_value(const AstValue& v, uint32_t lines) {
  if (const AstNode* n = v.node_if()) {
    check_node(*n, lines);
  } else if (const AstList* items = v.list_if()) {
    for (const AstValue& item : *items) check_value(item, lines);
  }
}

// Counts over all runs of one test, so that a test can demand that its inputs reach the outcomes
// it is meant to cover.
struct Outcomes {
  int ok = 0;
  int failed = 0;
};

// An upper bound for positions rather than an exact count: "\r\n" adds two, so "a\r\nb" gives 3.
// An empty source gives 1.
uint32_t line_count(const std::string& s) {
  uint32_t n = 1;
  for (char c : s) n += c == '\n' || c == '\r';
  return n;
}

// A clean parse and a well-formed error are both acceptable here. The trace adds the whole source
// to any failure message, so that a random input can be reproduced.
void run(const std::string& source, Outcomes& outcomes) {
  SCOPED_TRACE(source);
  auto r = parse_source(source, "<模糊>");
  if (r) {
    ++outcomes.ok;
    ASSERT_EQ(r.value().kind, NodeKind::Program);
    // Without this wrapper a fatal failure inside check_node would not stop run(), and a malformed
    // tree would go on to the converters.
    ASSERT_NO_FATAL_FAILURE(check_node(r.value(), line_count(source)));
    Json j = ast_node_to_json(r.value());
    ASSERT_TRUE(j.is_obj());
    ASSERT_FALSE(print_ast_text(r.value(), 0).empty());
  } else {
    ++outcomes.failed;
    const SyntaxError& e = r.error();
    // These are text comparisons, so a longer code such as "E01055" would also fall in the range;
    // the size check below rules that out. E0107 is not accepted, so an integer literal past the
    // largest should not be added to kTokens.
    const bool lexical = e.code() >= "E0101" && e.code() <= "E0106";
    const bool syntax = e.code() >= "E0201" && e.code() <= "E0205";
    ASSERT_TRUE(e.code().size() == 5 && (lexical || syntax)) << e.code();
    ASSERT_FALSE(e.message.empty());
    ASSERT_GE(e.line, 1u);
    ASSERT_LE(e.line, line_count(source));
    ASSERT_GE(e.col, 1u);
  }
}

// Pieces that tokenize, so that most random streams reach the parser.
const char* const kTokens[] = {
    "如果", "否则", "否则如果", "遍历", "在", "循环", "次", "当", "函数", "返回", "类", "继承", "令", "真", "假", "空",
    "与", "或", "非", "是", "不是", "不在", "中断", "继续", "导入", "从", "为", "python", "本地包", "尝试", "捕获",
    "最终", "抛出", "用", "枚举", "匹配", "情形", "其他", "_", "新建", "超", "自身", "甲", "乙", "x", "打印", "print",
    "None", "and", "not", "0", "42", "1.5", "99999999999999999999", "'s'", "\"t\"", "`a{甲}b`", "`{ 乙 + 1}`",
    "`{甲 乙}`", "`{}`", "`{如果}`", "(", ")", "[", "]", "{", "}", "：", ":", ",", "=", "==", "!=", "<", ">=",
    "+=", "**=", "+", "-", "*", "**", "/", "//", "%", ".", "->", "\n", "\n    ", "\n        ", "\n  ",
};

// The blank after each piece keeps neighbours such as "<" and "=" from joining into one token. It
// also follows the line-break pieces, so "\n    " indents what comes next by five columns. Both
// bounds of the distribution are inclusive, hence the size minus one.
std::string random_tokens(std::mt19937& rng, size_t count) {
  std::uniform_int_distribution<size_t> pick(0, std::size(kTokens) - 1);
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kTokens[pick(rng)];
    out += ' ';
  }
  return out;
}

// A file that cannot be opened gives an empty string, which SampleProgramParses reports. Binary
// mode keeps the line ends as they are stored.
std::string read_sample() {
  std::ifstream in(std::string(TOVIK_TEST_DATA) + "/parser_sample.tvk", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ParserFuzz, SampleProgramParses) {
  const std::string sample = read_sample();
  ASSERT_FALSE(sample.empty());
  Outcomes outcomes;
  run(sample, outcomes);
  // run() would also accept a syntax error, so the successful parse has to be demanded here.
  EXPECT_EQ(outcomes.ok, 1);
}

TEST(ParserFuzz, RandomTokenStreams) {
  // A fixed seed repeats the same streams on each run. The standard fixes the engine's output but
  // not the distributions', so another standard library may build different streams.
  std::mt19937 rng(20240611);
  Outcomes outcomes;
  for (int i = 0; i < 3000; ++i) {
    run(random_tokens(rng, std::uniform_int_distribution<size_t>(1, 40)(rng)), outcomes);
    // An ASSERT in run() leaves only run(), so the loop stops itself at the first bad source.
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(outcomes.failed, 0);
}

// Statement-shaped streams: a keyword or name, then a few pieces and a line end.
TEST(ParserFuzz, RandomStatements) {
  std::mt19937 rng(7);
  const char* const kStarts[] = {"如果 ", "当 ", "遍历 ", "循环 ", "函数 ", "类 ", "令 ", "匹配 ", "枚举 ", "用 ", "尝试", "返回 ", "甲 = ", "甲, 乙 = "};
  Outcomes outcomes;
  for (int i = 0; i < 3000; ++i) {
    std::string source;
    const int statements = std::uniform_int_distribution<int>(1, 6)(rng);
    for (int s = 0; s < statements; ++s) {
      // The indent of 0, 4 or 8 is drawn without regard to the line before, so blocks are opened,
      // left out and closed at random.
      source += std::string(4 * std::uniform_int_distribution<int>(0, 2)(rng), ' ');
      source += kStarts[std::uniform_int_distribution<size_t>(0, std::size(kStarts) - 1)(rng)];
      source += random_tokens(rng, std::uniform_int_distribution<size_t>(0, 6)(rng));
      source += std::uniform_int_distribution<int>(0, 1)(rng) ? "：\n" : "\n";
    }
    run(source, outcomes);
    if (HasFatalFailure()) return;
  }
  // Both outcomes must occur: with only errors, the tree checks in run() would never have been
  // reached.
  EXPECT_GT(outcomes.ok, 0);
  EXPECT_GT(outcomes.failed, 0);
}

// Every prefix of the sample, cut at each character.
TEST(ParserFuzz, TruncatedSample) {
  const std::string sample = read_sample();
  Outcomes outcomes;
  // The step is the length of the character at pos, so no cut falls inside one. The empty prefix
  // and the full sample both run; the return at the full length leaves before another step is
  // taken.
  for (size_t pos = 0; pos <= sample.size(); pos += utf8::sequence_length(static_cast<unsigned char>(sample[pos]))) {
    run(sample.substr(0, pos), outcomes);
    if (HasFatalFailure() || pos == sample.size()) return;
  }
}

// The sample with lines dropped, duplicated or swapped and pieces inserted.
TEST(ParserFuzz, MutatedSample) {
  const std::string sample = read_sample();
  std::vector<std::string> lines;
  std::stringstream ss(sample);
  for (std::string line; std::getline(ss, line);) lines.push_back(line);
  std::mt19937 rng(99);
  Outcomes outcomes;
  for (int i = 0; i < 1500; ++i) {
    std::vector<std::string> mutated = lines;
    const int edits = std::uniform_int_distribution<int>(1, 4)(rng);
    for (int k = 0; k < edits; ++k) {
      // Made anew for each edit because erasing and inserting change the size. It needs at least
      // one line, since size() - 1 would wrap around at zero.
      std::uniform_int_distribution<size_t> at(0, mutated.size() - 1);
      // Both may pick the same line, in which case a swap changes nothing.
      const size_t a = at(rng), b = at(rng);
      switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
        case 0: mutated.erase(mutated.begin() + static_cast<ptrdiff_t>(a)); break;
        case 1: mutated.insert(mutated.begin() + static_cast<ptrdiff_t>(a), mutated[b]); break;
        case 2: std::swap(mutated[a], mutated[b]); break;
        case 3: {
          std::string& line = mutated[a];
          size_t pos = std::uniform_int_distribution<size_t>(0, line.size())(rng);
          while (pos < line.size() && (static_cast<unsigned char>(line[pos]) & 0xC0) == 0x80) ++pos;
          // No blanks are added, so the piece can merge with its neighbours, and a line-break
          // piece splits the line in two.
          line.insert(pos, kTokens[std::uniform_int_distribution<size_t>(0, std::size(kTokens) - 1)(rng)]);
          break;
        }
        default: {
          std::string& line = mutated[a];
          const size_t keep = line.find_first_not_of(' ');
          // Keeps the indentation and drops a third of the line's bytes after it: with 4 blanks
          // and 8 bytes of text, 12 / 3 = 4 bytes go. The min keeps substr's start within the
          // line, as a start past the end would throw.
          if (keep != std::string::npos) line = line.substr(0, keep) + line.substr(std::min(line.size(), keep + line.size() / 3));
          std::string fixed;  // drop bytes of characters the cut split
          size_t pos = 0;
          while (pos < line.size()) {
            const char32_t c = utf8::decode(line, pos);
            // A character that really is kReplacement is dropped along with the split ones.
            if (c != utf8::kReplacement) utf8::append(fixed, c);
          }
          line = fixed;
        }
      }
      // Erasing the only line would leave nothing for the next edit to pick from.
      if (mutated.empty()) mutated.push_back("");
    }
    std::string source;
    for (const std::string& line : mutated) source += line + "\n";
    run(source, outcomes);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(outcomes.ok, 0);
  EXPECT_GT(outcomes.failed, 0);
}

}  // namespace
}  // namespace tovik
