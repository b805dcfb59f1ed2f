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

}  // namespace
}  // namespace tovik
