// The small helpers of the debugger: breakpoint line texts, scripted
// command lists, source lines, line lists, the stack listing.
#include <gtest/gtest.h>

#include "cli/debug_command.h"
#include "debug_run.h"

namespace tovik::test {
namespace {

// Full-width digits are folded to ASCII before a piece is judged, so the bad piece of 1２x comes
// back as 12x. Lines are compared only in the cases that expect no bad piece.
TEST(DebugHelpers, LineNumberTexts) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<int64_t> lines;
    std::optional<std::string> bad;
  };
  // Zero is accepted here, as whether a line can stop is decided elsewhere. INT64_MAX still fits,
  // and one more makes the piece bad, as a sign does.
  const Case cases[] = {
      {{"12，15"}, {12, 15}, {}},
      {{"12 15"}, {12, 15}, {}},
      {{"１２,15"}, {12, 15}, {}},
      {{"5", "8,9", "5"}, {5, 8, 9, 5}, {}},
      {{"0"}, {0}, {}},
      {{" ,\u3000"}, {}, {}},
      {{"9223372036854775807"}, {INT64_MAX}, {}},
      {{"3", "1a"}, {3}, "1a"},
      {{"-3"}, {}, "-3"},
      {{"+3"}, {}, "+3"},
      {{"9223372036854775808"}, {}, "9223372036854775808"},
      {{"1２x"}, {}, "12x"},
  };
  for (const Case& c : cases) {
    LineNumbers got = parse_line_numbers(c.texts);
    EXPECT_EQ(got.bad_piece, c.bad) << c.texts.back();
    if (!c.bad) {
      EXPECT_EQ(got.lines, c.lines) << c.texts.back();
    }
  }
}

// Both widths of semicolon separate commands. Pieces are trimmed and empty ones dropped, but the
// space inside 断点 3 stays, since it divides the command from its argument.
TEST(DebugHelpers, ScriptedCommandLists) {
  EXPECT_EQ(split_debug_commands("单步；变量"), (std::vector<std::string>{"单步", "变量"}));
  EXPECT_EQ(split_debug_commands(" 断点 3 ;; 查看 a ;\u3000"), (std::vector<std::string>{"断点 3", "查看 a"}));
  EXPECT_TRUE(split_debug_commands(" ; ；").empty());
}

// Lines count from 1, and 0 also gives the first line. UINT64_MAX is what -1 becomes when
// converted to unsigned, and it must find nothing.
TEST(DebugHelpers, SourceLinesAndLineLists) {
  const std::vector<std::string> lines{"一", "二"};
  EXPECT_EQ(source_line_of(lines, 0), "一");
  EXPECT_EQ(source_line_of(lines, 1), "一");
  EXPECT_EQ(source_line_of(lines, 2), "二");
  EXPECT_EQ(source_line_of(lines, 3), std::nullopt);
  EXPECT_EQ(source_line_of(lines, UINT64_MAX), std::nullopt);
  const int64_t two[] = {3, 7};
  EXPECT_EQ(format_line_list(two), "第 3 行、第 7 行");
  EXPECT_EQ(format_line_list({}), "");
}

TEST(DebugHelpers, UnstoppableBreakpointsKeepTheirOrderAndRepeats) {
  DebugRun run;
  const std::string source = "a = 1\n\nb = 2\n";
  const Json tree = tree_of(source);
  start_session(run, source, RunSetup{}, tree);
  const int64_t lines[] = {2, 3, 9, 2, 1};
  EXPECT_EQ(unstoppable_breakpoints(lines, *run.session), (std::vector<int64_t>{2, 9, 2}));
}

// 7 is padded to four places, while the six digits of 123456 are printed whole and push their row
// out of line.
TEST(DebugHelpers, StackListingPadsLinesToFourPlacesAndNeverCuts) {
  DebugRun run;
  const Json tree = tree_of("");
  start_session(run, "", RunSetup{}, tree);
  const std::vector<StackEntry> stack{{7, "函数「g」"}, {123456, "模块顶层"}};
  print_call_stack(*run.session, &stack);
  EXPECT_EQ(run.console, (std::vector<std::string>{"调用栈（由内到外）：", "  #0 第    7 行  函数「g」",
                                                   "  #1 第 123456 行  模块顶层"}));
}

// 长度 holds a plain integer here and is still hidden, so a builtin is recognised by its name and
// not by its value.
TEST(DebugHelpers, ListingsHideBuiltinsAndTemporariesUnlessAskedForAll) {
  DebugRun run;
  const Json tree = tree_of("");
  start_session(run, "", RunSetup{}, tree);
  std::vector<DebugVariable> vars{{"长度", Value::integer(3)}, {"__t", Value::integer(1)}, {"x", Value()}};
  print_variables(*run.session, "函数「f」", vars, false, false, run.walker);
  EXPECT_EQ(run.console, (std::vector<std::string>{"当前帧（函数「f」）的变量：", "  x = 空",
                                                   "  （另有内建/临时变量没显示，要看用「变量 全部」）"}));
  // The console gathers lines across calls, so it is emptied before the next listing is compared
  // whole.
  run.console.clear();
  print_variables(*run.session, "函数「f」", vars, true, false, run.walker);
  EXPECT_EQ(run.console, (std::vector<std::string>{"当前帧（函数「f」）的变量：", "  __t = 1", "  x = 空",
                                                   "  长度 = 3"}));
  run.console.clear();
  // With nothing hidden the hint about 变量 全部 must be absent too.
  print_variables(*run.session, "函数「f」", {}, false, false, run.walker);
  EXPECT_EQ(run.console, (std::vector<std::string>{"当前帧（函数「f」）的变量：", "  （没有）"}));
}

}  // namespace
}  // namespace tovik::test
