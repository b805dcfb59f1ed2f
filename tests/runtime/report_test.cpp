/*
 * Checks the text that render_error_report makes of a RunError, and the functions that fetch the
 * source line it quotes. A report runs in a fixed order: the header, a position block if the error
 * has a line, the call chain, then the hint. The source line comes through a SourceLineProvider
 * callback, which the tests replace with texts, empty answers or a counter. Expected strings are
 * compared exactly, so spaces and line feeds in them matter.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime/errors.h"
#include "runtime/report.h"

namespace tovik {
namespace {

// The closure owns the text, so the provider stays usable after the argument it was made from is
// gone.
SourceLineProvider lines_of(std::string text) {
  return [text = std::move(text)](uint32_t line) { return source_line_from_text(text, line); };
}

SourceLineProvider no_source() {
  return [](uint32_t) -> std::optional<std::string> { return std::nullopt; };
}

// Works on its own copy and returns it, so the error passed in keeps its position. An empty col is
// a case of its own: the marker then falls under column 1.
RunError at(RunError e, uint32_t line, std::optional<uint32_t> col) {
  e.line = line;
  e.col = col;
  return e;
}

TEST(Report, Header) {
  struct Case {
    RunError error;
    std::string want;
  };
  // The message equals the title of this kind, so the header prints it once instead of repeating
  // it in brackets.
  RunError diag = run_error(ErrorKind::ParseMissingColon, "这里少了冒号「：」");
  diag.code = "E0203";
  RunError no_title_kind = run_error(ErrorKind::NameNotFound, "找不到名字「甲」");
  RunError odd = run_error_of_kind("自定义", "m");
  odd.code = "E2002";  // the title follows the kind, not the code
  const Case cases[] = {
      {run_error(ErrorKind::TypeError, "m"), "错误 E2002：类型错误（m）\n"},
      {run_error(ErrorKind::ValueError, "m"), "错误 E2005：数值不对（m）\n"},
      {run_error(ErrorKind::ZeroDivision, ""), "错误 E2001：不能除以零\n"},
      {diag, "错误 E0203：这里少了冒号「：」\n"},
      {no_title_kind, "错误 E0301：找不到这个名字（找不到名字「甲」）\n"},
      {run_error(ErrorKind::RuntimeError, "中断/继续没有对应的循环"), "错误（运行期错误）：中断/继续没有对应的循环\n"},
      {run_error(ErrorKind::RuntimeError, ""), "错误（运行期错误）：\n"},
      {run_error_generic("超时了"), "错误 E2000：运行期错误（超时了）\n"},
      {odd, "错误 E2002：自定义（m）\n"},
  };
  // None of these errors has a line, so the report ends after the header.
  for (const Case& c : cases) EXPECT_EQ(render_error_report(c.error, "f", no_source()), c.want);
}

TEST(Report, PositionBlockWithCaret) {
  RunError e = at(run_error(ErrorKind::TypeError, "m"), 12, 5);
  std::string text = std::string(11, '\n') + "x = 1\n";
  EXPECT_EQ(render_error_report(e, "f", lines_of(text)),
            "错误 E2002：类型错误（m）\n"
            "  ┌─ f:12:5\n"
            "  │\n"
            " 12 │ x = 1\n"
            "    │     ^\n"
            "  │\n");
}

TEST(Report, MarkerLines) {
  struct Case {
    // First and last column, counted from 1 and both included. {3, 6} gives two spaces, tildes
    // under columns 3 to 5 and the caret under 6.
    std::optional<std::pair<uint32_t, uint32_t>> span;
    std::optional<uint32_t> col;
    std::string source;
    std::string marker;  // the line under the source line
  };
  const Case cases[] = {
      {std::pair{3u, 6u}, 3, "令 甲乙丙丁 = 1", "    │   ~~~^"},
      {std::nullopt, std::nullopt, "abc", "    │ ^"},                // no column: column 1
      {std::nullopt, 1, "abc", "    │ ^"},
      {std::pair{0u, 0u}, 1, "abc", "    │ ^"},                      // column 0: no indent
      {std::pair{2u, 2u}, 9, "abc", "    │  ^"},                      // the span wins over the column
      {std::pair{3u, 1u}, 3, "abcd", "    │   ^"},                    // an end before the start is raised
      {std::pair{1u, 2u}, 1, "如果真：", "    │ ~^"},                  // columns count characters
      {std::nullopt, 4, "abc", "    │    ^"},                         // one past the end: a missing token
      {std::nullopt, 4000000000u, "abc", "    │    ^"},               // nonsense columns stop there too
      {std::pair{2u, 4000000000u}, 2, "abc", "    │  ~~^"},
  };
  for (const Case& c : cases) {
    RunError e = at(run_error(ErrorKind::TypeError, "m"), 7, c.col);
    e.span = c.span;
    std::string report = render_error_report(e, "f", lines_of("\n\n\n\n\n\n" + c.source));
    // Just the tail of the report is compared. The leading line feed ties the padded number to the
    // start of its row.
    std::string want_source = "\n  7 │ " + c.source + "\n" + c.marker + "\n  │\n";
    EXPECT_TRUE(report.ends_with(want_source)) << report;
  }
}

// A huge line is shown as a window around the marker, and control
// characters from the source or the message are shown escaped, never sent to
// the terminal.
TEST(Report, LongLinesAndControlCharacters) {
  struct Case {
    // Counts characters of the raw source, before the cut and the escapes, so the marker has to be
    // moved to fit what is shown.
    uint32_t col;
    std::string source;
    std::string shown;   // the source line as shown
    std::string marker;  // the line under it
  };
  const std::string a200(200, 'a');
  const std::string b10000 = std::string(5000, 'b') + "X" + std::string(4999, 'b');
  // The window holds 160 characters. Column 200 of 200 keeps characters 41 to 200 behind an
  // ellipsis, so the caret stands in place 161, after 160 spaces. For column 5001 the window keeps
  // 60 characters before the X and 99 after it. In the escape row, column 3 is the bracket; the
  // four places of \x1B push it to place 6. A tab is left as it is.
  const Case cases[] = {
      {1, a200, std::string(160, 'a') + "…", "    │ ^"},
      {200, a200, "…" + std::string(160, 'a'), "    │ " + std::string(160, ' ') + "^"},
      {201, a200, "…" + std::string(160, 'a'), "    │ " + std::string(161, ' ') + "^"},
      {5001, b10000, "…" + std::string(60, 'b') + "X" + std::string(99, 'b') + "…", "    │ " + std::string(61, ' ') + "^"},
      {3, "a\x1b[2Jb", "a\\x1B[2Jb", "    │      ^"},
      {2, std::string("a\0b", 3), "a\\x00b", "    │  ^"},
      {2, "\t\u00e9", "\t\u00e9", "    │  ^"},
  };
  for (const Case& c : cases) {
    RunError e = at(run_error(ErrorKind::TypeError, "m"), 1, c.col);
    std::string report = render_error_report(e, "f", lines_of(c.source));
    std::string want = "\n  1 │ " + c.shown + "\n" + c.marker + "\n  │\n";
    EXPECT_TRUE(report.ends_with(want)) << report;
  }
  // The hint is escaped like the message.
  RunError e = run_error_with_hint(ErrorKind::ValueError, "坏\x1b]0;标题\x07", "提示\x7f");
  EXPECT_EQ(render_error_report(e, "f", no_source()),
            "错误 E2005：数值不对（坏\\x1B]0;标题\\x07）\n  提示：提示\\x7F\n");
}

TEST(Report, MissingSourceLineLeavesTwoGutterLines) {
  const std::string want =
      "错误 E2002：类型错误（m）\n"
      "  ┌─ 脚本.tvk:3:2\n"
      "  │\n"
      "  │\n";
  // One error serves all five calls: a source line that cannot be had and one that is empty must
  // give the same report.
  RunError e = at(run_error(ErrorKind::TypeError, "m"), 3, 2);
  EXPECT_EQ(render_error_report(e, "脚本.tvk", no_source()), want);
  EXPECT_EQ(render_error_report(e, "脚本.tvk", lines_of("a\nb\n")), want);      // beyond the end
  EXPECT_EQ(render_error_report(e, "脚本.tvk", lines_of("a\nb\n\r\n")), want);  // an empty line
  // A provider may leave line ends on its answer. Once they are stripped nothing remains, and that
  // counts as no source line.
  SourceLineProvider only_line_ends = [](uint32_t) -> std::optional<std::string> { return "\r\n\n"; };
  EXPECT_EQ(render_error_report(e, "脚本.tvk", only_line_ends), want);
  // A null provider is allowed, so the renderer has to test it before calling.
  EXPECT_EQ(render_error_report(e, "脚本.tvk", nullptr), want);
}

TEST(Report, ProviderIsAskedAtMostOnceAndOnlyWithALine) {
  int calls = 0;
  // The answer ends in CR LF, yet the report below shows y = 2 alone: the renderer strips line
  // ends itself.
  SourceLineProvider counting = [&calls](uint32_t line) -> std::optional<std::string> {
    ++calls;
    EXPECT_EQ(line, 1234u);
    return "y = 2\r\n";
  };
  RunError without_line = run_error(ErrorKind::KeyError, "k");
  EXPECT_EQ(render_error_report(without_line, "f", counting), "错误 E2004：找不到这个键（k）\n");
  EXPECT_EQ(calls, 0);

  // Line numbers are padded to three places. 1234 takes four and moves its own bar by one, while
  // the marker row keeps its fixed indent.
  RunError e = at(run_error(ErrorKind::KeyError, "k"), 1234, 1);
  EXPECT_EQ(render_error_report(e, "f", counting),
            "错误 E2004：找不到这个键（k）\n"
            "  ┌─ f:1234:1\n"
            "  │\n"
            "1234 │ y = 2\n"
            "    │ ^\n"
            "  │\n");
  EXPECT_EQ(calls, 1);
}

TEST(Report, CallChainKeepsTheInnermostTwentyAndTheHint) {
  RunError e = run_error_with_hint(ErrorKind::NameNotFound, "找不到名字「甲」", "你是不是想写「乙」？");
  // Frames are pushed from the outermost in. Of 25, the first 25 - 20 = 5 are dropped without a
  // note, so the chain starts at 函数6. The last frame has no line and must print 未知位置.
  for (uint32_t i = 1; i <= 25; ++i)
    e.traceback.push_back({i == 25 ? std::nullopt : std::optional<uint32_t>(i * 10), 3, "函数" + std::to_string(i)});
  // No line feed ends this string: the loop puts one before each entry, and the hint closes the
  // report.
  std::string want = "错误 E0301：找不到这个名字（找不到名字「甲」）\n调用链（从外到内）：";
  for (uint32_t i = 6; i <= 24; ++i) want += "\n  函数" + std::to_string(i) + " ← 第 " + std::to_string(i * 10) + " 行";
  want += "\n  函数25 ← 未知位置";
  want += "\n  提示：你是不是想写「乙」？\n";
  EXPECT_EQ(render_error_report(e, "f", no_source()), want);

  // Position block and call chain together, which fixes their order. In the second source line the
  // digit 1 is character 7, counting 令 as one.
  RunError short_chain = at(run_error(ErrorKind::ZeroDivision, ""), 2, 7);
  short_chain.traceback = {{1, 1, "<模块>"}, {2, 7, "平均"}};
  EXPECT_EQ(render_error_report(short_chain, "a.tvk", lines_of("平均(列表)\n令 x = 1 / 0\n")),
            "错误 E2001：不能除以零\n"
            "  ┌─ a.tvk:2:7\n"
            "  │\n"
            "  2 │ 令 x = 1 / 0\n"
            "    │       ^\n"
            "  │\n"
            "调用链（从外到内）：\n"
            "  <模块> ← 第 1 行\n"
            "  平均 ← 第 2 行\n");
}

TEST(Report, FixIsNotPartOfTheReport) {
  RunError e = run_error(ErrorKind::ParseMissingColon, "m");
  e.code = "E0203";
  // The expected report is the header alone, so neither text of the fix may reach it.
  e.fix = Fix{"如果 真", "如果 真："};
  EXPECT_EQ(render_error_report(e, "f", no_source()), "错误 E0203：这里少了冒号「：」（m）\n");
}

TEST(SourceLines, SplitAtTheTokenizersLineEnds) {
  const struct {
    std::string_view text;
    uint32_t line;
    std::optional<std::string> want;
  } cases[] = {
      {"a\nb\nc", 0, std::nullopt},
      {"a\nb\nc", 1, "a"},
      {"a\nb\nc", 3, "c"},  // a last line without a line feed counts
      {"a\nb\nc\n", 4, std::nullopt},  // the piece after a final line feed does not
      {"a\r\nb\r\n", 1, "a"},
      {"a\r\r\nb", 2, ""},  // a lone CR ends a line, as the tokenizer ends it
      {"a\r\r\nb", 3, "b"},
      {"a\n\nb", 2, ""},
      {"", 1, std::nullopt},
      {"x\r", 1, "x"},
      {"x\r", 2, std::nullopt},
      {"\xEF\xBB\xBFx\ry", 1, "x"},  // the byte-order mark is no part of the first line
      {"\xEF\xBB\xBFx\ry", 2, "y"},
  };
  for (const auto& c : cases) EXPECT_EQ(source_line_from_text(c.text, c.line), c.want) << c.text << c.line;
}

TEST(SourceLines, FileIsReadOnlyWhenItIsTheOneBeingRun) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "tovik_report_test";
  std::filesystem::create_directories(dir);
  std::string run = (dir / "运行.tvk").string();
  std::string other = (dir / "别的.tvk").string();
  std::string bad = (dir / "坏.tvk").string();
  for (auto [path, text] : {std::pair{run, std::string("第一行\r\n第二行")}, std::pair{other, std::string("秘密\n")},
                            std::pair{bad, std::string("\xff\xfe\n")}}) {
    // Binary mode matters for the CR LF in the first file: a text mode that expands line feeds
    // would write CR CR LF and add an empty line.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // The first argument is the file asked for, the second the one being run. Lines are given out
  // just when the two agree and the file can be read as UTF-8.
  EXPECT_EQ(source_line_from_file(run, run, 1), "第一行");
  EXPECT_EQ(source_line_from_file(run, run, 2), "第二行");
  EXPECT_EQ(source_line_from_file(run, run, 3), std::nullopt);
  EXPECT_EQ(source_line_from_file(run, run, 0), std::nullopt);
  // This file exists and holds a line; the answer is empty because its path is not the one being
  // run.
  EXPECT_EQ(source_line_from_file(other, run, 1), std::nullopt);  // a name recorded in a loaded document
  EXPECT_EQ(source_line_from_file(bad, bad, 1), std::nullopt);    // not UTF-8
  // Here the names agree, but no such file was written: a failed open gives an empty answer too.
  EXPECT_EQ(source_line_from_file(run + "x", run + "x", 1), std::nullopt);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tovik
