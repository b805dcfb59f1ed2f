/*
 * Checks iteration, line reading and unpacking directly on the runtime functions, without a host.
 * make_iterator turns a value into an iterator, and each advance_iterator call then gives an
 * error, an item, or an empty optional at the end. The helpers iter and drain wrap these two steps
 * and show the items as one list text. Several tests change a container between two steps, to fix
 * which changes are seen, which end the loop and which are errors. File cases read real temporary
 * files through descriptors, and unpack_value is tested last with the same kinds of value.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "runtime/display.h"
#include "runtime/file_io.h"
#include "runtime/iter.h"
#include "runtime/objects.h"
#include "runtime/test_values.h"

namespace tovik {
namespace {

using namespace tovik::testing;

std::string repr(const Value& v) { return value_to_repr_string(v); }

// Steps an iterator to its end (or at most `limit` items) and shows the items.
std::string drain(const Value& it, size_t limit = 1000) {
  std::vector<Value> items;
  while (items.size() < limit) {
    auto next = advance_iterator(it);
    // EXPECT does not leave the function, and ASSERT cannot be used where a value is returned.
    // Hence the separate break below; the items read before the error are still shown.
    EXPECT_TRUE(next.ok()) << (next.ok() ? "" : next.error().message);
    if (!next.ok() || !next.value()) break;
    items.push_back(std::move(*next.value()));
  }
  return repr(make_list(std::move(items)));
}

// Makes an iterator that should succeed. On failure it records the failure and returns a default
// Value, so the calling test goes on.
Value iter(Value v) {
  RunResult r = make_iterator(std::move(v));
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.take() : Value();
}

// Dicts and sets must report the same error, so both are checked here. A failed ASSERT leaves only
// this helper, not the test that called it.
void expect_size_change_error(const Result<std::optional<Value>>& r) {
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "运行期错误");
  EXPECT_EQ(r.error().code, "E2000");
  EXPECT_EQ(r.error().message, "遍历的过程中改了容器的大小（这次遍历没法继续了）");
  EXPECT_EQ(r.error().hint, "要边遍历边改，就先把元素取出来（或复制一份）再遍历");
}

TEST(Iter, TextsGiveTheirCharacters) {
  EXPECT_EQ(drain(iter(T("你好"))), "['你', '好']");
  EXPECT_EQ(drain(iter(T("a😀é"))), "['a', '😀', 'é']");
  EXPECT_EQ(drain(iter(T(""))), "[]");
  Value it = iter(T("x"));
  drain(it);
  EXPECT_FALSE(advance_iterator(it).value().has_value()) << "an exhausted iterator stays exhausted";
}

TEST(Iter, NextCharAsString) {
  const std::string s = "a中\xF0\x9F\x98\x80";
  // pos is a byte offset that each call moves past one character: 0, 1, 4, then 8, for characters
  // of one, three and four bytes.
  size_t pos = 0;
  EXPECT_EQ(next_char_as_string(s, pos)->as_text(), "a");
  EXPECT_EQ(next_char_as_string(s, pos)->as_text(), "中");
  EXPECT_EQ(next_char_as_string(s, pos)->as_text(), "😀");
  EXPECT_EQ(pos, s.size());
  EXPECT_FALSE(next_char_as_string(s, pos));
  // A sequence cut off by the end of the text ends there, never past it.
  const std::string cut = "\xE4\xB8";
  pos = 0;
  // 0xE4 starts a three-byte sequence, but only two bytes are there. Both come back as one item
  // and pos stops at the end.
  EXPECT_EQ(next_char_as_string(cut, pos)->as_text().size(), 2u);
  EXPECT_EQ(pos, 2u);
}

TEST(Iter, ValuesThatCannotBeIterated) {
  // The last case feeds an iterator back in: make_iterator refuses it, although advance_iterator
  // would accept it.
  const std::pair<Value, const char*> cases[] = {
      {I(5), "「5」不能遍历，遍历需要列表、文本、集合、字典或文件"},
      {N(), "「空」不能遍历，遍历需要列表、文本、集合、字典或文件"},
      {iter(L({})), "「<迭代器>」不能遍历，遍历需要列表、文本、集合、字典或文件"},
  };
  for (const auto& [v, message] : cases) {
    RunResult r = make_iterator(v);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, "类型错误");
    EXPECT_EQ(r.error().message, message);
  }
  // Stepping something that is no iterator is an error, not an early end of the loop.
  auto step = advance_iterator(I(5));
  ASSERT_FALSE(step.ok());
  EXPECT_EQ(step.error().kind, "类型错误");
  EXPECT_EQ(step.error().message, "迭代器错误");
}

TEST(Iter, ListLoopSeesAppendsAndShares) {
  Value list = L({I(1), I(2)});
  Value it = iter(list);
  std::vector<int64_t> seen;
  while (true) {
    auto next = advance_iterator(it);
    ASSERT_TRUE(next.ok());
    if (!next.value()) break;
    seen.push_back(next.value()->as_int());
    // The append happens once, while the 2 is still ahead, and the 3 is reached because the
    // iterator works on the live list. Appending at every step would keep this loop from ending.
    if (seen.size() == 1) list.as_list().items.push_back(I(3));  // appended during the loop
  }
  EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3}));
  // Shrinking under a list iterator ends the loop early; no error.
  Value shrink = L({I(1), I(2), I(3)});
  Value it2 = iter(shrink);
  (void)advance_iterator(it2);
  // One item was already taken, so the iterator's place now lies beyond the end of the empty list.
  shrink.as_list().items.clear();
  EXPECT_FALSE(advance_iterator(it2).value().has_value());
}

TEST(Iter, AListStackHandsOutItsLastElement) {
  Value stack = L({I(1), I(2)});
  // The bare list goes to advance_iterator without make_iterator. Each step then removes an
  // element from the back, so the list is used up.
  EXPECT_EQ(drain(stack), "[2, 1]");
  EXPECT_EQ(repr(stack), "[]");
}

TEST(Iter, DictGrowingDuringTheLoopFailsAtTheNextStep) {
  Value d = D({{T("a"), I(1)}});
  Value it = iter(d);
  auto first = advance_iterator(it);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first.value()->as_text(), "a");
  insert_dict_entry(d.as_dict(), T("b"), I(2));
  // The snapshot is exhausted, yet the step still reports the change.
  expect_size_change_error(advance_iterator(it));
  expect_size_change_error(advance_iterator(it));
  // A failed step leaves the iterator where it was.
  remove_dict_key(d.as_dict(), T("b"));
  // With 乙 kinds of change undone the dict is back at one entry, its size when the loop began. The
  // size check passes again and the step reports the plain end.
  auto end = advance_iterator(it);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end.value().has_value());
}

TEST(Iter, DictChangeOfEqualSizeGoesOnOverTheSnapshot) {
  Value d = D({{T("a"), I(1)}, {T("b"), I(2)}});
  Value it = iter(d);
  (void)advance_iterator(it);
  // The size goes from 2 to 1 and back to 2 between two steps, so the size check sees no change.
  // The snapshot still gives the removed b and does not know c.
  remove_dict_key(d.as_dict(), T("b"));
  insert_dict_entry(d.as_dict(), T("c"), I(3));
  EXPECT_EQ(drain(it), "['b']");
}

TEST(Iter, SetsGiveLiveMembersAndGuardTheirSize) {
  Value s = S({I(1), I(2), I(3)});
  // Removed before the iterator is made, so the loop starts with size 2 and simply skips the gap.
  remove_set_member(s.as_set(), I(2));
  EXPECT_EQ(drain(iter(s)), "[1, 3]");

  Value it = iter(s);
  (void)advance_iterator(it);
  // Now the removal falls between two steps: the size drops from 2 to 1 and the next step fails.
  remove_set_member(s.as_set(), I(3));
  expect_size_change_error(advance_iterator(it));
}

// A file on disk that lives as long as this object. On POSIX a descriptor opened earlier stays
// readable after the unlink in the destructor.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    static int counter = 0;
    // The process id keeps test processes running side by side apart, and the counter keeps files
    // within one process apart.
    path_ = ::testing::TempDir() + "iter_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    // The temporary stream is flushed and closed at the end of this statement, so a later open
    // sees the full content. Binary mode keeps carriage returns as given.
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  // Each call opens its own descriptor, starting at the beginning of the file. The descriptor is
  // read-only in every case; mode and readable only set what the file value says about itself.
  Value open(const std::string& mode = "读", bool readable = true) const {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    return make_file_value(path_, mode, fd, readable, !readable);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Iter, FilesGiveTheirLines) {
  struct Case {
    const char* what;
    std::string content;
    const char* lines;
  };
  // A line ends at a line feed or at the end of the file, and one carriage return just before that
  // end is dropped. A final line feed starts no further line, so two line feeds alone make two
  // empty lines.
  const Case cases[] = {
      {"empty", "", "[]"},
      {"final line feed", "a\nb\n", "['a', 'b']"},
      {"no final line feed", "a\nb", "['a', 'b']"},
      {"carriage returns", "a\r\nb\r", "['a', 'b']"},
      {"only one CR dropped", "a\r\r\n", "['a\r']"},
      {"empty lines", "\n\n", "['', '']"},
      {"text", "你好\n世界", "['你好', '世界']"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile f(c.content);
    Value file = f.open();
    Value it = iter(file);
    EXPECT_EQ(it.payload_id(), file.payload_id()) << "a file is its own iterator";
    EXPECT_EQ(drain(it), c.lines);
  }
}

TEST(Iter, FileLinesCountCharactersAndSpanBlocks) {
  TempFile f("a\r\nb");
  Value file = f.open();
  FileObject& fo = file.as_file();
  EXPECT_EQ(read_file_line(fo).value(), "a");
  // position counts the dropped line ending too: a, CR and LF make 3, and the b then makes 4.
  EXPECT_EQ(fo.position, 3);
  EXPECT_EQ(read_file_line(fo).value(), "b");
  EXPECT_EQ(fo.position, 4);
  EXPECT_FALSE(read_file_line(fo).value().has_value());

  // Lines longer than one read block, with a character split across blocks.
  std::string long_line(8191, 'x');
  // The character takes three bytes, at offsets 8191 to 8193. With blocks of 8192 bytes its first
  // byte ends one block and the other two begin the next.
  long_line += "好";
  long_line += std::string(20000, 'y');
  TempFile big(long_line + "\nshort\n");
  Value bf = big.open();
  auto first = read_file_line(bf.as_file());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first.value(), long_line);
  // This counts characters, not bytes: 好 adds 1 and the line feed 1, giving 28193, while the line
  // takes 28195 bytes.
  EXPECT_EQ(bf.as_file().position, 8191 + 1 + 20000 + 1);
  EXPECT_EQ(read_file_line(bf.as_file()).value(), "short");
  // The buffer may grow to hold the long line, but reading ahead must not add more than two blocks
  // to it.
  EXPECT_LE(bf.as_file().read_buffer.size(), long_line.size() + 8192 * 2);
}

TEST(Iter, FileErrorsComeBackUnchanged) {
  // The bytes 0xFF and 0xFE never occur in UTF-8, so the second line cannot be decoded, while its
  // neighbours can.
  TempFile f("好\n\xFF\xFE\nok\n");
  Value file = f.open();
  Value it = iter(file);
  EXPECT_EQ(advance_iterator(it).value()->as_text(), "好");
  auto bad = advance_iterator(it);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, "文件错误");
  EXPECT_EQ(bad.error().message, "文件内容不是 UTF-8 文本，读不出来");
  EXPECT_EQ(bad.error().code, "E2007");
  EXPECT_EQ(advance_iterator(it).value()->as_text(), "ok") << "the bad line stays consumed";

  Value closed = f.open();
  closed.as_file().closed = true;
  // Making the iterator still succeeds for a closed file; the refusal comes at the first step. The
  // same holds for the write-only file below.
  auto c = advance_iterator(iter(closed));
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind, "值错误");
  EXPECT_EQ(c.error().message, "文件「" + f.path() + "」已经关闭了，不能再「遍历」");

  Value write_only = f.open("写", false);
  auto w = advance_iterator(iter(write_only));
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message, "文件「" + f.path() + "」是以「写」模式打开的，不能读");
}

TEST(Iter, FileIoErrorMessages) {
  EXPECT_EQ(file_io_error(ENOENT, "a.txt").message, "找不到文件或目录：a.txt");
  EXPECT_EQ(file_io_error(EACCES, "a.txt").message, "没有权限，访问被拒绝：a.txt");
  EXPECT_EQ(file_io_error(EPERM, "a.txt").message, "没有权限，访问被拒绝：a.txt");
  // Codes without a wording of their own get the general message with the system's text and
  // number. Both are as Linux gives them.
  EXPECT_EQ(file_io_error(EISDIR, "d").message, "读写文件出错（d）：Is a directory (os error 21)");
  EXPECT_EQ(file_io_error(EISDIR, "d").kind, "文件错误");
  // A read from a descriptor that is a directory fails with that error.
  int fd = ::open(::testing::TempDir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Opening a directory for reading succeeds. The failure comes only from the read, so it must
  // surface through read_file_line.
  ASSERT_GE(fd, 0);
  Value dir = make_file_value("目录", "读", fd, true, false);
  auto r = read_file_line(dir.as_file());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "读写文件出错（目录）：Is a directory (os error 21)");
}

TEST(Unpack, Counts) {
  const std::optional<size_t> none;
  struct Case {
    const char* what;
    Value v;
    size_t targets;
    // Index of the target that collects the rest. It is included in targets, so 3 targets with a
    // star need at least 2 values.
    std::optional<size_t> star;
    const char* result;  // the values as a list, or the error message
    const char* hint;    // the error's hint, when it fails with one
  };
  // With a star, the other targets take one value each and the star gets what is left as a list.
  // For 3 targets and 3 values that is 3 - 2 = 1 value, and for 2 values an empty list. The hint
  // about the star appears only when no star was given.
  const Case cases[] = {
      {"exact", L({I(1), I(2)}), 2, none, "[1, 2]", nullptr},
      {"too many", L({I(1), I(2), I(3)}), 2, none, "解包需要 2 个值，实际有 3 个",
       "想「收剩下的」可以写「*余」，例如 令 甲, *余 = 列表"},
      {"too few", L({I(1)}), 2, none, "解包需要 2 个值，实际有 1 个",
       "想「收剩下的」可以写「*余」，例如 令 甲, *余 = 列表"},
      {"star in the middle", L({I(1), I(2), I(3)}), 3, 1, "[1, [2], 3]", nullptr},
      {"star takes nothing", L({I(1), I(2)}), 3, 1, "[1, [], 2]", nullptr},
      {"star first", L({I(1), I(2), I(3)}), 2, 0, "[[1, 2], 3]", nullptr},
      {"star last", L({I(1), I(2), I(3)}), 2, 1, "[1, [2, 3]]", nullptr},
      {"star alone", L({}), 1, 0, "[[]]", nullptr},
      {"star short", L({I(1)}), 3, 1, "解包至少需要 2 个值，实际有 1 个", nullptr},
      {"text", T("你好"), 2, none, "['你', '好']", nullptr},
      {"dict keys", D({{T("a"), I(1)}, {T("b"), I(2)}}), 2, none, "['a', 'b']", nullptr},
      {"set members in order", S({I(3), I(1), I(2)}), 3, none, "[3, 1, 2]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = unpack_value(c.v, c.targets, c.star);
    if (r.ok()) {
      EXPECT_EQ(repr(make_list(r.take())), c.result);
      continue;
    }
    EXPECT_EQ(r.error().kind, "值错误");
    EXPECT_EQ(r.error().message, c.result);
    // Compares presence first, so a missing or an unexpected hint fails here and not only a wrong
    // text.
    EXPECT_EQ(r.error().hint.has_value(), c.hint != nullptr);
    if (c.hint) {
      EXPECT_EQ(*r.error().hint, c.hint);
    }
  }
}

TEST(Unpack, OtherValuesAndSharing) {
  auto r = unpack_value(I(5), 2, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, "类型错误");
  EXPECT_EQ(r.error().message, "解包赋值需要列表，得到了「整数」");
  EXPECT_EQ(r.error().hint, "列表、文本、集合都能解包（字典解出来的是键）");

  Value inner = L({});
  Value outer = L({inner, I(1)});
  // Unpacking reads the list without using it up, unlike stepping a bare list, which removes its
  // elements.
  auto parts = unpack_value(outer, 2, std::nullopt);
  ASSERT_TRUE(parts.ok());
  EXPECT_EQ(parts.value()[0].payload_id(), inner.payload_id()) << "elements are copies: containers stay shared";
  EXPECT_EQ(repr(outer), "[[], 1]") << "the list itself is left as it was";
}

}  // namespace
}  // namespace tovik
