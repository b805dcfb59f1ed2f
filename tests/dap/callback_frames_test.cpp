// The frames that loops call back (an instance's 迭代 asked for by a 遍历,
// by a comprehension, and by a 遍历 in a function that 映射 calls back), as
// an editor sees them: each caller at the line of the construct that made
// the call, and no line 0 anywhere.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "dap/dap_conversation.h"
#include "support/json/json_out.h"
#include "test_files.h"

namespace tovik {
namespace {

using test::DapConversation;

constexpr std::string_view kBag =
    "类 袋:\n"                           // 1
    "    函数 初始化(自己):\n"           // 2
    "        自己.项 = [1, 2]\n"         // 3
    "    函数 迭代(自己):\n"             // 4
    "        返回 自己.项\n"             // 5
    "函数 加倍(b):\n"                    // 6
    "    返回 [x * 2 遍历 x 在 b]\n"     // 7
    "函数 求和(b):\n"                    // 8
    "    令 总 = 0\n"                    // 9
    "    遍历 x 在 b:\n"                 // 10
    "        总 = 总 + x\n"              // 11
    "    返回 总\n"                      // 12
    "令 b = 新建 袋()\n"                 // 13
    "遍历 x 在 b:\n"                     // 14
    "    打印(x)\n"                      // 15
    "打印(加倍(b))\n"                    // 16
    "打印([b].映射(求和))\n";            // 17

using Frames = std::vector<std::pair<std::string, int64_t>>;

TEST(DapCallbackFrames, EachCallerStandsAtTheConstructThatCalledBack) {
  test::TempDir dir;
  const std::string path = dir / "袋.tvk";
  test::write_file(path, kBag);
  DapConversation editor;
  std::vector<Frames> stops;
  editor.on_event("stopped", [](const Json&, DapConversation& e) {
    e.send(R"({"seq": 10, "command": "stackTrace", "arguments": {"threadId": 1}})");
    e.send(R"({"seq": 11, "command": "continue", "arguments": {"threadId": 1}})");
  });
  editor.on([](const Json& m) { return m.find("command") && m.find("command")->as_str() == "stackTrace"; },
            [&stops](const Json& m, DapConversation&) {
              Frames frames;
              for (const Json& f : m.find("body")->find("stackFrames")->as_arr())
                frames.emplace_back(f.find("name")->as_str(), static_cast<int64_t>(f.find("line")->as_int()));
              stops.push_back(std::move(frames));
            });
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  editor.run_stopping_at(path, {5});

  const std::vector<Frames> expected = {
      {{"函数「迭代」", 5}, {"模块顶层", 14}},
      {{"函数「迭代」", 5}, {"函数「加倍」", 7}, {"模块顶层", 16}},
      {{"函数「迭代」", 5}, {"函数「求和」", 10}, {"模块顶层", 17}},
  };
  EXPECT_EQ(stops, expected);
  EXPECT_EQ(editor.output("stdout"), "1\n2\n[2, 4]\n[3]\n");
}

}  // namespace
}  // namespace tovik
