/*
 * Turns the current directory and the home directory into two packages directories and joins
 * package names onto them. The local directory outranks the home one, at two different grains. A
 * lookup by name falls through to the home directory package by package, while the primary
 * directory is chosen once as a whole. So a local directory that exists but is empty does not hide
 * a home package from find_installed_package_dir, yet primary_packages_dir never gets to the home
 * one.
 */
#include "packages/locations.h"

#include <sys/stat.h>

#include "io/io.h"
#include "packages/package_name.h"
#include "support/files/file_bytes.h"
#include "support/process/process_state.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// The variable's value when it is set, valid UTF-8 and not empty.
std::optional<std::string> env_text(std::string_view name) {
  std::optional<std::string> v = env_get(name);
  if (!v || v->empty() || !utf8::is_valid(*v)) return std::nullopt;
  return v;
}

std::string local_packages_dir() { return join_path_text(current_dir_text(), kPackagesSubdir); }
std::string home_packages_dir() { return join_path_text(home_dir_text(), kPackagesSubdir); }

}  // namespace

std::string current_dir_text() {
  std::string dir;
  if (current_directory(dir) != 0) return ".";
  return utf8::decode_lossy(dir);
}

std::string home_dir_text() {
  if (std::optional<std::string> v = env_text("USERPROFILE")) return *v;
  if (std::optional<std::string> v = env_text("HOME")) return *v;
  return ".";
}

std::string join_path_text(std::string_view base, std::string_view tail) {
  if (tail.starts_with('/')) return std::string(tail);
  std::string out(base);
  if (!out.empty() && !out.ends_with('/')) out += '/';
  out += tail;
  return out;
}

std::vector<std::string> package_search_dirs() {
  std::vector<std::string> dirs{local_packages_dir()};
  std::string home = home_packages_dir();
  // The texts match when the current directory is the home directory. Two spellings of one
  // directory both stay and are searched in turn.
  if (home != dirs[0]) dirs.push_back(std::move(home));
  return dirs;
}

std::string ensure_local_packages_dir() {
  std::string dir = local_packages_dir();
  (void)make_directories(dir);
  return dir;
}

std::string primary_packages_dir() {
  std::string local = local_packages_dir();
  if (is_directory(local)) return local;
  return home_packages_dir();
}

std::optional<std::string> find_installed_package_dir(std::string_view name) {
  // Checked before joining, because join_path_text returns a name that starts with '/' unchanged,
  // outside the packages directories.
  if (!is_valid_package_name(name) || is_staging_name(name)) return std::nullopt;
  for (const std::string& dir : package_search_dirs()) {
    std::string path = join_path_text(dir, name);
    if (is_directory(path)) return path;
  }
  return std::nullopt;
}

std::vector<std::string> package_index_sources() {
  if (std::optional<std::string> v = env_text("TOVIK_INDEX")) {
    std::string_view trimmed = trim_white_space(*v);
    if (!trimmed.empty()) return {std::string(trimmed)};
  }
  return {kDefaultIndexSources.begin(), kDefaultIndexSources.end()};
}

bool path_exists(const std::string& path) {
  struct stat st;
  // lstat looks at a link itself, not its target. Any failure, such as a parent that may not be
  // searched, reads as absent.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tovik
