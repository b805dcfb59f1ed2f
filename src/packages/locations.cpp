#include "packages/locations.h"

#include <array>
#include <optional>

#include "cli/io.h"
#include "packages/fetch.h"
#include "support/float_text.h"
#include "support/int_text.h"
#include "support/process_state.h"
#include "support/utf8.h"

namespace tovik {

namespace {

// The index addresses tried when TOVIK_INDEX names none. The client cannot
// speak TLS, so these fail with its refusal and an install moves on; a
// deployment sets its own index through TOVIK_INDEX.
constexpr std::array<std::string_view, 2> kDefaultIndexSources = {
    "https://packages.tovik.example.org/packages/%E7%B4%A2%E5%BC%95.json",
    "https://mirror.tovik.example.org/packages/%E7%B4%A2%E5%BC%95.json",
};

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

Outcome<std::string> load_package_index(std::string_view source) {
  std::string path(source);
  if (is_regular_file(path)) {
    auto text = read_text_file(path);
    if (!text) return Outcome<std::string>::failure(describe_read_error(text.error()));
    return text.take();
  }
  Outcome<std::string> bytes = fetch_address_bytes(encode_address_text(source), kIndexFetchTimeoutSecs);
  if (!bytes) return bytes;
  return utf8::decode_lossy(bytes.value());
}

std::string json_scalar_display_text(const Json& value) {
  if (value.is_null()) return "None";
  if (value.is_bool()) return value.as_bool() ? "True" : "False";
  if (value.is_int()) return i128_to_string(value.as_int());
  if (value.is_float()) return float_to_repr_string(value.as_float());
  if (value.is_str()) return std::string(value.as_str());
  return "";
}

Outcome<Json> parse_package_index(std::string_view text) {
  auto fail = [](std::string message) { return Outcome<Json>::failure(std::move(message)); };
  Outcome<Json> parsed = parse_json(text);
  if (!parsed) return fail("远端索引不是合法 JSON：" + parsed.error());
  const Json& index = parsed.value();
  if (!index.is_obj()) return fail("远端索引顶层必须是 JSON 对象");

  const Json* format = index.find("格式");
  if (format == nullptr || !format->is_str() || format->as_str() != kPackageIndexFormat) {
    std::string found = format == nullptr ? "None" : json_scalar_display_text(*format);
    return fail("不是青简包索引（格式标记应为「" + std::string(kPackageIndexFormat) + "」，看到「" + found + "」）");
  }
  const Json* version = index.find("版本");
  if (version == nullptr || !version->is_int() || version->as_int() != kSupportedIndexVersion) {
    std::string found = version == nullptr ? "None" : json_scalar_display_text(*version);
    return fail("索引格式版本 " + found + " 与当前支持的 " + std::to_string(kSupportedIndexVersion) + " 不兼容");
  }
  const Json* packages = index.find("包");
  if (packages == nullptr || !packages->is_obj()) return fail("索引里缺少「包」对象（包名 → 元信息）");
  return parsed;
}

}  // namespace tovik
