/*
 * Checks what the server publishes for a text and what it keeps in the matching Document. The text
 * goes in through didOpen or didChange, the queued notification is parsed back to JSON, and the
 * tree, symbols, fixes and tokens of the same analysis are read from server.documents. A syntax
 * error gives one diagnostic of severity 1 and leaves no tree; undefined names give warnings of
 * severity 2, which a syntax error hides. One test calls quick_fix_range directly with errors
 * built by hand.
 */
#include "lsp/diagnostics.h"

#include <gtest/gtest.h>

#include <array>

#include "lsp_test_util.h"

namespace tovik {
namespace {

using namespace lsp_test;

// The params of the one notification an open queues.
Json open_and_publish(LspServer& server, std::string_view text, int version = 1) {
  auto out = send(server, did_open(kUri, text, version));
  // This has to be EXPECT: gtest's ASSERT macros return without a value, which does not compile in
  // a function that returns Json. For the same reason the next line falls back to "{}".
  EXPECT_EQ(out.size(), 1u);
  Json message = parse(out.empty() ? "{}" : out[0]);
  EXPECT_EQ(at(message, {"method"})->as_str(), "textDocument/publishDiagnostics");
  return message;
}

// The result refers into `message`, so callers keep the parsed message in a local variable for as
// long as they read the params.
const Json& params_of(const Json& message) { return *at(message, {"params"}); }

TEST(Diagnostics, ACleanTextPublishesAnEmptyList) {
  LspServer server;
  Json message = open_and_publish(server, "函数 加(a, b)：\n    返回 a + b\n打印(加(1, 2))\n", 7);
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(params_of(message))),
            R"({"diagnostics": [], "uri": "file:///w/d.tvk", "version": 7})");
  const Document& document = server.documents.at(kUri);
  ASSERT_NE(document.tree(), nullptr);
  // The one symbol is the function 加; its parameters a and b add none.
  EXPECT_EQ(document.symbols()->size(), 1u);
  EXPECT_TRUE(document.fixes().empty());
}

TEST(Diagnostics, ASyntaxErrorIsOneErrorWithCatalogueTitleHintAndFix) {
  LspServer server;
  // The emoji counts as two UTF-16 units: it takes 5 and 6, the closing quote is 7, and print
  // starts at 11 and ends at 16.
  Json message = open_and_publish(server, "s = \"\U0001F600\" + print(1)\n");
  const Json& diagnostics = *at(params_of(message), {"diagnostics"});
  ASSERT_EQ(diagnostics.as_arr().size(), 1u);
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(diagnostics.as_arr()[0])),
            R"j({"code": "E0201", "message": "[E0201] 这里出现了意外的内容：「print」是 Python 的内建函数，青简里叫「打印」\n\n)j"
            R"j(提示：把 print(…) 改成 打印(…)", "range": {"end": {"character": 16, "line": 0}, "start": )j"
            R"j({"character": 11, "line": 0}}, "severity": 1, "source": "tovik"})j");
  // The written key order is fixed too.
  auto out = send(server, did_open(kUri, "s = print(1)\n"));
  EXPECT_NE(out[0].find(R"("diagnostics": [{"range": )"), std::string::npos);
  EXPECT_NE(out[0].find(R"(}}, "severity": 1, "code": "E0201", "source": "tovik", "message": ")"), std::string::npos);

  // The second open replaced the first text, so the fix now lies at 4 to 9 rather than 11 to 16.
  // Fixes are stored here and are not part of the published diagnostic.
  const Document& document = server.documents.at(kUri);
  const std::vector<QuickFix>& fixes = document.fixes();
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0].new_text, "打印");
  ASSERT_TRUE(fixes[0].range);
  EXPECT_EQ(fixes[0].range->start.character, 4);
  EXPECT_EQ(fixes[0].range->end.character, 9);
  // After a failed parse the tree is null, while symbols() still points to a list, which is empty.
  EXPECT_EQ(document.tree(), nullptr);
  EXPECT_TRUE(document.symbols()->empty());
}

// The error marks the first word of "not in"; its fix replaces both, blanks
// and a line end between them included, and is the 不在 of the pair wherever
// the pair stands.
TEST(Diagnostics, AQuickFixCoversTheWholeOldText) {
  // Ranges are written {start, end} as {line, character}, zero-based with an exclusive end.
  // `error` is what gets published, `fix` what the edit replaces.
  struct Case {
    const char* text;
    LspRange error, fix;
    const char* new_text;
  };
  for (const Case& c : {
           Case{"b=[1]\n打印(1 not in b)\n", {{1, 5}, {1, 8}}, {{1, 5}, {1, 11}}, "不在"},
           Case{"b=[1]\nx = 1 not in b\n", {{1, 6}, {1, 9}}, {{1, 6}, {1, 12}}, "不在"},
           Case{"b=[1]\nx = {b is not b}\n", {{1, 7}, {1, 9}}, {{1, 7}, {1, 13}}, "不是"},
           Case{"b=[1]\nx = [\"😀\" not\n  in b]\n", {{1, 10}, {1, 13}}, {{1, 10}, {2, 4}}, "不在"},
           Case{"b=[1]\nx = 1 and b\n", {{1, 6}, {1, 9}}, {{1, 6}, {1, 9}}, "与"},
       }) {
    LspServer server;
    Json message = open_and_publish(server, c.text);
    // Flattens a range to four numbers, so that a single EXPECT_EQ compares both ends.
    auto numbers = [](const LspRange& r) {
      return std::array{r.start.line, r.start.character, r.end.line, r.end.character};
    };
    const Json* range = at(params_of(message), {"diagnostics", "0", "range"});
    ASSERT_NE(range, nullptr) << c.text;
    EXPECT_EQ(numbers({read_lsp_position(range->find("start")), read_lsp_position(range->find("end"))}),
              numbers(c.error))
        << c.text;
    const std::vector<QuickFix>& fixes = server.documents.at(kUri).fixes();
    ASSERT_EQ(fixes.size(), 1u) << c.text;
    EXPECT_EQ(fixes[0].new_text, c.new_text);
    ASSERT_TRUE(fixes[0].range);
    EXPECT_EQ(numbers(*fixes[0].range), numbers(c.fix)) << c.text;
  }
}

// A fix whose place does not hold its old text is not offered: the edit
// would overwrite what the fix does not name.
TEST(Diagnostics, AFixIsOfferedOnlyWhereItsOldTextStands) {
  // The positions in the error count from 1. In "1 not in b" the word "not" fills columns 3 to 5,
  // both included, which is the span.
  SyntaxError error;
  error.line = 1;
  error.col = 3;
  error.span = std::make_pair(3u, 5u);
  const Fix pair{"not in", "不在", std::make_pair(1u, 8u)};
  std::optional<LspRange> range = quick_fix_range(error, pair, "1 not in b");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->end.character, 8);
  // A tab and a blank between the words are accepted as well; they move the last column to 9.
  EXPECT_TRUE(quick_fix_range(error, Fix{"not in", "不在", std::make_pair(1u, 9u)}, "1 not\t in b"));
  // In turn: a letter differs, an underscore stands where a blank must be, the words start one
  // column later, the text ends too early, and there is no text at all.
  for (std::string_view text : {"1 nut in b", "1 not_in b", "12 not in b", "1 not", ""})
    EXPECT_FALSE(quick_fix_range(error, pair, text)) << text;
  // A fix that brings no end place of its own is still compared with the text.
  EXPECT_FALSE(quick_fix_range(error, Fix{"not", "非"}, "1 nut in b"));
  EXPECT_TRUE(quick_fix_range(error, Fix{"not", "非"}, "1 not in b"));
}

// The undefined-name warnings of a text, as (line, start character, name).
struct Warning {
  int64_t line;
  int64_t character;
  std::string name;
  // Lets EXPECT_EQ compare whole vectors, so a missing, repeated or reordered warning fails the
  // test.
  bool operator==(const Warning&) const = default;
};

// Opens the text in a fresh server and returns its warnings in published order. The text has to
// parse, because a syntax error arrives with severity 1 and fails the check below.
std::vector<Warning> warnings_of(std::string_view text) {
  LspServer server;
  Json message = open_and_publish(server, text);
  std::vector<Warning> found;
  for (const Json& d : at(params_of(message), {"diagnostics"})->as_arr()) {
    EXPECT_EQ(at(d, {"severity"})->as_int(), 2);
    std::string m(at(d, {"message"})->as_str());
    const std::string open = "名字「", close = "」在这份文件里没有定义过";
    // Both ends are checked before the name is cut out between them. The cut counts bytes, which
    // is fine because both strings hold whole UTF-8 characters.
    EXPECT_TRUE(m.starts_with(open) && m.ends_with(close)) << m;
    found.push_back({static_cast<int64_t>(at(d, {"range", "start", "line"})->as_int()),
                     static_cast<int64_t>(at(d, {"range", "start", "character"})->as_int()),
                     m.substr(open.size(), m.size() - open.size() - close.size())});
  }
  return found;
}

TEST(Diagnostics, AnUndefinedNameIsOneWarningWithItsExactShape) {
  LspServer server;
  Json message = open_and_publish(server, "x = y");
  const Json& diagnostics = *at(params_of(message), {"diagnostics"});
  ASSERT_EQ(diagnostics.as_arr().size(), 1u);
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(diagnostics.as_arr()[0])),
            R"({"message": "名字「y」在这份文件里没有定义过", "range": {"end": {"character": 5, "line": 0}, )"
            R"("start": {"character": 4, "line": 0}}, "relatedInformation": null, "severity": 2, "source": "tovik"})");
  // The raw message shows the key order as written, which the alphabetical form above cannot.
  auto out = send(server, did_open(kUri, "x = y"));
  EXPECT_NE(out[0].find(R"("severity": 2, "source": "tovik", "message": "名字「y」在这份文件里没有定义过", )"
                        R"("relatedInformation": null})"),
            std::string::npos);
}

TEST(Diagnostics, WhichNamesAreReported) {
  // The columns count from the start of the line: in the emoji case 打印(" takes 0 to 3, the emoji 4
  // and 5, and 未知 starts at 9.
  const struct {
    const char* text;
    std::vector<Warning> expected;
  } cases[] = {
      {"打印(y, y)\n打印(y)\n", {{0, 3, "y"}, {1, 3, "y"}}},        // once per name and line
      {"打印(后来)\n后来 = 1\n", {}},                                 // bound anywhere in the file
      {"函数 f(参)：\n    返回 参\n打印(参)\n", {}},                  // parameters define, whatever the scope
      {"打印(数学.平方根(2))\n甲.乙 = 1\n打印(丙.丁)\n", {}},          // attribute objects are never checked
      {"打印(真, 假, 空, 异常, 值错误, 长度([]), 集合)\n", {}},      // words, exceptions, builtins
      {"打印(__内部)\n", {{0, 3, "__内部"}}},                        // "__" names are the user's
      {"x[0] = z\n", {{0, 0, "x"}, {0, 7, "z"}}},                    // a subscript target's object is a use
      // a class body reads its own names, in a conditional expression and an interpolated text too
      {"类 甲：\n    x = 1\n    y = 2 如果 x 否则 `{x}`\n打印(甲.y)\n", {}},
      {"打印(\"\U0001F600\", 未知)\n", {{0, 9, "未知"}}},           // columns in UTF-16 units
  };
  for (const auto& c : cases) EXPECT_EQ(warnings_of(c.text), c.expected) << c.text;
}

TEST(Diagnostics, AHiddenBuiltinIsReportedAndASyntaxErrorHidesWarnings) {
  EXPECT_EQ(warnings_of("检查实参(1)\n"), (std::vector<Warning>{{0, 0, "检查实参"}}));
  LspServer server;
  // The parenthesis is never closed, so 未知 gets no warning and the syntax error stands alone.
  Json message = open_and_publish(server, "打印(未知\n");
  const Json& diagnostics = *at(params_of(message), {"diagnostics"});
  ASSERT_EQ(diagnostics.as_arr().size(), 1u);
  EXPECT_EQ(at(diagnostics.as_arr()[0], {"severity"})->as_int(), 1);
}

TEST(Diagnostics, ErrorsWithoutHintOrSpan) {
  LspServer server;
  // Mixed tabs and blanks: no hint, no span; the range is the one column.
  Json message = open_and_publish(server, "\t x = 1\n");
  // The "0" in the path picks the first element of the diagnostics array.
  const Json& error = *at(params_of(message), {"diagnostics", "0"});
  EXPECT_EQ(at(error, {"message"})->as_str(), "[E0102] 缩进混用了 Tab 和空格：同一行缩进里混用了 Tab 和空格，请统一");
  // The tab is character 0 and the blank after it character 1, so the range marks the place where
  // the indentation changes its kind.
  EXPECT_EQ(json_out_to_text(lsp_json_to_json_out(*at(error, {"range"}))),
            R"({"end": {"character": 2, "line": 0}, "start": {"character": 1, "line": 0}})");
  EXPECT_TRUE(server.documents.at(kUri).fixes().empty());
  EXPECT_TRUE(at(params_of(message), {"version"})->is_int());
}

TEST(Diagnostics, TokensSurviveATextThatDoesNotTokenize) {
  LspServer server;
  open_and_publish(server, "x = 1\n");
  // This must be a copy, since the change below is applied to the same document.
  const std::vector<Token> before = server.documents.at(kUri).tokens();
  ASSERT_FALSE(before.empty());
  send(server, R"({"method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///w/d.tvk","version":2},)"
               R"("contentChanges":[{"text":"x = \"open\n"}]}})");
  const Document& document = server.documents.at(kUri);
  // The new text has an unclosed string and yields no tokens, so those of "x = 1" stay. The tree
  // and symbols are not kept in this way.
  EXPECT_EQ(document.tokens().size(), before.size());
  EXPECT_EQ(document.tree(), nullptr);
  EXPECT_TRUE(document.symbols()->empty());
}

TEST(Diagnostics, VersionlessDocumentsPublishNull) {
  LspServer server;
  auto out = send(server, R"({"method":"textDocument/didOpen","params":{"textDocument":{"uri":"u","text":"x = 1\n"}}})");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find(R"("diagnostics": [], "version": null})"), std::string::npos);
}

}  // namespace
}  // namespace tovik
