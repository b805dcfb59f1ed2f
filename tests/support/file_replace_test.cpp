// The one whole-file writer against every kind of target: what is replaced
// by a rename (and keeps its mode, group and extended attributes), what is
// written in place (links of several names, descriptor paths, kernel files,
// pipes, other users' files), and what a failed write leaves.
#include "support/file_replace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_files.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// Another user and group the tests take on when they run as root.
constexpr uid_t kOtherUid = 4242;
constexpr gid_t kOtherGid = 4242;
constexpr gid_t kSharedGid = 4343;

// Runs `body` in a forked child and gives its exit status (128 + the signal
// when it was killed), so a test may change what the whole process lives
// with: its identity, its standard output, its file-size limit.
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// In a child: becomes kOtherUid, a member of kSharedGid as well.
bool become_other_user() {
  const gid_t groups[] = {kSharedGid};
  return ::setgroups(1, groups) == 0 && ::setresgid(kOtherGid, kOtherGid, kOtherGid) == 0 &&
         ::setresuid(kOtherUid, kOtherUid, kOtherUid) == 0;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// An owned regular file with one name is replaced: a new file takes its
// name, with its mode and extended attributes; nothing is left beside it.
TEST(FileReplace, AnOwnedFileIsReplacedAndKeepsItsModeAndAttributes) {
  test::TempDir tmp;
  const std::string file = tmp / "f.txt";
  test::write_file(file, "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const bool has_attribute = ::setxattr(file.c_str(), "user.tovik", "甲", 3, 0) == 0;
  const ino_t before = inode_of(file);

  ASSERT_TRUE(replace_file_bytes(file, "new content").ok());
  EXPECT_EQ(test::read_file(file), "new content");
  EXPECT_NE(inode_of(file), before) << "replaced by a rename";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (has_attribute) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.tovik", value, sizeof value), 3);
    EXPECT_EQ(std::string(value), "甲");
  }
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"f.txt"});

  // A new file: 0666 less the umask; an exact mode when one is asked for.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(replace_file_bytes(tmp / "new.txt", "x").ok());
  ASSERT_TRUE(replace_file_bytes(tmp / "private.txt", "x", WholeFileOptions{0600}).ok());
  ASSERT_TRUE(replace_file_bytes(file, "y", WholeFileOptions{0604}).ok());
  ::umask(mask);
  ASSERT_EQ(::stat((tmp / "new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat((tmp / "private.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// Targets that are written in place, each keeping its inode (and so every
// name and open descriptor of it).
TEST(FileReplace, LinkedFilesAreWrittenInPlaceAndLinkChainsFollowed) {
  test::TempDir tmp;
  const std::string file = tmp / "f";
  test::write_file(file, "old");
  ASSERT_EQ(::link(file.c_str(), (tmp / "g").c_str()), 0);
  const ino_t inode = inode_of(file);
  ASSERT_TRUE(replace_file_bytes(tmp / "g", "both names").ok());
  EXPECT_EQ(test::read_file(file), "both names");
  EXPECT_EQ(inode_of(tmp / "g"), inode);
  ASSERT_EQ(::unlink((tmp / "g").c_str()), 0);

  // A chain of exactly the system's limit of 40 links is followed, as
  // opening it would be; the links stay links. One more is refused.
  std::string previous = "f";
  for (int i = 1; i <= 41; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'l');
    ASSERT_EQ(::symlink(previous.c_str(), (tmp / name).c_str()), 0);
    previous = name;
  }
  ASSERT_TRUE(replace_file_bytes(tmp / "l40", "through forty").ok());
  EXPECT_EQ(test::read_file(file), "through forty");
  EXPECT_TRUE(fs::is_symlink(tmp / "l40"));
  EXPECT_EQ(replace_file_bytes(tmp / "l41", "x").error(), "Too many levels of symbolic links (os error 40)");

  // A dangling link makes its target.
  ASSERT_EQ(::symlink("sub/made", (tmp / "dangling").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "sub").c_str(), 0777), 0);
  ASSERT_TRUE(replace_file_bytes(tmp / "dangling", "made").ok());
  EXPECT_EQ(test::read_file(tmp / "sub/made"), "made");
  EXPECT_TRUE(fs::is_symlink(tmp / "dangling"));
}

// /dev/stdout, /dev/fd/N and /proc/self/fd/N name an open file: it is written
// in place, whatever the length of its path, so the descriptor and every
// later write through it still reach the file; a pipe behind them is
// written too.
TEST(FileReplace, DescriptorPathsAreWrittenInPlace) {
  test::TempDir tmp;
  const std::string dir = tmp / "a_fairly_long_directory_name_for_testing_links_past_sixty_four_bytes";
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  const std::string out = dir + "/out.txt";
  for (const char* path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(path);
    test::write_file(out, "");
    const ino_t inode = inode_of(out);
    const int status = in_child([&] {
      const int fd = ::open(out.c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0 || ::dup2(fd, 1) < 0) return 10;
      if (::write(1, "前\n", 4) != 4) return 11;
      if (replace_file_contents(path, "中\n") != 0) return 12;
      return ::write(1, "后\n", 4) == 4 ? 0 : 13;
    });
    EXPECT_EQ(status, 0);
    // As under a shell's `>`: the write truncated the file and wrote at its
    // start; the descriptor's own position stayed after 前, so 后 follows.
    EXPECT_EQ(test::read_file(out), "中\n后\n");
    EXPECT_EQ(inode_of(out), inode);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"out.txt"});
  }

  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int status = in_child([&] {
    ::close(ends[0]);
    return ::dup2(ends[1], 1) >= 0 && replace_file_bytes("/dev/stdout", "through a pipe\n").ok() ? 0 : 1;
  });
  ::close(ends[1]);
  char buf[64] = {};
  EXPECT_EQ(::read(ends[0], buf, sizeof buf), 15);
  ::close(ends[0]);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::string(buf), "through a pipe\n");
}

// Files of the kernel's own file systems and FIFOs are written in place.
TEST(FileReplace, KernelFilesAndFifosAreWrittenInPlace) {
  const int status = in_child([] {
    if (replace_file_contents("/proc/self/comm", "tovik-comm") != 0) return 1;
    return test::read_file("/proc/self/comm") == "tovik-comm\n" ? 0 : 2;
  });
  EXPECT_EQ(status, 0);

  test::TempDir tmp;
  const std::string fifo = tmp / "f.tvk";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(replace_file_bytes(fifo, "through the fifo").ok());
  char buf[64] = {};
  EXPECT_EQ(::read(reader, buf, sizeof buf), 16);
  ::close(reader);
  EXPECT_EQ(std::string(buf), "through the fifo");
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"f.tvk"});
}

// Another user's group-writable file is written in place: its owner, group
// and mode stay, so the owner can still write it. Another user's file the
// process may not write, and its own read-only file, are refused with the
// system's reason; its own file in a directory it may not write is written
// in place.
TEST(FileReplace, OtherUsersFilesKeepTheirOwnerAndRefusalsAreTheSystems) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of other users";
  test::TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0777), 0);
  const std::string shared = tmp / "shared.txt";
  test::write_file(shared, "old");
  ASSERT_EQ(::chown(shared.c_str(), 1, kSharedGid), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
  const std::string locked = tmp / "locked.txt";
  test::write_file(locked, "kept");
  ASSERT_EQ(::chown(locked.c_str(), 1, kSharedGid), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
  const std::string own_read_only = tmp / "mine.txt";
  test::write_file(own_read_only, "kept");
  ASSERT_EQ(::chown(own_read_only.c_str(), kOtherUid, kOtherGid), 0);
  ASSERT_EQ(::chmod(own_read_only.c_str(), 0444), 0);
  const std::string closed_dir = tmp / "closed";
  ASSERT_EQ(::mkdir(closed_dir.c_str(), 0755), 0);
  const std::string own_in_closed = closed_dir + "/mine.txt";
  test::write_file(own_in_closed, "old");
  ASSERT_EQ(::chown(own_in_closed.c_str(), kOtherUid, kOtherGid), 0);
  const ino_t closed_inode = inode_of(own_in_closed);

  const int status = in_child([&] {
    if (!become_other_user()) return 1;
    if (replace_file_contents(shared, "by a group member") != 0) return 2;
    if (replace_file_contents(locked, "x") != EACCES) return 3;
    if (replace_file_contents(own_read_only, "x") != EACCES) return 4;
    if (replace_file_contents(own_in_closed, "in place") != 0) return 5;
    return 0;
  });
  EXPECT_EQ(status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1u);
  EXPECT_EQ(st.st_gid, kSharedGid);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(test::read_file(shared), "by a group member");
  EXPECT_EQ(test::read_file(locked), "kept");
  EXPECT_EQ(test::read_file(own_read_only), "kept");
  EXPECT_EQ(test::read_file(own_in_closed), "in place");
  EXPECT_EQ(inode_of(own_in_closed), closed_inode);
}

// A write past the file-size limit fails with EFBIG (SIGXFSZ ignored, as
// the tool's main does): the temporary file goes and the old file stays.
TEST(FileReplace, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
  test::TempDir tmp;
  const std::string file = tmp / "f.txt";
  test::write_file(file, "old content");
  const int status = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    limit.rlim_cur = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    if (replace_file_contents(file, std::string(10000, 'x')) != EFBIG) return 2;
    if (replace_file_contents(tmp / "new.txt", std::string(10000, 'x')) != EFBIG) return 3;
    return replace_file_contents(file, "small") == 0 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::read_file(file), "small");
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"f.txt"});
}

// A bind-mounted file cannot be renamed over (EBUSY): it is written in
// place, as `echo > file` would.
TEST(FileReplace, ABindMountedFileIsWrittenInPlace) {
  test::TempDir tmp;
  const std::string source = tmp / "source.txt", mounted = tmp / "mounted.txt";
  test::write_file(source, "source");
  test::write_file(mounted, "old");
  const int status = in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(source.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return 77;
    return replace_file_contents(mounted, "through the mount") == 0 ? 0 : 1;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::read_file(source), "through the mount");
  EXPECT_EQ(test::read_file(mounted), "old");
}

}  // namespace
}  // namespace tovik
