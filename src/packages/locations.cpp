#include "packages/locations.h"

#include <sys/stat.h>

#include "packages/fetch.h"
#include "packages/manifest.h"
#include "packages/package_files.h"
#include "packages/package_name.h"
#include "support/file_bytes.h"
#include "support/process_state.h"
#include "support/unicode.h"
#include "support/utf8.h"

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
  if (is_directory_path(local)) return local;
  return home_packages_dir();
}

std::optional<std::string> find_installed_package_dir(std::string_view name) {
  if (!is_valid_package_name(name)) return std::nullopt;
  for (const std::string& dir : package_search_dirs()) {
    std::string path = join_path_text(dir, name);
    if (is_directory_path(path)) return path;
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

Outcome<std::string> load_package_index(const std::string& source) {
  if (is_regular_file_path(source)) return read_utf8_file(source);
  Outcome<std::string> bytes = fetch_address_bytes(encode_address_text(source), kIndexFetchTimeout);
  if (!bytes) return bytes;
  return utf8::decode_lossy(bytes.value());
}

Outcome<Json> parse_package_index(std::string_view text) {
  using R = Outcome<Json>;
  JsonParseResult parsed = parse_json(text);
  if (!parsed) return R::failure("远端索引不是合法 JSON：" + parsed.error());
  Json doc = parsed.take();
  if (!doc.is_obj()) return R::failure("远端索引顶层必须是 JSON 对象");

  const Json* format = doc.find("格式");
  if (!format || !format->is_str() || format->as_str() != kIndexFormatTag) {
    const std::string found = format ? json_scalar_display_text(*format) : "None";
    return R::failure("不是青简包索引（格式标记应为「" + std::string(kIndexFormatTag) + "」，看到「" + found + "」）");
  }
  const Json* version = doc.find("版本");
  if (!version || !version->is_int() || version->as_int() != kSupportedIndexVersion) {
    const std::string found = version ? json_scalar_display_text(*version) : "None";
    return R::failure("索引格式版本 " + found + " 与当前支持的 " + std::to_string(kSupportedIndexVersion) + " 不兼容");
  }
  const Json* packages = doc.find("包");
  if (!packages || !packages->is_obj()) return R::failure("索引里缺少「包」对象（包名 → 元信息）");
  return doc;
}

bool is_directory_path(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file_path(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool path_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace tovik
