// The text-producing commands print their document and one line feed, under
// every spelling the command table accepts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captured_output.h"
#include "cli/cli.h"
#include "cli/errcode_command.h"
#include "langdoc/ai_card.h"
#include "langdoc/lang_description.h"
#include "langdoc/table_dumps.h"
#include "services/check_symbols.h"

namespace tovik {
namespace {

// Runs the command line in-process with captured streams and compares what it prints with what the
// document builders return when called directly. Expected texts come from those same builders, so
// the table test checks which words lead to which document, the exit status and the added line
// feed, not the wording. The second test looks at how the printed card ends.
TEST(TextCommands, EverySpellingPrintsTheDocumentAndALineFeed) {
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  const std::string description = dump_lang_description_json() + "\n";
  const std::string card = render_ai_card() + "\n";
  // Two rows carry a second word: a script name before --ai-card still prints the card, and
  // --lang-spec followed by --ai-card prints the description alone.
  for (const Case& c : std::vector<Case>{
           {{"--lang-spec"}, description},
           {{"--lang_spec"}, description},
           {{"--dump-lang-spec"}, description},
           {{"--dump_lang_spec"}, description},
           {{"--ai-card"}, card},
           {{"--ai_card"}, card},
           {{"脚本.tvk", "--ai-card"}, card},  // as a run option, before any file is read
           {{"--lang-spec", "--ai-card"}, description},
           {{"--dump-stdlib"}, dump_stdlib_json() + "\n"},
           {{"--dump_stdlib"}, dump_stdlib_json() + "\n"},
           {{"--dump-methods"}, dump_methods_json() + "\n"},
           {{"--dump_methods"}, dump_methods_json() + "\n"},
           {{"--dump-builtins"}, dump_builtins_json() + "\n"},
           {{"--dump_builtins"}, dump_builtins_json() + "\n"},
           {{"--dump-val-size"}, dump_val_size_json() + "\n"},
           {{"--dump_val_size"}, dump_val_size_json() + "\n"},
           {{"--dump_errcodes"}, dump_errcodes_json() + "\n"},
           {{"--dump-check-symbols"}, dump_check_symbols_json(build_check_symbols()) + "\n"},
           {{"--dump_check_symbols"}, dump_check_symbols_json(build_check_symbols()) + "\n"},
           {{"--dump-format-tables"}, dump_format_tables_json() + "\n"},
       }) {
    test::Captured run = test::capture_output([&] { return cli_main(c.words); });
    EXPECT_EQ(run.status, 0) << c.words[0];
    // Standard error is captured apart, so a stray warning fails here instead of mixing with the
    // document.
    EXPECT_EQ(run.err, "") << c.words[0];
    EXPECT_EQ(run.out, c.want) << c.words[0];
  }
}

// The card text ends with a line feed of its own and the command adds one more, hence the two at
// the end.
TEST(TextCommands, TheCardEndsWithAnEmptyLine) {
  test::Captured run = test::capture_output([] { return cli_main({"--ai-card"}); });
  EXPECT_TRUE(run.out.ends_with("修法建议）。\n\n"));
}

}  // namespace
}  // namespace tovik
