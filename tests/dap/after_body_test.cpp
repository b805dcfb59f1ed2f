// What an editor sees when a loop fails on its own work once its body has
// run: at the stop in the body the frames stand at the body's line, and
// the post-mortem stands at the loop statement, where the error does, in
// the frame that runs the loop, not in the call the body's last line made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dap/dap_conversation.h"
#include "support/json/json_out.h"
#include "test_files.h"

namespace tovik {
namespace {

using test::DapConversation;

constexpr std::string_view kScript =
    "函数 加(字, k)：\n"       // 1
    "    字[k + 1] = 3\n"      // 2
    "函数 走()：\n"            // 3
    "    字 = {1: 2}\n"        // 4
    "    遍历 k 在 字：\n"      // 5
    "        加(字, k)\n"      // 6
    "走()\n";                  // 7

TEST(DapFailureAfterABody, ThePostMortemStandsAtTheLoop) {
  test::TempDir dir;
  const std::string path = dir / "循环.tvk";
  test::write_file(path, kScript);
  DapConversation editor;
  std::vector<std::string> frames;
  editor.on_event("stopped", [](const Json&, DapConversation& e) {
    e.send(R"({"command": "stackTrace", "arguments": {"threadId": 1}})");
    e.send(R"({"command": "continue", "arguments": {"threadId": 1}})");
  });
  editor.on([](const Json& m) { return m.find("command") && m.find("command")->as_str() == "stackTrace"; },
            [&frames](const Json& m, DapConversation&) {
              std::string text;
              for (const Json& f : m.find("body")->find("stackFrames")->as_arr())
                text.append(f.find("name")->as_str())
                    .append("@")
                    .append(std::to_string(static_cast<int64_t>(f.find("line")->as_int())))
                    .append(" ");
              frames.push_back(text);
            });
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  editor.run_stopping_at(path, {6});

  EXPECT_EQ(frames, (std::vector<std::string>{"函数「走」@6 模块顶层@7 "}));
  const std::string console = editor.output("console");
  EXPECT_NE(console.find("程序在第 5 行出错了 —— 出错时的现场（最后执行到 第 5 行 · 函数「走」）：\n"
                         "当前帧（函数「走」）的变量：\n  k = 1\n  字 = {1: 2, 2: 3}\n"
                         "调用栈（由内到外）：\n  #0 第    5 行  函数「走」\n  #1 第    7 行  模块顶层\n"),
            std::string::npos)
      << console;
}

}  // namespace
}  // namespace tovik
