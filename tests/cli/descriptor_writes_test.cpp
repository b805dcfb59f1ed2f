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

// Every writer a script has, into every name of the run's own output under
// `>> file 2>&1` and through a pipe: its bytes come after what was printed
// before it and before what is printed after, as a shell's commands would
// leave the file or pipe.
TEST(DescriptorWrites, EveryWriterComesInOrderWithThePrints) {
  enum class Kind {
    Appends,    // adds at the end, whatever the name
    Whole,      // rewrites a file named by its path; through a descriptor
                // opened for appending (`>>`) it appends
    Truncates,  // truncates whatever it opens, as a shell's `>`
  };
  struct Writer {
    const char* call;  // @ stands for the target's path
    Kind kind;
    const char* bytes;
    const char* into_empty = nullptr;  // the bytes where the file is empty (a pipe), if others
  };
  const Writer writers[] = {
      {"文件.追加文本(@, \"中\\n\")", Kind::Appends, "中\n"},
      {"表格.追加(@, [\"中\", 1])", Kind::Appends, "中,1\r\n", "\xEF\xBB\xBF中,1\r\n"},
      {"f = 打开(@, \"追加\")\nf.写(\"中\\n\")\nf.关闭()", Kind::Appends, "中\n"},
      {"文件.写文本(@, \"中\\n\")", Kind::Whole, "中\n"},
      {"文件.写行(@, [\"中\"])", Kind::Whole, "中\n"},
      {"表格.写表格(@, [[\"中\", 1]])", Kind::Whole, "\xEF\xBB\xBF中,1\r\n"},
      {"json.写文件(@, [\"中\"])", Kind::Whole, "[\"中\"]"},
      {"配置.写键值(@, {\"中\": 1})", Kind::Whole, "中 = 1\n"},
      {"f = 打开(@, \"写\")\nf.写(\"中\\n\")\nf.关闭()", Kind::Truncates, "中\n"},
  };
  const test::TempDir dir;
  const std::string script = dir / "s.tvk", log = dir / "log.txt";
  struct Target {
    std::string path;
    bool piped;  // else the run is `>> log.txt 2>&1`
  };
  const Target targets[] = {{"/dev/stdout", false}, {"/dev/stderr", false}, {"/dev/fd/1", false},
                            {log, false},           {"/dev/stdout", true},  {"/dev/stderr", true}};
  const std::string tool = test::shell_quote(TOVIK_TL_PATH) + " " + test::shell_quote(script);
  for (const Writer& w : writers) {
    for (const Target& t : targets) {
      std::string call = w.call;
      call.replace(call.find('@'), 1, "\"" + t.path + "\"");
      SCOPED_TRACE(call + (t.piped ? " | cat" : " >> log.txt"));
      test::write_file(script, "导入 文件\n导入 表格\n导入 json\n导入 配置\n打印(\"前\")\n" + call + "\n打印(\"后\")\n");
      if (t.piped) {
        const test::CommandRun run = test::run_command(tool + " 2>&1 | cat");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string("前\n") + (w.into_empty ? w.into_empty : w.bytes) + "后\n");
        continue;
      }
      test::write_file(log, "旧\n");
      EXPECT_EQ(test::run_command(tool + " >> " + test::shell_quote(log) + " 2>&1").status, 0);
      const bool truncated = w.kind == Kind::Truncates || (w.kind == Kind::Whole && t.path == log);
      EXPECT_EQ(test::read_file(log), (truncated ? "" : "旧\n前\n") + std::string(w.bytes) + "后\n");
    }
  }
}

// A command the script runs that writes the run's own file by its name
// comes after what was printed before it, as a shell's next command would.
TEST(DescriptorWrites, ACommandWritingTheRunsOwnFileComesAfterWhatWasPrinted) {
  const test::TempDir dir;
  const std::string script = dir / "s.tvk", log = dir / "log.txt";
  test::write_file(script, "导入 系统\n打印(\"前\")\n系统.执行(\"printf '中\\\\n' >> " + log + "\")\n打印(\"后\")\n");
  test::write_file(log, "旧\n");
  const std::string tool = test::shell_quote(TOVIK_TL_PATH) + " " + test::shell_quote(script);
  EXPECT_EQ(test::run_command(tool + " >> " + test::shell_quote(log) + " 2>&1").status, 0);
  EXPECT_EQ(test::read_file(log), "旧\n前\n中\n后\n");
}

// An archive unpacked over the file the run's output goes to rewrites it
// after what was printed, as a shell's unpacking program would.
TEST(DescriptorWrites, UnpackingOverTheRunsOwnFileComesAfterWhatWasPrinted) {
  const test::TempDir dir;
  const std::string script = dir / "s.tvk", packed = dir / "packed", out = dir / "out";
  std::filesystem::create_directories(packed);
  std::filesystem::create_directories(out);
  test::write_file(packed + "/log.txt", "中\n");
  test::write_file(out + "/log.txt", "旧\n");
  test::write_file(script, "导入 压缩\n压缩.打包(\"" + dir / "a.zip" + "\", \"" + packed +
                               "/log.txt\")\n打印(\"前\")\n压缩.解压(\"" + dir / "a.zip" + "\", \"" + out +
                               "\")\n打印(\"后\")\n");
  const std::string log = test::shell_quote(out + "/log.txt");
  EXPECT_EQ(test::run_command(test::shell_quote(TOVIK_TL_PATH) + " " + test::shell_quote(script) + " >> " + log +
                              " 2>&1")
                .status,
            0);
  EXPECT_EQ(test::read_file(out + "/log.txt"), "中\n后\n");
}

}  // namespace
}  // namespace tovik
