// Which files count as this program: only an executable ELF file with the
// running executable's build id, so a road that names something else (the
// dynamic loader, a script run through its `#!` line, another program or
// another build) is passed over. Here "this program" is the test
// executable itself; the tool's own roads are tried end to end in
// tests/cli/self_start_test.cpp.
#include "support/process/self_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "test_files.h"

namespace tovik {
namespace {

// The test executable's own file, by its path.
std::string own_file() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

TEST(SelfProgram, OnlyAnExecutableCopyOfThisBuildIsThisProgram) {
  const test::TempDir dir;
  const std::string copy = dir / "copy", unexecutable = dir / "unexecutable", header = dir / "header",
                    script = dir / "script", fifo = dir / "fifo", link = dir / "link";
  std::filesystem::copy_file(own_file(), copy);
  std::filesystem::copy_file(own_file(), unexecutable);
  ASSERT_EQ(::chmod(unexecutable.c_str(), 0644), 0);
  test::write_file(header, test::read_file(own_file()).substr(0, 64));  // the ELF header, no program headers
  ASSERT_EQ(::chmod(header.c_str(), 0755), 0);
  test::write_file(script, "#!" + own_file() + "\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0755), 0);  // nobody writes: an open that waited would hang
  ASSERT_EQ(::symlink(own_file().c_str(), link.c_str()), 0);

  struct Case {
    std::string path;
    bool is_this;
  };
  const Case cases[] = {
      {"/proc/self/exe", true},
      {own_file(), true},
      {link, true},
      {copy, true},  // the same build, wherever it lies
      {unexecutable, false},
      {header, false},
      {script, false},  // what AT_EXECFN names for a script run through its `#!` line
      {TOVIK_TL_PATH, false},  // another program of the same build
      {"/bin/true", false},
      {"/lib64/ld-linux-x86-64.so.2", false},  // what /proc/self/exe names when started through the loader
      {fifo, false},
      {dir.path(), false},
      {dir / "missing", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_this_program(c.path), c.is_this) << c.path;
}

// The answer kept for a file follows it when it is replaced or rewritten.
TEST(SelfProgram, AFileThatChangesIsReadAgain) {
  const test::TempDir dir;
  const std::string path = dir / "tovik-tl", other = dir / "other";
  std::filesystem::copy_file(own_file(), path);
  EXPECT_TRUE(is_this_program(path));
  // Another file renamed over it: a new inode.
  std::filesystem::copy_file("/bin/true", other);
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  EXPECT_FALSE(is_this_program(path));
  // Written over in place: the same inode, another size and time.
  std::filesystem::copy_file(own_file(), path, std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(is_this_program(path));
}

}  // namespace
}  // namespace tovik
