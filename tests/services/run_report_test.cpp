/*
 * Checks how source text is cut into numbered lines and how run errors become JSON. The JSON is
 * compared as text, so member order and spacing count as well as values. Syntax diagnostics are
 * first turned into run errors and then share that form, wrapped in a result line.
 */
#include <gtest/gtest.h>

#include "runtime/errors.h"
#include "services/run_report.h"

namespace tovik {
namespace {

TEST(RunReport, SourceLines) {
  EXPECT_EQ(split_source_lines("a\r\nb\rc"), (std::vector<std::string>{"a", "b", "c"}));
  // A closing newline ends the last line without starting another, so "\n" gives one empty line
  // and "" gives none.
  EXPECT_EQ(split_source_lines("a\n\nb\n"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split_source_lines(""), std::vector<std::string>{});
  EXPECT_EQ(split_source_lines("\n"), std::vector<std::string>{""});
  std::vector<std::string> lines{"x", "y"};
  EXPECT_EQ(source_line_from_list(lines, 2), "y");
  // Line numbers start at 1, so with two lines both 0 and 3 give nullopt.
  for (int64_t n : {0, -1, 3}) EXPECT_EQ(source_line_from_list(lines, n), std::nullopt) << n;
}

TEST(RunReport, ErrorObjectMembersAndOrder) {
  RunError e = run_error(ErrorKind::TypeError, "不能把「文本」和「整数」相加");
  e.line = 3;
  e.col = 5;
  e.hint = "用 文本() 转换";
  e.traceback = {{1, 1, "<模块>"}, {std::nullopt, std::nullopt, "加"}};
  e.fix = Fix{"a", "b"};
  EXPECT_EQ(json_out_to_text(run_error_to_json_out(e)),
            R"({"code": "E2002", "title": "类型错误", "message": "不能把「文本」和「整数」相加", "line": 3, "col": 5, )"
            R"("hint": "用 文本() 转换", "trace": [{"func": "<模块>", "line": 1, "col": 1}, )"
            R"({"func": "加", "line": null, "col": null}], "fix": {"old": "a", "new": "b", "line": 3, "col": 5}})");
}

TEST(RunReport, TitleFallsBackToTheKind) {
  RunError plain = run_error_generic("坏了");
  // Missing positions and hint are written as null, whereas an empty trace and an absent fix are
  // left out.
  EXPECT_EQ(json_out_to_text(run_error_to_json_out(plain)),
            R"({"code": "E2000", "title": "运行期错误", "message": "坏了", "line": null, "col": null, "hint": null})");
  RunError unknown = run_error(ErrorKind::ValueError, "x");
  unknown.code = "E9999";
  std::string text = json_out_to_text(run_error_to_json_out(unknown));
  EXPECT_NE(text.find(R"("code": "E9999", "title": ")" + std::string(error_title_for_kind("值错误")) + "\""),
            std::string::npos)
      << text;
  RunError none = run_error(ErrorKind::ValueError, "x");
  none.code.reset();
  // Searching backwards from position 0 can match only at the start, making this a prefix check.
  EXPECT_EQ(json_out_to_text(run_error_to_json_out(none)).rfind(R"({"code": null, "title": ")", 0), 0u);
}

TEST(RunReport, ErrorLine) {
  SyntaxError d;
  d.kind = ErrorKind::ParseMissingColon;
  d.message = "少了冒号";
  d.line = 2;
  d.col = 7;
  std::string line = json_error_line(run_error_from_diagnostic(d));
  EXPECT_EQ(line.rfind(R"({"ok": false, "errors": [{"code": "E0203", "title": "这里少了冒号「：」", )", 0), 0u) << line;
  EXPECT_EQ(line.back(), '}');
}

}  // namespace
}  // namespace tovik
