// The 加密 module as scripts meet it: digests of texts and of other values'
// display texts, algorithm names, files compared with coreutils, argument
// errors, and the sandbox refusing file access (json's file functions too).
#include <gtest/gtest.h>

#include <string>

#include "runtime/sandbox.h"
#include "script_run.h"
#include "test_files.h"

namespace tovik::test {
namespace {

// Runs small scripts against the digest module and compares all they print, or the error they end
// in, with exact strings. Tables of Case pass through run, which puts the import in front; the
// file tests use run_here, which first swaps a placeholder for the fixture's temporary directory.
// Digests of texts are checked against constants, digests of files against the coreutils programs
// run on the same bytes. The sandbox test calls output_of directly because its scripts bring their
// own imports, and it depends on a thread-wide policy that must be lifted again before other tests
// run.
constexpr const char* kSha256Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Success and failure come back in the same string, so a refused call is checked by plain
// comparison, just like a printed digest.
std::string run(const std::string& source) { return output_of("导入 加密\n" + source); }

// Comparison is exact: printed lines end in a newline, while the error text at the end has none.
struct Case {
  std::string name;
  std::string source;  // 导入 加密 is put in front
  std::string output;  // what the script prints, then "错误 kind：message" when it fails
};

// The 摘要 row loops over 支持的算法, so it also pins the order of that list. The display-text row
// expects 123 and '123' to give the same digest.
TEST(CryptoScripts, KnownAnswers) {
  const Case cases[] = {
      {"empty text, every algorithm",
       "打印(加密.md5(''))\n打印(加密.sha1(''))\n打印(加密.sha256(''))\n打印(加密.sha512(''))\n",
       "d41d8cd98f00b204e9800998ecf8427e\nda39a3ee5e6b4b0d3255bfef95601890afd80709\n"
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e\n"},
      {"abc, every algorithm through 摘要",
       "遍历 名 在 加密.支持的算法():\n    打印(名, 加密.摘要('abc', 名))\n",
       "md5 900150983cd24fb0d6963f7d28e17f72\nsha1 a9993e364706816aba3e25717850c26c9cd0d89d\n"
       "sha256 ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
       "sha512 ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f\n"},
      {"texts hash as UTF-8", "打印(加密.sha256('青简'))\n",
       "b4dd5bfeb32afc985bf542dfbcb1e8707ccbf4bb745d05d286e7758dd7e2cfdc\n"},
      {"other values hash as their display text",
       "打印(加密.md5(123) == 加密.md5('123'), 加密.md5([1, 2]), 加密.sha1(空))\n",
       "真 04cd0e0151f352e7fd414d694a604136 82ca4a6ba6356d5043cb9061592906f783e06552\n"},
      {"the default algorithm is sha256", "打印(加密.摘要('abc') == 加密.sha256('abc'))\n", "真\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.source), c.output) << c.name;
}

// Folding case, '-' and '_' serves the lookup only: a refusal quotes the name as it was passed, so
// 'sha-3' keeps its hyphen. An explicit 空 is looked up by its display text and refused. Appending
// 'x' to one returned list and asking again would expose a list shared between calls.
TEST(CryptoScripts, AlgorithmNames) {
  const Case cases[] = {
      {"case, '-' and '_' do not matter",
       "m = 加密.md5('x')\n打印(加密.摘要('x', 'MD5') == m, 加密.摘要('x', 'md-5') == m, 加密.摘要('x', 'm_d5') == m)\n"
       "打印(加密.摘要('abc', 'SHA-256'), 加密.摘要('x', 'Sha_512') == 加密.sha512('x'))\n",
       std::string("真 真 真\n") + kSha256Abc + " 真\n"},
      {"an unknown name is refused as written", "加密.摘要('x', 'sha-3')\n",
       "错误 值错误：不支持的摘要算法「sha-3」，可选：md5/sha1/sha256/sha512"},
      {"sha384 is not among them", "加密.摘要('x', 'SHA384')\n",
       "错误 值错误：不支持的摘要算法「SHA384」，可选：md5/sha1/sha256/sha512"},
      {"an explicit 空 is no default", "加密.摘要('x', 空)\n",
       "错误 值错误：不支持的摘要算法「空」，可选：md5/sha1/sha256/sha512"},
      {"a fresh list every call",
       "a = 加密.支持的算法()\na.追加('x')\n打印(a)\n打印(加密.支持的算法())\n",
       "['md5', 'sha1', 'sha256', 'sha512', 'x']\n['md5', 'sha1', 'sha256', 'sha512']\n"},
      {"keyword arguments", "打印(加密.摘要(算法='md5', 文本='abc'), 加密.sha256(文本='abc') == 加密.摘要('abc'))\n",
       "900150983cd24fb0d6963f7d28e17f72 真\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.source), c.output) << c.name;
}

// Messages give the bare function name without its module, and a range such as 1 到 2 where the
// algorithm may be left out.
TEST(CryptoScripts, ArgumentCounts) {
  const Case cases[] = {
      {"md5 without argument", "加密.md5()\n", "错误 类型错误：函数「md5」需要 1 个参数，但传了 0 个"},
      {"sha512 with two", "加密.sha512(1, 2)\n", "错误 类型错误：函数「sha512」需要 1 个参数，但传了 2 个"},
      {"摘要 with three", "加密.摘要(1, 2, 3)\n", "错误 类型错误：函数「摘要」需要 1 到 2 个参数，但传了 3 个"},
      {"文件摘要 without argument", "加密.文件摘要()\n",
       "错误 类型错误：函数「文件摘要」需要 1 到 2 个参数，但传了 0 个"},
      {"支持的算法 with one", "加密.支持的算法(1)\n", "错误 类型错误：函数「支持的算法」需要 0 个参数，但传了 1 个"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.source), c.output) << c.name;
}

class CryptoFiles : public ::testing::Test {
 protected:
  // 〈D〉 in a text stands for the directory.
  std::string with_dir(std::string s) const {
    // Sizes here are bytes: the mark takes 3 + 1 + 3 = 7 of them in UTF-8, and replace must remove
    // all seven.
    static const std::string mark = "〈D〉";
    // The search restarts at the front after each replacement, so the loop ends only if the
    // directory's path does not itself contain the mark.
    for (size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, mark.size(), dir_.path());
    return s;
  }
  std::string run_here(const std::string& source) const { return run(with_dir(source)); }

  TempDir dir_;
};

TEST_F(CryptoFiles, AgreeWithCoreutils) {
  // An empty file, one within a block, one across many reads, and bytes that are no UTF-8.
  std::string big;
  // The product is unsigned, so it wraps by definition once it passes 32 bits, and the bytes are
  // the same in every run. For i = 1, 7919 >> 3 is 989 (0x3DD), which is stored as 0xDD.
  for (uint32_t i = 0; i < 700000; ++i) big += static_cast<char>((i * 7919u) >> 3);
  write_file(dir_ / "empty", "");
  write_file(dir_ / "small.txt", "青简\n");
  write_file(dir_ / "big.bin", big);
  for (const char* algorithm : {"md5", "sha1", "sha256", "sha512"}) {
    const std::string tool = std::string(algorithm) + "sum";
    // The skip returns from the whole test, so the two checks after the loops do not run either.
    if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    for (const char* name : {"empty", "small.txt", "big.bin"}) {
      const CommandRun want = run_command(tool + " " + shell_quote(dir_ / name));
      ASSERT_EQ(want.status, 0);
      // The tools print the digest, then a blank and the file name; the text before the first
      // space is kept, with the newline that 打印 adds.
      EXPECT_EQ(run_here(std::string("打印(加密.文件摘要('〈D〉/") + name + "', '" + algorithm + "'))\n"),
                want.out.substr(0, want.out.find(' ')) + "\n")
          << algorithm << " " << name;
    }
  }
  // The doubled backslash leaves \n for the script to read as an escape, matching the newline
  // stored in small.txt.
  EXPECT_EQ(run_here("打印(加密.文件摘要('〈D〉/small.txt') == 加密.sha256('青简\\n'))\n"), "真\n");
  EXPECT_EQ(run_here("打印(加密.文件摘要(文件路径='〈D〉/empty', 算法='MD5'))\n"), "d41d8cd98f00b204e9800998ecf8427e\n");
}

// The crc row names the same missing file as the first row, so getting the algorithm message
// proves the name is checked first. Expected texts go through with_dir too, because the messages
// quote the path.
TEST_F(CryptoFiles, Failures) {
  const Case cases[] = {
      {"a missing file", "加密.文件摘要('〈D〉/无')\n",
       "错误 值错误：读文件「〈D〉/无」失败：No such file or directory (os error 2)"},
      {"a directory", "加密.文件摘要('〈D〉', 'md5')\n", "错误 值错误：读文件「〈D〉」失败：Is a directory (os error 21)"},
      {"a bad name fails before the file is looked at", "加密.文件摘要('〈D〉/无', 'crc')\n",
       "错误 值错误：不支持的摘要算法「crc」，可选：md5/sha1/sha256/sha512"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_here(c.source), with_dir(c.output)) << c.name;
  // A path holding NUL never reaches the system (it would name 〈D〉 itself there).
  EXPECT_EQ(run_here("加密.文件摘要('〈D〉/x\\0y')\n"),
            with_dir("错误 值错误：读文件「〈D〉/x") + std::string(1, '\0') +
                "y」失败：file name contained an unexpected NUL byte");
}

// Installs a sandbox policy on this thread for the life of the scope.
class SandboxScope {
 public:
  explicit SandboxScope(bool allow_write) {
    SandboxPolicy policy;
    policy.allow_write = allow_write;
    set_thread_sandbox_policy(policy);
  }
  // This clears the policy instead of restoring an earlier one, so scopes may follow each other
  // but not nest.
  ~SandboxScope() { set_thread_sandbox_policy(std::nullopt); }
};

TEST_F(CryptoFiles, SandboxRefusesFileAccessWithoutWritePermission) {
  write_file(dir_ / "a.json", "[1]");
  const std::string refusal = "错误 运行期错误：沙箱禁止「{}」文件（涉及文件读写）";
  const std::pair<const char*, const char*> cases[] = {
      {"导入 加密\n加密.文件摘要('〈D〉/a.json')\n", "加密.文件摘要"},
      {"导入 json\njson.读文件('〈D〉/a.json')\n", "json.读文件"},
      {"导入 json\njson.写文件('〈D〉/b.json', [2])\n", "json.写文件"},
  };
  {
    SandboxScope sandbox(false);
    for (const auto& [source, name] : cases) {
      std::string want = refusal;
      // Swaps the two characters {} for the function's name; the refusal is a plain string, not a
      // format.
      want.replace(want.find("{}"), 2, name);
      EXPECT_EQ(output_of(with_dir(source)), want) << name;
    }
    // Texts still hash: only the file system is closed.
    EXPECT_EQ(output_of("导入 加密\n打印(加密.摘要('abc'))\n"), std::string(kSha256Abc) + "\n");
  }
  // Must come before the second block, which creates b.json itself; here its absence shows that
  // the refused write left nothing behind.
  EXPECT_FALSE(path_exists(dir_ / "b.json"));
  {
    SandboxScope sandbox(true);
    // The digests match only if the list is written as exactly the three bytes [1], with no
    // newline after it.
    EXPECT_EQ(output_of(with_dir("导入 json\njson.写文件('〈D〉/b.json', json.读文件('〈D〉/a.json'))\n"
                                 "导入 加密\n打印(加密.文件摘要('〈D〉/b.json', 'md5') == 加密.md5('[1]'))\n")),
              "真\n");
  }
}

}  // namespace
}  // namespace tovik::test
