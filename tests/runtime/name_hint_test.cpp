#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/name_hint.h"

namespace tovik {
namespace {

std::optional<std::string> hint(std::string_view name, std::vector<std::string> candidates) {
  return unknown_name_hint(name, std::span<const std::string>(candidates));
}

TEST(NameHint, FixedSpellingsWinOverCandidates) {
  EXPECT_EQ(hint("None", {"None", "空"}), "青简里空值写「空」，不是 Python 的 None");
  EXPECT_EQ(hint("null", {}), "青简里空值写「空」，不是 null");
  EXPECT_EQ(hint("True", {}), "青简里布尔值写「真」，不是 Python 的 True");
  EXPECT_EQ(hint("False", {"Falsy"}), "青简里布尔值写「假」，不是 Python 的 False");
  // Only the exact spellings: none is an ordinary name.
  EXPECT_EQ(hint("none", {}), std::nullopt);
  EXPECT_EQ(hint("none", {"nine"}), "你是不是想写「nine」？");
}

TEST(NameHint, SuggestsSimilarNames) {
  struct Case {
    std::string name;
    std::vector<std::string> candidates;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      // Equal scores go by descending byte order.
      {"打引", {"打印", "长度", "打开"}, "你是不是想写「打开」或「打印」？"},
      {"长读", {"长度"}, "你是不是想写「长度」？"},
      {"长读", {}, std::nullopt},
      // One shared character of four in all: exactly 0.5 stays.
      {"甲", {"乙甲丙"}, "你是不是想写「乙甲丙」？"},
      {"甲", {"乙甲丙丁"}, std::nullopt},
      // Best first, only three.
      {"计数器", {"计数", "计数器", "计数值", "计数器们", "计算器"},
       "你是不是想写「计数器」或「计数器们」或「计数」？"},
      // A prefix and its longer name at equal score: the longer first.
      {"ab", {"a", "abcd"}, "你是不是想写「abcd」或「a」？"},
      {"abcd", {"abc", "abcde"}, "你是不是想写「abcde」或「abc」？"},
      // A name listed twice is suggested twice; the empty candidate scores 0.
      {"总数", {"总和", "", "总和"}, "你是不是想写「总和」或「总和」？"},
      {"", {"a"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hint(c.name, c.candidates), c.want) << c.name;
}

TEST(NameHint, MatchingCountFollowsTheBlockRecursion) {
  const struct {
    std::u32string_view a, b;
    size_t want;
  } cases[] = {
      {U"abxcd", U"abcd", 4},
      {U"", U"abc", 0},
      {U"abc", U"xyz", 0},
      {U"打印", U"打引", 1},
      {U"qabcdxyz", U"xyzqabcd", 5},  // the longest block first, then both sides of it
      {U"ab", U"ba", 1},
      {U"tide", U"diet", 1},  // not symmetric: the first longest block found decides
      {U"diet", U"tide", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(matching_char_count(c.a, c.b), c.want);
}

TEST(NameHint, RatioIsTakenWithTheCandidateFirst) {
  // Candidate diet against the name tide matches 2 of 8 characters twice over
  // (0.5, kept); the other way round only 1 (0.25, dropped).
  EXPECT_EQ(hint("tide", {"diet"}), "你是不是想写「diet」？");
  EXPECT_EQ(hint("diet", {"tide"}), std::nullopt);
}

TEST(NameHint, LongNamesStayCheap) {
  std::string big(20000, 'a');
  std::vector<std::string> candidates = {big, std::string(20000, 'b')};
  EXPECT_EQ(hint(big + "x", candidates), "你是不是想写「" + big + "」？");
}

TEST(NameHint, AcceptsViewsToo) {
  std::vector<std::string_view> names = {"打印", "打开"};
  EXPECT_EQ(unknown_name_hint("打引", std::span<const std::string_view>(names)), "你是不是想写「打开」或「打印」？");
}

}  // namespace
}  // namespace tovik
