#include "packages/locations.h"

#include <optional>

#include "support/process_state.h"
#include "support/utf8.h"

namespace tovik {

namespace {

// The variable's value when it is set, valid UTF-8 and not empty.
std::optional<std::string> usable_env(std::string_view name) {
  std::optional<std::string> value = env_get(name);
  if (!value || value->empty() || !utf8::is_valid(*value)) return std::nullopt;
  return value;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string current_dir_text() {
  std::string dir;
  if (current_directory(dir) != 0) return ".";
  return utf8::decode_lossy(dir);
}

std::string home_dir_text() {
  if (auto profile = usable_env("USERPROFILE")) return *profile;
  if (auto home = usable_env("HOME")) return *home;
  return ".";
}

std::string join_path_text(std::string_view base, std::string_view tail) {
  if (tail.starts_with('/')) return std::string(tail);
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += tail;
  return out;
}

std::vector<std::string> package_search_dirs() {
  std::vector<std::string> dirs;
  dirs.push_back(join_path_text(current_dir_text(), kPackagesSubdir));
  std::string home = join_path_text(home_dir_text(), kPackagesSubdir);
  if (home != dirs.front()) dirs.push_back(std::move(home));
  return dirs;
}

std::vector<std::string> package_index_sources() {
  if (std::optional<std::string> value = env_get("TOVIK_INDEX"); value && utf8::is_valid(*value)) {
    std::string_view trimmed = trim_blanks(*value);
    if (!trimmed.empty()) return {std::string(trimmed)};
  }
  return {kDefaultIndexSources.begin(), kDefaultIndexSources.end()};
}

}  // namespace tovik
