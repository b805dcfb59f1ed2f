/*
 * Feeds word lists to the command-line scan and checks how each word is sorted: into a flag, an
 * option's value, the script's path or the script's own arguments. The early tests go through one
 * helper and compare the returned options or error. The last instead holds a second reader of the
 * same words to the scan's result, so the two cannot drift apart on the listed cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "cli/run_options.h"

namespace tovik {
namespace {

RunOptionScan scan(std::vector<std::string> words) { return scan_run_options(words); }

TEST(RunOptions, OptionsAfterThePathAndScriptArguments) {
  // An unknown dashed word goes to the script even before the path, so "-x" does not become the
  // path. "--no-cache" is taken as an option and is absent from the script's words.
  RunOptionScan s = scan({"-x", "a.tvk", "--ast", "b", "--weird", "-", "--no-cache"});
  ASSERT_FALSE(s.error);
  EXPECT_EQ(s.options.file_path, "a.tvk");
  EXPECT_TRUE(s.options.ast);
  EXPECT_EQ(s.options.script_args, (std::vector<std::string>{"-x", "b", "--weird", "-"}));
}

TEST(RunOptions, LoneDashAndEmptyWordArePaths) {
  // The path is optional, so an empty word must count as a path given: in {"", "x"} it fills the
  // place and "x" falls to the script.
  EXPECT_EQ(scan({"-"}).options.file_path, "-");
  EXPECT_EQ(scan({""}).options.file_path, "");
  EXPECT_EQ(scan({"", "x"}).options.script_args, std::vector<std::string>{"x"});
}

TEST(RunOptions, EveryFlag) {
  RunOptions o = scan({"-i", "-v", "--stdin", "--sandbox", "--json-result", "--json-errors", "--ai-card",
                       "--lang-spec", "--load-bytecode", "--dump-bytecode"})
                     .options;
  EXPECT_TRUE(o.repl && o.version && o.read_stdin && o.sandbox && o.json_result && o.json_errors && o.ai_card &&
              o.lang_description && o.load_bytecode && o.dump_bytecode);
  EXPECT_FALSE(o.ast);
  EXPECT_FALSE(o.file_path);
  EXPECT_TRUE(scan({"--repl"}).options.repl);
  EXPECT_TRUE(scan({"--version"}).options.version);
  // Case matters and there are no prefixes.
  RunOptions upper = scan({"--AST", "--vers"}).options;
  EXPECT_FALSE(upper.ast || upper.version);
  // Both unrecognised words are kept for the script, though no path was given.
  EXPECT_EQ(upper.script_args.size(), 2u);
}

TEST(RunOptions, TimeoutForms) {
  EXPECT_EQ(scan({}).options.timeout_secs, 5.0);
  EXPECT_EQ(scan({"--timeout", "2.5"}).options.timeout_secs, 2.5);
  EXPECT_EQ(scan({"--timeout=0.25", "a.tvk"}).options.timeout_secs, 0.25);
  // Both spellings set one value, and the later one wins.
  EXPECT_EQ(scan({"--timeout", "1", "--timeout=3"}).options.timeout_secs, 3.0);
  // The value is consumed even when it looks like an option.
  RunOptionScan neg = scan({"--timeout", "-1", "a.tvk"});
  // The scan checks only that the value is a number, not its sign.
  EXPECT_EQ(neg.options.timeout_secs, -1.0);
  EXPECT_TRUE(neg.options.script_args.empty());
  for (std::vector<std::string> bad : {std::vector<std::string>{"--timeout"},
                                       {"a.tvk", "--timeout", "abc", "--version"},
                                       {"--timeout="},
                                       {"--timeout", ""},
                                       {"--timeout", "--ast"}}) {
    // In the last case "--ast" is consumed as the value and then refused, rather than read as a
    // flag.
    RunOptionScan s = scan(bad);
    ASSERT_TRUE(s.error) << bad.back();
    EXPECT_EQ(*s.error, "--timeout 需要一个数字");
  }
}

TEST(RunOptions, FormatConsumesItsValue) {
  RunOptionScan s = scan({"--format", "x.tvk", "y.tvk", "--format=whatever"});
  // "x.tvk" is swallowed as the format's value, which leaves "y.tvk" as the first free word.
  EXPECT_EQ(s.options.file_path, "y.tvk");
  EXPECT_TRUE(s.options.script_args.empty());
  EXPECT_FALSE(scan({"--format"}).options.file_path);
}

// What the command line's last report, made without allocating, reads of
// the words is what the scan reads: whether a timed or sandboxed run asks
// for its one document.
TEST(RunOptions, TheWordsAskForADocumentAsTheScanReadsThem) {
  const std::vector<std::vector<std::string>> cases = {
      {"a.tvk", "--json-result"},
      {"--sandbox", "a.tvk"},
      {"a.tvk"},
      {},
      {"a.tvk", "--sandbox=1"},                      // a flag with a value is the script's word
      {"a.tvk", "--format", "--sandbox"},            // --format takes the next word, whatever it is
      {"a.tvk", "--format=x", "--sandbox"},
      {"a.tvk", "--json-result", "--timeout", "2"},
      {"a.tvk", "--json-result", "--timeout=2.5"},
      {"a.tvk", "--json-result", "--timeout", "两秒"},  // refused: no document
      {"a.tvk", "--json-result", "--timeout=x"},
      {"a.tvk", "--json-result", "--timeout"},
      {"a.tvk", "--timeout", "--sandbox"},           // the flag is the time limit's value, refused
      {"a.tvk", "--JSON-RESULT", "--json_result"},
      {"--stdin", "--sandbox", "--timeout", "inf"},
  };
  for (const std::vector<std::string>& words : cases) {
    const RunOptionScan s = scan(words);
    // The expected answer comes from the scan itself, so a new case needs only its words. A scan
    // error means no document, even when a flag asking for one came first.
    const bool expected = !s.error && (s.options.sandbox || s.options.json_result);
    std::vector<char*> pointers;
    // The pointers borrow the strings in `cases`, which outlive them; the cast only fits the
    // argv-style element type.
    for (const std::string& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
    std::string shown;
    for (const std::string& word : words) shown += word + " ";
    EXPECT_EQ(run_words_ask_for_a_document(std::span<const std::string>(words)), expected) << shown;
    EXPECT_EQ(run_words_ask_for_a_document(std::span<char* const>(pointers)), expected) << shown;
  }
}

}  // namespace
}  // namespace tovik
