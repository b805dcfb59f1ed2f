/*
 * Checks the error-code command through its in-process functions, with no child process started. A
 * typed word is first normalised to a code; the command then answers with a status, output text
 * and error text, giving one code's details, a rejection, or the full listing when the word is
 * blank. The catalogue is also dumped as JSON, and the expected texts here are literal, so a
 * change to the catalogue's wording or size has to be carried into them.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "cli/errcode_command.h"

namespace tovik {
namespace {

TEST(ErrCodes, NormalisesTheWord) {
  // Digits, with or without the E, are padded with zeros to four, so 1 gives E0001. Five digits
  // stay as they are, leading zero included, and a word that is not all digits after the E is only
  // upper-cased and prefixed.
  const std::pair<const char*, const char*> cases[] = {
      {"301", "E0301"},  {"e301", "E0301"},   {"E301", "E0301"},   {"  e301\t", "E0301"},
      {"1", "E0001"},    {"2001", "E2001"},   {"e2001", "E2001"},  {"20010", "E20010"},
      {"E", "E"},        {"e", "E"},          {"xyz", "EXYZ"},     {"E12a", "E12A"},
      {"E0301", "E0301"}, {"e02030", "E02030"}, {"\xE3\x80\x80" "e203\xE3\x80\x80", "E0203"},  // full-width spaces
  };
  for (auto [word, want] : cases) EXPECT_EQ(normalize_error_code_word(word), want) << word;
}

TEST(ErrCodes, CommandShowsTheDetailsOfACode) {
  ErrcodeCommandOutput r = run_errcode_command(" e2009 ");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "E2009  异常\n"
            "\n"
            "什么意思\n"
            "  `抛出` 了一个「不是异常类型」的值，被包装成通用的「异常」。\n"
            "\n"
            "常见成因\n"
            "  · `抛出 \"出错了\"` 这种抛文本的写法\n"
            "\n"
            "怎么改\n"
            "  想带类型就抛内建异常类型：`抛出 值错误(\"…\")`。\n");

  // Several causes come out as one bulleted line each, where E2009 above has a single one.
  r = run_errcode_command("2000");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "E2000  运行期错误\n\n"
            "什么意思\n  运行期错误的「基类」 —— 代码跑起来才暴露的问题。\n\n"
            "常见成因\n  · 除零\n  · 类型不对\n  · 下标越界\n  · 文件打不开\n\n"
            "怎么改\n  看更具体的码（E2001 起）。\n");

  r = run_errcode_command("e301");
  EXPECT_TRUE(r.out.starts_with("E0301  找不到这个名字\n\n什么意思\n")) << r.out;
}

TEST(ErrCodes, CommandRejectsUnknownCodes) {
  // The second value is the normalised code, which the message quotes instead of the typed word.
  // 20010 must not be cut down to a four-digit code that exists.
  const std::pair<const char*, const char*> cases[] = {
      {"XYZ", "EXYZ"}, {"20010", "E20010"}, {"E2010", "E2010"}, {"E2100", "E2100"}, {"E", "E"},
  };
  for (auto [word, code] : cases) {
    ErrcodeCommandOutput r = run_errcode_command(word);
    EXPECT_EQ(r.status, 2) << word;
    EXPECT_EQ(r.out, "") << word;
    EXPECT_EQ(r.err, std::string("没有错误码「") + code + "」—— 跑 `tovik 错误` 看全部 33 个。\n") << word;
  }
}

TEST(ErrCodes, OverviewListsEverySectionWithItsCodes) {
  // A word of nothing but whitespace counts as no word and gives the same listing as the empty
  // one.
  for (const char* word : {"", "  ", "\t\n"}) {
    ErrcodeCommandOutput r = run_errcode_command(word);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, run_errcode_command("").out);
  }
  std::string out = run_errcode_command("").out;
  EXPECT_TRUE(out.starts_with("青简错误码总览（33 个）\n\n"
                              "【E01xx · 词法】程序还没读进去就发现的问题（报错的位置就是出错处）\n"
                              "  E0100  词法错误\n"
                              "  E0101  缩进错误\n"))
      << out;
  EXPECT_TRUE(out.ends_with("  E2998  （内部）迭代结束\n"
                            "  E2999  （内部）中断\n"
                            "\n"
                            "看某个码的详情：tovik 错误 E0301\n"
                            "（报错里给的那串 `E0301` 就是可以直接贴进来的码）\n"))
      << out;
  EXPECT_NE(out.find("\n\n【E20xx · 运行期】跑起来才暴露的问题\n  E2000  运行期错误\n"), std::string::npos);

  // Codes per section, counted from the listing.
  std::map<std::string, int> per_section;
  std::string section;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t eol = out.find('\n', pos);
    std::string line = out.substr(pos, eol - pos);
    pos = eol + 1;
    // The bracket 【 takes three bytes in UTF-8, so the three bytes after it are the section's key:
    // 【E01xx gives E01. Code lines below count towards the latest heading.
    if (line.starts_with("【")) section = line.substr(3, 3);
    else if (line.starts_with("  E")) ++per_section[section];
  }
  // The counts add up to 8 + 6 + 6 + 10 + 3 = 33, the total that the listing's title and the
  // rejection message state; a new code changes all three.
  EXPECT_EQ(per_section, (std::map<std::string, int>{{"E01", 8}, {"E02", 6}, {"E03", 6}, {"E20", 10}, {"E29", 3}}));
}

TEST(ErrCodes, DumpIsOneLineOfTheWholeCatalogue) {
  std::string json = dump_errcodes_json();
  EXPECT_TRUE(json.starts_with(R"({"sections":[["E01","词法",)")) << json.substr(0, 80);
  EXPECT_TRUE(json.ends_with(R"("同上 —— 看到就是 bug。"}]]})"));
  EXPECT_EQ(json.find('\n'), std::string::npos);
  EXPECT_NE(json.find(R"(],"codes":[["E0100","词法错误"],["E0101","缩进错误"],)"), std::string::npos);
  EXPECT_NE(json.find(R"(["E2999","（内部）中断"]],"info":[["E0100",{"what":)"), std::string::npos);
  // Quotes inside the texts are escaped.
  EXPECT_NE(json.find(R"(["E2009",{"what":"`抛出` 了一个「不是异常类型」的值，被包装成通用的「异常」。",)"
                      R"("why":["`抛出 \"出错了\"` 这种抛文本的写法"],"fix":"想带类型就抛内建异常类型：`抛出 值错误(\"…\")`。"}])"),
            std::string::npos);
  EXPECT_NE(json.find(R"("why":["除零","类型不对","下标越界","文件打不开"])"), std::string::npos);
}

}  // namespace
}  // namespace tovik
