#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "support/cancel.h"
#include "support/digest/digest.h"
#include "support/regex/regex.h"
#include "support/regex_spans.h"

namespace tovik {
namespace {

std::string compile_error(std::string_view pattern) {
  std::string error;
  RegexPtr re = compile_regex(pattern, error);
  return re == nullptr ? error : "compiles";
}

struct Case {
  std::string pattern;
  std::string subject;
  std::string expected;
};

void check_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(find_all_spans(c.pattern, c.subject), c.expected) << c.pattern << " on " << c.subject;
}

TEST(RegexCompile, ErrorMessages) {
  const std::string p = "正则表达式写错了：";
  const std::string unsupported = "（目前只支持 `(?:`、`(?=`、`(?!`、`(?P<名>`）";
  const struct {
    std::string pattern;
    std::string message;
  } cases[] = {
      {"a)b", "正则表达式写错了：第 2 个字符处多出来一个「)」"},
      {"中文)", "正则表达式写错了：第 3 个字符处多出来一个「)」"},
      {"(a))(", "正则表达式写错了：第 4 个字符处多出来一个「)」"},
      {"(ab", p + "括号没有配对"},
      {"((a)", p + "括号没有配对"},
      {"(?<=a)b", p + "不支持的分组写法 `(?<`" + unsupported},
      {"(?i)a", p + "不支持的分组写法 `(?i`" + unsupported},
      {"(?", p + "不支持的分组写法 `(? `" + unsupported},
      {"(?P=x)", p + "`(?P` 后面要跟 `<名字>`"},
      {"(?P", p + "`(?P` 后面要跟 `<名字>`"},
      {"(?P<x", p + "组名没有收尾的 `>`"},
      {"a\\", p + "反斜杠后面没有东西"},
      {"[a\\", p + "反斜杠后面没有东西"},
      {"\\1(a)", p + "引用了不存在的分组 `\\1`"},
      {"(a\\1)", p + "引用了不存在的分组 `\\1`"},
      {"(a)\\2", p + "引用了不存在的分组 `\\2`"},
      {"\\x4", p + "十六进制转义位数不够"},
      {"\\x4g", p + "十六进制转义位数不够"},
      {"[\\u12]", p + "十六进制转义位数不够"},
      {"[", p + "字符类没有收尾的 `]`"},
      {"[]", p + "字符类没有收尾的 `]`"},
      {"[^]", p + "字符类没有收尾的 `]`"},
      {"[a-", p + "字符类没有收尾的 `]`"},
      {"a**", p + "量词不能连着写两次（比如 `a**`）"},
      {"a+*", p + "量词不能连着写两次（比如 `a**`）"},
      {"a??+", p + "量词不能连着写两次（比如 `a**`）"},
      {"a{2}?*", p + "量词不能连着写两次（比如 `a**`）"},
      // The first error left to right wins.
      {"(?i)[", p + "不支持的分组写法 `(?i`" + unsupported},
      {"[a)", p + "字符类没有收尾的 `]`"},
  };
  for (const auto& c : cases) EXPECT_EQ(compile_error(c.pattern), c.message) << c.pattern;
  for (const char* fine :
       {"", "(a)\\1", "(?P<>x)", "a*?", "a{2}?", "*", "{", "}", "]", "a{2}{3}", "a*{2}", "\\z\\e\\p"})
    EXPECT_EQ(compile_error(fine), "compiles") << fine;
}

TEST(RegexCompile, NestingIsBoundedWithAClearError) {
  const int limit = kRegexMaxNesting;
  EXPECT_EQ(compile_error(std::string(limit, '(') + "a" + std::string(limit, ')')), "compiles");
  const std::string too_deep = "正则表达式写错了：括号嵌套太深（最多 " + std::to_string(limit) + " 层）";
  EXPECT_EQ(compile_error(std::string(limit + 1, '(') + std::string(limit + 1, ')')), too_deep);
  EXPECT_EQ(compile_error(std::string(100000, '(')), too_deep);
  EXPECT_EQ(compile_error(std::string(50000, '(') + std::string(50000, ')')), too_deep);
  // Nesting at the limit, with every construct that recurses, compiles and matches.
  std::string nested = "a";
  for (int i = 0; i < limit / 2; ++i) nested = "(?:(?=a)" + nested + "|b)*";
  EXPECT_EQ(find_all_spans(nested, "aab"), "[0-3][3-3]");
}

// The behaviour the language defines, including where backtracking engines
// usually differ.
TEST(RegexMatch, Semantics) {
  check_cases({
      {"", "ab", "[0-0][1-1][2-2]"},
      {"b*", "abc", "[0-0][1-2][2-2][3-3]"},
      {"x*", "", "[0-0]"},
      {"a*", "baa", "[0-0][1-3][3-3]"},
      {"a|ab", "ab", "[0-1]"},
      {"a*?b", "aaab", "[0-4]"},
      {"a*b", "aaab", "[0-4]"},
      {"a+?", "aaa", "[0-1][1-2][2-3]"},
      {"a{2,}?", "aaaaa", "[0-2][2-4]"},
      {"a{2}?", "aaa", "[0-2]"},
      {"a.*?b", "aXbYb", "[0-3]"},
      {"a.*b", "aXbYb", "[0-5]"},
      // Anchors: no multi-line mode; $ also before a final line feed.
      {"^b", "a\nb", ""},
      {"^", "ab", "[0-0]"},
      {"\\A", "ab", "[0-0]"},
      {"a$", "a\n", "[0-1]"},
      {"$", "a\n", "[1-1][2-2]"},
      {"$", "a\n\n", "[2-2][3-3]"},
      {"\\Z", "a\n", "[2-2]"},
      {"a\\Z", "a\n", ""},
      {"\\bfoo\\b", "a foo.", "[2-5]"},
      {"\\bfoo\\b", "afoo", ""},
      {"\\B", "", "[0-0]"},
      {"\\B", "ab", "[1-1]"},
      {"\\B", "a  b", "[2-2]"},
      {"\\b", "中文 x", "[0-0][2-2][3-3][4-4]"},
      // Classes and their edges.
      {"[^a]", "a", ""},
      {".", "\n\r", "[1-2]"},
      {"[z-a]", "az", ""},
      {"[]]", "]", "[0-1]"},
      {"[]a]", "a]b", "[0-1][1-2]"},
      {"[^]]", "]a", "[1-2]"},
      {"[a-\\d]", "-5ab", "[0-1][1-2][2-3]"},
      {"[\\d-z]", "-y", "[0-1]"},
      {"[-a]", "-", "[0-1]"},
      {"[a-]", "-", "[0-1]"},
      {"[\\b]", "b", "[0-1]"},
      {"[\\A\\1\\]]", "A1]", "[0-1][1-2][2-3]"},
      {"[[]", "[", "[0-1]"},
      {"[^\\d\\s]", "1 x", "[2-3]"},
      {"[\\D]", "1x", "[1-2]"},
      // Escapes.
      {"\\u00e9", "é", "[0-1]"},
      {"\\ud800", "\xEF\xBF\xBD", "[0-1]"},
      {"\\x41\\t", "A\t", "[0-2]"},
      {"\\012",
       std::string("\0"
                   "12",
                   3),
       "[0-3]"},
      {"\\z\\e\\p\\.", "zep.", "[0-4]"},
      // Literal braces and quantifier characters where no quantifier can stand.
      {"*a", "*a", "[0-2]"},
      {"{2}", "{2}", "[0-3]"},
      {"}]", "}]", "[0-2]"},
      {"a{,3}", "a{,3}", "[0-5]"},
      {"a{2", "a{2", "[0-3]"},
      {"a{2,x}", "a{2,x}", "[0-6]"},
      {"a{99999999999}", "a{99999999999}", "[0-14]"},
      {"a{4294967296}", "a{4294967296}", "[0-13]"},
      {"a{2}{3}", "aa{3}", "[0-5]"},
      {"a*{2}", "aaa{2}", "[0-6]"},
      {"(|a)", "a", "[0-0 0-0][1-1 1-1]"},
      // Counts.
      {"x{0}", "x", "[0-0][1-1]"},
      {"a{3,2}", "aaa", ""},
      {"a{1,2}", "aaa", "[0-2][2-3]"},
      {"(?:ab){2}", "abababab", "[0-4][4-8]"},
      {"(?:ab){1,2}?c", "ababc", "[0-5]"},
      {"a{2,4294967295}", "aaa", "[0-3]"},
      // A failed attempt that began with a long run does not hide a later start.
      {"a*b", "aaaxab", "[4-6]"},
      {"(\\w+)@(\\w+)", "ab cd@ef", "[3-8 3-5 6-8]"},
      {"(?:a*b)+c", "ababxabc", "[5-8]"},
      {"\\w+(?=@)", "ab cd@", "[3-5]"},
      {".*?x", "ab\ncx", "[3-5]"},
  });
}

TEST(RegexMatch, GroupsAndBackReferences) {
  check_cases({
      {"(a)(b)?", "aab", "[0-1 0-1 -][1-3 1-2 2-3]"},
      {"(a)|b", "b", "[0-1 -]"},
      {"(a)*", "aa", "[0-2 1-2][2-2 -]"},
      {"(?=(a))a", "a", "[0-1 -]"},
      {"(?!(a))b", "b", "[0-1 -]"},
      {"(a)?\\1", "b", ""},
      {"(a)?\\1", "aa", "[0-2 0-1]"},
      {"()\\1x", "x", "[0-1 0-0]"},
      // Groups are numbered by their closing parentheses.
      {"((a)b)", "ab", "[0-2 0-1 0-2]"},
      {"((a)b)\\1\\2", "abaab", "[0-5 0-1 0-2]"},
      {"(?P<>x)", "x", "[0-1 0-1]"},
      {"(?P<name>x)(y)", "xy", "[0-2 0-1 1-2]"},
      // \12 is group 1 and a literal 2 while only one group is closed.
      {"(a)\\12", "aa2", "[0-3 0-1]"},
      // The last iteration's capture stays; a backtracked one is undone.
      {"(?:(a)|b)+", "ab", "[0-2 0-1]"},
      {"(a|b)*c", "abac", "[0-4 2-3]"},
      {"(a|ab)(c|bcd)(d*)", "abcd", "[0-4 0-1 1-4 4-4]"},
      {"(a+)+b", "aaab", "[0-4 0-3]"},
      {"(?:(a)|(b))*", "ab", "[0-2 0-1 1-2][2-2 - -]"},
      {"(\\w+)\\s\\1", "hello hello world", "[0-11 0-5]"},
      {"(a*)*b", "aab", "[0-3 0-2]"},
  });
}

// An iteration that consumes nothing is never accepted, even below the minimum.
TEST(RegexMatch, EmptyIterationsAreRefused) {
  check_cases({
      {"(a|)+", "b", ""},
      {"(a?){2}", "a", ""},
      {"(?:)*", "", "[0-0]"},
      {"()*", "x", "[0-0 -][1-1 -]"},
      {"()?", "", "[0-0 -]"},
      {"(a?)+?b", "ab", "[0-2 0-1]"},
      {"(?:a*)*b", "aab", "[0-3]"},
      {"(?:\\b)+a", "a", ""},
      {"(?:x?)*y", "xxy", "[0-3]"},
      {"(a?){2,}", "aa", "[0-2 1-2]"},
      {"(a*)+b", "b", ""},
  });
}

TEST(RegexMatch, UnicodeClasses) {
  check_cases({
      {"\\d", "٣５²Ⅻ", "[0-1][1-2]"},
      {"\\d", "०१२३४५६७८९", "[0-1][1-2][2-3][3-4][4-5][5-6][6-7][7-8][8-9][9-10]"},
      {"\\d", "\xE1\x81\x80", ""},  // U+1040 MYANMAR DIGIT ZERO: not among the \d blocks
      {"\\w", "中_-é", "[0-1][1-2][3-4]"},
      {"\\w", "Ⅻ½", "[0-1][1-2]"},
      {"\\w+", "naïve 日本語", "[0-5][6-9]"},
      {"\\s", "\xE3\x80\x80\x1F a\xC2\x85", "[0-1][1-2][2-3][4-5]"},
      {"\\s", "\xE2\x80\x8B", ""},  // U+200B is not White_Space
      {"\\S+",
       "a\xE3\x80\x80"
       "b",
       "[0-1][2-3]"},
      {"\\W", "a中!", "[2-3]"},
      {"[α-ω]+", "abγδε", "[2-5]"},
      {"[^α]", "αβ", "[1-2]"},
      {".", "😀", "[0-1]"},
      {"😀+", "😀😀x", "[0-2]"},
      {"[😀-😂]", "😁", "[0-1]"},
      {"中.文", "中\n文中x文", "[3-6]"},
  });
}

// A pattern that needs more saved states than the matcher allows ends with
// kTooDeep; one that does not runs over a long subject without native
// recursion.
TEST(RegexMatch, LongSubjectsNeverExhaustTheStack) {
  const std::string ten_mb(10'000'000, 'a');
  const std::string ab = [] {
    std::string s;
    for (int i = 0; i < 5'000'000; ++i) s += "ab";
    return s;
  }();
  EXPECT_EQ(find_all_spans(".*", ten_mb), "[0-10000000][10000000-10000000]");
  EXPECT_EQ(find_all_spans("(a+)$", ten_mb), "[0-10000000 0-10000000]");
  EXPECT_EQ(find_all_spans("(?:ab)*$", ab), "[0-10000000][10000000-10000000]");
  EXPECT_EQ(find_all_spans("(?:a|b)+", ab), "[0-10000000]");
  EXPECT_EQ(find_all_spans("a*?$", ten_mb), "[0-10000000][10000000-10000000]");
  // A group repeated once a line saves states for every line, millions of
  // them, and still reports its last iteration (spans count characters).
  std::string lines;
  size_t characters = 0;
  for (int i = 0; i < 300'000; ++i) {
    const std::string digits = std::to_string(i);
    lines += "第" + digits + "行\n";
    characters += digits.size() + 3;
  }
  lines += "最后";
  EXPECT_EQ(find_all_spans("([^\n]*\n)*最后", lines), "[0-" + std::to_string(characters + 2) + " " +
                                                            std::to_string(characters - 9) + "-" +
                                                            std::to_string(characters) + "]");
  // A capture in every iteration needs saved states: a small budget runs out.
  EXPECT_EQ(find_all_spans("(?:(a)|b)*$", ab, 1'000'000), "too deep");
  EXPECT_EQ(find_all_spans("(?:(a)|b)*$", ab.substr(0, 1000), 1'000'000), "[0-1000 998-999][1000-1000 -]");
}

TEST(RegexMatch, SearchAndMatchAt) {
  std::string error;
  RegexPtr re = compile_regex("b+", error);
  ASSERT_NE(re, nullptr);
  const std::string subject = "abbcb";
  RegexMatcher m(*re, subject);
  EXPECT_EQ(m.match_at(0), RegexOutcome::kNoMatch);
  ASSERT_EQ(m.match_at(1), RegexOutcome::kMatch);
  EXPECT_EQ(m.group_text(0), "bb");
  ASSERT_EQ(m.search(3), RegexOutcome::kMatch);
  EXPECT_EQ(m.group(0).start, 4u);
  EXPECT_EQ(m.search(5), RegexOutcome::kNoMatch);

  // A plain literal is found without running the program.
  RegexPtr literal = compile_regex("cb", error);
  RegexMatcher lm(*literal, subject);
  ASSERT_EQ(lm.search(0), RegexOutcome::kMatch);
  EXPECT_EQ(lm.group_text(0), "cb");
  EXPECT_EQ(regex_group_count(*literal), 0u);
}

// Starts too close to the end for the pattern's shortest match, or past the
// last place where a literal that every match needs begins, are skipped;
// the matches found stay the same.
TEST(RegexMatch, StartsThatCannotMatchAreSkipped) {
  check_cases({
      {"a{3}", "aa", ""},
      {"a{3}", "aaaa", "[0-3]"},
      {"é{2}", "éé", "[0-2]"},
      {"é{2}", "é", ""},
      {"(.)*x", "xaax", "[0-4 2-3]"},
      {"(.)*x", "aaxaa", "[0-3 1-2]"},
      {"ab(?=cd)", "abcdab", "[0-2]"},
      {"x(?!y)", "xyx", "[2-3]"},
      {"a|bc", "bca", "[0-2][2-3]"},
      {"(?:ab){2}c", "ababcabab", "[0-5]"},
      {"(a)\\1", "aaa", "[0-2 0-1]"},
      {"x+y", "xxxx", ""},
      {"中文", "文中文", "[1-3]"},
  });
}

// The cancel signal is looked at while matching: a match that would take
// billions of steps ends with kCancelled. A signal raised before the call
// makes every attempt that runs long stop at its first look, so the cut
// above shows by a clean kNoMatch where an attempt would have been cancelled.
TEST(RegexMatch, CancelledMatchingStops) {
  CancelSignal raised;
  raised.raise();
  const std::string a30(30, 'a');
  const std::string a100k(100000, 'a');
  struct Case {
    std::string_view pattern;
    const std::string& subject;
    RegexOutcome search;
  };
  const Case cases[] = {
      {"(a*)*[b]", a30, RegexOutcome::kCancelled},
      {"(a*)*b$", a30 + "ba", RegexOutcome::kCancelled},
      {"(a*)*b", a30, RegexOutcome::kNoMatch},  // no "b" anywhere
      {"a{100001}", a100k, RegexOutcome::kNoMatch},
      {"(.)*x", a100k, RegexOutcome::kNoMatch},
      {"(.)*[x]", a100k, RegexOutcome::kCancelled},
  };
  for (const Case& c : cases) {
    std::string error;
    RegexPtr re = compile_regex(c.pattern, error);
    ASSERT_NE(re, nullptr) << c.pattern;
    RegexMatcher m(*re, c.subject, kRegexMaxBacktrackFrames, &raised);
    EXPECT_EQ(m.search(0), c.search) << c.pattern;
    RegexMatcher anchored(*re, c.subject, kRegexMaxBacktrackFrames, &raised);
    const RegexOutcome at0 = anchored.match_at(0);
    EXPECT_NE(at0, RegexOutcome::kMatch) << c.pattern;
  }
  // After one match, the rest of the subject holds no "x" to end another.
  {
    std::string error;
    RegexPtr re = compile_regex("(.)*?x", error);
    const std::string subject = "x" + a100k;
    RegexMatcher m(*re, subject, kRegexMaxBacktrackFrames, &raised);
    EXPECT_EQ(m.next(), RegexOutcome::kMatch);
    EXPECT_EQ(m.next(), RegexOutcome::kNoMatch);
  }
  // The thread's signal is the default, and one raised while the search
  // runs stops it. The watchdog only keeps a broken poll from hanging.
  std::string error;
  RegexPtr re = compile_regex("(a*)*[b]", error);
  CancelSignal later;
  std::promise<void> started;
  auto outcome = std::async(std::launch::async, [&] {
    CancelScope scope(later);
    RegexMatcher m(*re, a30);
    started.set_value();
    return m.search(0);
  });
  started.get_future().wait();
  later.raise();
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the search did not stop";
  EXPECT_EQ(outcome.get(), RegexOutcome::kCancelled);
}

TEST(RegexCache, ReusesAndEvicts) {
  RegexCache cache;
  std::string error;
  const Regex* first = cache.get("a+", error);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.get("a+", error), first);
  EXPECT_EQ(cache.get("(", error), nullptr);
  EXPECT_EQ(error, "正则表达式写错了：括号没有配对");
  for (size_t i = 0; i < RegexCache::kCapacity; ++i) {
    const std::string text = std::to_string(i) + "x";
    const Regex* re = cache.get(text, error);
    ASSERT_NE(re, nullptr);
    RegexMatcher m(*re, text);
    EXPECT_EQ(m.search(0), RegexOutcome::kMatch);
  }
  // "a+" was the least recently used and has made way; compiling it again works.
  const Regex* again = cache.get("a+", error);
  ASSERT_NE(again, nullptr);
  RegexMatcher m(*again, "baa");
  ASSERT_EQ(m.search(0), RegexOutcome::kMatch);
  EXPECT_EQ(m.group_text(0), "aa");
  const std::string huge(RegexCache::kMaxPatternBytes + 1, 'q');
  ASSERT_NE(cache.get(huge, error), nullptr);
}

// ---- Comparison with Python's re ------------------------------------------

bool python_available() {
  static const bool available = std::system("python3 -c 'import re' >/dev/null 2>&1") == 0;
  return available;
}

// Runs the find-all iteration of this engine (a match tried at every
// position, the next try at the end of a match or one character past an
// empty one) with Python's `re`, for every case, in one python3 process: one
// line of output per case.
std::vector<std::string> python_find_all(const std::vector<std::pair<std::string, std::string>>& cases) {
  static const char kScript[] = R"(import re, sys
for line in sys.stdin:
    p, s = [bytes.fromhex(x).decode() for x in line.rstrip('\n').split('\t')]
    try:
        r = re.compile(p)
    except re.error:
        print('error')
        continue
    out, pos = [], 0
    while pos <= len(s):
        m = r.match(s, pos)
        if m is None:
            pos += 1
            continue
        spans = ['-' if m.start(g) < 0 else '%d-%d' % m.span(g) for g in range(r.groups + 1)]
        out.append('[' + ' '.join(spans) + ']')
        pos = m.end() if m.end() > m.start() else pos + 1
    print(''.join(out))
)";
  // Test cases may run in parallel processes: the files are theirs alone.
  const std::string stem = testing::TempDir() + "regex_compare_" + std::to_string(getpid()) + "_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name();
  const std::string script = stem + ".py", input = stem + ".in";
  std::ofstream(script) << kScript;
  {
    std::ofstream in(input);
    const auto hex = [](const std::string& s) {
      return bytes_to_lower_hex({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
    };
    for (const auto& [pattern, subject] : cases) in << hex(pattern) << '\t' << hex(subject) << '\n';
  }
  std::vector<std::string> lines;
  FILE* pipe = popen(("python3 '" + script + "' < '" + input + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return lines;
  std::string all;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) all.append(buffer, n);
  pclose(pipe);
  std::remove(script.c_str());
  std::remove(input.c_str());
  for (size_t at = 0; at < all.size();) {
    const size_t nl = all.find('\n', at);
    lines.push_back(all.substr(at, nl - at));
    at = nl + 1;
  }
  EXPECT_EQ(lines.size(), cases.size()) << "python3 did not answer every case";
  lines.resize(cases.size());
  return lines;
}

// Patterns where the two languages mean the same thing: no capture inside
// another capture (numbering differs), none inside a lookahead (Python keeps
// them), no repeat of something that can match empty, ASCII subjects.
const char* const kAgreeingPatterns[] = {
    "abc",          "a|b|c",        "cat|dog|bird", "ca(t|r)s?",    "[a-c]+",       "[^a-c]+",      "\\d+",
    "\\w+",         "\\s+",         "\\W+",         "\\D\\S",       "a.c",          ".+",           ".*?x",
    "^a",           "a$",           "^$",           "\\Aab",        "b\\Z",         "\\bab\\b",     "\\Bb\\B",
    "a*",           "a+?",          "a??b",         "a{2}",         "a{1,2}",       "a{2,}",        "a{0,2}?",
    "(a)(b)",       "(a)|(b)",      "(a|b)*",       "(a|b)+?c",     "(?:ab)+",      "(?:a|bc)*d",   "(\\w)\\1",
    "(a+)b\\1",     "(a|b)\\1+",    "x(?=y)",       "x(?!y)",       "(?=a)\\w+",    "(?!ab)\\w\\w", "a(?=b|c)",
    "(?P<n>a)b",    "\\x61",        "\\u0062",      "[\\]]",        "[a\\-c]+",     "\\.",          "a\\*",
    "(a)(?:b(c))?", "(ab|a)(bc|c)", "(a*)b",        "(a*?)b",       "(.)(.)\\2\\1", "((?:a|b)+)c",  "[ab]{2,3}?",
    "\\d{2,}|\\w",  "(?:x|xy)z",    "(a)b|ab(c)",   "a(b(?!c)|bc)", "^(a|ab)*$",    "a*b",          "(a+)c",
    "(?:a*b)+a",    "\\w+(?=b)",    "(\\w+) ",
};

const char* const kSubjects[] = {
    "",     "a",      "ab",   "abc",  "abab", "aab",  "xyz",        "xy xz", "cats cars", "a1b22c333", "aa bb  cc",
    "abba", "abcabc", "a\nb", "ab\n", "bab",  "aaab", "catdogbird", "ababc", "xyzxz",     "abcd ab",
};

TEST(RegexAgainstPython, FixedTable) {
  std::vector<std::pair<std::string, std::string>> cases;
  for (const char* p : kAgreeingPatterns)
    for (const char* s : kSubjects) cases.emplace_back(p, s);
  if (!python_available()) GTEST_SKIP() << "python3 not available";
  const std::vector<std::string> expected = python_find_all(cases);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(find_all_spans(cases[i].first, cases[i].second), expected[i])
        << "pattern " << cases[i].first << " subject " << cases[i].second;
}

// Random patterns from the agreeing subset, over random short subjects.
class PatternGenerator {
 public:
  explicit PatternGenerator(uint64_t seed) : state_(seed) {}

  std::string pattern() {
    closed_ = 0;
    return alternation(0, false).text;
  }

  std::string subject() {
    static const char kAlphabet[] = "abx1 \n";
    std::string s(pick(8), ' ');
    for (char& c : s) c = kAlphabet[pick(6)];
    return s;
  }

 private:
  struct Part {
    std::string text;
    bool nullable;
  };

  static std::string wrap(const char* open, const std::string& text, const char* close) {
    std::string out = open;
    out += text;
    out += close;
    return out;
  }

  size_t pick(size_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<size_t>(state_ % n);
  }

  Part alternation(int depth, bool no_capture) {
    Part p = sequence(depth, no_capture);
    const size_t more = pick(4) == 0 ? 1 + pick(2) : 0;
    for (size_t i = 0; i < more; ++i) {
      Part q = sequence(depth, no_capture);
      p.text += "|" + q.text;
      p.nullable = p.nullable || q.nullable;
    }
    return p;
  }

  Part sequence(int depth, bool no_capture) {
    Part p{"", true};
    const size_t n = 1 + pick(3);
    for (size_t i = 0; i < n; ++i) {
      Part q = quantified(depth, no_capture);
      p.text += q.text;
      p.nullable = p.nullable && q.nullable;
    }
    return p;
  }

  Part quantified(int depth, bool no_capture) {
    Part p = item(depth, no_capture);
    if (p.nullable || pick(3) != 0) return p;
    static const char* const kQuantifiers[] = {"*", "+", "?", "{2}", "{1,3}", "{0,2}", "{2,}"};
    const size_t q = pick(7);
    p.text += kQuantifiers[q];
    if (pick(3) == 0) p.text += "?";
    p.nullable = q == 0 || q == 2 || q == 5;
    return p;
  }

  Part item(int depth, bool no_capture) {
    static const char* const kAtoms[] = {"a", "b", "x", ".", "[ab]", "[^a]", "\\d", "\\w", "\\s", "[a-c]", "\\W", "ab"};
    static const char* const kAnchors[] = {"^", "$", "\\b", "\\A", "\\Z", "\\b"};
    const size_t kind = pick(depth < 3 ? 10 : 6);
    if (kind < 4) return {kAtoms[pick(12)], false};
    if (kind == 4) return {kAnchors[pick(6)], true};
    if (kind == 5) {
      if (closed_ == 0) return {"a", false};
      return {wrap("\\", std::to_string(1 + pick(closed_)), ""), true};
    }
    if (kind == 6 && !no_capture) {
      Part inner = alternation(depth + 1, true);
      ++closed_;
      return {wrap("(", inner.text, ")"), inner.nullable};
    }
    if (kind == 7) {
      Part inner = alternation(depth + 1, true);
      return {wrap(pick(2) ? "(?=" : "(?!", inner.text, ")"), true};
    }
    Part inner = alternation(depth + 1, no_capture);
    return {wrap("(?:", inner.text, ")"), inner.nullable};
  }

  uint64_t state_;
  size_t closed_ = 0;
};

TEST(RegexAgainstPython, RandomPatterns) {
  PatternGenerator gen(0x9E3779B97F4A7C15u);
  std::vector<std::pair<std::string, std::string>> cases;
  for (int i = 0; i < 600; ++i) {
    const std::string p = gen.pattern();
    for (int j = 0; j < 8; ++j) cases.emplace_back(p, gen.subject());
  }
  if (!python_available()) GTEST_SKIP() << "python3 not available";
  const std::vector<std::string> expected = python_find_all(cases);
  int failures = 0;
  for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
    const std::string ours = find_all_spans(cases[i].first, cases[i].second);
    if (ours == expected[i]) continue;
    ++failures;
    ADD_FAILURE() << "pattern " << cases[i].first << " subject " << testing::PrintToString(cases[i].second)
                  << "\n  ours   " << ours << "\n  python " << expected[i];
  }
}

// Where the language means something else than Python's re, on purpose. Each
// row holds this engine's answer; the test also confirms that Python's differs.
TEST(RegexAgainstPython, DiffersOnPurpose) {
  const Case cases[] = {
      {"((a)b)", "ab", "[0-2 0-1 0-2]"},  // groups numbered by closing parenthesis
      {"(a|)+", "b", ""},                 // an empty iteration is never accepted
      {"(a?){2}", "a", ""},               // ... not even below the minimum
      {"()?", "", "[0-0 -]"},             // ... so the group keeps no empty capture
      {"(?=(a))a", "a", "[0-1 -]"},       // a lookahead keeps none of its captures
      {"\\012", "\n", ""},                // \0 is U+0000, never octal
      {"a{,3}", "aa", ""},                // {,n} is literal text
      {"a{2}{3}", "aa{3}", "[0-5]"},      // a brace after a quantifier starts a literal
      {"\\z", "z", "[0-1]"},              // unknown escapes are the character itself
      {"[a-\\d]", "-", "[0-1]"},          // a range to a named set is three members
      {"[z-a]", "z", ""},                 // an inverted range matches nothing
      {"a{3,2}", "aaa", ""},              // min above max never matches
      {"(?P<>x)", "x", "[0-1 0-1]"},      // empty group names are allowed
      {"(a)\\12", "aa2", "[0-3 0-1]"},    // \12 names group 1 while only one is closed
      {"\\d", "\xE1\x81\x80", ""},        // \d is a fixed set of digit blocks, not all of Nd
      {"\\B", "", "[0-0]"},               // \B matches in the empty text
      {"(a*)+b", "b", ""},                // an empty first iteration fails a + too
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Case& c : cases) pairs.emplace_back(c.pattern, c.subject);
  const std::vector<std::string> python = python_available() ? python_find_all(pairs) : std::vector<std::string>();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(find_all_spans(cases[i].pattern, cases[i].subject), cases[i].expected) << cases[i].pattern;
    if (!python.empty()) {
      EXPECT_NE(python[i], cases[i].expected) << cases[i].pattern;
    }
  }
}

}  // namespace
}  // namespace tovik
