// A script that writes /dev/stdout while standard output is a file: the
// file is written in place, as a shell's `>` writes it, so nothing the run
// prints afterwards is lost and no file appears beside it, whatever the
// length of the file's path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "child_run.h"
#include "test_files.h"

namespace tovik {
namespace {

TEST(DescriptorWrites, WritingStandardOutputKeepsTheRedirectedFile) {
  const test::TempDir tmp;
  const std::string dir = tmp / "a_fairly_long_directory_name_for_testing_the_links_of_descriptors";
  std::filesystem::create_directories(dir);
  const std::string out = dir + "/out.txt";
  for (const char* path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(path);
    const test::Ended ended = test::run_child(
        std::string("导入 文件\n打印(\"前\")\n文件.写文本(\"") + path + "\", \"中\\n\")\n打印(\"后\")\n", [&out] {
          const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(99);
          ::close(fd);
        });
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(ended.err, "");
    // 前 may still be in the output buffer when 中 is written, and then
    // lands over it; 后 is never lost.
    const std::string written = test::read_file(out);
    EXPECT_TRUE(written == "前\n后\n" || written == "中\n后\n") << written;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"out.txt"});
  }
}

// Whatever writes the file that standard output is open on (the whole-file
// writer, a handle of 打开) writes after what the script printed before it,
// as a shell's commands would: in order through a pipe, and into a
// redirected file as the shell's `>` and `>>` leave it.
TEST(DescriptorWrites, WritesToStandardOutputComeAfterWhatWasPrinted) {
  struct Case {
    const char* writes;      // the script's lines between 打印("前") and 打印("后")
    const char* into_file;   // the file under `>`
  };
  const Case cases[] = {
      {"文件.写文本(\"/dev/stdout\", \"中\\n\")\n", "中\n后\n"},
      {"文件.写行(\"/dev/fd/1\", [\"中\"])\n", "中\n后\n"},
      // An appending handle adds at the end; 后 then goes on from where
      // standard output stood, as a shell's `echo 后` would.
      {"f = 打开(\"/dev/stdout\", \"追加\")\nf.写(\"中\\n\")\nf.关闭()\n", "前\n后\n"},
      // Standard error is the same file here (2>&1), which 写 truncates.
      {"f = 打开(\"/dev/stderr\", \"写\")\nf.写(\"中\\n\")\nf.关闭()\n", "中\n后\n"},
  };
  const test::TempDir dir;
  const std::string script = dir / "s.tvk", out = dir / "out.txt";
  const std::string tool = test::shell_quote(TOVIK_TL_PATH) + " " + test::shell_quote(script);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writes);
    test::write_file(script, std::string("导入 文件\n打印(\"前\")\n") + c.writes + "打印(\"后\")\n");
    const test::CommandRun piped = test::run_command(tool + " 2>&1 | cat");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, "前\n中\n后\n");
    EXPECT_EQ(test::run_command(tool + " > " + test::shell_quote(out) + " 2>&1").status, 0);
    EXPECT_EQ(test::read_file(out), c.into_file);
  }
}

}  // namespace
}  // namespace tovik
