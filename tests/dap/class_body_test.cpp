// What an editor sees of a class body through the adapter: at each stop
// the frames, the one scope of the innermost frame and the variables of
// the two innermost frames (a frame running a class body lists its names
// first, as an evaluation there reads them, also while the stop is in a
// call the body made), and, when
// the class statement fails once its body has run, a post-mortem that
// stands at the class statement.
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
    "五 = 5\n"                 // 1
    "x = \"全局\"\n"           // 2
    "函数 g()：\n"             // 3
    "    返回 1\n"             // 4
    "函数 f(a)：\n"            // 5
    "    类 B 继承 五：\n"      // 6
    "        x = a\n"          // 7
    "        y = g()\n"        // 8
    "    返回 B\n"             // 9
    "类 C：\n"                 // 10
    "    x = 1\n"              // 11
    "    z = x\n"              // 12
    "f(7)\n";                  // 13

std::string names_of(const Json& response) {
  std::string out;
  for (const Json& v : response.find("body")->find("variables")->as_arr())
    out += std::string(v.find("name")->as_str()) + "=" + std::string(v.find("value")->as_str()) + " ";
  return out;
}

TEST(DapClassBody, FramesScopesAndVariablesAtEachStop) {
  test::TempDir dir;
  const std::string path = dir / "类体.tvk";
  test::write_file(path, kScript);
  DapConversation editor;
  std::vector<std::string> frames, scopes, innermost, outer;
  editor.on_event("stopped", [](const Json&, DapConversation& e) {
    e.send(R"({"command": "stackTrace", "arguments": {"threadId": 1}})");
    e.send(R"({"command": "scopes", "arguments": {"frameId": 1}})");
    e.send(R"({"command": "variables", "arguments": {"variablesReference": 1001}})");
    e.send(R"({"command": "variables", "arguments": {"variablesReference": 1002}})");
    e.send(R"({"command": "continue", "arguments": {"threadId": 1}})");
  });
  auto is = [](std::string_view command) {
    return [command](const Json& m) { return m.find("command") && m.find("command")->as_str() == command; };
  };
  editor.on(is("stackTrace"), [&frames](const Json& m, DapConversation&) {
    std::string text;
    for (const Json& f : m.find("body")->find("stackFrames")->as_arr())
      text += std::string(f.find("name")->as_str()) + "@" + std::to_string(static_cast<int64_t>(f.find("line")->as_int())) + " ";
    frames.push_back(text);
  });
  editor.on(is("scopes"), [&scopes](const Json& m, DapConversation&) {
    const Json& scope = m.find("body")->find("scopes")->as_arr()[0];
    scopes.push_back(std::string(scope.find("name")->as_str()) + " " +
                     std::to_string(static_cast<int64_t>(scope.find("variablesReference")->as_int())));
  });
  size_t listed = 0;
  editor.on(is("variables"), [&](const Json& m, DapConversation&) {
    (listed++ % 2 == 0 ? innermost : outer).push_back(names_of(m));
  });
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  editor.run_stopping_at(path, {12, 8, 4});

  // Line 12 in the module's class body; line 8 in f's; line 4 in g, which
  // that body called. The module's names come with the builtins' hidden.
  EXPECT_EQ(frames, (std::vector<std::string>{"模块顶层@12 ", "函数「f」@8 模块顶层@13 ",
                                              "函数「g」@4 函数「f」@8 模块顶层@13 "}));
  EXPECT_EQ(scopes, (std::vector<std::string>{"变量 1001", "变量 1001", "变量 1001"}));
  EXPECT_EQ(innermost, (std::vector<std::string>{"x=1 f=<函数 f> g=<函数 g> 五=5 ", "x=7 a=7 ", ""}));
  EXPECT_EQ(outer, (std::vector<std::string>{"", "C=<类 C> f=<函数 f> g=<函数 g> x=全局 五=5 ", "x=7 a=7 "}));
  const std::string console = editor.output("console");
  EXPECT_NE(console.find("程序在第 6 行出错了 —— 出错时的现场（最后执行到 第 6 行 · 函数「f」）：\n"
                         "当前帧（函数「f」）的变量：\n  a = 7\n"
                         "调用栈（由内到外）：\n  #0 第    6 行  函数「f」\n  #1 第   13 行  模块顶层\n"),
            std::string::npos)
      << console;
}

}  // namespace
}  // namespace tovik
