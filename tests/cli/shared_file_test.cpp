// Scripts that share a file with other programs: one rewrites a JSON state
// file whole in a loop while others read it at the same time (the tool's
// own json.读文件, a Python poller, a script that reads, changes and writes
// the file back). Every read finds a whole document, never an empty or cut
// one. The readers announce themselves before the writer starts and read
// until it is done, so every one of them reads across its writes; the
// loops are short and bounded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "process_watch.h"
#include "python_reference.h"
#include "test_files.h"

namespace tovik {
namespace {

using namespace std::chrono_literals;

// Starts a program in `dir` with its standard output on `out` (standard
// error too: a failure shows in the comparison).
pid_t start_in(const std::string& dir, const std::vector<std::string>& argv, const std::string& out) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::chdir(dir.c_str()) != 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) ::_exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// The exit status of the child (128 + the signal that ended it), killing
// it if it outlives the watchdog.
int status_within_watchdog(pid_t child) {
  int raw = 0;
  for (auto until = std::chrono::steady_clock::now() + test::kWatchdog; std::chrono::steady_clock::now() < until;) {
    if (::waitpid(child, &raw, WNOHANG) == child) return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "a program did not end";
  ::kill(child, SIGKILL);
  ::waitpid(child, &raw, 0);
  return -1;
}

bool appears_within_watchdog(const std::string& path) {
  for (auto until = std::chrono::steady_clock::now() + test::kWatchdog; std::chrono::steady_clock::now() < until;) {
    if (test::path_exists(path)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

constexpr const char* kWriter =
    "导入 json\n导入 文件\n"
    "遍历 i 在 范围(60)：\n"
    "    json.写文件('state.json', {'i': i, 'data': ['值' * 20] * 1000})\n"
    "文件.写文本('完', '')\n";

constexpr const char* kReader =
    "导入 json\n导入 文件\n"
    "文件.写文本('ready-reader', '')\n"
    "次数 = 0\n坏 = 0\n"
    "当 非 文件.文件存在('完') 与 次数 < 100000：\n"
    "    次数 = 次数 + 1\n"
    "    尝试：\n"
    "        如果 长度(json.读文件('state.json')['data']) != 1000：\n"
    "            坏 = 坏 + 1\n"
    "    捕获 值错误 为 e：\n"
    "        坏 = 坏 + 1\n"
    "打印('坏', 坏)\n";

// Reads, changes and writes back: a read that is not whole ends the script
// with its error.
constexpr const char* kReadChangeWrite =
    "导入 json\n导入 文件\n"
    "文件.写文本('ready-changer', '')\n"
    "次数 = 0\n"
    "当 非 文件.文件存在('完') 与 次数 < 100000：\n"
    "    d = json.读文件('state.json')\n"
    "    如果 长度(d['data']) != 1000：\n"
    "        抛出 值错误('不完整')\n"
    "    d['改'] = 次数\n"
    "    json.写文件('state.json', d)\n"
    "    次数 = 次数 + 1\n"
    "打印('完')\n";

constexpr const char* kPoller =
    "import json, os\n"
    "open('ready-poller', 'w').close()\n"
    "reads = bad = 0\n"
    "while not os.path.exists('完') and reads < 100000:\n"
    "    reads += 1\n"
    "    try:\n"
    "        with open('state.json', encoding='utf-8') as f:\n"
    "            if len(json.load(f)['data']) != 1000:\n"
    "                bad += 1\n"
    "    except (ValueError, KeyError):\n"
    "        bad += 1\n"
    "print('坏', bad)\n";

TEST(SharedFile, EveryReadAgainstAWritingLoopIsWhole) {
  const test::TempDir dir;
  for (const auto& [name, text] : {std::pair{"writer.tvk", kWriter}, std::pair{"reader.tvk", kReader},
                                   std::pair{"changer.tvk", kReadChangeWrite}, std::pair{"poller.py", kPoller}})
    test::write_file(dir / name, text);
  std::string first = "{\"i\": -1, \"data\": [";
  for (int i = 0; i < 1000; ++i) first += i == 0 ? "\"x\"" : ", \"x\"";
  test::write_file(dir / "state.json", first + "]}");

  struct Sharer {
    const char* name;
    std::vector<std::string> argv;
    const char* ready;
    const char* expected;
  };
  std::vector<Sharer> sharers = {
      {"json.读文件 in a loop", {TOVIK_TL_PATH, "reader.tvk"}, "ready-reader", "坏 0\n"},
      {"read, change, write back", {TOVIK_TL_PATH, "changer.tvk"}, "ready-changer", "完\n"},
  };
  if (test::python_available())  // else that one is left out
    sharers.push_back({"a Python poller", {test::python_command(), "poller.py"}, "ready-poller", "坏 0\n"});
  std::vector<pid_t> pids;
  for (const Sharer& s : sharers) pids.push_back(start_in(dir.path(), s.argv, dir / (std::string(s.ready) + ".out")));
  for (const Sharer& s : sharers) EXPECT_TRUE(appears_within_watchdog(dir / s.ready)) << s.name << " never started";

  const pid_t writer = start_in(dir.path(), {TOVIK_TL_PATH, "writer.tvk"}, dir / "writer.out");
  EXPECT_EQ(status_within_watchdog(writer), 0) << test::read_file(dir / "writer.out");
  for (size_t i = 0; i < sharers.size(); ++i) {
    SCOPED_TRACE(sharers[i].name);
    EXPECT_EQ(status_within_watchdog(pids[i]), 0);
    EXPECT_EQ(test::read_file(dir / (std::string(sharers[i].ready) + ".out")), sharers[i].expected);
  }
}

}  // namespace
}  // namespace tovik
