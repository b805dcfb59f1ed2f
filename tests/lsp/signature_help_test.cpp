#include "lsp/signature_help.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "lsp_test_util.h"

namespace tovik {
namespace {

using namespace lsp_test;

// The place where `text` ends: its line and UTF-16 column.
std::pair<int, int> end_of(std::string_view text) {
  const size_t line_start = text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n') + 1;
  int units = 0;
  for (size_t i = line_start; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return {static_cast<int>(std::count(text.begin(), text.end(), '\n')), units};
}

std::string did_change(std::string_view change, int version) {
  return R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" +
         std::string(kUri) + R"(","version":)" + std::to_string(version) + R"(},"contentChanges":[)" +
         std::string(change) + "]}}";
}

// Signature help at the place marked ‸ in the text (the mark removed). The
// text is opened as it is, or typed after `typed_after` was opened, as an
// editor sends a text being written: the whole text in one change, or, when
// `keystrokes`, one character a change inserted where the document ends.
std::string help(LspServer& server, std::string_view marked, std::string_view typed_after = {},
                 bool keystrokes = false) {
  constexpr std::string_view kMark = "‸";
  const size_t mark = marked.find(kMark);
  EXPECT_NE(mark, std::string_view::npos) << marked;
  const std::string before(marked.substr(0, mark));
  const std::string text = before + std::string(marked.substr(mark + kMark.size()));
  if (typed_after.empty()) {
    send(server, did_open(kUri, text));
  } else if (!keystrokes) {
    send(server, did_open(kUri, typed_after));
    send(server, did_change(R"({"text":)" + quote_json_string(text) + "}", 2));
  } else {
    EXPECT_TRUE(text.starts_with(typed_after)) << text;
    send(server, did_open(kUri, typed_after));
    std::string sent(typed_after);
    int version = 1;
    for (size_t at = typed_after.size(); at < text.size();) {
      size_t next = at + 1;
      while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
      const auto [line, character] = end_of(sent);
      const std::string place =
          R"({"line":)" + std::to_string(line) + R"(,"character":)" + std::to_string(character) + "}";
      send(server, did_change(R"({"range":{"start":)" + place + R"(,"end":)" + place + R"(},"text":)" +
                                  quote_json_string(text.substr(at, next - at)) + "}",
                              ++version));
      sent.append(text, at, next - at);
      at = next;
    }
  }
  const auto [line, units] = end_of(before);
  return request(server, "textDocument/signatureHelp", at_position(kUri, line, units));
}

TEST(SignatureHelp, BuiltinModuleAndDocumentFunctions) {
  LspServer server;
  EXPECT_EQ(help(server, "打开(p,‸"),
            R"j({"activeParameter": 1, "activeSignature": 0, "signatures": [{"documentation": {"kind": "markdown", )j"
            R"j("value": "返回文件对象，常配「用 … 为 f：」自动关闭"}, "label": "打开(路径, 模式=读)", "parameters": )j"
            R"j([{"documentation": "", "label": [3, 5]}, {"documentation": "", "label": [7, 11]}]}]})j");
  EXPECT_EQ(help(server, "导入 json\njson.写文件(‸"),
            R"j({"activeParameter": 0, "activeSignature": 0, "signatures": [{"documentation": {"kind": "markdown", )j"
            R"j("value": "把值写成 JSON 文件；给了缩进就分行缩进"}, "label": "写文件(路径, 对象, 缩进)", "parameters": )j"
            R"j([{"documentation": "", "label": [4, 6]}, {"documentation": "", "label": [8, 10]}, )j"
            R"j({"documentation": "", "label": [12, 14]}]}]})j");
  EXPECT_EQ(help(server, "函数 加(x, y)：\n    返回 x\n加(1, \"a,b\", [1, 2], 加(3, 4), ‸5)\n"),
            R"j({"activeParameter": 4, "activeSignature": 0, "signatures": [{"documentation": {"kind": "markdown", )j"
            R"j("value": "(x, y)"}, "label": "加(x, y)", "parameters": [{"documentation": "", "label": [2, 3]}, )j"
            R"j({"documentation": "", "label": [5, 6]}]}]})j");
  // While the text does not parse, the last tokens still show the parameters.
  EXPECT_EQ(help(server, "函数 g(a, *rest)：\n    返回 1\ng(1, [2], ‸3)\n令 令\n"),
            R"j({"activeParameter": 2, "activeSignature": 0, "signatures": [{"documentation": {"kind": "markdown", )j"
            R"j("value": ""}, "label": "g(a, *rest)", "parameters": [{"documentation": "", "label": [2, 3]}, )j"
            R"j({"documentation": "", "label": [5, 10]}]}]})j");
}

// The active parameter of the help at ‸ and the signature's label, or
// "null".
std::string active_at(LspServer& server, std::string_view marked, std::string_view typed_after = {},
                      bool keystrokes = false) {
  const std::string reply = help(server, marked, typed_after, keystrokes);
  if (reply == "null") return reply;
  const Json parsed = parse(reply);
  const Json* active = at(parsed, {"activeParameter"});
  const Json* label = at(parsed, {"signatures", "0", "label"});
  if (!active || !active->is_int() || !label) return "malformed " + reply;
  return std::to_string(static_cast<int64_t>(active->as_int())) + " " + std::string(label->as_str());
}

TEST(SignatureHelp, ReadsTheCallAsTheTokenizerDoes) {
  constexpr std::string_view kDefinition = "函数 f(a, b, c)：\n    返回 a\n";
  const struct {
    const char* call;
    const char* active;  // and the label, or null
  } cases[] = {
      // Backtick texts and comments hold no commas or brackets of the call.
      {"f(`a,{x}`,  ‸", "1 f(a, b, c)"},
      {"f(`😀,(`,  ‸", "1 f(a, b, c)"},
      {"f(1,  # a, b\n  2, ‸", "2 f(a, b, c)"},
      {"f(1,  # 见 g(x\n  ‸", "1 f(a, b, c)"},
      {"f(1,  # it's the first\n  ‸", "1 f(a, b, c)"},
      {"f(1, #- a, ( -# ‸", "1 f(a, b, c)"},
      {"f(1,\n#- a, (\n  b -# 2, ‸", "2 f(a, b, c)"},
      // Quoted texts, their escapes, and full-width quotes.
      {"f(\"a\\\",(\", 'b\\',(', ‸", "2 f(a, b, c)"},
      {"f(「a，(」, ‸", "1 f(a, b, c)"},
      // Nested calls and brackets, a call over lines, the middle of a call.
      {"f(1, f(2, 3), [4, 5], {6: 7, 8: 9}, ‸", "4 f(a, b, c)"},
      {"f(1, f(2, ‸", "1 f(a, b, c)"},
      {"f(1, [2, ‸", "1 f(a, b, c)"},
      {"f(1,\n  2,\n\n  ‸", "2 f(a, b, c)"},
      {"f(1, ‸2, 3)", "1 f(a, b, c)"},
      // Full-width brackets and commas are the language's own.
      {"f（1，2，‸", "2 f(a, b, c)"},
      {"f(1、‸", "1 f(a, b, c)"},
      // A text still open at the cursor is the argument being written.
      {"f(1, \"a,(b‸", "1 f(a, b, c)"},
      {"f(1, 'x\\‸", "1 f(a, b, c)"},
      {"f(1, \"\"\"a,\nb, (‸", "1 f(a, b, c)"},
      {"f(`a{x, ‸", "0 f(a, b, c)"},
      // A `{…}` part is code of its own: a call open in it is the call.
      {"f(1, `{f(2, 3, ‸", "2 f(a, b, c)"},
      {"f(1, `{f(2)}, ‸", "1 f(a, b, c)"},
      {"f(1, `{打开(p, ‸", "1 打开(路径, 模式=读)"},
      // A line refused before the cursor does not end the help.
      {"x = \"a\nf(1, ‸", "1 f(a, b, c)"},
      {"如果 真：\n    x = 1\n  f(1, ‸", "1 f(a, b, c)"},
      // No call, or no callee before the bracket.
      {"f(1) + ‸", "null"},
      {"f(1, (2, ‸", "null"},
      {"# f(1, ‸", "null"},
      {"\"f(1, ‸", "null"},
  };
  LspServer server;
  for (const auto& c : cases)
    EXPECT_EQ(active_at(server, std::string(kDefinition) + c.call, kDefinition), c.active) << c.call;
  // Reading starts where the text last tokenized holds up to the cursor:
  // not on a line after an edit that opened a text above it.
  EXPECT_EQ(active_at(server, std::string(kDefinition) + "x = \"\"\"\ny = 2\nf(1, ‸",
                      std::string(kDefinition) + "x = 1\ny = 2\nf(1, 2)\n"),
            "null");
  // A text the editor sent with a byte-order mark counts it on line 0.
  EXPECT_EQ(active_at(server, "\xEF\xBB\xBF" "f(1, ‸\n函数 f(a, b)：\n    返回 a\n"), "1 f(a, b)");
}

// A slip while typing on the call's own lines (a character no token takes,
// a keyword glued to a name) is stepped over; what stands around it is still
// read as the tokenizer reads it.
TEST(SignatureHelp, ReadsOverASlipOnTheCallsLines) {
  constexpr std::string_view kDefinition = "函数 f(a, b, c)：\n    返回 a\n";
  const struct {
    const char* call;
    const char* active;  // and the label, or null
  } cases[] = {
      {"f(1。, ‸", "1 f(a, b, c)"},
      {"f(1, 😀, ‸", "2 f(a, b, c)"},
      {"f(1, 2;, ‸", "2 f(a, b, c)"},
      {"f(返回值, ‸", "1 f(a, b, c)"},
      {"f(1,\n  2。\n  ‸", "1 f(a, b, c)"},
      // Slips at the cursor, before the callee, and many on one line.
      {"f(1, 2。‸", "1 f(a, b, c)"},
      {"😀f(1, ‸", "1 f(a, b, c)"},
      {"f(1;;;, 2😀😀, 。‸", "2 f(a, b, c)"},
      {"f(返回值, 否则如果值, ‸", "2 f(a, b, c)"},
      // A slip inside a nested call, a list, or a `{…}` part.
      {"f(1, f(2。, 3), ‸", "2 f(a, b, c)"},
      {"f(1, f(2, 😀‸", "1 f(a, b, c)"},
      {"f([1。, 2], ‸", "1 f(a, b, c)"},
      {"f(1, `{x。}`, 2, ‸", "3 f(a, b, c)"},
      {"f(1, `{f(2。, 3, ‸", "2 f(a, b, c)"},
      {"f(1, `{\u3000f(2。, 3, ‸", "2 f(a, b, c)"},
      // Texts and comments after a slip still hold no commas of the call, and
      // full-width marks are still their operators.
      {"f(1。, \"a, b\", ‸", "2 f(a, b, c)"},
      {"f(😀, 「a，b」, `c,{d}`, ‸", "3 f(a, b, c)"},
      {"f(1。,  # a, b, (\n  ‸", "1 f(a, b, c)"},
      {"f(1, #- a, -# 😀, ‸", "2 f(a, b, c)"},
      {"f（1。，2，‸", "2 f(a, b, c)"},
      // A slip-like character inside a text or a comment is no slip.
      {"f(\"😀,\", 'a;b', ‸", "2 f(a, b, c)"},
      {"f(1,  # 😀, 返回值\n  ‸", "1 f(a, b, c)"},
      {"f(1, \"x。, ‸", "1 f(a, b, c)"},
      // A quoted text left open before its line ends ends there.
      {"f(1, \"a, (\n  2, ‸", "2 f(a, b, c)"},
      // Slips on lines before the call, in the same block or another.
      {"x = 😀\nf(1, ‸", "1 f(a, b, c)"},
      {"如果 真：\n    如果 真：\n        y = 😀\n    f(1,\n      2, ‸", "2 f(a, b, c)"},
      // A slip never makes a call where there is none.
      {"f(1) 😀 ‸", "null"},
      {"😀(1, ‸", "null"},
  };
  LspServer server;
  for (const auto& c : cases)
    EXPECT_EQ(active_at(server, std::string(kDefinition) + c.call, kDefinition), c.active) << c.call;
  // Slips in many statements before the call leave the call's own slip its
  // turn.
  std::string slips_before(kDefinition);
  for (int k = 0; k < 200; ++k) slips_before += "x = 😀\n";
  EXPECT_EQ(active_at(server, slips_before + "f(1。, ‸", kDefinition), "1 f(a, b, c)");
}

// The blanks that begin a `{…}` part are passed over as blanks inside a
// line are, whatever they are: a full-width space (which a Chinese input
// method types), a tab, spaces, or several of them mixed, are no indentation
// of a first line. Each row is opened whole, sent whole in one change, and
// typed a character a change up to the cursor; 〇 stands for the blanks.
TEST(SignatureHelp, ReadsAPartPastTheBlanksThatBeginIt) {
  constexpr std::string_view kDefinitions = "函数 f(a, b)：\n    返回 a\n函数 g(x, y)：\n    返回 x\n";
  const struct {
    const char* call;
    const char* active;
  } cases[] = {
      {"打印(`{〇f(1, ‸2)}`)", "1 f(a, b)"},
      {"打印(`a{〇f(1, ‸2)}`)", "1 f(a, b)"},
      {"打印(`{〇`{〇`{〇`{〇f(1, ‸2)}`}`}`}`)", "1 f(a, b)"},
      {"f(1, `{〇g(2, ‸3)}`)", "1 g(x, y)"},
      {"f(`a{〇甲 + g(2, ‸3)}`)", "1 g(x, y)"},
      // A part of nothing but blanks holds no call: the one around is the call.
      {"f(1, `{〇‸0}`)", "1 f(a, b)"},
      {"f(1, `{〇}`, ‸3)", "2 f(a, b)"},
  };
  const char* const blanks[] = {"\u3000", "\t", " ", "\u3000\u3000", " \t", "\t\u3000 "};
  LspServer server;
  for (const auto& c : cases) {
    for (const char* blank : blanks) {
      std::string call = c.call;
      for (size_t at; (at = call.find("〇")) != std::string::npos;)
        call.replace(at, std::string_view("〇").size(), blank);
      const std::string text = std::string(kDefinitions) + call;
      EXPECT_EQ(active_at(server, text), c.active) << "opened: " << call;
      EXPECT_EQ(active_at(server, text, kDefinitions), c.active) << "changed: " << call;
      const std::string typed = text.substr(0, text.find("‸") + std::string_view("‸").size());
      EXPECT_EQ(active_at(server, typed, kDefinitions, true), c.active) << "typed: " << call;
    }
  }
}

TEST(SignatureHelp, ParameterPlacesCountUtf16Units) {
  EXPECT_EQ(json_out_to_text(signature_information_json("f", {"𠀀甲", "b"}, "")),
            R"j({"label": "f(𠀀甲, b)", "parameters": [{"label": [2, 5], "documentation": ""}, )j"
            R"j({"label": [7, 8], "documentation": ""}], "documentation": {"kind": "markdown", "value": ""}})j");
}

TEST(SignatureHelp, NullWhereThereIsNoKnownCall) {
  LspServer server;
  for (const char* text : {"‸", "f(1) + ‸", "打印(‸", "x = 1\nx.拼接(‸", "未知(‸", "json.没有(‸", ".f(‸", "（1，‸"})
    EXPECT_EQ(help(server, text), "null") << text;
  EXPECT_EQ(request(server, "textDocument/signatureHelp", at_position("file:///w/no.tvk", 0, 0)), "null");
}

}  // namespace
}  // namespace tovik
