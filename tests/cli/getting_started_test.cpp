// 教程 and 新项目, run in a temporary directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "captured_output.h"
#include "cli/cli.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

TEST(Tutorial, ListsTheTenChapters) {
  test::Captured run = test::capture_output([] { return cli_main({"--tutorial"}); });
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.out.starts_with("== 青简教程（10 章）==\n  第01章 你好青简：运行青简、打印、变量、注释\n"));
  EXPECT_NE(run.out.find("\n  第10章 包管理：安装/卸载/列表/依赖解析\n\n完整教程见 docs/tutorial/ 目录，或访问项目 README 的教程索引。\n"),
            std::string::npos);
  EXPECT_EQ(test::capture_output([] { return cli_main({"教程"}); }).out, run.out);
}

TEST(NewProject, CreatesTheProgramAndTheReadMe) {
  test::TempDir tmp;
  test::ScopedChdir in(tmp.path());
  std::string cwd = fs::current_path().string();
  test::Captured run = test::capture_output([] { return cli_main({"新项目", "账本"}); });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "已创建项目「账本」：\n  " + cwd + "/账本/hello.tvk\n  " + cwd + "/账本/说明.md\n\n下一步：cd 账本 && tovik-tl hello.tvk\n");
  EXPECT_EQ(test::read_file("账本/hello.tvk"),
            "# 账本 —— 你的第一个青简项目\n\n令 名字 = \"世界\"\n打印(\"你好，\" + 名字)\n打印(`这是 账本 项目的第一行代码`)\n");
  EXPECT_EQ(test::read_file("账本/说明.md"), "# 账本\n\n运行 `tovik-tl hello.tvk` 查看效果。\n");

  // The second time the directory exists: refused, nothing touched.
  std::ofstream("账本/hello.tvk", std::ios::app) << "# 我的改动\n";
  test::Captured again = test::capture_output([] { return cli_main({"--new", "账本"}); });
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "目录「账本」已存在，换个名字吧\n");
  EXPECT_TRUE(test::read_file("账本/hello.tvk").ends_with("# 我的改动\n"));
}

TEST(NewProject, RefusalsAndUsage) {
  test::TempDir tmp;
  test::ScopedChdir in(tmp.path());
  std::ofstream("文件") << "x";
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"新项目", ""}, 1, "目录「」已存在，换个名字吧\n"},  // the current directory itself
           {{"新项目", "文件"}, 1, "目录「文件」已存在，换个名字吧\n"},
           {{"新项目", "没有/项目"}, 1, "建目录失败：No such file or directory (os error 2)\n"},
           {{"新项目"}, 2, "用法：tovik 新项目 <名字>\n"},
           {{"--new", "-x"}, 2, "用法：tovik 新项目 <名字>\n"},
       }) {
    test::Captured run = test::capture_output([&] { return cli_main(c.words); });
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists("没有"));
}

// A name is written into the first program so that it reads back as
// written: braces are no interpolation, a backslash is no escape, and a
// backquote does not end the text. A line break or a carriage return would
// end the comment and the read-me's heading: such a name is refused before
// anything is made. The command to type next quotes a name a shell would
// take apart.
TEST(NewProject, NamesReadBackAsWritten) {
  test::TempDir tmp;
  test::ScopedChdir in(tmp.path());
  struct Case {
    std::string name;
    std::string cd;  // the word after cd
  };
  for (const Case& c : std::vector<Case>{
           {"v{1+1}", "'v{1+1}'"},
           {"w{x}", "'w{x}'"},
           {"}}{{", "'}}{{'"},
           {"a`b", "'a`b'"},
           {"b\\nc", "'b\\nc'"},
           {"它's 项目", "'它'\\''s 项目'"},
           {"a_b-1.0", "a_b-1.0"},
       }) {
    test::Captured made = test::capture_output([&] { return cli_main({"新项目", c.name}); });
    ASSERT_EQ(made.status, 0) << c.name << made.err;
    EXPECT_TRUE(made.out.ends_with("下一步：cd " + c.cd + " && tovik-tl hello.tvk\n")) << made.out;
    test::Captured ran = test::capture_output([&] { return cli_main({c.name + "/hello.tvk"}); });
    EXPECT_EQ(ran.status, 0) << c.name << ran.err;
    EXPECT_EQ(ran.out, "你好，世界\n这是 " + c.name + " 项目的第一行代码\n") << c.name;
    EXPECT_TRUE(test::read_file(c.name + "/hello.tvk").starts_with("# " + c.name + " —— ")) << c.name;
    EXPECT_EQ(test::read_file(c.name + "/说明.md"), "# " + c.name + "\n\n运行 `tovik-tl hello.tvk` 查看效果。\n");
  }
  for (const std::string name : {"甲\n乙", "甲\r乙", "甲\t乙", "甲\x7f", "甲\u0085"}) {
    test::Captured refused = test::capture_output([&] { return cli_main({"新项目", name}); });
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "项目名里有换行、回车这类控制字符，换个名字吧\n");
    EXPECT_FALSE(fs::exists(name));
  }
}

}  // namespace
}  // namespace tovik
