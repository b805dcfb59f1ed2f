#include "repl/input_complete.h"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(ReplInputComplete, DecidesWhetherToReadOn) {
  struct Case {
    std::vector<std::string> lines;
    bool complete;
  };
  const Case cases[] = {
      {{"1 + 2"}, true},
      {{"如果 真:"}, false},
      {{"如果 真："}, false},
      {{"如果 真:", "    打印(1)"}, false},  // only an empty line ends a block
      {{"打印(1,"}, false},
      {{"打印(1,", "2)"}, true},
      {{"打印((1,", "2)"}, false},
      {{"x = [1,"}, true},  // square and curly brackets hold nothing back
      {{"x = {"}, true},
      {{"打印(\"(\")"}, true},
      {{"打印(“你好”)"}, true},  // “ closes with ”, not with another “
      {{"打印(‘(’)"}, true},
      {{"打印(「(」, 『(』)"}, true},
      {{"打印(”(”)"}, true},  // a closing quote that opens closes itself
      {{"打印(\"a\\\"(\")"}, true},  // an escaped quote does not close
      {{"打印(\"abc"}, false},  // a string that does not end
      {{"x = \"\"\"一", "二"}, false},
      {{"x = \"\"\"一", "二\"\"\""}, true},
      {{"    1"}, false},  // an indented line at the top waits
      {{"x = 1", "    y = 2"}, false},
      {{"  ", "x"}, true},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& line : c.lines) shown += line + "⏎";
    EXPECT_EQ(repl_input_complete(c.lines), c.complete) << shown;
  }
}

TEST(ReplInputComplete, JoinsWithLineFeeds) {
  EXPECT_EQ(join_input_lines({}), "");
  EXPECT_EQ(join_input_lines({"a"}), "a");
  EXPECT_EQ(join_input_lines({"a", "", "b"}), "a\n\nb");
}

}  // namespace
}  // namespace tovik
