// The one whole-file writer against every kind of target: what is replaced
// by a rename (and keeps its mode, group and extended attributes, but no
// privilege a write in place would drop), what is written in place (links
// of several names, descriptor paths, kernel files, pipes, other users'
// files, files someone holds open), and what a failed or interrupted write
// leaves.
#include "support/files/file_append.h"
#include "support/files/file_replace.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/cancel.h"
#include "support/files/partial_files.h"
#include "support/os_error.h"
#include "support/process/script_output.h"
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

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Whether the file system of the directory grants leases. Without them a
// writer of another process cannot be seen, and a test of what it keeps has
// nothing to look at.
bool leases_granted(const std::string& dir) {
  const std::string probe = dir + "/lease-probe";
  test::write_file(probe, "");
  const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  const bool granted = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (fd >= 0) ::close(fd);
  ::unlink(probe.c_str());
  return granted;
}

// One byte from the descriptor, waiting at most half a minute (a bound
// against a hang, never a measure): false when none came.
bool byte_comes(int fd) {
  char byte = 0;
  for (int waited = 0; waited < 300; ++waited) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready > 0) return ::read(fd, &byte, 1) == 1;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

// The exit status of a child (128 + the signal when it was killed).
int status_of(pid_t child) {
  int raw = 0;
  while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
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

  // Standard output opened for appending (a shell's `>>`): the write goes
  // at the end, as every other write to it does; what the file held before
  // the run stays.
  test::write_file(out, "old\n");
  const int appended = in_child([&] {
    const int fd = ::open(out.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::dup2(fd, 1) < 0) return 10;
    if (::write(1, "前\n", 4) != 4) return 11;
    if (replace_file_contents("/dev/stdout", "中\n") != 0) return 12;
    return ::write(1, "后\n", 4) == 4 ? 0 : 13;
  });
  EXPECT_EQ(appended, 0);
  EXPECT_EQ(test::read_file(out), "old\n前\n中\n后\n");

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

// While the standard streams carry a protocol, every writer refuses the
// files they are open on before touching them, whatever names them; the
// null device, which nobody reads, is no such file even as standard error.
TEST(FileReplace, ReservedStandardStreamsAreRefusedBeforeAnythingIsTouched) {
  test::TempDir tmp;
  const std::string out = tmp / "out.txt", other = tmp / "other.txt";
  test::write_file(out, "old\n");
  const int status = in_child([&] {
    const int fd = ::open(out.c_str(), O_WRONLY | O_APPEND);
    const int null = ::open("/dev/null", O_WRONLY);
    if (fd < 0 || null < 0 || ::dup2(fd, 1) < 0 || ::dup2(null, 2) < 0) return 10;
    set_standard_streams_reserved(true);
    for (const std::string& path : {std::string("/dev/stdout"), std::string("/dev/fd/1"), out}) {
      if (replace_file_contents(path, "x") != kStandardStreamReserved) return 11;
      FileAppender appender;
      if (appender.open(path) != kStandardStreamReserved) return 12;
    }
    for (const std::string& path : {std::string("/dev/null"), std::string("/dev/stderr"), other}) {
      FileAppender appender;
      if (appender.open(path) != 0 || appender.write("y") != 0 || appender.close() != 0) return 13;
    }
    set_standard_streams_reserved(false);
    FileAppender appender;
    return appender.open("/dev/stdout") == 0 && appender.write("z\n") == 0 && appender.close() == 0 ? 0 : 14;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::read_file(out), "old\nz\n");
  EXPECT_EQ(test::read_file(other), "y");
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
// the tool's main does): the temporary file goes and the old file stays. A
// file written in place (here one of two hard links) is refused before it
// is truncated when the whole content is known to pass the limit. Written
// in pieces of a length not known beforehand, the content is gathered
// first, whichever way the file is then written: one held open for
// appending by the process itself, one a descriptor reads, one of two
// links all keep their old content.
TEST(FileReplace, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
  test::TempDir tmp;
  const std::string file = tmp / "f.txt", linked = tmp / "linked.txt", other_name = tmp / "other_name.txt";
  const std::string held = tmp / "held.txt", read = tmp / "read.txt";
  test::write_file(file, "old content");
  test::write_file(linked, "linked content");
  test::write_file(held, "held content");
  test::write_file(read, "read content");
  ASSERT_EQ(::link(linked.c_str(), other_name.c_str()), 0);
  const int status = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    limit.rlim_cur = 4096;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    if (replace_file_contents(file, std::string(10000, 'x')) != EFBIG) return 2;
    if (replace_file_contents(tmp / "new.txt", std::string(10000, 'x')) != EFBIG) return 3;
    if (replace_file_contents(linked, std::string(10000, 'x')) != EFBIG) return 5;
    const int appending = ::open(held.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const int reading = ::open(read.c_str(), O_RDONLY | O_CLOEXEC);
    if (appending < 0 || reading < 0) return 6;
    for (const std::string& path : {held, read, linked}) {
      WholeFileWriter out;
      if (out.open(path) != 0) return 7;
      for (int piece = 0; piece < 10; ++piece) (void)out.write(std::string(1000, 'y'));
      if (out.commit() != EFBIG) return 8;
    }
    return replace_file_contents(file, "small") == 0 ? 0 : 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::read_file(file), "small");
  EXPECT_EQ(test::read_file(other_name), "linked content");
  EXPECT_EQ(test::read_file(held), "held content");
  EXPECT_EQ(test::read_file(read), "read content");
  EXPECT_EQ(names_in(tmp.path()),
            (std::vector<std::string>{"f.txt", "held.txt", "linked.txt", "other_name.txt", "read.txt"}));
}

// On a full disk (a small tmpfs): an owned file keeps its content when the
// temporary file runs out of room, and a file written in place (here one of
// two hard links) is refused before it is truncated when the content is
// known not to fit; a write that fits still goes through in place.
TEST(FileReplace, AFullDiskKeepsTheOldFileEitherWay) {
  test::TempDir tmp;
  const std::string disk = tmp / "disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  const std::string owned = disk + "/owned.txt", linked = disk + "/linked.txt", other_name = disk + "/other.txt";
  const int status = in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tovik-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
      return 77;
    const std::string old_owned(100 * 1024, 'o'), old_linked(100 * 1024, 'l');
    if (replace_file_contents(owned, old_owned) != 0 || replace_file_contents(linked, old_linked) != 0 ||
        ::link(linked.c_str(), other_name.c_str()) != 0)
      return 1;
    if (replace_file_contents(owned, std::string(120 * 1024, 'x')) != ENOSPC) return 2;
    if (replace_file_contents(linked, std::string(200 * 1024, 'x')) != ENOSPC) return 3;
    if (test::read_file(owned) != old_owned || test::read_file(other_name) != old_linked) return 4;
    if (names_in(disk) != std::vector<std::string>{"linked.txt", "other.txt", "owned.txt"}) return 5;
    if (replace_file_contents(linked, std::string(150 * 1024, 'y')) != 0) return 6;
    return test::read_file(other_name) == std::string(150 * 1024, 'y') ? 0 : 7;
  });
  if (status == 77) GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(status, 0);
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

  // The mounted file lives on a full disk: the content that fitted in the
  // temporary file beside it but cannot fit there leaves it as it was.
  const std::string disk = tmp / "disk";
  ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
  const int full = in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tovik-test", disk.c_str(), "tmpfs", 0, "size=128k") != 0)
      return 77;
    const std::string on_disk = disk + "/source.txt", old(64 * 1024, 'o');
    if (replace_file_contents(on_disk, old) != 0 || ::mount(on_disk.c_str(), mounted.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return 1;
    if (replace_file_contents(mounted, std::string(200 * 1024, 'x')) != ENOSPC) return 2;
    return test::read_file(on_disk) == old ? 0 : 3;
  });
  if (full == 77) GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(full, 0);
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"disk", "mounted.txt", "source.txt"}));
}

// Who holds the file open when the write commits decides how it is
// written. A writer (a logger appending in another process, the process's
// own append or read-write handle) keeps the file: it is written in place,
// and what the writer adds afterwards follows the new content. A reader
// (another process's, the process's own) keeps the old file and reads it
// whole, while the name gets the new one. Where the system grants no
// lease only the process's own writers can be seen: another process's
// appender then adds to the old file, as with any writer that renames.
TEST(FileReplace, WritersKeepTheFileAndReadersKeepTheOldOneWhole) {
  struct Case {
    const char* name;
    bool other_process;
    int flags;  // -1: nobody holds it
    bool leases;
    bool in_place;
  };
  const Case cases[] = {
      {"another process appending", true, O_WRONLY | O_APPEND, true, true},
      {"its own append handle", false, O_WRONLY | O_APPEND, true, true},
      {"its own read-write handle", false, O_RDWR | O_APPEND, true, true},
      {"another process reading", true, O_RDONLY, true, false},
      {"its own reading handle", false, O_RDONLY, true, false},
      {"nobody", false, -1, true, false},
      {"its own append handle, no leases", false, O_WRONLY | O_APPEND, false, true},
      {"another process reading, no leases", true, O_RDONLY, false, false},
      {"another process appending, no leases", true, O_WRONLY | O_APPEND, false, false},
  };
  test::TempDir tmp;
  const bool granted = leases_granted(tmp.path());
  const std::string file = tmp / "shared.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool writes = c.flags != -1 && (c.flags & O_ACCMODE) != O_RDONLY;
    // Without leases nothing shows another process's writer.
    if (c.other_process && writes && c.leases && !granted) continue;
    test::write_file(file, "旧\n");
    const ino_t inode = inode_of(file);
    int ready[2], go[2], seen[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(seen), 0);
    pid_t holder = -1;
    int own = -1;
    if (c.other_process) {
      holder = ::fork();
      if (holder == 0) {
        const int fd = ::open(file.c_str(), c.flags);
        char byte = 0;
        if (fd < 0 || ::write(ready[1], "r", 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(1);
        if (writes) ::_exit(::write(fd, "后\n", 4) == 4 ? 0 : 2);
        char buf[64];
        const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
        ::_exit(n > 0 && ::write(seen[1], buf, static_cast<size_t>(n)) == n ? 0 : 3);
      }
      ASSERT_TRUE(byte_comes(ready[0]));
    } else if (c.flags != -1) {
      own = ::open(file.c_str(), c.flags | O_CLOEXEC);
      ASSERT_GE(own, 0);
    }

    set_leases_asked(c.leases);
    EXPECT_EQ(replace_file_contents(file, "新\n"), 0);
    set_leases_asked(true);

    std::string read_by_holder(64, '\0');
    ssize_t got = 0;
    if (holder > 0) {
      EXPECT_EQ(::write(go[1], "g", 1), 1);
      EXPECT_EQ(status_of(holder), 0);
      if (!writes) got = ::read(seen[0], read_by_holder.data(), read_by_holder.size());
    } else if (own >= 0) {
      if (writes) EXPECT_EQ(::write(own, "后\n", 4), 4);
      else got = ::pread(own, read_by_holder.data(), read_by_holder.size(), 0);
      ::close(own);
    }
    for (const int fd : {ready[0], ready[1], go[0], go[1], seen[0], seen[1]}) ::close(fd);
    if (c.flags != -1 && !writes) {
      read_by_holder.resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
      EXPECT_EQ(read_by_holder, "旧\n") << "the reader's file, whole";
    }
    EXPECT_EQ(test::read_file(file), c.in_place ? "新\n后\n" : "新\n");
    EXPECT_EQ(inode_of(file) == inode, c.in_place);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"shared.txt"});
  }
  // A lease-break signal from anywhere is harmless.
  ASSERT_EQ(::raise(SIGIO), 0);
}

// Another program gives the name a new file while the write is under way
// (its own rename) and a logger opens that one to append: it is that
// file's writer that counts at the commit, so the logger's lines stay.
TEST(FileReplace, AWriterOfAFileThatTookTheNameMeanwhileKeepsIt) {
  test::TempDir tmp;
  if (!leases_granted(tmp.path())) GTEST_SKIP() << "no leases here: nothing shows another process's writer";
  const std::string file = tmp / "f", other = tmp / "other";
  test::write_file(file, "old\n");
  test::write_file(other, "theirs\n");
  WholeFileWriter writer;
  ASSERT_EQ(writer.open(file), 0);
  ASSERT_EQ(writer.write("new\n"), 0);
  ASSERT_EQ(::rename(other.c_str(), file.c_str()), 0);
  const ino_t theirs = inode_of(file);
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t logger = ::fork();
  if (logger == 0) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    char byte = 0;
    if (fd < 0 || ::write(ready[1], "r", 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(1);
    ::_exit(::write(fd, "后\n", 4) == 4 ? 0 : 2);
  }
  ASSERT_TRUE(byte_comes(ready[0]));
  EXPECT_EQ(writer.commit(), 0);
  EXPECT_TRUE(writer.in_place());
  EXPECT_EQ(::write(go[1], "g", 1), 1);
  EXPECT_EQ(status_of(logger), 0);
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  EXPECT_EQ(test::read_file(file), "new\n后\n");
  EXPECT_EQ(inode_of(file), theirs);
  EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"f"});
}

// No open waits for a write, whatever its size: nothing is held on the
// file while the content is written, and the name keeps the old file,
// whole, until the commit. The writer here stops itself part-way, so it
// can answer nothing, as a writer inside one long write cannot; an open
// that had to wait for it is refused at once under O_NONBLOCK. A reader
// that opened the file then keeps the old one; an appender keeps the file
// itself, written in place, and what it adds afterwards follows the new
// content.
TEST(FileReplace, AnOpenDuringALargeWriteIsAnsweredAtOnce) {
  test::TempDir tmp;
  const std::string file = tmp / "big.txt";
  const std::string content(4 << 20, 'x');
  struct Case {
    const char* name;
    int flags;
    bool in_place;
  };
  const Case cases[] = {{"a reader", O_RDONLY, false}, {"an appender", O_WRONLY | O_APPEND, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.in_place && !leases_granted(tmp.path())) continue;  // nothing shows the appender here
    test::write_file(file, "old\n");
    const ino_t inode = inode_of(file);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t writer = ::fork();
    if (writer == 0) {
      WholeFileWriter out;
      if (out.open(file) != 0 || out.write(content) != 0) ::_exit(1);
      ::raise(SIGSTOP);
      ::_exit(out.write("end\n") == 0 && out.commit() == 0 ? 0 : 2);
    }
    int raw = 0;
    ASSERT_EQ(::waitpid(writer, &raw, WUNTRACED), writer);
    ASSERT_TRUE(WIFSTOPPED(raw)) << "the writer ended before its commit: status " << raw;
    const int fd = ::open(file.c_str(), c.flags | O_NONBLOCK | O_CLOEXEC);
    const int open_error = errno;
    EXPECT_GE(fd, 0) << "the open would wait for the writer: " << std::strerror(open_error);
    const int look = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char before[16] = {};
    EXPECT_EQ(::pread(look, before, sizeof before, 0), 4);
    EXPECT_EQ(std::string(before), "old\n") << "the name keeps the old file, whole, until the commit";
    if (look >= 0) ::close(look);
    ASSERT_EQ(::kill(writer, SIGCONT), 0);
    EXPECT_EQ(status_of(writer), 0);
    if (fd >= 0) {
      if (c.in_place) {
        EXPECT_EQ(::write(fd, "后\n", 4), 4);
      } else {
        char buf[16] = {};
        EXPECT_EQ(::pread(fd, buf, sizeof buf, 0), 4);
        EXPECT_EQ(std::string(buf), "old\n") << "the reader's file, whole";
      }
      ::close(fd);
    }
    const std::string tail = c.in_place ? "end\n后\n" : "end\n";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), content.size() + tail.size());
    std::string end(tail.size() + 1, '\0');
    const int check = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::pread(check, end.data(), end.size(), st.st_size - static_cast<off_t>(end.size())),
              static_cast<ssize_t>(end.size()));
    ::close(check);
    EXPECT_EQ(end, "x" + tail);
    EXPECT_EQ(inode_of(file) == inode, c.in_place);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"big.txt"});
  }
}

// The process drops CAP_FSETID from its effective capabilities.
bool drop_fsetid() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[0].effective &= ~(1u << CAP_FSETID);
  return ::syscall(SYS_capset, &header, data) == 0;
}

// A replacement keeps no privilege that a write in place would drop: file
// capabilities never, the set-id bits exactly as far as a write in place
// by the same process keeps them (here for root, root without CAP_FSETID,
// and an owner inside and outside the file's group: the reference is a twin
// file written in place by the same process).
TEST(FileReplace, AReplacementKeepsNoPrivilegeAWriteInPlaceWouldDrop) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files capabilities and other owners";
  test::TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0777), 0);
  const std::string prog = tmp / "prog";
  test::write_file(prog, "#!/bin/sh\n");
  ASSERT_EQ(::chmod(prog.c_str(), 0755), 0);
  // cap_net_raw, permitted and effective.
  const vfs_cap_data caps{VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE, {{1u << CAP_NET_RAW, 0}, {0, 0}}};
  if (::setxattr(prog.c_str(), "security.capability", &caps, sizeof caps, 0) == 0) {
    const ino_t before = inode_of(prog);
    EXPECT_EQ(replace_file_contents(prog, "#!/bin/sh\necho new\n"), 0);
    EXPECT_NE(inode_of(prog), before);
    EXPECT_LT(::getxattr(prog.c_str(), "security.capability", nullptr, 0), 0) << "the capability went along";
    EXPECT_EQ(mode_of(prog), 0755u);
  }

  struct Identity {
    const char* name;
    bool (*become)();
    bool replaced;  // else written in place: it may not give a new file the group
  };
  const Identity identities[] = {
      {"root", [] { return true; }, true},
      {"root without CAP_FSETID", drop_fsetid, true},
      {"an owner in the group", become_other_user, true},
      {"an owner outside the group",
       [] {
         return ::setgroups(0, nullptr) == 0 && ::setresgid(kOtherGid, kOtherGid, kOtherGid) == 0 &&
                ::setresuid(kOtherUid, kOtherUid, kOtherUid) == 0;
       },
       false},
  };
  for (const Identity& who : identities) {
    for (const mode_t mode : {06755u, 02755u, 02745u, 04700u}) {
      SCOPED_TRACE(std::string(who.name) + ", mode " + std::to_string(mode));
      const std::string in_place = tmp / "in_place", replaced = tmp / "replaced";
      for (const std::string& file : {in_place, replaced}) {
        test::write_file(file, "old");
        ASSERT_EQ(::chown(file.c_str(), who.become == become_other_user || !who.replaced ? kOtherUid : 0, kSharedGid),
                  0);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
      }
      const ino_t before = inode_of(replaced);
      const int status = in_child([&] {
        if (!who.become()) return 1;
        const int fd = ::open(in_place.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0 || ::write(fd, "new", 3) != 3 || ::close(fd) != 0) return 2;
        return replace_file_contents(replaced, "new") == 0 ? 0 : 3;
      });
      ASSERT_EQ(status, 0);
      EXPECT_EQ(mode_of(replaced), mode_of(in_place));
      EXPECT_EQ(inode_of(replaced) != before, who.replaced);
      EXPECT_EQ(test::read_file(replaced), "new");
    }
  }
}

// An interrupted write leaves nothing: its temporary file has no name where
// the file system allows (even a SIGKILL leaves nothing then); a named one
// (forced here) is removed by the end signals, and the old file stays.
TEST(FileReplace, AnInterruptedWriteLeavesNothingBehind) {
  struct Case {
    const char* name;
    bool anonymous;
    int signal;
  };
  const Case cases[] = {
      {"anonymous, SIGKILL", true, SIGKILL}, {"named, SIGINT", false, SIGINT}, {"named, SIGTERM", false, SIGTERM},
      {"named, SIGHUP", false, SIGHUP},      {"named, SIGQUIT", false, SIGQUIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string old_file = tmp / "old.txt", new_file = tmp / "new.txt";
    test::write_file(old_file, "old");
    int seen[2];
    ASSERT_EQ(::pipe(seen), 0);
    const pid_t writer = ::fork();
    if (writer == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      set_anonymous_temporary_files(c.anonymous);
      WholeFileWriter to_old, to_new;
      if (to_old.open(old_file) != 0 || to_old.write("new") != 0 || to_new.open(new_file) != 0 ||
          to_new.write("new") != 0)
        ::_exit(1);
      const std::vector<std::string> names = names_in(tmp.path());
      const char count = static_cast<char>(names.size());
      const char partial = static_cast<char>(std::count_if(names.begin(), names.end(), [](const std::string& n) {
        return is_partial_file_name(n);
      }));
      if (::write(seen[1], &count, 1) != 1 || ::write(seen[1], &partial, 1) != 1) ::_exit(1);
      ::raise(c.signal);
      ::_exit(2);
    }
    ::close(seen[1]);
    char count = 0, partial = 0;
    EXPECT_EQ(::read(seen[0], &count, 1), 1);
    EXPECT_EQ(::read(seen[0], &partial, 1), 1);
    ::close(seen[0]);
    EXPECT_EQ(status_of(writer), 128 + c.signal);
    EXPECT_EQ(count, c.anonymous ? 1 : 3) << "names while the writes were under way";
    EXPECT_EQ(partial, c.anonymous ? 0 : 2);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(test::read_file(old_file), "old");
  }

  for (const auto& [name, partial] : std::initializer_list<std::pair<const char*, bool>>{
           {".a.txt.tovik-partial-12-0", true},
           {".备份.zip.tovik-partial-4055-17", true},
           {"a.txt.tovik-partial-12-0", false},
           {".a.txt.tovik-partial-12-", false},
           {".a.txt.tovik-partial-x-0", false},
           {".a.txt.tovik-partial-12-0.zip", false},
       })
    EXPECT_EQ(is_partial_file_name(name), partial) << name;
}

// An anonymous temporary file that can be given no name (here the
// directory stops being writable during the write) still gets its content
// to the old file: written in place.
TEST(FileReplace, AnAnonymousFileThatCannotBeNamedIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  test::TempDir tmp;
  const std::string dir = tmp / "d", file = dir + "/f";
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chown(dir.c_str(), kOtherUid, kOtherGid), 0);
  test::write_file(file, "old");
  ASSERT_EQ(::chown(file.c_str(), kOtherUid, kOtherGid), 0);
  const ino_t inode = inode_of(file);
  const int status = in_child([&] {
    if (!become_other_user()) return 1;
    WholeFileWriter writer;
    if (writer.open(file) != 0 || writer.in_place()) return 2;
    if (::chmod(dir.c_str(), 0555) != 0) return 3;
    if (writer.write("new") != 0 || writer.commit() != 0) return 4;
    return writer.in_place() ? 0 : 5;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test::read_file(file), "new");
  EXPECT_EQ(inode_of(file), inode);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"f"});
}

// A run given up at its deadline: the names its writes made so far go at
// once and no name of them appears afterwards (their commit fails and the
// old file stays), while a write of another run goes on.
TEST(FileReplace, ARunGivenUpLosesItsTemporaryFiles) {
  test::TempDir tmp;
  const std::string mine = tmp / "mine", theirs = tmp / "theirs", later = tmp / "later";
  test::write_file(mine, "old");
  test::write_file(theirs, "old");
  CancelSignal run, other;
  WholeFileWriter my_write, their_write, anonymous_write;
  set_anonymous_temporary_files(false);
  {
    const CancelScope scope(run);
    ASSERT_EQ(my_write.open(mine), 0);
    ASSERT_EQ(my_write.write("new"), 0);
  }
  {
    const CancelScope scope(other);
    ASSERT_EQ(their_write.open(theirs), 0);
    ASSERT_EQ(their_write.write("new"), 0);
  }
  set_anonymous_temporary_files(true);
  {
    const CancelScope scope(run);
    ASSERT_EQ(anonymous_write.open(later), 0);
    ASSERT_EQ(anonymous_write.write("new"), 0);
  }
  EXPECT_EQ(names_in(tmp.path()).size(), 4u);

  run.raise();
  remove_partial_files_of(&run);
  EXPECT_EQ(names_in(tmp.path()).size(), 3u);
  {
    const CancelScope scope(run);
    EXPECT_EQ(my_write.commit(), ECANCELED);
    EXPECT_EQ(anonymous_write.commit(), ECANCELED);
  }
  {
    const CancelScope scope(other);
    EXPECT_EQ(their_write.commit(), 0);
  }
  EXPECT_EQ(test::read_file(mine), "old");
  EXPECT_EQ(test::read_file(theirs), "new");
  EXPECT_EQ(names_in(tmp.path()), (std::vector<std::string>{"mine", "theirs"}));
}

}  // namespace
}  // namespace tovik
