// A document's lines end where the editor and the tokenizer end them: at an
// LF, a CR LF or a lone CR. The same program written with any of these must
// get, from every feature, exactly the answer it gets with LFs: the places
// the editor names are read, and the places the server names are written,
// on the same lines. With LF-only counting, a lone CR put everything after
// it on the wrong line (tokens dropped, warnings misplaced, a formatting
// edit that stopped short and left code behind twice).
#include <gtest/gtest.h>

#include <vector>

#include "lsp_test_util.h"

namespace tovik {
namespace {

using namespace lsp_test;

// The lines joined, each followed by the next of the given line ends in turn.
std::string with_line_ends(const std::vector<std::string>& lines, const std::vector<std::string>& ends) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += lines[i] + ends[i % ends.size()];
  return text;
}

const std::vector<std::vector<std::string>> kLineEnds = {
    {"\r\n"}, {"\r"}, {"\r", "\r\n", "\n"}, {"\n", "\r"},
};

// The program's answers: what opening it publishes, then the results of
// requests whose positions lie after its first line ends. The emoji on line
// 2 makes a column found on the wrong line come out wrong too.
std::vector<std::string> answers(const std::string& text) {
  LspServer server;
  std::vector<std::string> out = send(server, did_open(kUri, text));
  const std::string document = R"({"textDocument":{"uri":"file:///w/d.tvk"})";
  auto position = [&](int line, int character, std::string_view more = "") {
    std::string params = at_position(kUri, line, character);
    params.pop_back();
    return params + std::string(more) + "}";
  };
  out.push_back(request(server, "textDocument/semanticTokens/full", document + "}"));
  out.push_back(request(server, "textDocument/documentSymbol", document + "}"));
  out.push_back(request(server, "textDocument/hover", position(2, 12)));
  out.push_back(request(server, "textDocument/definition", position(3, 3)));
  out.push_back(request(server, "textDocument/prepareRename", position(3, 4)));
  out.push_back(request(server, "textDocument/rename", position(3, 4, R"(,"newName":"合计")")));
  out.push_back(request(server, "textDocument/signatureHelp", position(2, 15)));
  out.push_back(request(server, "textDocument/completion", position(3, 4)));
  out.push_back(request(server, "textDocument/formatting", document + "}"));
  out.push_back(request(server, "textDocument/codeAction",
                        document + R"(,"range":{"start":{"line":4,"character":4},"end":{"line":4,"character":4}}})"));
  return out;
}

TEST(LineEnds, EveryFeatureAnswersAsForLineFeeds) {
  const std::vector<std::vector<std::string>> programs = {
      {"函数 加倍(值)：", "    返回 值 * 2", "总数=打印(\"\U0001F600\", 加倍(未知))", "打印(总数)"},
      // A syntax error with a fix, on a line after the first line ends. (Both
      // need formatting: with LFs only, a formatted text gets no edit.)
      {"x=1", "打印(x)", "y = 2", "打印(y)", "s = print(1)"},
  };
  for (const std::vector<std::string>& lines : programs) {
    const std::vector<std::string> expected = answers(with_line_ends(lines, {"\n"}));
    for (const std::vector<std::string>& ends : kLineEnds) {
      const std::string text = with_line_ends(lines, ends);
      EXPECT_EQ(answers(text), expected) << text;
    }
  }
  // The answers compared above are the right ones: the warning stands after
  // the emoji on line 2, and formatting replaces all four lines.
  const std::vector<std::string> lf = answers(with_line_ends(programs[0], {"\n"}));
  EXPECT_NE(lf[0].find(R"("range": {"start": {"line": 2, "character": 15}, "end": {"line": 2, "character": 17}})"),
            std::string::npos)
      << lf[0];
  EXPECT_NE(lf.back().find(R"("range": {"end": {"character": 0, "line": 4}, "start": {"character": 0, "line": 0}})"),
            std::string::npos)
      << lf.back();
}

// Changes are placed by the same count: a place past a line's end, or
// between the CR and the LF of a pair, is the end of the line, before its
// line end, and the line ends of the text are kept as they were.
TEST(LineEnds, ChangesArePlacedOnTheLinesTheEditorSees) {
  const struct {
    const char* before;
    int line, character;
    const char* after;
  } cases[] = {
      {"a\rb\r\nc\nd", 1, 1, "a\rb!\r\nc\nd"},
      {"a\rb\r\nc\nd", 1, 2, "a\rb!\r\nc\nd"},  // between the CR and the LF
      {"a\rb\r\nc\nd", 2, 0, "a\rb\r\n!c\nd"},
      {"a\rb\r\nc\nd", 3, 9, "a\rb\r\nc\nd!"},
      {"a\r\r\nb", 1, 0, "a\r!\r\nb"},  // the empty line between a CR and a CR LF
      {"a\r", 1, 0, "a\r!"},
  };
  for (const auto& c : cases) {
    LspServer server;
    send(server, did_open(kUri, c.before));
    send(server, R"({"method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///w/d.tvk"},)"
                 R"("contentChanges":[{"range":{"start":{"line":)" +
                     std::to_string(c.line) + R"(,"character":)" + std::to_string(c.character) +
                     R"(},"end":{"line":)" + std::to_string(c.line) + R"(,"character":)" +
                     std::to_string(c.character) + R"(}},"text":"!"}]}})");
    EXPECT_EQ(server.documents.at(kUri).text(), c.after) << c.before << " @" << c.line << ":" << c.character;
  }
}

}  // namespace
}  // namespace tovik
