// Every test process works in a home of its own (private_home.h): a REPL
// run by the test helpers, as the memory-limit tests run it, writes its
// history there and nowhere else, and the files of whoever runs the suite
// stay as they were, byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "cli/child_run.h"
#include "host_env.h"
#include "private_home.h"
#include "test_files.h"

namespace tovik::test {
namespace {

namespace fs = std::filesystem;

bool inside(const std::string& path, const std::string& dir) { return path.rfind(dir + "/", 0) == 0; }

// Every file under `root` with its bytes, and every folder (as an empty entry
// ending in "/").
std::map<std::string, std::string> tree_of(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(entry.path(), root).string();
    if (entry.is_directory()) {
      tree[rel + "/"] = "";
    } else {
      tree[rel] = read_file(entry.path().string());
    }
  }
  return tree;
}

Ended run_repl(const std::string& input) { return run_child(input, [] {}, {}, /*script_on_stdin=*/true); }

TEST(PrivateHome, AReplRunByTheTestHelpersWritesItsHistoryInTheTestsOwnFolder) {
  const std::string& dir = private_home().dir();
  ASSERT_EQ(env_get("HOME").value_or(""), dir);
  ASSERT_FALSE(env_get("USERPROFILE").has_value());
  const std::string history = env_get("TOVIK_HISTORY").value_or("");
  ASSERT_TRUE(inside(history, dir)) << history;

  const Ended named = run_repl("甲 = 20\n打印(甲 + 1)\n");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("21"), std::string::npos) << named.out;
  EXPECT_NE(read_file(history).find("打印(甲 + 1)"), std::string::npos);

  // Without TOVIK_HISTORY the history goes under HOME, which is the folder too.
  {
    const testing::ScopedEnv no_history("TOVIK_HISTORY", std::nullopt);
    const Ended homed = run_repl("打印(\"家里\")\n");
    EXPECT_EQ(homed.status, 0) << homed.err;
  }
  EXPECT_NE(read_file(dir + "/.tovik/repl_history.txt").find("打印(\"家里\")"), std::string::npos);
}

// The test above, run again as a test process started with a user's HOME,
// USERPROFILE and TOVIK_HISTORY that each hold a history: none of them moves.
TEST(PrivateHome, TheUsersHomeProfileAndHistoryAreLeftAsTheyWere) {
  const TempDir user;
  fs::create_directories(user / "home/.tovik");
  fs::create_directories(user / "profile/.tovik");
  write_file(user / "home/.tovik/repl_history.txt", "打印(\"用户自己的\")\n");
  write_file(user / "profile/.tovik/repl_history.txt", "打印(\"档案里的\")\n");
  write_file(user / "history.txt", "打印(\"另一份历史\")\n");
  const auto before = tree_of(user.path());

  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    setenv("HOME", (user / "home").c_str(), 1);
    setenv("USERPROFILE", (user / "profile").c_str(), 1);
    setenv("TOVIK_HISTORY", (user / "history.txt").c_str(), 1);
    execl("/proc/self/exe", "repl_tests",
          "--gtest_filter=PrivateHome.AReplRunByTheTestHelpersWritesItsHistoryInTheTestsOwnFolder",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << "the REPL test failed in a process started with the user's places";
  EXPECT_EQ(tree_of(user.path()), before);
}

}  // namespace
}  // namespace tovik::test
