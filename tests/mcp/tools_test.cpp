// The agent tools that answer on the server's thread and the argument
// readers. run_script and eval_expr start the program itself: eval_expr's
// children are tested in eval_child_test.cpp, and both tools are driven end
// to end in tests/servers/mcp.test.js.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mcp/tool_args.h"
#include "mcp/tools.h"

namespace tovik::test {
namespace {

// Parses a row's arguments and moves them out of the local Outcome; a literal that does not parse
// is named in the failure.
Json args(std::string_view text) {
  Outcome<Json> parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return std::move(parsed.value());
}

// One object holds a key for each kind of JSON value, so that every reader is tried on kinds it
// does not take as well as on its own.
TEST(McpToolArgs, TextNumberAndFlag) {
  const Json a = args(R"({"s": " 甲 ", "t": true, "f": false, "i": -170141183460469231731687303715884105728,
                          "x": 1e3, "n": null, "l": [1], "num": " 2.5 ", "bad": "2 m", "inf": "-Infinity"})");
  // The spaces stay: the text reader does not trim, so a tool that wants a bare name has to.
  EXPECT_EQ(mcp_arg_text(a, "s"), " 甲 ");
  EXPECT_EQ(mcp_arg_text(a, "t"), "True");
  EXPECT_EQ(mcp_arg_text(a, "f"), "False");
  // This is -2^127, far outside 64 bits, and it must come back digit for digit.
  EXPECT_EQ(mcp_arg_text(a, "i"), "-170141183460469231731687303715884105728");
  EXPECT_EQ(mcp_arg_text(a, "x"), "1000.0");
  // Null, a list and an absent key all read as empty text, so a caller cannot tell them from an
  // empty string.
  for (const char* key : {"n", "l", "missing"}) EXPECT_EQ(mcp_arg_text(a, key), "") << key;
  EXPECT_EQ(mcp_arg_text(args("[1]"), "0"), "") << "arguments that are not an object are none";

  // The fallback 4 equals none of the values in the object, so a result of 4 can only mean that
  // the argument was not taken as a number.
  EXPECT_EQ(mcp_arg_number(a, "num", 4), 2.5);
  EXPECT_EQ(mcp_arg_number(a, "x", 4), 1000.0);
  // The whole text must be a number: "2 m" gives the fallback, not 2.
  EXPECT_EQ(mcp_arg_number(a, "bad", 4), 4);
  EXPECT_EQ(mcp_arg_number(a, "t", 4), 4);
  // Infinity passes through as a number, so a caller that needs a finite one has to bound it.
  EXPECT_EQ(mcp_arg_number(a, "inf", 4), -INFINITY);

  EXPECT_TRUE(mcp_arg_flag(a, "t"));
  // Only a JSON true sets a flag; the number 1000.0 and non-empty text do not.
  for (const char* key : {"f", "s", "x", "missing"}) EXPECT_FALSE(mcp_arg_flag(a, key)) << key;
  EXPECT_FALSE(mcp_arg_flag(args(R"({"w": "true"})"), "w"));
}

TEST(McpTools, LookupError) {
  struct Row {
    const char* arguments;
    const char* document;
  };
  // Codes are trimmed and matched in either case, then answered in their own spelling: " e0000 "
  // gives E0000, NAME.UNUSED gives name.unused. Blank and absent codes get the same error.
  const Row rows[] = {
      {R"({"code": " e0000 "})",
       R"({"ok": true, "kind": "错误码", "code": "E0000", "class": "TovikError", "title": "未知错误", "internal": false})"},
      {R"({"code": "E2998"})", R"({"ok": true, "kind": "错误码", "code": "E2998", "class": "RunStopIteration", )"
                               R"("title": "（内部）迭代结束", "internal": true})"},
      {R"({"code": "NAME.UNUSED"})", R"({"ok": true, "kind": "静态检查码", "code": "name.unused", "level": "warning", )"
                                     R"("name": "未使用变量", "doc": "函数体内绑定过、全文件从未读取"})"},
      {R"({"code": "  "})", R"({"ok": false, "error": {"message": "缺少 code 参数"}})"},
      {R"({})", R"({"ok": false, "error": {"message": "缺少 code 参数"}})"},
  };
  for (const Row& row : rows) EXPECT_EQ(mcp_tool_lookup_error(args(row.arguments)), row.document) << row.arguments;

  // The number 2002 is read as the text "2002" and looked up like one. Only the start and end of
  // the reply are compared, so codes can be added in the middle of the list.
  const std::string missing = mcp_tool_lookup_error(args(R"({"code": 2002})"));
  EXPECT_TRUE(missing.starts_with(R"({"ok": false, "error": {"message": "没有这个错误码：2002"}, "可用错误码": ["E0000", "E0100", )"))
      << missing;
  EXPECT_NE(missing.find(R"("E2100", "E2997", "E2998", "E2999"], "可用检查码": ["name.undefined", "name.shadow", )"
                         R"("name.unused", "compare.self", "check.read"]})"),
            std::string::npos)
      << missing;
}

TEST(McpTools, LookupStdlib) {
  // The cut counts bytes, three for each of these Chinese characters, so 60 reaches just past
  // "数学.开方" and its comma and space.
  EXPECT_EQ(mcp_tool_lookup_stdlib(args(R"({"module": "数学", "function": " 开方 "})")).substr(0, 60),
            std::string(R"({"ok": true, "module": "数学", "用法": "数学.开方", "name": "开方")").substr(0, 60));
  // Module names, unlike codes, keep their case: HTML is not found although html heads the list
  // offered.
  const std::string html = mcp_tool_lookup_stdlib(args(R"({"module": "HTML"})"));
  EXPECT_TRUE(html.starts_with(R"({"ok": false, "error": {"message": "没有这个标准库模块：HTML"}, "可用模块": ["html", "json", "加密", )"))
      << html;
  EXPECT_NE(html.find(R"("配置", "随机"], "提示": "内建函数（不用 导入 就能用）见 describe_language 返回的语言卡"})"),
            std::string::npos)
      << html;
  // Without a function the reply describes the module: its import line and its list of functions.
  const std::string json = mcp_tool_lookup_stdlib(args(R"({"module": "json"})"));
  EXPECT_TRUE(json.starts_with(R"({"ok": true, "module": "json", "用法": "导入 json", "函数": [{"name": "转文本", )")) << json;
  // Compared whole, so a function added to json has to be added here too.
  const std::string none = mcp_tool_lookup_stdlib(args(R"({"module": "json", "function": "没有"})"));
  EXPECT_EQ(none, R"({"ok": false, "error": {"message": "模块「json」里没有函数「没有」"}, )"
                  R"("可用函数": ["转文本", "解析", "读文件", "写文件"]})");
  EXPECT_EQ(mcp_tool_lookup_stdlib(args(R"({"module": null})")), R"({"ok": false, "error": {"message": "缺少 module 参数"}})");
}

TEST(McpTools, FormatSource) {
  struct Row {
    const char* arguments;
    const char* document;
  };
  // Indents are treated differently at each end: -3 becomes one space, while 1e30 is refused. The
  // CRLF row comes back with LF and still counts as already in style.
  const Row rows[] = {
      {R"({"source": "如果 真:\n    打印(1+2)\n", "indent": "2"})",
       R"({"ok": true, "格式化后": "如果 真:\n  打印(1 + 2)\n", "是否已符合风格": false})"},
      {R"({"source": "如果 真:\n    打印(1)\n", "indent": -3})",
       R"({"ok": true, "格式化后": "如果 真:\n 打印(1)\n", "是否已符合风格": false})"},
      {R"({"source": "如果 真:\r\n    打印(1)\r\n"})",
       R"({"ok": true, "格式化后": "如果 真:\n    打印(1)\n", "是否已符合风格": true})"},
      {R"({"source": "如果 真\n"})",
       R"({"ok": false, "error": {"message": "源码有语法错，请先修好再格式化：这里少了冒号「：」)"
       R"(（「如果」后面要跟冒号「：」，然后换行缩进写代码块）", "code": "E0203", "line": 1, "col": 1, "hint": null}})"},
      {R"({"source": "打印(1)\n", "indent": 1e30})", R"({"ok": false, "error": {"message": "格式化失败：缩进最多 16 个空格"}})"},
      // A text is read as the tokenizer reads it: one byte-order mark is
      // the text's own, a second one a character it refuses.
      {R"({"source": "\ufeff打印(1,2)\n"})", "{\"ok\": true, \"格式化后\": \"\xEF\xBB\xBF" R"(打印(1, 2)\n", "是否已符合风格": false})"},
      {R"({"source": "\ufeff\ufeff打印(1,2,3)\n"})",
       R"({"ok": false, "error": {"message": "源码有语法错，请先修好再格式化：无法识别的字符（无法识别的字符「)"
       "\xEF\xBB\xBF" R"(」（U+FEFF））", "code": "E0105", "line": 1, "col": 1, )"
       R"("hint": "如果这是全角字符，请改用半角；或在中文输入法下重敲一遍"}})"},
  };
  for (const Row& row : rows) EXPECT_EQ(mcp_tool_format_source(args(row.arguments)), row.document) << row.arguments;
}

TEST(McpTools, CheckSourceAndCard) {
  // A syntax error is a finding here, so ok stays true; format_source answers the same source with
  // ok false.
  const std::string broken = mcp_tool_check_source(args(R"({"source": "如果 真\n"})"));
  EXPECT_TRUE(broken.starts_with(R"({"ok": true, "问题数": 1, "问题": [{"code": "E0203", "level": "error", "line": 1, )"))
      << broken;
  // An absent source is checked as an empty one, not reported as a missing argument.
  EXPECT_EQ(mcp_tool_check_source(args("{}")), R"({"ok": true, "问题数": 0, "问题": []})");
  // The second mark is reported at column 1, so the first takes up no column.
  const std::string marks = mcp_tool_check_source(args(R"({"source": "\ufeff\ufeff打印(1)\n"})"));
  EXPECT_TRUE(marks.starts_with(R"({"ok": true, "问题数": 1, "问题": [{"code": "E0105", "level": "error", "line": 1, "col": 1, )"))
      << marks;
  EXPECT_TRUE(mcp_tool_describe_language(args("{}")).starts_with(R"({"ok": true, "card": "# )"));
}

TEST(McpTools, UnknownTool) {
  // An unknown name gives an error document that quotes it, even when it is empty.
  EXPECT_EQ(call_mcp_tool("foo", args("{}")), R"({"ok": false, "error": {"message": "未知工具 foo"}})");
  EXPECT_EQ(call_mcp_tool("", args("{}")), R"({"ok": false, "error": {"message": "未知工具 "}})");
}

}  // namespace
}  // namespace tovik::test
