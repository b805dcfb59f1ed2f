// Whole conversations with the adapter: a scripted editor sends requests,
// reacts to the adapter's events and reads every message written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "builtins/stdin_reader.h"
#include "dap/dap_conversation.h"
#include "support/json/json_out.h"
#include "test_files.h"

namespace tovik {
namespace {

using test::DapConversation;

// 1 函数 ... 6 令 值 = 平方(底)
constexpr std::string_view kSquare =
    "函数 平方(数)：\n"
    "    令 结果 = 数 * 数\n"
    "    返回 结果\n"
    "\n"
    "令 底 = 7\n"
    "令 值 = 平方(底)\n"
    "打印(\"平方是\", 值)\n";

// Writes scripts into a temporary directory and builds the requests about them as text. Paths pass
// through quote_json_string, but `extra` and `lines` are pasted in as they stand, so a caller must
// hand over text that is valid JSON at that place.
class DapAdapterTest : public ::testing::Test {
 protected:
  std::string script(std::string_view name, std::string_view text) {
    std::string path = dir_ / name;
    test::write_file(path, text);
    return path;
  }
  // `extra` continues the arguments object after the program, so it has to begin with a comma: `,
  // "stopOnEntry": true` gives {"program": "...", "stopOnEntry": true}. The request's seq is 2 on
  // every call, so tests that launch twice tell the answers apart by command and index.
  static std::string launch(const std::string& path, std::string_view extra = "") {
    return R"({"seq": 2, "type": "request", "command": "launch", "arguments": {"program": )" +
           quote_json_string(path) + std::string(extra) + "}}";
  }
  // `lines` is the whole JSON array, brackets included, such as [{"line": 6}]. The fixed seq 3
  // comes back as request_seq where a test compares the full response text.
  static std::string breakpoints(const std::string& path, std::string_view lines) {
    return R"({"seq": 3, "command": "setBreakpoints", "arguments": {"source": {"path": )" + quote_json_string(path) +
           R"(}, "breakpoints": )" + std::string(lines) + "}}";
  }
  static constexpr std::string_view kInitialize = R"({"seq": 1, "type": "request", "command": "initialize"})";
  static constexpr std::string_view kConfigurationDone = R"({"seq": 4, "command": "configurationDone"})";

  // GoogleTest builds a new fixture object for each test, so this directory object belongs to one
  // test. Within a test the same script name gives the same path.
  test::TempDir dir_;
};

// Needs a message that exists and has a body. A refused request is answered with "message" in
// place of "body", so this suits events and successful responses only. The result refers into the
// message, which must outlive it.
const Json& body(const Json* message) { return *message->find("body"); }

TEST_F(DapAdapterTest, InitializeAnswersTheCapabilitiesThenSendsInitialized) {
  DapConversation editor;
  editor.send(kInitialize);
  // The input ends right after the single request. With no script launched there is no run to
  // finish, so no exited or terminated event may follow the two messages counted below.
  editor.end();
  editor.run();
  ASSERT_EQ(editor.texts().size(), 2u);
  // The whole text is compared, so the order of the keys and the spacing count too. The adapter
  // numbers its own messages, responses and events in one sequence: 1 here, then 2 for the event.
  EXPECT_EQ(editor.texts()[0],
            R"({"seq": 1, "type": "response", "request_seq": 1, "success": true, "command": "initialize", "body": )"
            R"({"supportsConfigurationDoneRequest": true, "supportsEvaluateForHovers": true, )"
            R"("supportsPauseRequest": true, "supportsTerminateRequest": true, "supportTerminateDebuggee": true, )"
            R"("supportsFunctionBreakpoints": false, "supportsConditionalBreakpoints": false, )"
            R"("supportsHitConditionalBreakpoints": false, "supportsLogPoints": false, "supportsSetVariable": false, )"
            R"("supportsStepBack": false, "supportsRestartRequest": false, "exceptionBreakpointFilters": []}})");
  EXPECT_EQ(editor.texts()[1], R"({"seq": 2, "type": "event", "event": "initialized", "body": {}})");
}

// Requests of an unusual shape still get exactly one response each. A missing seq is echoed as
// null and a string seq as that string; an array, or a command that is not a string, is answered
// as command null with success. Of these six only attach is refused.
TEST_F(DapAdapterTest, EnvelopesOfOddRequests) {
  DapConversation editor;
  editor.send(R"({"command": "threads"})");
  editor.send(R"({"seq": "x7", "command": "restart"})");
  editor.send(R"([1, 2])");
  editor.send(R"({"seq": 9, "command": 5})");
  editor.send(R"({"seq": 10, "command": "attach"})");
  editor.send(R"({"seq": 11, "command": "setExceptionBreakpoints", "arguments": {"filters": ["all"]}})");
  editor.end();
  editor.run();
  EXPECT_EQ(editor.texts(), (std::vector<std::string>{
      R"({"seq": 1, "type": "response", "request_seq": null, "success": true, "command": "threads", "body": {"threads": [{"id": 1, "name": "主线程"}]}})",
      R"({"seq": 2, "type": "response", "request_seq": "x7", "success": true, "command": "restart", "body": {}})",
      R"({"seq": 3, "type": "response", "request_seq": null, "success": true, "command": null, "body": {}})",
      R"({"seq": 4, "type": "response", "request_seq": 9, "success": true, "command": null, "body": {}})",
      R"({"seq": 5, "type": "response", "request_seq": 10, "success": false, "command": "attach", "message": "青简调试器只支持 launch（直接跑一个 .tvk 脚本），不支持 attach——程序要由本适配器自己启动，才能挂上断点"})",
      R"({"seq": 6, "type": "response", "request_seq": 11, "success": true, "command": "setExceptionBreakpoints", "body": {"breakpoints": []}})",
  }));
}

TEST_F(DapAdapterTest, ARunThatStopsAtABreakpointAndFinishes) {
  std::string path = script("平方.tvk", kSquare);
  DapConversation editor;
  // The handler queues its requests while the script is paused. continue has to be the last of
  // them: the stack, the variables and the evaluation are answered only from a stopped program.
  editor.on_event("stopped", [](const Json&, DapConversation& e) {
    e.send(R"({"seq": 10, "command": "stackTrace", "arguments": {"threadId": 1}})");
    e.send(R"({"seq": 11, "command": "scopes", "arguments": {"frameId": 1}})");
    e.send(R"({"seq": 12, "command": "variables", "arguments": {"variablesReference": 1001}})");
    e.send(R"({"seq": 13, "command": "evaluate", "arguments": {"expression": "底 + 1"}})");
    e.send(R"({"seq": 14, "command": "continue", "arguments": {"threadId": 1}})");
  });
  // The input stays open until the run is over, because an input that ends at a stop would end the
  // run there instead of letting it finish.
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  editor.send(kInitialize);
  editor.send(launch(path));
  editor.send(breakpoints(path, R"([{"line": 6}])"));
  editor.send(kConfigurationDone);
  editor.run();

  std::vector<std::string> outline = editor.outline();
  std::vector<std::string> expected = {
      "response:initialize", "event:initialized", "response:launch", "response:setBreakpoints",
      "response:configurationDone", "event:stopped",
  };
  // Guards the iterator arithmetic below, which would step past the end of a shorter outline.
  ASSERT_GE(outline.size(), expected.size());
  std::vector<std::string> start(outline.begin(), outline.begin() + static_cast<long>(expected.size()));
  EXPECT_EQ(start, expected);
  EXPECT_EQ(std::vector<std::string>(outline.end() - 2, outline.end()),
            (std::vector<std::string>{"event:exited", "event:terminated"}));
  // Responses and events share one counter that starts at 1 and has no gaps, so the message at
  // index i carries seq i + 1.
  for (size_t i = 0; i < editor.messages().size(); ++i)
    EXPECT_EQ(editor.messages()[i].find("seq")->as_int(), static_cast<__int128>(i + 1));

  // Index 5 is the stopped event, the sixth entry of the outline compared above.
  const Json& stopped = *editor.messages()[5].find("body");
  EXPECT_EQ(stopped.find("reason")->as_str(), "breakpoint");
  EXPECT_EQ(stopped.find("description")->as_str(), "命中第 6 行的断点");
  EXPECT_EQ(body(editor.response("setBreakpoints")).find("breakpoints")->as_arr()[0].find("verified")->as_bool(), true);

  const Json& frame = body(editor.response("stackTrace")).find("stackFrames")->as_arr()[0];
  EXPECT_EQ(frame.find("name")->as_str(), "模块顶层");
  EXPECT_EQ(frame.find("line")->as_int(), 6);
  EXPECT_EQ(frame.find("source")->find("name")->as_str(), "平方.tvk");
  EXPECT_EQ(frame.find("source")->find("path")->as_str(), path);
  // A scope's reference is 1000 plus the frame's id: frame 1 gives 1001, the number the variables
  // request above used without waiting for this answer.
  EXPECT_EQ(body(editor.response("scopes")).find("scopes")->as_arr()[0].find("variablesReference")->as_int(), 1001);
  auto variables = body(editor.response("variables")).find("variables")->as_arr();
  ASSERT_EQ(variables.size(), 2u);  // 底 and 平方; builtins and 空 hidden
  EXPECT_EQ(variables[0].find("name")->as_str(), "平方");
  EXPECT_EQ(variables[1].find("name")->as_str(), "底");
  EXPECT_EQ(variables[1].find("value")->as_str(), "7");
  EXPECT_EQ(variables[1].find("type")->as_str(), "整数");
  // The expression is evaluated with the paused frame's variables: 底 is 7, so 底 + 1 gives 8.
  EXPECT_EQ(body(editor.response("evaluate")).find("result")->as_str(), "8");

  // continue: its response, then continued, then the rest of the run.
  const std::vector<std::string>& texts = editor.texts();
  // Finds the response by its text, since only its place matters here: the event must be the very
  // next message, with nothing in between.
  auto at = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
    return t.find("\"command\": \"continue\"") != std::string::npos;
  });
  ASSERT_NE(at, texts.end());
  EXPECT_NE((at + 1)->find(R"("event": "continued", "body": {"threadId": 1, "allThreadsContinued": true})"),
            std::string::npos);
  EXPECT_EQ(editor.output("stdout"), "平方是 49\n");
  EXPECT_NE(editor.output("console").find("（程序正常结束，本次共暂停 1 次）\n"), std::string::npos);
  // exited is the last message but one, with terminated after it.
  EXPECT_EQ(body(&editor.messages()[editor.messages().size() - 2]).find("exitCode")->as_int(), 0);
  EXPECT_TRUE(editor.adapter().finished);
}

TEST_F(DapAdapterTest, BreakpointsBeforeAndAfterLaunchAndForOtherFiles) {
  std::string path = script("平方.tvk", kSquare);
  std::string other = script("别的.tvk", "打印(1)\n");
  DapConversation editor;
  // Counts the stops so that the breakpoints are replaced at the first one only; the second stop
  // just continues.
  int stop = 0;
  editor.on_event("stopped", [&](const Json&, DapConversation& e) {
    if (stop++ == 0) {
      // Now checked against the script's statements, the whole set replaced.
      e.send(breakpoints(path, R"([{"line": 4}, {"line": 7}, {"line": 2}])"));
      e.send(breakpoints(other, R"([{"line": 1}])"));
    }
    e.send(R"({"seq": 20, "command": "continue"})");
  });
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  // Before launch nothing can be checked: every line is verified. The other
  // file's line 5 must not reach the script, where it would stop.
  editor.send(breakpoints(path, R"([{"line": 2}, {"line": 0}, {"line": -3}, {"line": "6"}, 7])"));
  editor.send(breakpoints(other, R"([{"line": 5}])"));
  editor.send(launch(path));
  editor.send(kConfigurationDone);
  editor.run();

  EXPECT_EQ(editor.texts()[0], R"({"seq": 1, "type": "response", "request_seq": 3, "success": true, "command": "setBreakpoints", "body": {"breakpoints": [{"verified": true, "line": 2}]}})");
  // Responses are counted from 0: the two sets sent before launch are 0 and 1, so 2 is the
  // script's set sent at the stop and 3 is the other file's.
  std::string checked = editor.response_text("setBreakpoints", 2);
  // The 8 is the length of `"body": ` with its quotes, colon and space, so the comparison starts
  // at the body's opening brace.
  EXPECT_EQ(checked.substr(checked.find("\"body\": ") + 8),
            R"({"breakpoints": [{"verified": false, "line": 4, "message": "第 4 行没有可停的语句（空行 / 注释 / 「否则」「捕获」「最终」这类起头的行——它们是块的一部分，不是独立语句）"}, {"verified": true, "line": 7}, {"verified": true, "line": 2}]}})");
  const Json& foreign = body(editor.response("setBreakpoints", 3)).find("breakpoints")->as_arr()[0];
  EXPECT_FALSE(foreign.find("verified")->as_bool());
  EXPECT_EQ(foreign.find("message")->as_str(), "「" + other + "」不是正在调试的脚本，这个断点不会触发");

  std::vector<std::string> stops;
  for (const Json& m : editor.messages())
    if (DapConversation::is_event(m, "stopped")) stops.emplace_back(m.find("body")->find("description")->as_str());
  EXPECT_EQ(stops, (std::vector<std::string>{"命中第 2 行的断点", "命中第 7 行的断点"}));
}

TEST_F(DapAdapterTest, StepInStepOutAndFrames) {
  std::string path = script("平方.tvk", kSquare);
  DapConversation editor;
  int stop = 0;
  editor.on_event("stopped", [&stop](const Json&, DapConversation& e) {
    switch (stop++) {
      case 0:  // entry, line 1
        e.send(R"({"seq": 30, "command": "next"})");
        break;
      case 1:  // line 5
        e.send(R"({"seq": 31, "command": "next"})");
        break;
      case 2:  // line 6
        e.send(R"({"seq": 32, "command": "stepIn"})");
        break;
      case 3:  // line 2, inside 平方
        e.send(R"({"seq": 33, "command": "stackTrace"})");
        e.send(R"({"seq": 34, "command": "variables", "arguments": {"variablesReference": 1001}})");
        e.send(R"({"seq": 35, "command": "variables", "arguments": {"variablesReference": 1002}})");
        // Reference 1003 means frame 3, which does not exist while the stack holds two frames. It
        // is asked for to see an empty list rather than a refusal.
        e.send(R"({"seq": 36, "command": "variables", "arguments": {"variablesReference": 1003}})");
        e.send(R"({"seq": 37, "command": "evaluate", "arguments": {"expression": "数 * 10"}})");
        e.send(R"({"seq": 38, "command": "stepOut"})");
        break;
      default:  // line 7
        e.send(R"({"seq": 39, "command": "disconnect"})");
    }
  });
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  editor.send(kInitialize);
  editor.send(launch(path, R"(, "stopOnEntry": true)"));
  editor.send(kConfigurationDone);
  editor.run();

  std::vector<std::string> reasons;
  for (const Json& m : editor.messages())
    if (DapConversation::is_event(m, "stopped")) {
      const Json& b = *m.find("body");
      reasons.push_back(std::string(b.find("reason")->as_str()) + " " + std::string(b.find("description")->as_str()));
    }
  // There is one entry per stop, in order. Both uses of next share a description, while stepIn and
  // stepOut each have their own; all four give the reason "step".
  EXPECT_EQ(reasons, (std::vector<std::string>{"entry 停在入口", "step 下一步", "step 下一步", "step 单步", "step 跳出"}));
  auto frames = body(editor.response("stackTrace")).find("stackFrames")->as_arr();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].find("name")->as_str(), "函数「平方」");
  EXPECT_EQ(frames[0].find("line")->as_int(), 2);
  EXPECT_EQ(frames[1].find("id")->as_int(), 2);
  EXPECT_EQ(frames[1].find("line")->as_int(), 6);
  auto locals = body(editor.response("variables")).find("variables")->as_arr();
  ASSERT_EQ(locals.size(), 1u);
  EXPECT_EQ(locals[0].find("name")->as_str(), "数");
  EXPECT_EQ(body(editor.response("variables", 1)).find("variables")->as_arr().size(), 2u);  // 平方, 底
  EXPECT_TRUE(body(editor.response("variables", 2)).find("variables")->as_arr().empty());
  // No frame was named in the request, and the innermost one is used: 数 is 7 there, so 数 * 10
  // gives 70.
  EXPECT_EQ(body(editor.response("evaluate")).find("result")->as_str(), "70");
  // disconnect while paused ends the run before line 7 prints.
  EXPECT_EQ(editor.output("stdout"), "");
  EXPECT_NE(editor.output("console").find("（调试会话已结束，程序没有跑完）"), std::string::npos);
  // The adapter still reports the end of a run cut short by disconnect, with the exit code kept
  // for runs that the debugger ended.
  EXPECT_EQ(body(&editor.messages()[editor.messages().size() - 2]).find("exitCode")->as_int(), kDapEndedRunExitCode);
}

// Nothing is launched here, so each answer shows what a request gets when no program exists. Some
// are refused with a message, while others succeed with an empty result.
TEST_F(DapAdapterTest, RequestsRefusedOrEmptyOutsideAStop) {
  std::string path = script("平方.tvk", kSquare);
  DapConversation editor;
  // An expression of spaces counts as empty, and that is checked before whether the program is
  // stopped: the answer speaks of the expression, not of the missing stop.
  editor.send(R"({"seq": 1, "command": "evaluate", "arguments": {"expression": "   "}})");
  editor.send(R"({"seq": 2, "command": "evaluate", "arguments": {"expression": "1 + 1"}})");
  // A frame id can be refused for its value alone. 257 is rejected, while 3 in the next request
  // gets a scope although there is no such frame, so acceptance does not mean that the frame
  // exists.
  editor.send(R"({"seq": 3, "command": "scopes", "arguments": {"frameId": 257}})");
  editor.send(R"({"seq": 4, "command": "scopes", "arguments": {"frameId": 3}})");
  // Reference 1000 would be frame 0. Frames are numbered from 1, so the list is empty.
  editor.send(R"({"seq": 5, "command": "variables", "arguments": {"variablesReference": 1000}})");
  editor.send(R"({"seq": 6, "command": "stackTrace"})");
  editor.send(R"({"seq": 7, "command": "continue"})");
  editor.send(R"({"seq": 8, "command": "configurationDone"})");
  editor.send(R"({"seq": 9, "command": "source", "arguments": {"source": {}}})");
  editor.end();
  editor.run();
  // For refused requests only: it reads "message" without checking that it is there, and a
  // successful response has none.
  auto message_of = [&](size_t i) { return std::string(editor.messages()[i].find("message")->as_str()); };
  EXPECT_EQ(message_of(0), "求值的表达式是空的");
  EXPECT_EQ(message_of(1), "程序没停在断点上，现在没法求值");
  EXPECT_EQ(message_of(2), "frameId 不对：257");
  // Comparing from "body" to the end of the text leaves out the envelope, which other tests cover.
  EXPECT_EQ(editor.texts()[3].substr(editor.texts()[3].find("\"body\"")),
            R"("body": {"scopes": [{"name": "变量", "variablesReference": 1003, "expensive": false}]}})");
  EXPECT_EQ(editor.texts()[4].substr(editor.texts()[4].find("\"body\"")), R"("body": {"variables": []}})");
  EXPECT_EQ(editor.texts()[5].substr(editor.texts()[5].find("\"body\"")),
            R"("body": {"stackFrames": [], "totalFrames": 0}})");
  EXPECT_EQ(editor.texts()[6].substr(editor.texts()[6].find("\"body\"")), R"("body": {"allThreadsContinued": true}})");
  EXPECT_EQ(message_of(7), "还没 launch：先说清楚要跑哪个脚本");  // and no continued event
  EXPECT_EQ(message_of(8), "没有这个源文件：");
  // There were nine requests and there are nine messages, so none of them set off an event.
  EXPECT_EQ(editor.messages().size(), 9u);
}

TEST_F(DapAdapterTest, LaunchRefusals) {
  std::string good = script("好.tvk", "打印(1)\n");
  std::string bad_syntax = script("坏.tvk", "令 = 3\n");
  // The bytes FF and FE never occur in valid UTF-8, so the file exists and can be read but cannot
  // be decoded.
  std::string latin1 = script("乱码.tvk", "\xff\xfe");
  DapConversation editor;
  editor.send(R"({"command": "launch"})");
  editor.send(R"({"command": "launch", "arguments": {"program": ""}})");
  editor.send(R"({"command": "launch", "arguments": {"program": )" + quote_json_string(dir_.path()) + "}}");
  editor.send(R"({"command": "launch", "arguments": {"program": )" + quote_json_string(dir_ / "无.tvk") + "}}");
  editor.send(R"({"command": "launch", "arguments": {"program": )" + quote_json_string(latin1) + "}}");
  // The program itself is fine here; the launch is refused for the engine it asks for.
  editor.send(R"({"command": "launch", "arguments": {"program": )" + quote_json_string(good) + R"(, "engine": "字节码"}})");
  // A syntax error is found at launch, so the editor hears of it in that response and not as
  // output of a run.
  editor.send(R"({"command": "launch", "arguments": {"program": )" + quote_json_string(bad_syntax) + "}}");
  // 脚本 is accepted as another name for program. This one valid launch comes last, so it also shows
  // that the refusals before it leave the adapter able to launch.
  editor.send(R"({"command": "launch", "arguments": {"脚本": )" + quote_json_string(good) + "}}");
  editor.end();
  editor.run();
  std::vector<std::string> messages;
  // A successful response has no message and is recorded as "ok", which keeps the list at one
  // entry per answer.
  for (const Json& m : editor.messages()) {
    const Json* text = m.find("message");
    messages.emplace_back(text ? std::string(text->as_str()) : "ok");
  }
  const std::string m1 =
      "启动配置里少了 program（要调试的 .tvk 文件路径）。launch.json 里写成：{\"type\": \"tovik\", \"request\": "
      "\"launch\", \"name\": \"调试青简脚本\", \"program\": \"${file}\"}";
  // Eight answers to eight requests: the accepted launch starts no run before configurationDone,
  // so ending the input then brings no exited or terminated event.
  ASSERT_EQ(messages.size(), 8u);
  EXPECT_EQ(messages[0], m1);
  EXPECT_EQ(messages[1], m1);
  EXPECT_EQ(messages[2], "「" + dir_.path() + "」是个目录 —— 调试要指向一个 .tvk 文件");
  EXPECT_EQ(messages[3], "找不到文件「" + (dir_ / "无.tvk") + "」");
  EXPECT_EQ(messages[4], "文件「" + latin1 + "」不是 UTF-8 编码，读不了");
  EXPECT_EQ(messages[5],
            "Telv 版的调试适配器只支持「树遍历」执行器（给的是「字节码」）—— 字节码执行器的调试钩子还没搬过来；"
            "要用它请用 Python 版 `tovik dap --执行器 字节码`");
  EXPECT_TRUE(messages[6].starts_with("第 1 行：")) << messages[6];
  EXPECT_EQ(messages[7], "ok");
  EXPECT_EQ(editor.adapter().program_path, good);
}

TEST_F(DapAdapterTest, TerminateWhileRunningEndsTheRunWithoutAStop) {
  // The loop never ends by itself, so run() can return only if the adapter reads requests while
  // the script is running.
  std::string path = script("不停.tvk", "令 次数 = 0\n当 真：\n    次数 = 次数 + 1\n");
  DapConversation editor;
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  editor.send(kInitialize);
  editor.send(launch(path));
  editor.send(kConfigurationDone);
  // Queued before run() starts, so it is already waiting when the script begins, and no stop is
  // needed for it to be read.
  editor.send(R"({"seq": 5, "command": "terminate"})");
  editor.run();
  std::vector<std::string> outline = editor.outline();
  EXPECT_EQ(std::count(outline.begin(), outline.end(), "event:stopped"), 0);
  // The adapter's own notes reach the editor as output events too. They are removed so that the
  // last three entries show only the order of the answer and the two final events.
  std::erase(outline, "event:output");
  std::vector<std::string> tail(outline.end() - 3, outline.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"response:terminate", "event:exited", "event:terminated"})) << editor.output("console");
  EXPECT_EQ(body(&editor.messages()[editor.messages().size() - 2]).find("exitCode")->as_int(), kDapEndedRunExitCode);
}

// A run the debugger ends before the script's end (the editor gone, its
// input ended; disconnect; terminate), at a stop or while it runs, reports
// kDapEndedRunExitCode, never 0: the end of input at a stop reported 0, as
// a script that ran to its end. A run that ends by itself reports 0.
TEST_F(DapAdapterTest, ARunEndedBeforeTheScriptsEndNeverReportsExitCodeZero) {
  const std::string square = script("平方.tvk", kSquare);
  const std::string endless = script("不停.tvk", "令 次数 = 0\n当 真：\n    次数 = 次数 + 1\n");
  constexpr const char* kEndOfInput = "";
  // One way for a run to end, and what must be seen afterwards. The exit code and the printed text
  // go together: only the case that reaches the script's end has output.
  struct Case {
    const char* title;
    bool at_stop;          // stopped on entry, else running the endless loop
    const char* request;   // what ends it; kEndOfInput for the end of input
    int64_t exit_code;
    const char* printed;
  };
  const Case cases[] = {
      {"the end of input at a stop", true, kEndOfInput, kDapEndedRunExitCode, ""},
      {"disconnect at a stop", true, R"({"seq": 9, "command": "disconnect"})", kDapEndedRunExitCode, ""},
      {"terminate at a stop", true, R"({"seq": 9, "command": "terminate"})", kDapEndedRunExitCode, ""},
      {"the end of input while it runs", false, kEndOfInput, kDapEndedRunExitCode, ""},
      {"disconnect while it runs", false, R"({"seq": 9, "command": "disconnect"})", kDapEndedRunExitCode, ""},
      {"continue to the script's end", true, R"({"seq": 9, "command": "continue"})", 0, "平方是 49\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    DapConversation editor;
    // Does what the case asks for, at whichever moment the case wants it: from the stopped
    // handler, or right after configurationDone.
    const auto end_it = [&c](DapConversation& e) {
      if (*c.request == '\0') e.end();
      else e.send(c.request);
    };
    editor.on_event("stopped", [&](const Json&, DapConversation& e) { end_it(e); });
    editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
    editor.send(kInitialize);
    // The stopping cases use the script that can finish, halted on entry before it prints. The
    // running cases use the endless loop, so they cannot finish before the request is read.
    editor.send(launch(c.at_stop ? square : endless, c.at_stop ? R"(, "stopOnEntry": true)" : ""));
    editor.send(kConfigurationDone);
    // For the running cases the request is queued before run() starts. For the others it must wait
    // for the stop, or it would be read before there is one.
    if (!c.at_stop) end_it(editor);
    editor.run();
    const Json* exited = nullptr;
    // The pointer refers into the conversation's messages, which no longer grow once run() has
    // returned.
    for (const Json& m : editor.messages())
      if (DapConversation::is_event(m, "exited")) exited = &m;
    ASSERT_NE(exited, nullptr);
    EXPECT_EQ(body(exited).find("exitCode")->as_int(), c.exit_code);
    EXPECT_EQ(editor.output("stdout"), c.printed);
    // The note that the program did not finish must appear exactly when the exit code is not 0, so
    // both directions are checked in one comparison.
    EXPECT_EQ(editor.output("console").find("程序没有跑完") != std::string::npos, c.exit_code != 0);
    EXPECT_TRUE(DapConversation::is_event(editor.messages().back(), "terminated"));
  }
}

TEST_F(DapAdapterTest, DisconnectWhileRunningEndsTheRunToo) {
  std::string path = script("不停.tvk", "令 次数 = 0\n当 真：\n    次数 = 次数 + 1\n");
  DapConversation editor;
  // Set only by the terminated event, so the test checks that the event was sent and not merely
  // that the loop came to an end.
  bool terminated = false;
  editor.on_event("terminated", [&terminated](const Json&, DapConversation& e) {
    terminated = true;
    e.end();
  });
  editor.send(kInitialize);
  editor.send(launch(path));
  editor.send(kConfigurationDone);
  editor.send(R"({"seq": 5, "command": "disconnect", "arguments": {"terminateDebuggee": true}})");
  editor.run();
  EXPECT_TRUE(terminated);
}

TEST_F(DapAdapterTest, PauseWhileRunningStopsWithReasonPause) {
  std::string path = script("平方.tvk", kSquare);
  DapConversation editor;
  // Without this continue the script would stay paused and its output would never come, since the
  // input is not ended before terminated.
  editor.on_event("stopped", [](const Json&, DapConversation& e) {
    e.send(R"({"seq": 9, "command": "continue"})");
  });
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  editor.send(kInitialize);
  editor.send(launch(path));
  editor.send(kConfigurationDone);
  // The script is short, so the request is queued in advance; sent any later, it could find the
  // run already over.
  editor.send(R"({"seq": 5, "command": "pause", "arguments": {"threadId": 1}})");
  editor.run();
  const Json* stopped = nullptr;
  // Keeps the last stopped event. There are no breakpoints and no stop on entry, so the pause is
  // what can cause one.
  for (const Json& m : editor.messages())
    if (DapConversation::is_event(m, "stopped")) stopped = &m;
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->find("body")->find("reason")->as_str(), "pause");
  EXPECT_EQ(editor.output("stdout"), "平方是 49\n");
}

// A long comprehension runs no statement for a long while: the adapter
// still answers at its items, pauses there (at its line) and ends the run
// on disconnect.
TEST_F(DapAdapterTest, ALongComprehensionAnswersPausesAndDisconnects) {
  // The requests come once the comprehension has begun: at its first print.
  std::string path = script("推导.tvk",
                            "令 甲 = 1\n"
                            "x = [[j 遍历 j 在 范围(100000000) 如果 假] 遍历 i 在 范围(100) 如果 打印(i) == 空]\n");
  DapConversation editor;
  bool asked = false;
  // Output events also carry the adapter's own console notes, so only standard output counts as
  // the sign that the comprehension is under way. `asked` keeps a later print from sending the
  // requests again.
  editor.on_event("output", [&asked](const Json& m, DapConversation& e) {
    if (asked || m.find("body")->find("category")->as_str() != "stdout") return;
    asked = true;
    e.send(R"({"seq": 5, "command": "threads"})");
    e.send(R"({"seq": 6, "command": "pause", "arguments": {"threadId": 1}})");
  });
  editor.on_event("stopped", [](const Json&, DapConversation& e) {
    e.send(R"({"seq": 8, "command": "stackTrace", "arguments": {"threadId": 1}})");
    e.send(R"({"seq": 9, "command": "disconnect", "arguments": {"terminateDebuggee": true}})");
  });
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  editor.send(kInitialize);
  editor.send(launch(path));
  editor.send(kConfigurationDone);
  editor.run();
  // The outer condition prints 0 and then the inner comprehension starts on its hundred million
  // items, none of which it keeps. The run ended inside it, so the outer one never reached 1.
  EXPECT_EQ(editor.output("stdout"), "0\n");
  std::vector<std::string> outline = editor.outline();
  std::erase(outline, "event:output");
  // Gives the position of a message in the outline. A name that is missing gets the outline's
  // size, so it fails when it stands on the left of the comparisons below.
  const auto at = [&outline](std::string_view name) { return std::find(outline.begin(), outline.end(), name) - outline.begin(); };
  EXPECT_LT(at("response:threads"), at("event:stopped"));
  EXPECT_LT(at("event:stopped"), at("response:disconnect"));
  EXPECT_EQ(outline.back(), "event:terminated");
  const Json* trace = editor.response("stackTrace");
  ASSERT_NE(trace, nullptr);
  // The comprehension stands on the script's second line, and the frame reports that line although
  // the pause came between items and not at a new statement.
  EXPECT_EQ(body(trace).find("stackFrames")->as_arr()[0].find("line")->as_int(), 2);
}

TEST_F(DapAdapterTest, EndOfInputWhilePausedOrRunningStillEndsTheRunWithItsEvents) {
  std::string path = script("平方.tvk", kSquare);
  for (bool at_breakpoint : {true, false}) {
    DapConversation editor;
    editor.on_event("stopped", [](const Json&, DapConversation& e) { e.end(); });
    editor.send(kInitialize);
    editor.send(launch(path));
    if (at_breakpoint) editor.send(breakpoints(path, R"([{"line": 6}])"));
    editor.send(kConfigurationDone);
    if (!at_breakpoint) editor.end();  // ends while the script runs: it pauses, then quits
    editor.run();
    std::vector<std::string> outline = editor.outline();
    EXPECT_EQ(std::vector<std::string>(outline.end() - 2, outline.end()),
              (std::vector<std::string>{"event:exited", "event:terminated"}));
    EXPECT_TRUE(editor.adapter().quit);
    EXPECT_EQ(editor.output("stdout"), "");
  }
}

TEST_F(DapAdapterTest, AnUncaughtErrorIsReportedAsStderrThenExitCodeOne) {
  // The first line succeeds and the second divides by zero, so the test can tell output written
  // before the error from the error's own text.
  std::string path = script("出错.tvk", "打印(\"前\")\n令 乙 = 1 / 0\n");
  DapConversation editor;
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  editor.send(kInitialize);
  editor.send(launch(path));
  editor.send(kConfigurationDone);
  editor.run();
  const std::vector<Json>& messages = editor.messages();
  size_t n = messages.size();
  // Guards the index n - 3 below, which would wrap around for a shorter list because n is
  // unsigned.
  ASSERT_GE(n, 3u);
  // The error's text comes directly before exited and terminated, so it is the third message from
  // the end.
  const Json& last_output = *messages[n - 3].find("body");
  EXPECT_EQ(last_output.find("category")->as_str(), "stderr");
  EXPECT_TRUE(last_output.find("output")->as_str().starts_with("第 2 行："));
  EXPECT_EQ(messages[n - 2].find("body")->find("exitCode")->as_int(), 1);
  EXPECT_TRUE(DapConversation::is_event(messages[n - 1], "terminated"));
  // What was printed before the error is still delivered, and the error's text is not mixed into
  // it.
  EXPECT_EQ(editor.output("stdout"), "前\n");
}

TEST_F(DapAdapterTest, SourceServesTheScriptWithLineFeedsOnly) {
  std::string path = script("回车.tvk", "令 甲 = 1\r\n打印(甲)\r\n");
  std::string other = script("别的.tvk", "打印(2)\n");
  DapConversation editor;
  // There is no configurationDone here: a launch alone is enough for the source to be served.
  editor.send(launch(path));
  editor.send(R"({"command": "source", "arguments": {"source": {"path": )" + quote_json_string(path) + "}}}");
  editor.send(R"({"command": "source", "arguments": {"source": {"path": )" + quote_json_string(other) + "}}}");
  editor.end();
  editor.run();
  // The file has CR LF line ends, while the text served has LF alone.
  EXPECT_EQ(body(editor.response("source")).find("content")->as_str(), "令 甲 = 1\n打印(甲)\n");
  // The second file exists on disk, yet it is refused: only the launched script is served, not any
  // path the editor names.
  EXPECT_EQ(editor.response("source", 1)->find("message")->as_str(), "没有这个源文件：" + other);
}

TEST_F(DapAdapterTest, ASecondLaunchAfterARunRunsAgain) {
  std::string path = script("平方.tvk", kSquare);
  DapConversation editor;
  int runs = 0;
  editor.on_event("terminated", [&runs, &path](const Json&, DapConversation& e) {
    // The first end starts another run from inside the handler; the second closes the input so
    // that run() can return.
    if (++runs == 2) return e.end();
    e.send(launch(path));
    // Only the second run has a breakpoint, which lets the two runs be told apart by their events.
    e.send(breakpoints(path, R"([{"line": 7}])"));
    e.send(kConfigurationDone);
  });
  editor.on_event("stopped", [](const Json&, DapConversation& e) { e.send(R"({"command": "continue"})"); });
  editor.send(launch(path));
  editor.send(kConfigurationDone);
  editor.run();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(editor.output("stdout"), "平方是 49\n平方是 49\n");
  std::vector<std::string> outline = editor.outline();
  EXPECT_EQ(std::count(outline.begin(), outline.end(), "event:continued"), 1);
}

TEST_F(DapAdapterTest, LaunchDuringARunIsRefused) {
  std::string path = script("平方.tvk", kSquare);
  DapConversation editor;
  editor.on_event("stopped", [&path](const Json&, DapConversation& e) {
    // Sent at a stop, where the run is alive but idle. The refusal must leave that run as it was,
    // so the continue after it still resumes it.
    e.send(launch(path));
    e.send(R"({"command": "continue"})");
  });
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  // 停在入口 has the effect of stopOnEntry. The test depends on it: without a stop on entry the
  // handler would not run and the second launch would not be sent.
  editor.send(launch(path, R"(, "停在入口": true)"));
  editor.send(kConfigurationDone);
  editor.run();
  // Index 1 is the second launch's answer; index 0 is that of the launch which started the run.
  EXPECT_EQ(editor.response("launch", 1)->find("message")->as_str(),
            "脚本正在调试中，不能再 launch 一次：先 terminate，或者等它跑完");
  EXPECT_EQ(editor.output("stdout"), "平方是 49\n");
}

// Standard input carries the editor's requests and belongs to the reader
// thread: a script's 输入 finds the input ended at once (even with a line
// waiting there), and the adapter goes on serving.
TEST_F(DapAdapterTest, InputInAScriptFindsTheInputEnded) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The text is 19 bytes long with its line feed. It has the look of a protocol header, the kind
  // of line a script's 输入 would take from the adapter if it read the real input.
  ASSERT_EQ(write(fds[1], "Content-Length: 86\n", 19), 19);
  // With the writing end closed, a read past that one line finds the end of the input instead of
  // waiting for more.
  close(fds[1]);
  // The line reader is shared by the whole process, so the test has to point it back at descriptor
  // 0 before it ends.
  stdin_line_reader().reset(fds[0]);
  std::string path = script("输入.tvk", "打印(\"前\")\n打印(输入())\n打印(\"后\")\n");
  DapConversation editor;
  editor.on_event("terminated", [](const Json&, DapConversation& e) {
    // Asked after the run is over: an answer shows that the script's failed 输入 did not end the
    // adapter's own reading of requests.
    e.send(R"({"command": "threads"})");
    e.end();
  });
  editor.send(kInitialize);
  editor.send(launch(path));
  editor.send(kConfigurationDone);
  editor.run();
  // Reads what the script left behind. The line must still be there, which shows that 输入 reported
  // the end without touching the descriptor.
  std::optional<std::string> unread = stdin_line_reader().read_line();
  // The reader goes back to descriptor 0 before the pipe is closed, so that it does not keep a
  // closed descriptor.
  stdin_line_reader().reset(0);
  close(fds[0]);

  // 输入 raised an error that ended the script, so the third line's 后 is missing.
  EXPECT_EQ(editor.output("stdout"), "前\n");
  EXPECT_NE(editor.output("stderr").find("输入已经结束"), std::string::npos) << editor.output("stderr");
  EXPECT_NE(editor.response("threads"), nullptr);
  EXPECT_EQ(unread, "Content-Length: 86\n");
}

// The editor's breakpoints hold until it replaces them, whenever it sends
// them: those set before the first launch, between two runs or during a
// run are what every later launch of the script starts with.
TEST_F(DapAdapterTest, BreakpointsSetBetweenRunsApplyToTheNextLaunches) {
  std::string path = script("平方.tvk", kSquare);
  DapConversation editor;
  int runs = 0;
  editor.on_event("terminated", [&runs, &path](const Json&, DapConversation& e) {
    switch (++runs) {
      case 1:
        e.send(breakpoints(path, R"([{"line": 2}, {"line": 6}])"));
        break;
      case 2:
        break;  // launched again with nothing sent
      default:
        return e.end();
    }
    e.send(launch(path));
    e.send(kConfigurationDone);
  });
  int stops = 0;
  editor.on_event("stopped", [&stops, &path](const Json&, DapConversation& e) {
    // During the third run, at line 6: from now on line 6 only, so the
    // call's line 2 is passed.
    if (++stops == 4) e.send(breakpoints(path, R"([{"line": 6}])"));
    e.send(R"({"command": "continue"})");
  });
  editor.send(breakpoints(path, R"([{"line": 7}])"));
  editor.send(launch(path));
  editor.send(kConfigurationDone);
  editor.run();
  ASSERT_EQ(runs, 3);

  std::vector<std::string> stopped;
  for (const Json& m : editor.messages())
    if (DapConversation::is_event(m, "stopped")) stopped.emplace_back(m.find("body")->find("description")->as_str());
  EXPECT_EQ(stopped, (std::vector<std::string>{"命中第 7 行的断点", "命中第 6 行的断点", "命中第 2 行的断点",
                                               "命中第 6 行的断点"}));
  const Json& between = body(editor.response("setBreakpoints", 1)).find("breakpoints")->as_arr()[1];
  EXPECT_EQ(between.find("line")->as_int(), 6);
  EXPECT_TRUE(between.find("verified")->as_bool());
  EXPECT_EQ(editor.output("stdout"), "平方是 49\n平方是 49\n平方是 49\n");
}

// The script's standard output reaches the editor a line at a time, as on a
// terminal: a print of several pieces is one event. Nothing overtakes it:
// what is pending goes before a stop, before 输入 and before the error
// stream, and the rest at the end.
TEST_F(DapAdapterTest, ProgramOutputComesALineAtATimeAndBeforeEveryLaterMessage) {
  std::string path = script("输出.tvk",
                            "打印(1, 2, 3)\n"
                            "打印(\"甲\", \"乙\")\n"
                            "名字 = 输入(\"名字？\")\n");
  DapConversation editor;
  editor.on_event("stopped", [](const Json&, DapConversation& e) { e.send(R"({"command": "continue"})"); });
  editor.on_event("terminated", [](const Json&, DapConversation& e) { e.end(); });
  editor.send(launch(path));
  editor.send(breakpoints(path, R"([{"line": 3}])"));
  editor.send(kConfigurationDone);
  editor.run();

  std::vector<std::string> seen;
  // Builds one list of the program's output, the stop and the exit in the order they were sent.
  // The adapter's console notes are left out because their number is not the subject here.
  for (const Json& m : editor.messages()) {
    if (DapConversation::is_event(m, "stopped") || DapConversation::is_event(m, "exited")) {
      seen.emplace_back(m.find("event")->as_str());
    } else if (DapConversation::is_event(m, "output")) {
      const Json& b = *m.find("body");
      if (b.find("category")->as_str() != "console")
        seen.push_back(std::string(b.find("category")->as_str()) + ":" + std::string(b.find("output")->as_str()));
    }
  }
  // Guards the range of four and the indexes 4 and 5 below.
  ASSERT_EQ(seen.size(), 6u) << editor.output("console");
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 4),
            (std::vector<std::string>{"stdout:1 2 3\n", "stdout:甲 乙\n", "stopped", "stdout:名字？"}));
  EXPECT_TRUE(seen[4].starts_with("stderr:第 3 行：")) << seen[4];
  EXPECT_EQ(seen[5], "exited");
  for (size_t i = 0; i < editor.messages().size(); ++i)
    EXPECT_EQ(editor.messages()[i].find("seq")->as_int(), static_cast<__int128>(i + 1));
}

// Once a message cannot be delivered (the editor's end of the output is
// gone), the run stops at its next statement, printing or not, and the
// loop ends: a printing run loses its first output event, a silent one the
// answer to configurationDone.
TEST_F(DapAdapterTest, LostOutputStopsTheRunAndTheLoop) {
  // `delivered` is how many messages get through before the editor's end is gone, and `last` is
  // the one the outline must then end with.
  struct Case {
    const char* script;
    size_t delivered;
    const char* last;  // the last message delivered
  };
  // Before the run there are the initialize response, the initialized event and the launch
  // response, three in all. Letting a fourth through delivers the answer to configurationDone, so
  // the printing script loses its first output; with three, that answer itself is lost.
  for (const Case& c : {Case{"当 真：\n    打印(\"x\")\n", 4, "response:configurationDone"},
                        Case{"令 次数 = 0\n当 真：\n    次数 = 次数 + 1\n", 3, "response:launch"}}) {
    const char* body = c.script;
    std::string path = script("不停.tvk", body);
    DapConversation editor;
    size_t written = 0;
    DapAdapter& adapter = editor.adapter();
    // The conversation's own writer is moved out and called from the replacement, so messages that
    // get through are still recorded as usual.
    DapAdapter::Writer deliver = std::move(adapter.output);
    adapter.output = [&](std::string_view frame) {
      if (++written > c.delivered) {
        // The writer reports a failure by storing the error number here, not by a return value.
        // The adapter has to look at it to learn that the editor is gone.
        adapter.output_lost = EPIPE;
        return;
      }
      deliver(frame);
    };
    editor.send(kInitialize);
    editor.send(launch(path));
    editor.send(kConfigurationDone);
    editor.run();  // returns: the input never ends
    // Neither script ends by itself and no request ends it, so a finished run can only come from
    // the lost output.
    EXPECT_TRUE(adapter.finished) << body;
    EXPECT_EQ(adapter.output_lost, EPIPE);
    EXPECT_EQ(editor.outline().back(), c.last) << body;
  }
}

// A program that is not a regular file is refused at once: a device would
// be read until memory runs out, a pipe (a FIFO, or the adapter's own
// standard input, which carries the editor's messages) would hold the
// launch and every request after it.
TEST_F(DapAdapterTest, LaunchRefusesWhatIsNotARegularFile) {
  // Nobody opens this FIFO for writing, so a plain open for reading would wait for ever. The
  // launch has to judge the kind of file before it opens it that way.
  const std::string fifo = dir_ / "管道.tvk";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Standard input a pipe whose writer stays: reading it would never end.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Ten bytes: three for each of the two Chinese characters, three for (1) and one for the line
  // feed. Valid script text is waiting there, so the refusal cannot be due to the content.
  ASSERT_EQ(write(fds[1], "打印(1)\n", 10), 10);
  // Keeps the process's real standard input so that it can be put back after the conversation.
  const int saved = dup(0);
  dup2(fds[0], 0);
  // Descriptor 0 now refers to the pipe's reading end, so this second descriptor for it is not
  // needed.
  close(fds[0]);
  std::string good = script("好.tvk", "打印(1)\n");
  DapConversation editor;
  for (const std::string& program : {std::string("/dev/zero"), fifo, std::string("/dev/stdin")})
    editor.send(R"({"command": "launch", "arguments": {"program": )" + quote_json_string(program) + "}}");
  // A valid launch after the three refusals: its answer shows that none of them held up the
  // requests behind it.
  editor.send(launch(good));
  editor.end();
  editor.run();
  // Standard input is put back before any check that may leave the test early, or the tests after
  // this one would run with the pipe in its place.
  dup2(saved, 0);
  close(saved);
  // The writing end is closed only now: had it been closed before the run, a read of /dev/stdin
  // would have come to an end and the test would not show that the launch never waits.
  close(fds[1]);

  ASSERT_EQ(editor.messages().size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    // Repeats the order of the launches above, because each refusal names the program it was
    // given.
    const std::string program = i == 0 ? "/dev/zero" : i == 1 ? fifo : "/dev/stdin";
    EXPECT_FALSE(editor.messages()[i].find("success")->as_bool());
    EXPECT_EQ(editor.messages()[i].find("message")->as_str(),
              "「" + program + "」不是普通文件（管道、设备或套接字） —— 调试要指向一个 .tvk 文件");
  }
  EXPECT_TRUE(editor.messages()[3].find("success")->as_bool());
  EXPECT_EQ(editor.adapter().program_path, good);
}

}  // namespace
}  // namespace tovik
