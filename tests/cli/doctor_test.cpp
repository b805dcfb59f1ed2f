// 医生 in a temporary directory: what it reports and when it finds a problem.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "captured_output.h"
#include "host_env.h"
#include "cli/cli.h"
#include "io/io.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// A scratch directory that is also the current and the home directory, so
// the two package directories are one.
class Doctor : public ::testing::Test {
 protected:
  // Runs the command inside the test process, so it sees the directory and environment the fixture
  // has set, and its output is captured rather than shown on a terminal.
  test::Captured doctor(std::vector<std::string> words) {
    words.insert(words.begin(), "医生");
    return test::capture_output([&] { return cli_main(words); });
  }

  // Declared first because the members below are built from its path; they are destroyed before
  // it, in reverse order.
  test::TempDir tmp_;
  test::ScopedChdir in_{tmp_.path()};
  testing::ScopedEnv home_{"HOME", tmp_.path()};
  testing::ScopedEnv profile_{"USERPROFILE", std::nullopt};
  // No bin directory exists until a test creates one, so by default the search of PATH finds
  // nothing.
  testing::ScopedEnv path_{"PATH", tmp_.path() + "/bin"};
};

// Not being on PATH is only a hint: the report still ends in [OK] and the status stays 0.
TEST_F(Doctor, WithoutTheNetworkTheVerdictDependsOnTheExecutable) {
  test::Captured run = doctor({"--no-net"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The command runs in this process, so the path it reports is that of the test's own executable.
  std::string exe = executable_path().value();
  // Asked of the system rather than taken from tmp_, since the current directory may come back
  // with symbolic links resolved.
  std::string cwd = fs::current_path().string();
  EXPECT_EQ(run.out,
            "== 青简环境自检 ==\n"
            "  版本：0.2.2\n"
            "  引擎：Telv 单二进制（零第三方依赖，**不需要 Python**）\n"
            "  可执行文件：" + exe + "\n"
            "  安装位置：" + fs::path(exe).parent_path().string() + "\n"
            "  PATH：没找到 `tovik-tl` [提示]\n"
            "    把可执行文件所在目录加进 PATH 就能直接敲 `tovik-tl`；不加也行，用完整路径一样跑\n"
            "  包目录（搜索顺序）：\n"
            "    1. " + cwd + "/.tovik/packages（首次安装时创建）\n"
            "  标准输出：被重定向（管道/文件）\n"
            "  包索引：跳过联网检查（--no-net）\n"
            "\n"
            "[OK] 环境正常，可以开始写青简代码了。\n");
  // An extra word is ignored, and the underscore spelling gives the same report.
  EXPECT_EQ(doctor({"x", "--no_net"}).out, run.out);
}

// The search is for the executable's own name: a file called only
// "tovik" earlier on the path is not it.
TEST_F(Doctor, FindsTovikOnThePathAndExistingPackageDirectories) {
  fs::create_directories("old");
  std::ofstream("old/tovik") << "";
  fs::create_directories("bin");
  std::ofstream("bin/tovik-tl") << "";
  fs::create_directories(".tovik/packages");
  // The match comes last, after a missing directory, an empty entry and old, so the search must
  // pass over all three. The file there is empty and has no execute permission; its name is
  // enough.
  testing::ScopedEnv path("PATH", "/nonexistent::" + tmp_.path() + "/old:" + tmp_.path() + "/bin");
  test::Captured run = doctor({"--no-net"});
  EXPECT_NE(run.out.find("  PATH：已找到 [OK]（" + tmp_.path() + "/bin/tovik-tl）\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("/.tovik/packages（已存在）\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 0);
}

TEST_F(Doctor, HomeElsewhereGivesTwoPackageDirectories) {
  // Replaces the fixture's HOME, which equals the current directory and so yields a single entry.
  // The current directory is still listed first.
  testing::ScopedEnv home("HOME", "/家");
  test::Captured run = doctor({"--no-net"});
  EXPECT_NE(run.out.find("/.tovik/packages（首次安装时创建）\n    2. /家/.tovik/packages（首次安装时创建）\n"), std::string::npos)
      << run.out;
}

TEST_F(Doctor, AReachableIndexCountsItsPackages) {
  std::ofstream("索引.json") << R"({"格式": "tovik-package-index", "版本": 1, "包": {"甲": {}, "乙": {}}})";
  // The spaces and newline around the address are trimmed: the report shows the bare path. The
  // count of 2 comes from the keys 甲 and 乙.
  testing::ScopedEnv index("TOVIK_INDEX", "  " + tmp_.path() + "/索引.json \n");
  test::Captured run = doctor({});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("  标准输出：被重定向（管道/文件）\n  索引源 1：可达 [OK]（2 个包）\n      " + tmp_.path() +
                         "/索引.json\n\n[OK] 环境正常，可以开始写青简代码了。\n"),
            std::string::npos)
      << run.out;
}

// Each text breaks one requirement: an object at the top, version 1, the format mark, and an
// object of packages. Any of them makes the status 1.
TEST_F(Doctor, AnUnusableIndexIsAProblem) {
  struct Case {
    std::string index_text;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"[1]", "远端索引顶层必须是 JSON 对象"},
           {R"({"格式": "tovik-package-index", "版本": 2, "包": {}})", "索引格式版本 2 与当前支持的 1 不兼容"},
           {R"({"版本": 1, "包": {}})", "不是青简包索引（格式标记应为「tovik-package-index」，看到「None」）"},
           {R"({"格式": "tovik-package-index", "版本": 1, "包": []})", "索引里缺少「包」对象（包名 → 元信息）"},
       }) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the command reads it.
    std::ofstream("索引.json", std::ios::trunc) << c.index_text;
    testing::ScopedEnv index("TOVIK_INDEX", tmp_.path() + "/索引.json");
    test::Captured run = doctor({});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("  索引源 1：不可达 [警告]（" + c.reason + "）\n      " + tmp_.path() +
                           "/索引.json\n    建议：检查网络/代理；或用 `--index <索引地址>` 指定别的源\n\n"
                           "[警告] 发现环境问题，请按上方建议修复。\n"),
              std::string::npos)
        << run.out;
  }
}

TEST_F(Doctor, AFileAddressIsReadWithItsEscapesDecoded) {
  std::ofstream("索引.json") << R"({"格式": "tovik-package-index", "版本": 1, "包": {}})";
  testing::ScopedEnv index("TOVIK_INDEX", "file://" + tmp_.path() + "/索引.json");
  test::Captured run = doctor({});
  // An empty package object is still a valid index: it counts 0 packages and is no problem.
  EXPECT_NE(run.out.find("  索引源 1：可达 [OK]（0 个包）\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.status, 0);
}

}  // namespace
}  // namespace tovik
