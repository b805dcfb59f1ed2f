// The 系统 module as scripts meet it: the fixed facts, the working
// directory, the environment, the host name, the script's arguments and
// external commands under a deadline. Tests that change the process's
// directory or environment put them back before they end.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "bounded_child.h"
#include "host_env.h"
#include "runtime/script_args.h"
#include "sanitized.h"
#include "script_run.h"
#include "test_files.h"
#include "support/process/process_state.h"
#include "support/text/unicode.h"

namespace tovik::test {
namespace {

std::string run_system(const std::string& source) { return output_of("导入 系统\n" + source); }

// One script after 导入 系统 and what it prints, then "错误 kind：message"
// when it fails. Texts, since some are built from the test's paths.
struct SystemCase {
  std::string name, source, output;
};

void expect_system_outputs(std::span<const SystemCase> cases) {
  for (const SystemCase& c : cases) EXPECT_EQ(run_system(c.source), c.output) << c.name << "\n" << c.source;
}

using testing::ScopedEnv;

// ---- facts about the machine ----------------------------------------------------------

TEST(SystemScripts, FixedFactsAndTheirCounts) {
  const SystemCase cases[] = {
      {"names", "打印(系统.系统名(), 系统.机器架构(), 系统.处理器())\n", "Linux x86_64 未知\n"},
      {"a function without parameters given one", "系统.系统名(1)\n",
       "错误 类型错误：函数「系统名」需要 0 个参数，但传了 1 个"},
      {"functions display by their qualified names", "打印(系统.执行, 系统)\n", "<内建 系统.执行> <模块 系统>\n"},
  };
  expect_system_outputs(cases);
}

TEST(SystemScripts, VersionIsWhatUnameSays) {
  const std::string theirs = testing::shell_output("uname -v");
  if (theirs.empty()) GTEST_SKIP() << "uname is not available";
  EXPECT_EQ(run_system("打印(系统.系统版本())\n"), theirs + "\n");
}

// ---- the working directory ---------------------------------------------------------

TEST(SystemScripts, ChangesAndReadsTheWorkingDirectory) {
  const WorkDir wd;
  std::filesystem::create_directories(wd.path() + "/子/123");
  std::ofstream(wd.path() + "/文件.txt") << "x";
  const std::string parent = std::filesystem::path(wd.path()).parent_path().string();
  const SystemCase cases[] = {
      {"the current directory", "打印(系统.当前目录())\n", wd.path() + "\n"},
      {"relative changes come back absolute, and stay",
       "打印(系统.改目录('子'))\n打印(系统.改目录(123))\n打印(系统.当前目录())\n打印(系统.改目录('../..'))\n",
       wd.path() + "/子\n" + wd.path() + "/子/123\n" + wd.path() + "/子/123\n" + wd.path() + "\n"},
      {"the parent", "打印(系统.改目录('..') == 系统.当前目录(), 系统.当前目录())\n系统.改目录(路径='" + wd.path() + "')\n",
       "真 " + parent + "\n"},
      {"a child runs where the script stands", "系统.改目录('子')\n打印(系统.执行('pwd'))\n系统.改目录('..')\n",
       wd.path() + "/子\n\n"},
  };
  expect_system_outputs(cases);

  const SystemCase refusals[] = {
      {"the empty text", "系统.改目录('')\n", "错误 值错误：「」不是目录"},
      {"a regular file", "系统.改目录('文件.txt')\n", "错误 值错误：「文件.txt」不是目录"},
      {"a missing entry", "系统.改目录('没有')\n", "错误 值错误：「没有」不是目录"},
      {"a NUL in the path", "系统.改目录('子' + 字符(0))\n", std::string("错误 值错误：「子") + '\0' + "」不是目录"},
      {"the count", "系统.改目录()\n", "错误 类型错误：函数「改目录」需要 1 个参数，但传了 0 个"},
  };
  expect_system_outputs(refusals);
  EXPECT_EQ(std::filesystem::current_path().string(), wd.path());
}

TEST(SystemScripts, DirectoryThatWasRemoved) {
  const WorkDir wd;
  std::filesystem::create_directory(wd.path() + "/去");
  std::filesystem::current_path(wd.path() + "/去");
  std::filesystem::remove(wd.path() + "/去");
  EXPECT_EQ(run_system("系统.当前目录()\n"), "错误 运行期错误：取当前目录失败：No such file or directory (os error 2)");
  EXPECT_EQ(run_system("系统.改目录('.')\n"), "错误 运行期错误：取当前目录失败：No such file or directory (os error 2)");
}

TEST(SystemScripts, ChangeRefusedBySystem) {
  if (::geteuid() == 0) GTEST_SKIP() << "root enters any directory";
  const WorkDir wd;
  std::filesystem::create_directory(wd.path() + "/锁");
  ::chmod((wd.path() + "/锁").c_str(), 0);
  EXPECT_EQ(run_system("系统.改目录('锁')\n"), "错误 运行期错误：切换到「锁」失败：Permission denied (os error 13)");
  ::chmod((wd.path() + "/锁").c_str(), 0700);
}

// ---- the environment ----------------------------------------------------------------

TEST(SystemScripts, EnvironmentVariables) {
  const ScopedEnv a("TOVIK_SYS_A", std::nullopt);
  const ScopedEnv bad("TOVIK_SYS_BAD", std::string("\xff"));
  const SystemCase cases[] = {
      {"unset, with and without a default",
       "打印(系统.环境变量('TOVIK_SYS_A') == '', 系统.环境变量('TOVIK_SYS_A', 0), 系统.环境变量('TOVIK_SYS_A', 空))\n",
       "真 0 空\n"},
      {"set through the display text, seen by a child",
       "打印(系统.设环境变量('TOVIK_SYS_A', 5))\n打印(系统.环境变量('TOVIK_SYS_A', 'x'), 类型(系统.环境变量('TOVIK_SYS_A')))\n"
       "打印(系统.执行('printf %s \"$TOVIK_SYS_A\"'))\n",
       "空\n5 文本\n5\n"},
      {"an empty value wins over the default",
       "系统.设环境变量('TOVIK_SYS_A', '')\n打印('[' + 系统.环境变量('TOVIK_SYS_A', '默认') + ']')\n", "[]\n"},
      {"a value that is not UTF-8 gives the default", "打印(系统.环境变量('TOVIK_SYS_BAD', '默认'))\n", "默认\n"},
      {"names that cannot be variables read as unset",
       "打印(系统.环境变量('', 'a'), 系统.环境变量('A=B', 'b'), 系统.环境变量(名字='X' + 字符(0), 默认='c'))\n", "a b c\n"},
      {"names the system refuses",
       "遍历 n 在 ['', 'A=B']:\n    尝试:\n        系统.设环境变量(n, 1)\n    捕获 值错误 为 e:\n        打印(e.消息)\n",
       "「」不能当环境变量名：名字不能是空的，也不能含有「=」或空字符（\\0）\n"
       "「A=B」不能当环境变量名：名字不能是空的，也不能含有「=」或空字符（\\0）\n"},
      {"a value holding NUL, and the variable unchanged",
       "系统.设环境变量('TOVIK_SYS_A', '旧')\n尝试:\n    系统.设环境变量('TOVIK_SYS_A', 'a' + 字符(0))\n"
       "捕获 值错误 为 e:\n    打印(e.消息)\n打印(系统.环境变量('TOVIK_SYS_A'))\n",
       "环境变量「TOVIK_SYS_A」的值不能含有空字符（\\0）\n旧\n"},
      {"counts", "系统.环境变量()\n", "错误 类型错误：函数「环境变量」需要 1 到 2 个参数，但传了 0 个"},
      {"counts above", "系统.环境变量(1, 2, 3)\n", "错误 类型错误：函数「环境变量」需要 1 到 2 个参数，但传了 3 个"},
      {"设环境变量 needs both", "系统.设环境变量('A')\n", "错误 类型错误：函数「设环境变量」需要 2 个参数，但传了 1 个"},
  };
  expect_system_outputs(cases);
}

TEST(SystemScripts, HostName) {
  const std::string kernel = [] {
    std::ifstream in("/proc/sys/kernel/hostname");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return std::string(trim_white_space(s));
  }();
  {
    const ScopedEnv c("COMPUTERNAME", std::string(""));
    const ScopedEnv h("HOSTNAME", std::string("主机甲"));
    EXPECT_EQ(run_system("打印(系统.主机名())\n"), "主机甲\n");
  }
  {
    const ScopedEnv c("COMPUTERNAME", std::string(" 乙 "));
    const ScopedEnv h("HOSTNAME", std::string("主机甲"));
    EXPECT_EQ(run_system("打印('[' + 系统.主机名() + ']')\n"), "[ 乙 ]\n");
  }
  {
    const ScopedEnv c("COMPUTERNAME", std::nullopt);
    const ScopedEnv h("HOSTNAME", std::string("\xff"));
    if (!kernel.empty()) {
      EXPECT_EQ(run_system("打印(系统.主机名())\n"), kernel + "\n");
    }
  }
}

TEST(SystemScripts, ScriptArguments) {
  EXPECT_EQ(run_system("打印(系统.参数())\n"), "[]\n");
  set_script_args({"甲", "--选项", "b c"});
  EXPECT_EQ(run_system("a = 系统.参数()\na.追加('新')\n打印(系统.参数())\n打印(a)\n"),
            "['甲', '--选项', 'b c']\n['甲', '--选项', 'b c', '新']\n");
  set_script_args({});
}

// ---- commands ------------------------------------------------------------------------

TEST(SystemScripts, RunsCommands) {
  const SystemCase cases[] = {
      {"a text goes to the shell, standard output first",
       "打印(系统.执行('printf a; printf b >&2'), 系统.执行('printf b >&2; printf a'))\n", "ab ab\n"},
      {"pipelines and redirections", "打印(系统.执行(\"printf 'x\\\\ny\\\\n' | wc -l | tr -d ' '\"), 系统.执行('echo 去 2>&1 >/dev/null'))\n",
       "2\n \n"},
      {"a list runs without a shell, one word per item",
       "打印(系统.执行(['printf', '%s|', 'a b', '$HOME', '*', 12, 空]))\n", "a b|$HOME|*|12|空|\n"},
      {"any other value is a line for the shell", "打印(系统.退出码(12345678), 系统.执行(1 + 1 == 2) == 系统.执行('真'))\n",
       "127 真\n"},
      {"bytes that are not UTF-8", "s = 系统.执行(\"printf '\\\\377a'\")\n打印(长度(s), 序数(s[0]), s[1])\n", "2 65533 a\n"},
      {"exit codes", "打印(系统.退出码('exit 3'), 系统.退出码(['true']), 系统.退出码(['false']), 系统.退出码('kill -9 $$'))\n",
       "3 0 1 -1\n"},
      {"a command the shell cannot find",
       "打印(系统.退出码('没有这个命令_tovik'), 长度(系统.执行('没有这个命令_tovik')) > 0)\n", "127 真\n"},
      {"keyword arguments", "打印(系统.执行(命令='printf k', 超时=5), 系统.退出码(命令=['false']))\n", "k 1\n"},
      {"an empty list", "系统.执行([])\n", "错误 值错误：命令列表不能是空的"},
      {"a program that is not there", "系统.退出码(['没有这个程序_tovik'])\n",
       "错误 运行期错误：执行命令失败：No such file or directory (os error 2)"},
      {"a NUL in a word", "系统.执行(['printf', 'a' + 字符(0)])\n",
       "错误 运行期错误：执行命令失败：nul byte found in provided data"},
      {"a NUL in a shell line", "系统.执行('echo ' + 字符(0))\n",
       "错误 运行期错误：执行命令失败：nul byte found in provided data"},
      {"counts", "系统.执行()\n", "错误 类型错误：函数「执行」需要 1 到 2 个参数，但传了 0 个"},
      {"counts of 退出码", "系统.退出码('true', 1, 2)\n", "错误 类型错误：函数「退出码」需要 1 到 2 个参数，但传了 3 个"},
  };
  expect_system_outputs(cases);
}

// The deadlines are far beyond what the commands need on any machine, so
// the outcome is the output's alone: the cap is met by a command that would
// write for ever, whatever the machine's speed.
TEST(SystemScripts, CommandOutputBeyondAPipeAndBeyondTheCap) {
  EXPECT_EQ(run_system("打印(长度(系统.执行(\"head -c 300000 /dev/zero | tr '\\\\0' a\", 3600)))\n"), "300000\n");
  EXPECT_EQ(run_system("系统.执行('cat /dev/zero', 3600)\n"), "错误 运行期错误：命令的输出超过了 64 MiB 的上限，已终止");
}

// 退出码 wants the status alone: the command runs to its end however much
// it prints, past 执行's cap, and its output is read and dropped as it
// comes. Run with room for far less than the output, a run that held it
// would fail.
TEST(SystemScripts, ExitCodeOfACommandThatPrintsPastTheCap) {
  const WorkDir wd;
  const std::string script =
      "打印(系统.退出码('head -c 70000000 /dev/zero; head -c 1000000 /dev/zero >&2; touch 做完了; exit 3', 3600))\n";
  EXPECT_EQ(run_system(script), "3\n");
  EXPECT_TRUE(std::filesystem::exists("做完了"));
  if (kSanitized) return;  // address-space limits and the address sanitizer do not mix
  std::filesystem::remove("做完了");
  EXPECT_TRUE(succeeds_within(size_t{16} << 20, [&] { return run_system(script) == "3\n"; }));
  EXPECT_TRUE(std::filesystem::exists("做完了"));
}

TEST(SystemScripts, TimeoutArguments) {
  const WorkDir wd;
  const SystemCase cases[] = {
      {"a text is refused before anything starts",
       "尝试:\n    系统.执行('touch 不该有', 'x')\n捕获 类型错误 为 e:\n    打印(e.消息)\n打印(系统.执行('ls'))\n",
       "需要一个数字，但得到了「x」\n\n"},
      {"more than a year is refused",
       "遍历 t 在 [31536001, 小数('inf'), 1e10]:\n    尝试:\n        系统.退出码('true', t)\n    捕获 值错误 为 e:\n"
       "        打印(e.消息)\n",
       "超时不能超过一年（31536000 秒），但给了 31536001 秒\n超时不能超过一年（31536000 秒），但给了 inf 秒\n"
       "超时不能超过一年（31536000 秒），但给了 10000000000.0 秒\n"},
      {"a year is fine", "打印(系统.退出码('true', 31536000))\n", "0\n"},
  };
  expect_system_outputs(cases);
}

// The deadline holds: checked by the outcome, with a generous bound on the
// elapsed time that only a hang would pass.
TEST(SystemScripts, DeadlinesHold) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const SystemCase cases[] = {
      {"a command that runs too long", "系统.执行('sleep 5', 0.5)\n", "错误 运行期错误：命令执行超过 0.5 秒，已终止"},
      {"no code either", "系统.退出码(['sleep', '5'], 0.25)\n", "错误 运行期错误：命令执行超过 0.25 秒，已终止"},
      {"small, negative and NaN time-outs become 0.1",
       "遍历 t 在 [0, -3, 0.01, 小数('nan'), 假]:\n    尝试:\n        系统.执行('sleep 5', t)\n"
       "    捕获 运行期错误 为 e:\n        打印(e.消息)\n",
       "命令执行超过 0.1 秒，已终止\n命令执行超过 0.1 秒，已终止\n命令执行超过 0.1 秒，已终止\n"
       "命令执行超过 0.1 秒，已终止\n命令执行超过 0.1 秒，已终止\n"},
      // The shell has two seconds to print and end, the background sleep
      // holds the pipe well past them.
      {"a background grandchild holding the pipe", "打印(系统.执行('sleep 30 & printf 早', 2))\n", "早\n"},
      {"a grandchild of a shell line that times out", "系统.执行('sleep 5; echo 不会', 0.5)\n",
       "错误 运行期错误：命令执行超过 0.5 秒，已终止"},
      // 退出码 drops the output but reads it as 执行 does: a command that
      // never stops writing still times out, and one that leaves a
      // writer behind on the pipe gives its code at the deadline.
      {"a command that writes for ever", "系统.退出码('cat /dev/zero', 0.5)\n",
       "错误 运行期错误：命令执行超过 0.5 秒，已终止"},
      {"a writer left on the pipe", "打印(系统.退出码('cat /dev/zero & exit 4', 2))\n", "4\n"},
  };
  expect_system_outputs(cases);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace tovik::test
