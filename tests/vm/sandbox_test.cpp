// The thread's sandbox policy as IMPORT consults it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "runtime/sandbox.h"
#include "stdlib/mod.h"
#include "vm_asm.h"

namespace tovik::test {
namespace {

// Checks a sandbox policy's import rules by asking check_import directly, by running an IMPORT
// instruction on the machine, and by comparing them with the module lists in the README.
// PolicyScope puts a policy on the calling thread, and the import helper then runs under whatever
// policy that thread holds. The end of a scope clears the policy instead of restoring an earlier
// one, so scopes must not be nested.
struct PolicyScope {
  explicit PolicyScope(SandboxPolicy p) { set_thread_sandbox_policy(p); }
  // Runs even when a failed ASSERT leaves the test early, so no policy carries over to the next
  // test on this thread.
  ~PolicyScope() { set_thread_sandbox_policy(std::nullopt); }
};

RunOutcome import(const std::string& name, int kind) {
  return run_listing(".code <模块>\nIMPORT " + name + " " + std::to_string(kind) + " @2:1\nSTORE_LAST\nHALT\n");
}

TEST(Sandbox, RulesAndRefusals) {
  struct Row {
    const char* module;
    bool python, local;
    SandboxPolicy policy;
    const char* message;  // empty: allowed
    const char* hint;     // empty: none
  };
  // The flags are, in order, allow_write, allow_network and allow_python_import.
  const SandboxPolicy none{};
  const SandboxPolicy write{true, false, false};
  const SandboxPolicy python{false, false, true};
  const SandboxPolicy python_net{false, true, true};
  // Neighbouring rows mark the edges of a rule: with only Python allowed, os.path is refused but
  // osx passes, so matching on the bare prefix "os" would fail here.
  const Row rows[] = {
      {"数学", false, false, none, "", ""},
      {"json", false, false, none, "", ""},
      {"文件", false, false, none, "沙箱禁止导入「文件」（涉及文件读写）", "如需文件读写，请显式开启 allow_write"},
      {"文件", false, false, write, "", ""},
      {"压缩", false, false, none, "沙箱禁止导入「压缩」（涉及文件系统访问）", "如需文件系统访问，请显式开启 allow_write"},
      {"网络", false, false, write, "沙箱禁止导入「网络」（涉及网络访问）", "如需网络访问，请显式开启 allow_network"},
      {"系统", false, false, none, "沙箱禁止导入「系统」（涉及执行外部命令/系统访问）", "如需系统访问，请显式开启 allow_network"},
      {"测试", false, false, SandboxPolicy{true, true, true}, "沙箱不允许导入模块「测试」", ""},
      {"numpy", true, false, none, "沙箱禁止「从 python」导入模块", "如需 Python 桥接，请显式开启 allow_python_import"},
      {"os.path", true, false, python, "沙箱禁止导入模块「os.path」（网络/系统访问被拦截）", ""},
      {"os.path", true, false, python_net, "", ""},
      {"numpy", true, false, python, "", ""},
      {"osx", true, false, python, "", ""},
      {"我的包", false, true, none, "沙箱禁止「从 本地包」导入（涉及文件访问）", "如需本地包，请显式开启 allow_write"},
      {"我的包", false, true, write, "", ""},
  };
  for (const Row& row : rows) {
    Status st = row.policy.check_import(row.module, row.python, row.local);
    if (row.message[0] == 0) {
      EXPECT_TRUE(st.ok()) << row.module;
      continue;
    }
    ASSERT_FALSE(st.ok()) << row.module;
    EXPECT_EQ(st.error().kind, "运行期错误");
    EXPECT_EQ(st.error().code, "E2000");
    EXPECT_EQ(st.error().message, row.message);
    // A missing hint must be an absent optional, not an empty string.
    if (row.hint[0] == 0) {
      EXPECT_FALSE(st.error().hint.has_value()) << row.module;
    } else {
      EXPECT_EQ(st.error().hint, row.hint);
    }
  }
}

TEST(Sandbox, ImportConsultsTheThreadPolicy) {
  {
    PolicyScope scope(SandboxPolicy{});
    RunOutcome refused = import("文件", 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "沙箱禁止导入「文件」（涉及文件读写）");
    EXPECT_EQ(refused.error().line, 2u);
    // The policy's message, not the engine's, shows that the policy is asked first.
    RunOutcome bridged = import("numpy", 1);
    ASSERT_FALSE(bridged.ok());
    EXPECT_EQ(bridged.error().message, "沙箱禁止「从 python」导入模块");
  }
  // Without a policy the engine itself refuses bridged imports.
  RunOutcome bridged = import("numpy", 1);
  ASSERT_FALSE(bridged.ok());
  EXPECT_EQ(bridged.error().message, "Telv 引擎不支持「从 python/本地包」导入「numpy」");
  EXPECT_FALSE(bridged.error().code.has_value());
  {
    // The policy now lets the import through, so the refusal is the engine's own, as without a
    // policy.
    PolicyScope scope(SandboxPolicy{false, false, true});
    RunOutcome allowed_then_refused = import("numpy", 1);
    ASSERT_FALSE(allowed_then_refused.ok());
    EXPECT_EQ(allowed_then_refused.error().message, "Telv 引擎不支持「从 python/本地包」导入「numpy」");
  }
}

TEST(Sandbox, PolicyIsPerThread) {
  PolicyScope scope(SandboxPolicy{});
  // Starts as a non-null marker that is never dereferenced, so nullptr below can only have been
  // written by the thread.
  const SandboxPolicy* seen_elsewhere = reinterpret_cast<const SandboxPolicy*>(1);
  std::thread t([&] { seen_elsewhere = thread_sandbox_policy(); });
  t.join();
  EXPECT_EQ(seen_elsewhere, nullptr);
  EXPECT_NE(thread_sandbox_policy(), nullptr);
}

// The README's row for --sandbox names the standard-library modules a
// sandboxed run may import, and those file access adds: exactly the ones
// the policy lets through.
TEST(Sandbox, TheReadmeNamesTheModulesItAllows) {
  std::ifstream in(TOVIK_TEST_DATA "/../../../README.md");
  ASSERT_TRUE(in) << "README.md";
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  const size_t row = readme.find("| `--sandbox` |");
  ASSERT_NE(row, std::string::npos);
  // The names in "<before>a, b and c<after>" after the row's start.
  auto names_between = [&](std::string_view before, std::string_view after) {
    std::set<std::string> names;
    const size_t from = readme.find(before, row);
    const size_t to = from == std::string::npos ? from : readme.find(after, from);
    // A missing marker gives an empty set, which then fails the comparison with a non-empty one.
    if (to == std::string::npos) return names;
    std::string list = readme.substr(from + before.size(), to - from - before.size());
    for (size_t at; (at = list.find(" and ")) != std::string::npos;) list.replace(at, 5, ", ");
    // For "a, b" the starts are 0 and 3; the last name has no comma, so min ends it at the list's
    // size, and the next start, 6, ends the loop.
    for (size_t start = 0; start <= list.size();) {
      const size_t comma = std::min(list.find(", ", start), list.size());
      names.insert(list.substr(start, comma - start));
      start = comma + 2;
    }
    return names;
  };
  std::set<std::string> allowed, with_files;
  for (const StdlibModuleRow& module : stdlib_module_table()) {
    const std::string name(module.name);
    // Each module is filed under the weakest policy that admits it; one refused under both goes in
    // neither set.
    if (SandboxPolicy{}.check_import(name, false, false).ok()) allowed.insert(name);
    else if (SandboxPolicy{true, false, false}.check_import(name, false, false).ok()) with_files.insert(name);
  }
  EXPECT_EQ(names_between("only ", " may be imported"), allowed);
  // Local packages are not a row of the module table, so they are added by hand.
  with_files.insert("local packages");
  EXPECT_EQ(names_between("(then ", " too;"), with_files);
}

}  // namespace
}  // namespace tovik::test
