// Every reader of a script's lines numbers them alike, whatever ends them:
// LF, CR LF, a lone CR, a mix, no line end after the last line, a leading
// byte-order mark. The readers: the tokenizer, the error report under a run
// (a runtime error, a syntax error, a lexical one), the tree walker's report
// (`--walk`), the terminal debugger's listing and report, the formatter, the
// 对比 module's lines and the language server's diagnostics and symbols.
// Each must answer for a text exactly as for the same lines ended by LF; the
// LF answers themselves are pinned to the right lines below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_run.h"
#include "frontend/ast/ast_json.h"
#include "frontend/lex/tokenizer.h"
#include "frontend/parse/parse.h"
#include "lsp/lsp_test_util.h"
#include "script_run.h"
#include "support/json/json_out.h"
#include "test_files.h"

namespace tovik::test {
namespace {

struct LineEndCase {
  const char* name;
  std::vector<std::string> ends;  // used in turn after each line
  bool final_end = true;          // the last line has a line end too
  bool mark = false;              // the text begins with a byte-order mark
};

const std::vector<LineEndCase> kCases = {
    {"LF", {"\n"}},
    {"CR LF", {"\r\n"}},
    {"lone CR", {"\r"}},
    // An LF then a CR are two line ends: the empty second line of a program
    // stands between them.
    {"mix", {"\n", "\r", "\r\n"}},
    {"no final line end", {"\r"}, false},
    {"byte-order mark", {"\r\n", "\r"}, true, true},
};

struct Program {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> pinned;  // what the plain LF answers must hold
};

const std::vector<Program> kPrograms = {
    // A runtime error on line 2, called from line 5; the checker warns of
    // the unknown name on line 2 (0-based 1).
    {"runtime error",
     {"函数 出错(值)：", "    返回 值 + 未知", "", "# 注释", "出错(1)"},
     {"文件.tvk:2:", "  2 │     返回 值 + 未知", "出错 ← 第 5 行", "→ 2 │     返回 值 + 未知", "  5 │ 出错(1)",
      "\"line\": 1"}},
    {"syntax error", {"甲 = 1", "", "如果 甲 > 0", "    打印(甲)"}, {"文件.tvk:3:", "  3 │ 如果 甲 > 0", "\"line\": 2"}},
    {"lexical error on line 1", {"甲 = 1 $ 2", "打印(甲)"}, {"文件.tvk:1:7", "  1 │ 甲 = 1 $ 2", "\"line\": 0"}},
    {"runtime error on line 1", {"甲 = 1 + \"文\"", "打印(甲)"}, {"文件.tvk:1:7", "  1 │ 甲 = 1 + \"文\"\n    │       ^"}},
};

std::string joined(const std::vector<std::string>& lines, const std::vector<std::string>& ends, bool final_end,
                   bool mark) {
  std::string text = mark ? "\xEF\xBB\xBF" : "";
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || final_end) text += ends[i % ends.size()];
  }
  return text;
}

// The tokens' kinds and places, one line of text per token.
std::string token_places(const std::string& text) {
  auto tokenized = tokenize_source(text);
  if (!tokenized) return "error at " + std::to_string(tokenized.error().line) + ":" + std::to_string(tokenized.error().col);
  std::string out;
  for (const std::string& line : tokenized.value().lines) out += "line " + line + "\n";
  for (const Token& t : tokenized.value().tokens)
    out += std::to_string(static_cast<int>(t.kind)) + " " + std::to_string(t.line) + ":" + std::to_string(t.col) + "\n";
  return out;
}

// What every reader answers for the text, written as 文件.tvk in `dir`.
struct Answers {
  std::string tokens, run, debugger, formatter, walker, diff, lsp;
  std::vector<std::string> all() const { return {tokens, run, debugger, formatter, walker, diff, lsp}; }
};

Answers answers(const TempDir& dir, const std::string& text) {
  const std::string path = dir / "文件.tvk";
  write_file(path, text);
  auto command = [&](const std::vector<std::string>& args) {
    const Ended ended = run_child_command(args, [] {}, {}, true);
    return std::to_string(ended.status) + "\n" + ended.out + ended.err;
  };
  Answers out;
  out.tokens = token_places(text);
  out.run = command({path});
  out.debugger = command({"调试", "--命令", "源码 2；继续", path});
  out.formatter = command({"格式化", path});
  if (auto tree = parse_source(text, path)) {
    const std::string tree_path = dir / "树.json";
    write_file(tree_path, ast_tree_document(tree.value()));
    out.walker = command({"--walk", tree_path, path});
  }
  out.diff = run_source("导入 对比\n导入 文件\n打印(对比.逐行(\"\", 文件.读文本(\"" + path + "\"), 真))\n").out;
  LspServer server;
  for (const std::string& body : lsp_test::send(server, lsp_test::did_open(lsp_test::kUri, text))) out.lsp += body + "\n";
  out.lsp += lsp_test::request(server, "textDocument/documentSymbol",
                               R"({"textDocument":{"uri":")" + std::string(lsp_test::kUri) + "\"}}");
  return out;
}

const char* const kReaders[] = {"tokenizer", "run", "debugger", "formatter", "walker", "对比", "language server"};

TEST(LineEndReaders, EveryReaderNumbersLinesAsForLineFeeds) {
  for (const Program& program : kPrograms) {
    const TempDir dir;
    const Answers plain = answers(dir, joined(program.lines, {"\n"}, true, false));
    std::string plain_text;
    for (const std::string& answer : plain.all()) plain_text += answer + "\n";
    for (const std::string& pinned : program.pinned)
      EXPECT_NE(plain_text.find(pinned), std::string::npos) << program.name << ": " << pinned << "\n" << plain_text;

    for (const LineEndCase& c : kCases) {
      const std::string text = joined(program.lines, c.ends, c.final_end, c.mark);
      const std::vector<std::string> reference =
          answers(dir, joined(program.lines, {"\n"}, c.final_end, c.mark)).all();
      const std::vector<std::string> got = answers(dir, text).all();
      for (size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], reference[k]) << program.name << ", " << c.name << ": " << kReaders[k];
      // The tokenizer's lines are the program's.
      if (auto tokenized = tokenize_source(text)) {
        EXPECT_EQ(tokenized.value().lines, program.lines) << program.name << ", " << c.name;
      }
    }
  }
}

// The readers of a source's lines read past a byte-order mark as the
// tokenizer does: the line they show under an error on line 1, and the
// debugger's listing, hold the line without the mark, so that the marker
// stands under the column the error names. The formatter keeps the mark it
// was given, 对比 keeps it in the text it compares, and the language server
// counts it as the editor does.
TEST(LineEndReaders, AByteOrderMarkIsNoPartOfAnyLineShown) {
  for (const Program& program : kPrograms) {
    const TempDir dir;
    const Answers plain = answers(dir, joined(program.lines, {"\n"}, true, false));
    const Answers marked = answers(dir, joined(program.lines, {"\n"}, true, true));
    EXPECT_EQ(marked.tokens, plain.tokens) << program.name;
    EXPECT_EQ(marked.run, plain.run) << program.name;
    EXPECT_EQ(marked.debugger, plain.debugger) << program.name;
    EXPECT_EQ(marked.walker, plain.walker) << program.name;
  }
}

}  // namespace
}  // namespace tovik::test
