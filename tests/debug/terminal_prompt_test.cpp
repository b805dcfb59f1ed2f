// The interactive prompt in a real terminal: tovik-tl 调试 runs inside a
// tmux pane, the test types commands and reads the screen. A terminal gets
// the prompt without a line feed and no echo of the typed command (the
// terminal shows what was typed); the end of input quits the session.
// Left out when tmux is not installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tovik::test {
namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++n;
  return n;
}

// A tmux server of the test's own, on a private socket, ended with the test.
class TmuxPane {
 public:
  TmuxPane(const fs::path& dir, const std::string& command)
      : socket_("tovik-debug-test-" + std::to_string(::getpid())), conf_(dir / "tmux.conf") {
    std::ofstream(conf_) << "set -g remain-on-exit on\nset -g history-limit 5000\n";
    started_ = std::system((tmux() + " new-session -d -x 160 -y 50 -s 调试 " + quoted(command)).c_str()) == 0;
  }
  ~TmuxPane() { std::system((tmux() + " kill-server 2>/dev/null").c_str()); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }
  std::string screen() const { return command_output(tmux() + " capture-pane -p -S - -t 调试"); }
  void type(const std::string& keys) const {
    std::system((tmux() + " send-keys -t 调试 -l " + quoted(keys)).c_str());
    std::system((tmux() + " send-keys -t 调试 Enter").c_str());
  }
  void press(const std::string& key) const { std::system((tmux() + " send-keys -t 调试 " + key).c_str()); }

  // Polls the screen until `part` shows `times` times; the bound is only a
  // guard against a hang, far beyond what the run needs.
  bool wait_for(const std::string& part, size_t times = 1) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < give_up) {
      if (count_of(screen(), part) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string tmux() const { return "tmux -L " + socket_ + " -f " + quoted(conf_.string()); }
  std::string socket_;
  fs::path conf_;
  bool started_ = false;
};

TEST(DebugTerminal, ThePromptWaitsForTypedCommandsUntilInputEnds) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const fs::path dir = fs::temp_directory_path() / ("tovik-debug-tty-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "脚本.tvk") << "令 数 = 41\n"
                                     "数 = 数 + 1\n"
                                     "打印(\"数是\", 数)\n"
                                     "打印(\"到不了\")\n";
  {
    TmuxPane pane(dir, "cd " + quoted(dir.string()) + " && " + quoted(TOVIK_TL_PATH) +
                           " 调试 脚本.tvk --断点 3,4; echo \"退出状态=$?\"");
    ASSERT_TRUE(pane.started());
    // The screen shows the prompt without its trailing blank.
    ASSERT_TRUE(pane.wait_for("调试 >")) << pane.screen();
    EXPECT_TRUE(pane.wait_for("暂停（停在入口） 第 1 行 · 模块顶层")) << pane.screen();

    pane.type("n");
    ASSERT_TRUE(pane.wait_for("暂停（下一步） 第 2 行 · 模块顶层")) << pane.screen();
    pane.type("查看 数");
    ASSERT_TRUE(pane.wait_for("  数 = 41")) << pane.screen();
    pane.type("c");
    ASSERT_TRUE(pane.wait_for("暂停（命中第 3 行的断点） 第 3 行 · 模块顶层")) << pane.screen();
    pane.type("");  // repeats 继续
    ASSERT_TRUE(pane.wait_for("暂停（命中第 4 行的断点） 第 4 行 · 模块顶层")) << pane.screen();
    pane.press("C-d");
    ASSERT_TRUE(pane.wait_for("退出状态=0")) << pane.screen();

    const std::string screen = pane.screen();
    EXPECT_NE(screen.find("数是 42"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("\n到不了"), std::string::npos) << screen;
    EXPECT_NE(screen.find("（输入结束了）\n（调试会话已结束，程序没有跑完）"), std::string::npos) << screen;
    // On a terminal the command is not echoed a second time.
    EXPECT_EQ(count_of(screen, "查看 数"), 1u) << screen;
    EXPECT_EQ(count_of(screen, "调试 > c\n"), 1u) << screen;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovik::test
