// Which files count as this program: the running executable's own file,
// known by its identity even where it may not be read, or an executable
// ELF file with the running executable's build id, so a road that names
// something else (the dynamic loader, a script run through its `#!` line,
// another program or another build) is passed over. Here "this program" is the test
// executable itself; the tool's own roads are tried end to end in
// tests/cli/self_start_test.cpp.
#include "support/process/self_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "other_user.h"
#include "sanitized.h"
#include "test_files.h"

namespace tovik {
namespace {

// The test executable's own file, by its path.
std::string own_file() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

struct Case {
  std::string path;
  bool is_this;
};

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

// Where this test runs again as another user: the directory of its cases.
constexpr const char* kCasesVariable = "TOVIK_SELF_PROGRAM_CASES";

// An execute-only installation: run as another user from a copy of this
// test executable that the user may run but not read, the program knows
// its own file by its identity, under any name (its path, a hard or a
// symbolic link, /proc/self/exe). Files it can neither read nor tell by
// identity are not this program, a copy of this build among them.
TEST(SelfProgram, AnExecuteOnlyFileIsThisProgramWhenItIsTheRunningOne) {
  if (const char* cases_dir = std::getenv(kCasesVariable)) {
    // The run as the other user, from `self` in that directory.
    const std::string dir = cases_dir;
    ASSERT_NE(::access("/proc/self/exe", R_OK), 0) << "the running executable is readable";
    const Case cases[] = {
        {"/proc/self/exe", true},
        {dir + "/self", true},
        {dir + "/hard-link", true},
        {dir + "/link", true},
        {dir + "/readable", true},  // another copy of this build, told by its build id
        {dir + "/copy", false},  // another copy of this build that cannot be read: nothing tells it
        {dir + "/tool", false},  // another program of the same build
        {dir + "/true", false},
        {dir + "/script", false},
        {"/lib64/ld-linux-x86-64.so.2", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_this_program(c.path), c.is_this) << c.path;
    return;
  }
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make another user's run";
  // A process whose program its user may not read cannot be traced, and the
  // leak checker traces it.
  if (test::kSanitized) GTEST_SKIP() << "the sanitizer's leak checker cannot trace such a process";
  const test::TempDir dir, output;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  const std::string self = dir / "self";
  auto install = [&dir](const std::string& from, const std::string& name, mode_t mode) {
    std::filesystem::copy_file(from, dir / name);
    ASSERT_EQ(::chmod((dir / name).c_str(), mode), 0);
  };
  install(own_file(), "self", 0711);
  install(own_file(), "copy", 0711);
  install(own_file(), "readable", 0755);
  install(TOVIK_TL_PATH, "tool", 0711);
  install("/bin/true", "true", 0711);
  ASSERT_EQ(::link(self.c_str(), (dir / "hard-link").c_str()), 0);
  ASSERT_EQ(::symlink(self.c_str(), (dir / "link").c_str()), 0);
  test::write_file(dir / "script", "#!" + self + "\n");
  ASSERT_EQ(::chmod((dir / "script").c_str(), 0755), 0);

  const std::string log = output / "log";
  const int status =
      test::run_as_other_user({self, "--gtest_filter=SelfProgram.AnExecuteOnlyFileIsThisProgramWhenItIsTheRunningOne"},
                              {}, log, {{kCasesVariable, dir.path()}});
  if (status == test::kCannotChangeUser) GTEST_SKIP() << "cannot change user here";
  EXPECT_EQ(status, 0) << test::read_file(log);
  EXPECT_NE(test::read_file(log).find("[  PASSED  ] 1 test."), std::string::npos) << test::read_file(log);
}

}  // namespace
}  // namespace tovik
