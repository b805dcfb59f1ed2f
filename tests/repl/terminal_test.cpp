// The REPL in a real terminal: the built executable runs in a tmux pane,
// keys are typed into it and the screen is read back. Every wait polls the
// screen until what is expected shows, with a bound far beyond any real
// delay that only stops a broken session from hanging the test. Without
// tmux the test is skipped.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "test_files.h"

namespace tovik::test {
namespace {

// One tmux server of our own (its own socket), holding one session.
class TmuxSession {
 public:
  explicit TmuxSession(const std::string& dir) : tmux_("tmux -u -f /dev/null -S " + shell_quote(dir + "/tmux.sock")) {}
  ~TmuxSession() { run_command(tmux_ + " kill-server 2>/dev/null"); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool start(const std::string& command) {
    return run_command(tmux_ + " new-session -d -s repl -x 120 -y 50 " + shell_quote(command)).status == 0;
  }
  bool alive() { return run_command(tmux_ + " has-session -t repl 2>/dev/null").status == 0; }
  std::string screen() { return run_command(tmux_ + " capture-pane -p -t repl").out; }
  void type_line(const std::string& text) {
    if (!text.empty()) run_command(tmux_ + " send-keys -t repl -l " + shell_quote(text));
    press("Enter");
  }
  void press(const std::string& key) { run_command(tmux_ + " send-keys -t repl " + key); }

  // Polls until `done` holds; false when the bound passes first.
  bool wait_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  bool wait_for_screen(const std::string& text) {
    return wait_until([&] { return screen().find(text) != std::string::npos; });
  }

 private:
  std::string tmux_;
};

TEST(ReplTerminal, PromptsEchoBlocksAndTheInterruptKey) {
  if (!have_program("tmux")) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string history = dir.path() + "/h.txt";
  TmuxSession tmux(dir.path());
  ASSERT_TRUE(tmux.start("env TOVIK_HISTORY=" + shell_quote(history) + " " + shell_quote(TOVIK_TL_PATH)));

  // capture-pane drops the blanks at the end of each line, the prompt's too.
  ASSERT_TRUE(tmux.wait_for_screen("（多行代码块）。\n\n青简>")) << tmux.screen();
  tmux.type_line("1 + 2");
  ASSERT_TRUE(tmux.wait_for_screen("青简> 1 + 2\n3\n青简>")) << tmux.screen();

  tmux.type_line("如果 真:");
  ASSERT_TRUE(tmux.wait_for_screen("青简> 如果 真:\n    ...")) << tmux.screen();
  tmux.type_line("    打印(\"好\")");
  ASSERT_TRUE(tmux.wait_for_screen("    ...     打印(\"好\")\n    ...")) << tmux.screen();
  tmux.type_line("");
  ASSERT_TRUE(tmux.wait_for_screen("\n好\n空\n青简>")) << tmux.screen();

  tmux.type_line("1 / 0");
  ASSERT_TRUE(tmux.wait_for_screen("错误 E2001")) << tmux.screen();
  ASSERT_TRUE(tmux.wait_for_screen("  │\n青简>")) << tmux.screen();

  // The interrupt key ends the session at once; what was typed, the line of
  // an unfinished block included, is in the history file.
  tmux.type_line("当 真:");
  ASSERT_TRUE(tmux.wait_for_screen("青简> 当 真:\n    ...")) << tmux.screen();
  tmux.press("C-c");
  ASSERT_TRUE(tmux.wait_until([&] { return !tmux.alive(); })) << tmux.screen();
  EXPECT_EQ(read_file(history),
            "1 + 2\n如果 真:\n    打印(\"好\")\n如果 真:\n    打印(\"好\")\n1 / 0\n当 真:\n");
  struct stat st {};
  ASSERT_EQ(::stat(history.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace tovik::test
