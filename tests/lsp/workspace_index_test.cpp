#include "lsp/workspace_index.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lsp/server.h"
#include "lsp_test_util.h"
#include "fifo_swap.h"
#include "test_files.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

class WorkspaceIndex : public testing::Test {
 protected:

  std::string write(const std::string& relative, const std::string& text) {
    fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // Lexically: links in the path must stay as they were found.
  std::string without_root(const std::string& path) {
    std::string prefix = root_.string() + "/";
    EXPECT_TRUE(path.starts_with(prefix)) << path;
    return path.substr(prefix.size());
  }
  std::vector<std::string> indexed(LspServer& server) {
    std::vector<std::string> names;
    for (const WorkspaceIndexEntry& e : build_workspace_index(server)) names.push_back(without_root(e.path));
    return names;
  }

  test::TempDir temp_;
  const fs::path root_ = fs::canonical(temp_.path());  // the temporary directory may lie behind a link
};

TEST_F(WorkspaceIndex, SkipsExcludedHiddenAndLargeFiles) {
  write("main.tvk", "x = 1\n");
  write(".top.tvk", "y = 1\n");  // a hidden file directly named is indexed
  write(".git/g.tvk", "g = 1\n");
  write("lib/.cache/c.tvk", "c = 1\n");
  write(".tovik/packages/p/p.tvk", "p = 1\n");
  write("node_modules/n.tvk", "n = 1\n");
  write("big.tvk", std::string(kWorkspaceIndexMaxFileBytes + 1, '#'));
  write("edge.tvk", std::string(kWorkspaceIndexMaxFileBytes, '#'));
  LspServer server;
  server.root = root_.string();
  EXPECT_EQ(indexed(server), (std::vector<std::string>{".top.tvk", "edge.tvk", "main.tvk"}));

  server.root = (root_ / "node_modules").string();
  EXPECT_TRUE(build_workspace_index(server).empty());
  server.root = (root_ / "main.tvk").string();
  EXPECT_TRUE(build_workspace_index(server).empty());
  server.root.reset();
  EXPECT_TRUE(build_workspace_index(server).empty());
}

TEST_F(WorkspaceIndex, CapsTheCountInPathOrder) {
  for (int i = 0; i < 500; ++i) {
    char name[32];
    snprintf(name, sizeof name, "f%03d.tvk", i);
    write(name, "");
  }
  write("a_big.tvk", std::string(kWorkspaceIndexMaxFileBytes + 1, '#'));  // skipped, not counted
  LspServer server;
  server.root = root_.string();
  std::vector<std::string> names = indexed(server);
  ASSERT_EQ(names.size(), kWorkspaceIndexMaxFiles);
  EXPECT_EQ(names.front(), "f000.tvk");
  EXPECT_EQ(names.back(), "f399.tvk");
}

TEST_F(WorkspaceIndex, RereadsAFileOnlyWhenItsTimeChanges) {
  std::string path = write("m.tvk", "x = (\n");
  LspServer server;
  server.root = root_.string();
  auto entries = build_workspace_index(server);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].symbols.empty());  // does not parse

  auto set_time = [&](long seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  set_time(1000);
  build_workspace_index(server);
  write("m.tvk", "甲 = 1\n");
  set_time(1000);  // same time: the cached (empty) list stays
  EXPECT_TRUE(build_workspace_index(server)[0].symbols.empty());
  set_time(2000);
  entries = build_workspace_index(server);
  ASSERT_EQ(entries[0].symbols.size(), 1u);
  EXPECT_EQ(entries[0].symbols[0].name, "甲");
  EXPECT_EQ(entries[0].symbol_lines[0], "甲 = 1");
  EXPECT_EQ(server.workspace_index.size(), 1u);
}

// Folders that each link twice to the next, twenty deep: the scan enters
// each folder once, so workspace/symbol answers, with every file's symbol
// once; and a folder the index leaves out is not the route a folder it can
// also reach is indexed under.
// A file the walk listed as regular may be a FIFO when it is opened; the
// server has one thread, so waiting there would stop it for good. Such a
// file is passed over, and is indexed again once it is a file.
TEST_F(WorkspaceIndex, AFileSwappedForAFifoAfterTheWalkIsPassedOver) {
  write("b.tvk", "乙 = 1\n");
  const std::string swapped = write("a.tvk", "甲 = 1\n");
  LspServer server;
  server.root = root_.string();
  test::run_against_fifo_swaps(swapped, "甲 = 1\n", 300, [&](int) {
    for (const WorkspaceIndexEntry& e : build_workspace_index(server)) {
      if (e.path.ends_with("b.tvk")) {
        EXPECT_EQ(e.symbols.size(), 1u);
      }
    }
  });
  write("a.tvk", "甲 = 2\n");
  EXPECT_EQ(indexed(server), (std::vector<std::string>{"a.tvk", "b.tvk"}));
  EXPECT_EQ(build_workspace_index(server).front().symbols.size(), 1u);
}

TEST_F(WorkspaceIndex, LinkedFoldersAreScannedOnce) {
  constexpr int kDepth = 20;
  auto level = [](int i) { return std::string("l").append(std::to_string(i)); };
  for (int i = 0; i <= kDepth; ++i) {
    write(level(i) + "/f.tvk", std::string("名").append(std::to_string(i)) + " = 1\n");
    if (i == 0) continue;
    for (const char* via : {"a", "b"}) {
      ASSERT_EQ(symlink((root_ / level(i)).c_str(), (root_ / level(i - 1) / via).c_str()), 0);
    }
  }
  write("z/m.tvk", "m = 1\n");
  fs::create_directories(root_ / ".cache");
  ASSERT_EQ(symlink((root_ / "z").c_str(), (root_ / ".cache" / "z").c_str()), 0);

  LspServer server;
  server.root = root_.string();
  const std::vector<std::string> names = indexed(server);
  EXPECT_EQ(names.size(), kDepth + 2u);
  EXPECT_EQ(names.back(), "z/m.tvk");
  const Json answer = lsp_test::parse(lsp_test::request(server, "workspace/symbol", R"({"query":"名"})"));
  EXPECT_EQ(answer.as_arr().size(), kDepth + 1u);
}

TEST(SymbolInformation, RangeInUtf16UnitsOfTheSymbolLine) {
  FileSymbol symbol;
  symbol.name = "名字";
  symbol.line = 2;
  symbol.col = 5;
  EXPECT_EQ(json_out_to_text(symbol_information_json(symbol, "file:///a.tvk", "    名字 = 1")),
            R"({"name": "名字", "kind": 13, "containerName": "", "location": {"uri": "file:///a.tvk", )"
            R"("range": {"start": {"line": 1, "character": 4}, "end": {"line": 1, "character": 6}}}})");
  symbol.container = "f";
  symbol.kind = kSymbolKindFunction;
  EXPECT_EQ(json_out_to_text(symbol_information_json(symbol, "u", "\"\U0001F600\"名字")),
            R"({"name": "名字", "kind": 12, "containerName": "f", "location": {"uri": "u", )"
            R"("range": {"start": {"line": 1, "character": 5}, "end": {"line": 1, "character": 7}}}})");
}

TEST(SymbolInformation, QueryFilter) {
  auto item = [](const char* name) { return json_out_object_from_pairs({{"name", JsonOut::string(name)}}); };
  EXPECT_TRUE(workspace_symbol_matches("add", item("MyAdder")));
  EXPECT_TRUE(workspace_symbol_matches("add", item("add_all")));
  EXPECT_FALSE(workspace_symbol_matches("add", item("sub")));
  EXPECT_TRUE(workspace_symbol_matches("", item("")));
  EXPECT_TRUE(workspace_symbol_matches("ας", item("ΑΣ")));  // Unicode lower case, final sigma included
  EXPECT_FALSE(workspace_symbol_matches("", json_out_object_from_pairs({{"name", JsonOut::integer(1)}})));
  EXPECT_FALSE(workspace_symbol_matches("", JsonOut::string("name")));
}

}  // namespace
}  // namespace tovik
