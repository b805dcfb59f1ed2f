/*
 * Sends initialize requests and checks the reply and the root directory the server keeps from
 * them. The first test fixes the reply byte for byte, the second goes through the sources a root
 * can come from, and the third repeats the request on a server that already holds a document.
 */
#include "lsp/lifecycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "lsp_test_util.h"

namespace tovik {
namespace {

using lsp_test::send;

TEST(Initialize, AnswersTheCapabilitiesInOrder) {
  LspServer server;
  auto out = send(server, R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"rootUri":"file:///w"}})");
  ASSERT_EQ(out.size(), 1u);
  // Compared as one string, so key order and spacing count too. The order of tokenTypes and
  // tokenModifiers matters beyond the text: semantic tokens refer to types by index and to
  // modifiers by bit, so a reordered legend changes what they mean.
  EXPECT_EQ(out[0],
            R"({"jsonrpc": "2.0", "id": 0, "result": {"capabilities": {)"
            R"("textDocumentSync": {"openClose": true, "change": 2, "save": true}, )"
            R"("completionProvider": {"triggerCharacters": ["."]}, )"
            R"("hoverProvider": true, "definitionProvider": true, "documentSymbolProvider": true, )"
            R"("documentFormattingProvider": true, "renameProvider": {"prepareProvider": true}, )"
            R"("codeActionProvider": {"codeActionKinds": ["quickfix", "source.format"]}, )"
            R"("signatureHelpProvider": {"triggerCharacters": ["(", "，", ","]}, )"
            R"("workspaceSymbolProvider": true, )"
            R"("semanticTokensProvider": {"legend": {"tokenTypes": ["keyword", "function", "variable", "parameter", )"
            R"("namespace", "property"], "tokenModifiers": ["declaration", "defaultLibrary", "readonly"]}, "full": true}}, )"
            R"("serverInfo": {"name": "tovik-lsp", "version": "0.2.2"}}})");
  EXPECT_EQ(server.root, "/w");
}

TEST(Initialize, ChoosesTheRoot) {
  char cwd[PATH_MAX];
  // Must succeed, since two of the rows below expect the working directory.
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // The rows go down the order of preference: the first workspace folder with a file URI (the
  // untitled one and the 5 are passed over), then rootUri, then rootPath, then the working
  // directory. A null, an empty string, a URI of another scheme or params that are no object count
  // as absent. URIs are percent-decoded, r%20s giving r s, while a relative rootPath is kept as it
  // is.
  struct Case {
    const char* params;
    std::string root;
  } cases[] = {
      {R"({"workspaceFolders":[{"uri":"untitled:x"},5,{"uri":"file:///second"}],"rootUri":"file:///r"})", "/second"},
      {R"({"workspaceFolders":[{"uri":"untitled:x"}],"rootUri":"file:///r%20s"})", "/r s"},
      {R"({"workspaceFolders":[],"rootUri":"http://x/y","rootPath":"/p"})", "/p"},
      {R"({"rootUri":null,"rootPath":""})", cwd},
      {R"({"rootPath":"relative/dir"})", "relative/dir"},
      {"[]", cwd},
  };
  for (const Case& c : cases) {
    LspServer server;
    // A root no row expects, so a request that left it untouched would fail, even where the
    // working directory is the answer.
    server.root = "/before";
    send(server, std::string(R"({"id":1,"method":"initialize","params":)") + c.params + "}");
    EXPECT_EQ(server.root, c.root) << c.params;
  }
}

TEST(Initialize, ASecondCallReplacesOnlyTheRoot) {
  LspServer server;
  // Opened before any initialize, so the document has to outlast both calls.
  send(server, lsp_test::did_open("file:///a.tvk", "x = 1\n"));
  send(server, R"({"id":1,"method":"initialize","params":{"rootPath":"/one"}})");
  send(server, R"({"id":2,"method":"initialize","params":{"rootPath":"/two"}})");
  EXPECT_EQ(server.root, "/two");
  EXPECT_EQ(server.documents.size(), 1u);
}

}  // namespace
}  // namespace tovik
