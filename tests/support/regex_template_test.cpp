/*
 * Checks how a replacement template is parsed and expanded, by way of replace_all, which compiles
 * a pattern, walks its matches and joins the untouched text with the expanded template. Errors of
 * the pattern and of the template come back as text with the same prefix, so a table of strings
 * can state either outcome. The template is parsed against the pattern's group count, which
 * decides what references are valid.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/regex/regex.h"
#include "support/regex/regex_template.h"

namespace tovik {
namespace {

// Replaces every match the way 正则.替换 does: the template is parsed at the
// first match only, so a faulty one is not noticed when nothing matches.
std::string replace_all(const std::string& pattern, const std::string& tmpl, const std::string& subject) {
  std::string error;
  RegexPtr re = compile_regex(pattern, error);
  if (re == nullptr) return "error: " + error;
  RegexMatcher m(*re, subject);
  RegexTemplate parsed;
  bool parsed_once = false;
  std::string out;
  // End of the last match: the subject from here to the next match is copied unchanged.
  size_t copied = 0;
  while (m.next() == RegexOutcome::kMatch) {
    if (!parsed_once && !parsed.parse(tmpl, regex_group_count(*re), error)) return "error: " + error;
    parsed_once = true;
    out.append(subject, copied, m.group(0).start - copied);
    parsed.expand(m, out);
    // After an empty match this stays at the match's start, so the next character is still copied:
    // an empty pattern with "-" turns "ab" into "-a-b-".
    copied = m.group(0).end;
  }
  out.append(subject, copied);
  return out;
}

// With one group, \12 is group 1 and a literal 2. A group that took no part expands to nothing.
TEST(RegexTemplate, Expansion) {
  const struct {
    const char* pattern;
    const char* tmpl;
    const char* subject;
    const char* expected;
  } cases[] = {
      {"(a)", "<\\1>", "xa", "x<a>"},
      {"(a)", "<\\g< 1 >>", "xa", "x<a>"},
      {"(a)", "<\\g<+1>>", "xa", "x<a>"},
      {"(a)", "[\\0\\g<0>]", "xa", "x[aa]"},
      {"(a)", "\\12", "a", "a2"},
      {"(a)|b", "<\\1>", "ab", "<a><>"},
      {"", "-", "ab", "-a-b-"},
      {"x*", "-", "abc", "-a-b-c-"},
      {"b", "\\\\\\n\\r\\t", "b", "\\\n\r\t"},
      {"中", "文\\0", "中中", "文中文中"},
      {"a", "\\", "b", "b"},  // a faulty template is not noticed without a match
      {"(\\d+)-(\\d+)", "\\2-\\1", "10-20 3-4", "20-10 4-3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(replace_all(c.pattern, c.tmpl, c.subject), c.expected) << c.pattern << " " << c.tmpl;
}

TEST(RegexTemplate, Errors) {
  const struct {
    const char* tmpl;
    const char* message;
  } cases[] = {
      {"\\", "替换模板不该以反斜杠结尾"},
      {"ab\\", "替换模板不该以反斜杠结尾"},
      {"\\2", "替换模板引用了不存在的分组 `\\2`"},
      {"\\g", "替换模板里 `\\g` 后面要跟 `<组号>`"},
      {"\\g1", "替换模板里 `\\g` 后面要跟 `<组号>`"},
      {"\\g<1", "替换模板里的 `\\g<` 没有收尾的 `>`"},
      {"\\g<x>", "替换模板里的 `\\g<x>` 不是有效的分组号（本宿主不支持按名字引用分组）"},
      {"\\g<>", "替换模板里的 `\\g<>` 不是有效的分组号（本宿主不支持按名字引用分组）"},
      {"\\g< 2 >", "替换模板里的 `\\g< 2 >` 不是有效的分组号（本宿主不支持按名字引用分组）"},
      {"\\g<-1>", "替换模板里的 `\\g<-1>` 不是有效的分组号（本宿主不支持按名字引用分组）"},
      {"\\g<+>", "替换模板里的 `\\g<+>` 不是有效的分组号（本宿主不支持按名字引用分组）"},
      {"\\g<1 1>", "替换模板里的 `\\g<1 1>` 不是有效的分组号（本宿主不支持按名字引用分组）"},
      {"\\g<99999999999999999999999>",
       "替换模板里的 `\\g<99999999999999999999999>` 不是有效的分组号（本宿主不支持按名字引用分组）"},
      {"\\x", "替换模板里的 `\\x` 不是有效的转义（想输反斜杠就写 `\\\\`）"},
      {"\\中", "替换模板里的 `\\中` 不是有效的转义（想输反斜杠就写 `\\\\`）"},
      // The first error from the left wins.
      {"\\q\\", "替换模板里的 `\\q` 不是有效的转义（想输反斜杠就写 `\\\\`）"},
  };
  // The pattern matches, so the template does get parsed, and its single group puts \2 out of
  // range.
  for (const auto& c : cases) EXPECT_EQ(replace_all("(a)", c.tmpl, "a"), std::string("error: ") + c.message) << c.tmpl;
}

}  // namespace
}  // namespace tovik
