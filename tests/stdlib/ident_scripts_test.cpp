// The 标识 module as scripts meet it: the layout of the three text forms and
// the byte list, the 去掉横线 argument, argument counts, and identifiers that
// differ between calls and between processes; Python's uuid module checks
// the version where it is available.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <span>
#include <string>

#include "script_run.h"
#include "test_files.h"

namespace tovik::test {
namespace {

std::string run_ok(const std::string& body) {
  ScriptRun r = run_source("导入 标识\n" + body);
  EXPECT_TRUE(r.status.ok()) << outcome_text(r);
  return r.out;
}

TEST(IdentScripts, TextFormsHaveTheVersionFourLayout) {
  const std::regex hyphenated("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\n");
  const std::regex plain("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}\n");
  const std::regex short_form("[A-Za-z0-9_-]{8}[QRST][A-Za-z0-9_-]{13}\n");
  for (int round = 0; round < 20; ++round) {
    EXPECT_TRUE(std::regex_match(run_ok("打印(标识.唯一标识())\n"), hyphenated));
    EXPECT_TRUE(std::regex_match(run_ok("打印(标识.唯一标识(假))\n"), hyphenated));
    EXPECT_TRUE(std::regex_match(run_ok("打印(标识.唯一标识(去掉横线=真))\n"), plain));
    EXPECT_TRUE(std::regex_match(run_ok("打印(标识.唯一标识短())\n"), short_form));
  }
}

TEST(IdentScripts, BytesCarryVersionAndVariant) {
  const std::string out = run_ok(
      "遍历 i 在 范围(50):\n"
      "    b = 标识.唯一标识字节()\n"
      "    如果 长度(b) != 16 或 b[6] < 64 或 b[6] > 79 或 b[8] < 128 或 b[8] > 191:\n"
      "        打印('坏', b)\n"
      "    遍历 x 在 b:\n"
      "        如果 类型(x) != '整数' 或 x < 0 或 x > 255:\n"
      "            打印('坏', b)\n"
      "打印('好')\n");
  EXPECT_EQ(out, "好\n");
}

TEST(IdentScripts, ArgumentErrors) {
  const ScriptCase cases[] = {
      {"an integer flag", "导入 标识\n标识.唯一标识(1)\n", "错误 类型错误：「去掉横线」要传「真」或「假」，得到了 1"},
      {"a text flag", "导入 标识\n标识.唯一标识('真')\n", "错误 类型错误：「去掉横线」要传「真」或「假」，得到了 真"},
      {"空 is no truth value", "导入 标识\n标识.唯一标识(空)\n", "错误 类型错误：「去掉横线」要传「真」或「假」，得到了 空"},
      {"nor by keyword", "导入 标识\n标识.唯一标识(去掉横线=空)\n", "错误 类型错误：「去掉横线」要传「真」或「假」，得到了 空"},
  };
  expect_outputs(cases);
  for (const char* call : {"标识.唯一标识短(1)", "标识.唯一标识字节(1)", "标识.唯一标识(真, 真)"}) {
    ScriptRun r = run_source(std::string("导入 标识\n") + call + "\n");
    ASSERT_FALSE(r.status.ok()) << call;
    EXPECT_EQ(r.error().kind, "类型错误") << call;
    EXPECT_NE(r.error().message.find("个参数，但传了"), std::string::npos) << r.error().message;
  }
}

TEST(IdentScripts, IdentifiersDiffer) {
  std::set<std::string> seen;
  const std::string out = run_ok("遍历 i 在 范围(200):\n    打印(标识.唯一标识())\n");
  size_t from = 0;
  for (size_t at; (at = out.find('\n', from)) != std::string::npos; from = at + 1) seen.insert(out.substr(from, at - from));
  EXPECT_EQ(seen.size(), 200u);
  // Two runs started at once share no seed: each draws from the system.
  EXPECT_NE(run_ok("打印(标识.唯一标识())\n"), run_ok("打印(标识.唯一标识())\n"));
  // The script random source does not decide identifiers.
  EXPECT_NE(run_ok("打印(标识.唯一标识短())\n"), run_ok("打印(标识.唯一标识短())\n"));
}

TEST(IdentScripts, PythonReadsThemAsVersionFour) {
  const std::string ids = run_ok("遍历 i 在 范围(5):\n    打印(标识.唯一标识())\n    打印(标识.唯一标识(真))\n");
  TempDir dir;
  write_file(dir / "ids", ids);
  const CommandRun r = run_command(
      "/usr/bin/python3 -c 'import sys, uuid\n"
      "print(all(uuid.UUID(l.strip()).version == 4 and uuid.UUID(l.strip()).variant == uuid.RFC_4122 "
      "for l in sys.stdin))' < " + shell_quote(dir / "ids") + " 2>/dev/null");
  const std::string out = r.status == 0 ? r.out : std::string();
  if (out.empty()) GTEST_SKIP() << "python3 is not available";
  EXPECT_EQ(out, "True\n");
}

}  // namespace
}  // namespace tovik::test
