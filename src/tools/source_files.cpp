#include "tools/source_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "support/text/utf8.h"

namespace tovik {

namespace {

bool has_source_extension(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "tvk";
}

// The names below the directory, in listing order; none when it cannot be
// listed.
std::vector<std::string> list_entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

// A walk that follows links and enters each directory once, however many
// routes lead to it. Remembering only the directories on the current path
// would end a cycle, but a tree whose folders link twice to the next one
// would still be walked once per route: 2^n times at depth n.
class Walk {
 public:
  // Enters the directory unless the walk has been inside it before; false
  // when it cannot be read or was entered already.
  bool enter(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return false;
    return entered_.insert({st.st_dev, st.st_ino}).second;
  }

 private:
  std::set<std::pair<dev_t, ino_t>> entered_;
};

enum class EntryType { Directory, RegularFile, Other };

EntryType entry_type(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return EntryType::Other;
  if (S_ISDIR(st.st_mode)) return EntryType::Directory;
  return S_ISREG(st.st_mode) ? EntryType::RegularFile : EntryType::Other;
}

void source_files_below(Walk& walk, const std::string& dir, SkipDirectory skip, std::vector<std::string>& out) {
  if (!walk.enter(dir)) return;
  // In name order, so that of two routes to one directory the same one is
  // taken on every walk of an unchanged tree.
  std::vector<std::string> names = list_entries(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = join_path(dir, name);
    switch (entry_type(path)) {
      case EntryType::Directory:
        if (!skip || !skip(name)) source_files_below(walk, path, skip, out);
        break;
      case EntryType::RegularFile:
        if (has_source_extension(name)) out.push_back(std::move(path));
        break;
      case EntryType::Other: break;
    }
  }
}

// Tool, dependency and cache folders that never hold the user's sources.
constexpr std::array<std::string_view, 3> kSkippedDirectories = {"build-env", "__pycache__", "node_modules"};

bool is_skipped_directory(std::string_view name) {
  return name.starts_with('.') || !utf8::is_valid(name) ||
         std::find(kSkippedDirectories.begin(), kSkippedDirectories.end(), name) != kSkippedDirectories.end();
}

void check_targets_below(Walk& walk, const std::string& dir, std::vector<std::string>& out) {
  if (!walk.enter(dir)) return;
  std::vector<std::string> names = list_entries(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = join_path(dir, name);
    if (entry_type(path) == EntryType::Directory) {
      if (!is_skipped_directory(name)) check_targets_below(walk, path, out);
    } else if (!name.starts_with('.') && has_source_extension(name)) {
      out.push_back(std::move(path));
    }
  }
}

}  // namespace

std::string join_path(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

void collect_source_files(const std::string& dir, std::vector<std::string>& out, SkipDirectory skip) {
  Walk walk;
  source_files_below(walk, dir, skip, out);
}

void collect_check_targets(const std::string& dir, std::vector<std::string>& out) {
  Walk walk;
  check_targets_below(walk, dir, out);
}

}  // namespace tovik
