// The scan of a command's words against its option table, in the grammar
// where only value options take "name=value" (the run, format and debug
// commands); the other grammar is the package commands' (packages tests).
#include "support/options/command_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

constexpr OptionSpec kSpecs[] = {
    {"--level", true, "-l", "--level 需要一个数"},
    {"--quiet", false, "-q"},
};

// Each word as "name=value", "name", "name!" (value missing) or "[word]".
std::string scanned(const std::vector<std::string>& words) {
  std::string out;
  for (const ScannedWord& w : scan_command_words(words, kSpecs, InlineValues::ValueOptions)) {
    if (!out.empty()) out += ' ';
    if (!w.option) {
      out.append("[").append(w.word).append("]");
    } else if (!w.option->takes_value) {
      out.append(w.option->name);
    } else {
      out.append(w.option->name).append(w.value ? "=" + *w.value : "!");
    }
  }
  return out;
}

TEST(CommandOptions, ValueOptionsGrammar) {
  const struct {
    std::vector<std::string> words;
    std::string expected;
  } cases[] = {
      {{"a", "--level", "3", "b"}, "[a] --level=3 [b]"},
      {{"-l", "-q"}, "--level=-q"},  // a value is the next word, whatever it looks like
      {{"--level=", "--level=a=b"}, "--level= --level=a=b"},
      {{"-l=3"}, "[-l=3]"},  // "=" follows only the name
      {{"-q", "--quiet", "--quiet=1"}, "--quiet --quiet [--quiet=1]"},
      {{"-", "--Quiet", ""}, "[-] [--Quiet] []"},
      {{"x", "--level"}, "[x] --level!"},
  };
  for (const auto& c : cases) EXPECT_EQ(scanned(c.words), c.expected) << c.expected;
}

TEST(CommandOptions, MissingValueMessage) {
  EXPECT_EQ(missing_value_message(kSpecs[0]), "--level 需要一个数");
  EXPECT_EQ(missing_value_message(OptionSpec{"--out", true}), "--out 需要一个值");
}

}  // namespace
}  // namespace tovik
