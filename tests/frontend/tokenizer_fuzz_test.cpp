// Random and truncated sources: the tokenizer never crashes, and whatever it
// returns keeps its invariants (one EOF at the end, balanced INDENT/DEDENT,
// positions inside the text, errors with a lexical code and a place).
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "frontend/lex/tokenizer.h"
#include "support/text/utf8.h"

namespace tovik {
namespace {

size_t char_count_of_line(const TokenizedSource& src, uint32_t line) {
  return utf8::char_count(src.lines[line - 1]);
}

// Walks the tokens once, carrying the block depth and the previous kind along. An ASSERT here
// leaves only this function, so the tests ask HasFatalFailure() after each run to stop at the
// first bad source.
void check_ok(const std::string& source, const TokenizedSource& src) {
  SCOPED_TRACE(source);
  const auto& tokens = src.tokens;
  ASSERT_FALSE(tokens.empty());
  ASSERT_EQ(tokens.back().kind, TokenKind::Eof);
  EXPECT_EQ(tokens.back().line, src.lines.size());
  int depth = 0;
  // Starting from Newline makes a NEWLINE as the very first token fail too.
  TokenKind previous = TokenKind::Newline;
  bool in_final_dedents = false;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const Token& t = tokens[i];
    ASSERT_NE(t.kind, TokenKind::Eof);
    ASSERT_GE(t.line, 1u);
    ASSERT_LE(t.line, src.lines.size());
    ASSERT_GE(t.col, 1u);
    if (!t.source_line) {
      // Only the DEDENT tokens that close the text lack a source line.
      ASSERT_EQ(t.kind, TokenKind::Dedent);
      in_final_dedents = true;
    } else {
      // Once a token without a source line has been seen, every later one before EOF must lack it
      // as well, so the closing DEDENTs form one unbroken run.
      ASSERT_FALSE(in_final_dedents);
      ASSERT_LT(*t.source_line, src.lines.size());
    }
    switch (t.kind) {
      case TokenKind::Indent:
        ++depth;
        break;
      case TokenKind::Dedent:
        // Checked before the decrement, so a DEDENT without an open INDENT fails where it stands
        // and not just in the final balance.
        ASSERT_GT(depth, 0);
        --depth;
        break;
      case TokenKind::Newline:
        // With the two checks below, a NEWLINE must follow a token of code: blank lines give none,
        // and none comes straight after a layout token.
        ASSERT_NE(previous, TokenKind::Newline) << "token " << i;
        ASSERT_NE(previous, TokenKind::Indent) << "token " << i;
        ASSERT_NE(previous, TokenKind::Dedent) << "token " << i;
        ASSERT_EQ(t.text(), "\n");
        break;
      case TokenKind::Op:
        // An operator's end column is exclusive: a bracket in column 3 has 3-4, so at the end of a
        // line it reaches one past the last character. The kinds under default have inclusive
        // ends, and a one-character name there has 3-3.
        ASSERT_GT(t.end_col, t.col);
        ASSERT_LE(t.end_col, char_count_of_line(src, t.line) + 1);
        break;
      default: {
        const bool spans_lines = t.kind == TokenKind::String && *t.source_line + 1 != t.line;
        if (!spans_lines) {
          ASSERT_EQ(*t.source_line + 1, t.line);
          ASSERT_GE(t.end_col, t.col);
          ASSERT_LE(t.end_col, char_count_of_line(src, t.line));
        } else {
          ASSERT_GT(*t.source_line + 1, t.line);
        }
        if (t.kind == TokenKind::FString) {
          // The parser tokenizes the expression parts on their own.
          for (const FStringPart& p : t.value.as_fstring())
            if (p.kind == FStringPart::Kind::Expr) (void)tokenize_source(p.text);
        }
      }
    }
    previous = t.kind;
  }
  ASSERT_EQ(depth, 0);
}

// The lines may be null, and then the upper bounds of the place go unchecked.
void check_error(const std::string& source, const TokenizedSource* lines, const TokenizeError& e) {
  SCOPED_TRACE(source);
  ASSERT_EQ(e.code().size(), 5u);
  // Codes compare as text. With the length fixed at five above, this range admits exactly E0101 to
  // E0106.
  ASSERT_TRUE(e.code() >= "E0101" && e.code() <= "E0106") << e.code();
  ASSERT_FALSE(e.message.empty());
  ASSERT_GE(e.line, 1u);
  ASSERT_GE(e.col, 1u);
  ASSERT_TRUE(e.source_line);
  ASSERT_EQ(*e.source_line + 1, e.line);
  if (lines) {
    ASSERT_LE(e.line, lines->lines.size());
    // An error may stand one past the last character, as for a string left open: a line of 7
    // characters allows column 8.
    ASSERT_LE(e.col, char_count_of_line(*lines, e.line) + 1);
  }
  ASSERT_EQ(e.span.has_value(), e.code() == "E0106");
}

// Counts of sources that tokenized and that failed, so that a test can
// check it exercised both paths.
struct Outcomes {
  int ok = 0;
  int failed = 0;
};

void run(const std::string& source, Outcomes* outcomes = nullptr) {
  auto r = tokenize_source(source);
  // The conditional picks one of the two counters itself, not a copy, so the increment lands in
  // the caller's struct.
  if (outcomes) ++(r ? outcomes->ok : outcomes->failed);
  if (r) {
    check_ok(source, r.value());
  } else {
    // The lines as the tokenizer splits them, to place the error.
    TokenizedSource lines;
    // Characters can be counted reliably only in valid UTF-8, so for other input the error's place
    // is not held against the lines.
    const bool valid = utf8::is_valid(source);
    std::string_view text = source;
    // Columns count from after the byte-order mark, so it must not add a character to the first
    // line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    size_t start = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] != '\n' && text[k] != '\r') continue;
      lines.lines.emplace_back(text.substr(start, k - start));
      // CR LF is a single line end. In "a\r\nb" k moves from 1 to 2 and the next line starts at 3;
      // without this step an empty line would come between a and b.
      if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
      start = k + 1;
    }
    // A last line without a line end still counts, but a final line end opens no further line:
    // "a\n" has one.
    if (start < text.size()) lines.lines.emplace_back(text.substr(start));
    check_error(source, valid ? &lines : nullptr, r.error());
  }
}

// The length counts characters, not bytes. Each is drawn by percentage: 35 printable ASCII, 20
// marks the language uses, 20 from the CJK block, 13 wide marks, and the rest from wider ranges
// and control characters.
std::string random_text(std::mt19937& rng, size_t length) {
  static const char32_t kSpecial[] = {U'\n', U'\r', U'\t', U' ', U'#', U'-', U'\'', U'"', U'`', U'{', U'}',
                                      U'\\', U'(', U')', U'[', U']', U'.', U'e', U'0', U'9', U':'};
  static const char32_t kWide[] = {U'\u3000', U'「', U'」', U'『', U'』', U'‘', U'’', U'“', U'”', U'（',
                                   U'）', U'：', U'，', U'＝', U'、', U'。', U'￥', U'＃', U'＂', U'\u00A0'};
  std::string out;
  std::uniform_int_distribution<int> pick(0, 99);
  for (size_t i = 0; i < length; ++i) {
    int p = pick(rng);
    char32_t c;
    if (p < 35) {
      c = static_cast<char32_t>(std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
    } else if (p < 55) {
      c = kSpecial[std::uniform_int_distribution<size_t>(0, std::size(kSpecial) - 1)(rng)];
    } else if (p < 75) {
      c = static_cast<char32_t>(std::uniform_int_distribution<int>(0x4E00, 0x9FFF)(rng));
    } else if (p < 88) {
      c = kWide[std::uniform_int_distribution<size_t>(0, std::size(kWide) - 1)(rng)];
    } else if (p < 94) {
      c = static_cast<char32_t>(std::uniform_int_distribution<int>(0x80, 0xFFFD)(rng));
      // Surrogates have no valid UTF-8 form, and RandomUtf8Text asserts that its texts are valid.
      if (c >= 0xD800 && c <= 0xDFFF) c = U'?';
    } else if (p < 97) {
      c = static_cast<char32_t>(std::uniform_int_distribution<int>(0x10000, 0x10FFFF)(rng));
    } else {
      c = static_cast<char32_t>(std::uniform_int_distribution<int>(0, 0x1F)(rng));
    }
    utf8::append(out, c);
  }
  return out;
}

// Many pieces are broken or unfinished on their own, such as a lone opening quote, 1e or #-, so
// that joining them reaches states random characters seldom spell. The long number is one more
// than a signed 64-bit integer holds.
const char* const kPieces[] = {
    "如果", "否则", "否则如果", "遍历", "在", "函数", "返回", "类", "令", "真", "假", "空", "与", "或", "非",
    "甲", "乙", "名字", "如果甲", "x", "_y", "abc1", "0", "42", "007", "3.14", ".5", "1.", "1e5", "1e",
    "9223372036854775808", "'s'", "\"t\"", "「字」", "'''", "\"\"\"", "「「「", "`a{b}c`", "`{", "`", "{{",
    "}}", "{", "}", "(", ")", "[", "]", "（", "）", "：", ":", "，", ",", "=", "==", "+=", "//=", "**",
    "->", "+", "-", "*", "/", "%", "<", ">", "^", ".", "#", "# 注释", "#-", "-#", "#-#", "\\", "\\n", ";",
    "!", "。", "\u3000", "\t", " ", "  ", "\n", "\n    ", "\n\t", "\n  ", "\r\n", "\r",
};

// Half of the separator draws, 3 to 5, add nothing, so neighbouring pieces often fuse, as a
// keyword with a name. The others add a space, a line end, or a line end with four blanks.
std::string random_mixture(std::mt19937& rng, size_t count) {
  std::uniform_int_distribution<size_t> pick(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> sep(0, 5);
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kPieces[pick(rng)];
    switch (sep(rng)) {
      case 0: out += " "; break;
      case 1: out += "\n"; break;
      case 2: out += "\n    "; break;
      default: break;
    }
  }
  return out;
}

// A file that cannot be opened gives an empty string, which the caller must check. Binary mode
// keeps the line ends as they are stored.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Byte offsets of every character boundary of a valid text, and its end.
std::vector<size_t> boundaries(const std::string& s) {
  std::vector<size_t> out;
  // Steps by what the first byte of each character announces, so text that is not valid UTF-8
  // would put the offsets out of step.
  for (size_t pos = 0; pos < s.size(); pos += utf8::sequence_length(static_cast<unsigned char>(s[pos])))
    out.push_back(pos);
  // With the end included, every character k has its far side at k + 1, and the whole text is
  // among the prefixes.
  out.push_back(s.size());
  return out;
}

TEST(TokenizerFuzz, RandomUtf8Text) {
  std::mt19937 rng(20240601);
  Outcomes outcomes;
  for (int i = 0; i < 3000; ++i) {
    std::string s = random_text(rng, std::uniform_int_distribution<size_t>(0, 80)(rng));
    ASSERT_TRUE(utf8::is_valid(s));
    run(s, &outcomes);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(outcomes.ok, 100);
  EXPECT_GT(outcomes.failed, 100);
}

TEST(TokenizerFuzz, RandomMixturesOfTokens) {
  std::mt19937 rng(7);
  Outcomes outcomes;
  for (int i = 0; i < 4000; ++i) {
    run(random_mixture(rng, std::uniform_int_distribution<size_t>(1, 40)(rng)), &outcomes);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(outcomes.ok, 400);
  EXPECT_GT(outcomes.failed, 400);
}

// The cuts fall on character boundaries only, so if the sample is valid UTF-8 every piece of it is
// too, and the places of errors are checked in full.
TEST(TokenizerFuzz, TruncatedAndMutatedPrograms) {
  const std::string program = read_file(std::string(TOVIK_TEST_DATA) + "/sample.tvk");
  ASSERT_FALSE(program.empty());
  std::vector<size_t> cuts = boundaries(program);
  for (size_t cut : cuts) {
    run(program.substr(0, cut));  // every prefix
    run(program.substr(cut));     // every suffix
    if (HasFatalFailure()) return;
  }
  // Single-character deletions and insertions of language pieces.
  std::mt19937 rng(99);
  // The last usable index is the size less 2, because the deletion below also reads cuts[k + 1].
  // The sample is not empty, so there are at least two cuts.
  std::uniform_int_distribution<size_t> where(0, cuts.size() - 2);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  for (int i = 0; i < 1500; ++i) {
    size_t k = where(rng);
    std::string deleted = program.substr(0, cuts[k]) + program.substr(cuts[k + 1]);
    std::string inserted = program.substr(0, cuts[k]) + kPieces[piece(rng)] + program.substr(cuts[k]);
    run(deleted);
    run(inserted);
    if (HasFatalFailure()) return;
  }
}

// No outcomes are counted here, since random bytes need not give both results. Sources that do
// tokenize still go through all of check_ok.
TEST(TokenizerFuzz, InvalidUtf8BytesDoNotCrash) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 1500; ++i) {
    std::string s(std::uniform_int_distribution<size_t>(0, 60)(rng), '\0');
    for (char& c : s) c = static_cast<char>(byte(rng));
    run(s);
    if (HasFatalFailure()) return;
  }
}

TEST(TokenizerFuzz, LineTokenizerFromAnyStartAndPendingState) {
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    std::string line = random_mixture(rng, std::uniform_int_distribution<size_t>(1, 12)(rng));
    std::u32string chars;
    size_t pos = 0;
    while (pos < line.size()) {
      char32_t c = utf8::decode(line, pos);
      // The line tokenizer is given a single line, so the line ends that the mixture contains are
      // dropped.
      if (c != U'\n' && c != U'\r') chars.push_back(c);
    }
    // The start may equal the size, which leaves nothing of the line to read.
    size_t start = std::uniform_int_distribution<size_t>(0, chars.size())(rng);
    std::optional<PendingString> pending;
    // Every third line is read with a string still pending from before it.
    if (i % 3 == 0) pending = PendingString{"x\n", 1, 1, U'「'};
    auto r = tokenize_line(chars, start, 0, 1, pending);
    if (r) {
      for (const Token& t : r.value()) {
        // The start is an index from 0 and columns count from 1, so with start 4 the first
        // possible column is 5.
        ASSERT_GT(t.col, start);
        ASSERT_LE(t.end_col, chars.size() + 1);
        ASSERT_NE(t.kind, TokenKind::Newline);
      }
    } else {
      // An error may also stand one past the end of the line, where something expected is absent.
      ASSERT_GE(r.error().col, start + 1);
      ASSERT_LE(r.error().col, chars.size() + 1);
    }
    // An escape read at any backslash never reads past the line.
    for (size_t k = 0; k < chars.size(); ++k)
      if (chars[k] == U'\\') (void)read_string_escape(chars, k, 0, 1);
  }
}

}  // namespace
}  // namespace tovik
