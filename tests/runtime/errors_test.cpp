/*
 * Checks how the text of an error kind leads to a code, a title and a parent kind, and how
 * RunError values are built from kinds and from syntax diagnostics. Lookups take the kind as text,
 * while the constructors take either an ErrorKind or the text and fill in the code themselves.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/errors.h"

namespace tovik {
namespace {

TEST(RunErrors, KindsMapToCodesAndTitles) {
  struct Case {
    std::string_view kind;
    std::optional<std::string_view> code;
    std::string_view title;
  };
  // A title may differ from its kind, as 值错误 gives 数值不对. A kind that is not known has no code and
  // serves as its own title, even when empty. 运行期错误 has no code either.
  const Case cases[] = {
      {"异常", "E2009", "异常"},
      {"运行期错误", std::nullopt, "运行期错误"},
      {"类型错误", "E2002", "类型错误"},
      {"值错误", "E2005", "数值不对"},
      {"索引错误", "E2003", "索引越界"},
      {"键错误", "E2004", "找不到这个键"},
      {"除零错误", "E2001", "不能除以零"},
      {"文件错误", "E2007", "文件错误"},
      {"断言错误", "E2008", "断言没通过"},
      {"这个东西不能调用", "E2006", "这个东西不能调用"},
      {"输入结束", "E2010", "输入结束"},
      {"程序被中断", "E2100", "程序被中断"},
      {"找不到这个名字", "E0301", "找不到这个名字"},
      {"找不到这个函数", "E0302", "找不到这个函数"},
      {"", std::nullopt, ""},
      {"Exception", std::nullopt, "Exception"},
      {"类型错误 ", std::nullopt, "类型错误 "},  // the whole text must match
      {"这里少了冒号「：」", std::nullopt, "这里少了冒号「：」"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_code_for_kind(c.kind), c.code) << c.kind;
    EXPECT_EQ(error_title_for_kind(c.kind), c.title) << c.kind;
  }
}

TEST(RunErrors, ParentsFormTheCatchHierarchy) {
  for (const char* kind : {"类型错误", "值错误", "索引错误", "键错误", "除零错误", "文件错误", "断言错误"})
    EXPECT_EQ(error_kind_parent(kind), "运行期错误") << kind;
  // Walking up from 键错误 gives 运行期错误, then 异常, then nothing. Having a code does not imply a parent:
  // 找不到这个名字 has E0301 but stands outside the chain.
  EXPECT_EQ(error_kind_parent("运行期错误"), "异常");
  for (const char* kind : {"异常", "找不到这个名字", "这个东西不能调用", "输入结束", "自定义"})
    EXPECT_EQ(error_kind_parent(kind), std::nullopt) << kind;
}

TEST(RunErrors, ConstructorsLeaveThePositionToTheExecutor) {
  RunError e = run_error(ErrorKind::TypeError, "m");
  EXPECT_EQ(e.kind, "类型错误");
  EXPECT_EQ(e.message, "m");
  EXPECT_EQ(e.code, "E2002");
  // These test whether each optional is set, not its value, so even a line of 0 would fail.
  EXPECT_FALSE(e.line || e.col || e.span || e.hint || e.fix);
  EXPECT_TRUE(e.traceback.empty());

  EXPECT_EQ(run_error(ErrorKind::RuntimeError, "m").kind, "运行期错误");
  EXPECT_EQ(run_error(ErrorKind::RuntimeError, "m").code, std::nullopt);
  EXPECT_EQ(run_error_of_kind("运行期错误", "m").code, std::nullopt);
  EXPECT_EQ(run_error_of_kind("自定义", "m").code, std::nullopt);
  EXPECT_EQ(run_error_of_kind("自定义", "m").kind, "自定义");
  EXPECT_EQ(run_error_of_kind("键错误", "m").code, "E2004");

  // Same kind as run_error with RuntimeError, but this one carries E2000, so the kind alone does
  // not tell the two apart.
  RunError g = run_error_generic("m");
  EXPECT_EQ(g.kind, "运行期错误");
  EXPECT_EQ(g.code, "E2000");
  EXPECT_EQ(g.hint, std::nullopt);
  EXPECT_EQ(run_error_generic("m", "h").hint, "h");

  RunError h = run_error_with_hint(ErrorKind::NameNotFound, "找不到名字「甲」", "你是不是想写「乙」？");
  EXPECT_EQ(h.code, "E0301");
  EXPECT_EQ(h.hint, "你是不是想写「乙」？");

  RunError s = run_error(ErrorKind::KeyError, "k");
  EXPECT_EQ(s.kind, "键错误");
  EXPECT_EQ(s.message, "k");
  EXPECT_EQ(s.code, "E2004");
}

TEST(RunErrors, DiagnosticsBecomeErrorsTitledByTheirCode) {
  SyntaxError d;
  d.kind = ErrorKind::ParseMissingColon;
  d.message = "这里少了冒号「：」";
  d.hint = "在行末补上「：」";
  d.fix = Fix{"如果 真", "如果 真："};
  d.span = std::pair{4u, 5u};
  d.line = 3;
  d.col = 4;
  RunError e = run_error_from_diagnostic(d);
  // The kind becomes the title of the diagnostic's code, not its message. The two happen to be
  // equal here; the second diagnostic below, with message "m", tells them apart.
  EXPECT_EQ(e.kind, "这里少了冒号「：」");
  EXPECT_EQ(e.message, d.message);
  EXPECT_EQ(e.hint, d.hint);
  EXPECT_EQ(e.fix, d.fix);
  EXPECT_EQ(e.code, "E0203");
  EXPECT_EQ(e.line, 3u);
  EXPECT_EQ(e.col, 4u);
  EXPECT_EQ(e.span, d.span);
  EXPECT_TRUE(e.traceback.empty());

  SyntaxError odd;
  odd.kind = ErrorKind::LexKeywordGlue;
  odd.message = "m";
  // Positions in a RunError count from 1, so a line or column of 0 is raised to 1, while 3 and 4
  // above pass through unchanged.
  odd.line = 0;
  odd.col = 0;
  RunError o = run_error_from_diagnostic(odd);
  EXPECT_EQ(o.kind, "关键字与后面的内容粘连了");
  EXPECT_EQ(o.code, "E0106");
  EXPECT_EQ(o.line, 1u);
  EXPECT_EQ(o.col, 1u);
  EXPECT_EQ(o.span, std::nullopt);
  EXPECT_EQ(o.hint, std::nullopt);
  EXPECT_EQ(o.fix, std::nullopt);
}

}  // namespace
}  // namespace tovik
