// The world a package test runs in: a fresh temporary directory that is
// the working directory (so the local packages directory is
// work/.tovik/packages), a home directory of its own, a private TMPDIR, and
// no USERPROFILE or TOVIK_INDEX. Everything is put back afterwards.
//
// Helpers write package directories and archives, run a package command
// with its printed texts collected, and list every path below a directory,
// so tests can say exactly what was written and what was left behind.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host_env.h"
#include "packages/commands.h"
#include "packages/console.h"
#include "support/archive/zip.h"
#include "test_files.h"

namespace tovik::test {

class StringConsole final : public PackageConsole {
 public:
  void out(std::string_view text) override { out_ += text; }
  void err(std::string_view text) override { err_ += text; }
  std::string out_, err_;
};

struct CommandResult {
  int status = -1;
  std::string out, err;
};

inline CommandResult run_package(std::vector<std::string> args) {
  StringConsole console;
  CommandResult r;
  r.status = run_package_command(args, console);
  r.out = std::move(console.out_);
  r.err = std::move(console.err_);
  return r;
}

inline void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

// Every path below dir, relative to it, sorted; directories end in '/',
// links in " -> target".
inline std::vector<std::string> tree_listing(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = std::filesystem::relative(it->path(), dir).string();
    if (it->is_symlink()) rel += " -> " + std::filesystem::read_symlink(it->path()).string();
    else if (it->is_directory()) rel += "/";
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Writes the files of a tree: relative name → content (a name ending in '/'
// makes an empty directory).
inline void write_tree(const std::string& dir, const std::map<std::string, std::string>& files) {
  make_dirs(dir);
  for (const auto& [name, content] : files) {
    const std::string path = dir + "/" + name;
    if (name.ends_with('/')) {
      make_dirs(path);
      continue;
    }
    make_dirs(std::filesystem::path(path).parent_path().string());
    write_file(path, content);
  }
}

// A package directory with a manifest naming it and one module.
inline void write_package(const std::string& dir, const std::string& name, const std::string& version = "1.0.0",
                          const std::string& extra_fields = "") {
  write_tree(dir, {{"包.json", "{\"名字\": \"" + name + "\", \"版本\": \"" + version + "\"" + extra_fields + "}"},
                   {"main.tvk", "打印(\"" + name + "\")\n"}});
}

inline std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  ZipWriter w;
  for (const auto& [name, content] : entries) EXPECT_TRUE(add_zip_entry(w, name, content).ok());
  return finish_zip_archive(std::move(w));
}

class PackageEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    old_cwd_ = buf;
    for (const char* d : {"/work", "/home", "/tmp"}) ASSERT_EQ(::mkdir((root_.path() + d).c_str(), 0777), 0);
    ASSERT_EQ(::chdir(work().c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(::chdir(old_cwd_.c_str()), 0); }

  std::string work() const { return root_ / "work"; }
  std::string home() const { return root_ / "home"; }
  std::string tmp() const { return root_ / "tmp"; }
  std::string local_packages() const { return work() + "/.tovik/packages"; }
  std::string home_packages() const { return home() + "/.tovik/packages"; }

  TempDir root_;
  std::string old_cwd_;
  tovik::testing::ScopedEnv home_env_{"HOME", root_ / "home"};
  tovik::testing::ScopedEnv profile_env_{"USERPROFILE", std::nullopt};
  tovik::testing::ScopedEnv index_env_{"TOVIK_INDEX", std::nullopt};
  tovik::testing::ScopedEnv tmp_env_{"TMPDIR", root_ / "tmp"};
};

}  // namespace tovik::test
