/*
 * Reads and checks 包.json, and turns its JSON values into texts for messages and file names.
 * read_package_manifest stops at the first failure, and its order matters: the name is settled
 * early because the later messages quote it. Both required fields go through the display text, so
 * a 版本 written as the number 1.5 reads as "1.5" and is accepted.
 */
#include "packages/manifest.h"

#include <algorithm>
#include <cmath>

#include "io/io.h"
#include "packages/locations.h"
#include "packages/package_files.h"
#include "packages/package_name.h"
#include "support/text/float_text.h"
#include "support/text/int_text.h"
#include "support/text/unicode.h"

namespace tovik {

namespace {

std::string join_texts(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// The trimmed display text of a given member, else empty.
std::string given_member_text(const Json& object, std::string_view key) {
  const Json* v = object.find(key);
  // Being given is not enough for a required field: a text of blanks is given but trims to empty,
  // and a filled array has an empty display text, so callers see both as missing.
  if (!v || !is_given(*v)) return {};
  return std::string(trim_white_space(json_scalar_display_text(*v)));
}

// One to three non-empty runs of the digits 0-9 joined by '.'.
bool is_version_text(std::string_view v) {
  int pieces = 0;
  size_t start = 0;
  for (;;) {
    const size_t dot = std::min(v.find('.', start), v.size());
    const std::string_view piece = v.substr(start, dot - start);
    if (piece.empty() || ++pieces > 3) return false;
    for (char c : piece)
      if (c < '0' || c > '9') return false;
    if (dot == v.size()) return true;
    start = dot + 1;
  }
}

}  // namespace

bool is_given(const Json& value) {
  switch (value.kind()) {
    case Json::Kind::Null: return false;
    case Json::Kind::Bool: return value.as_bool();
    case Json::Kind::Int: return value.as_int() != 0;
    // -0.0 equals 0.0, so it counts as not given too.
    case Json::Kind::Float: return value.as_float() != 0.0 || std::isnan(value.as_float());
    case Json::Kind::Str: return !value.as_str().empty();
    case Json::Kind::Arr: return !value.as_arr().empty();
    case Json::Kind::Obj: return !value.as_obj().empty();
  }
  return false;
}

std::string json_scalar_display_text(const Json& value) {
  switch (value.kind()) {
    case Json::Kind::Null: return "None";
    case Json::Kind::Bool: return value.as_bool() ? "True" : "False";
    case Json::Kind::Int: return i128_to_string(value.as_int());
    case Json::Kind::Float: return float_to_repr_string(value.as_float());
    case Json::Kind::Str: return std::string(value.as_str());
    case Json::Kind::Arr:
    case Json::Kind::Obj: return {};
  }
  return {};
}

std::string member_display_text(const Json& object, std::string_view key, std::string_view absent) {
  // Only a missing key gives `absent`; a member holding null is present and gives "None".
  const Json* v = object.find(key);
  return v ? json_scalar_display_text(*v) : std::string(absent);
}

// Converts a clone, so the caller's value stays intact.
JsonOut package_json_to_json_out(const Json& value) { return json_to_json_out(value.clone()); }

std::vector<std::string> collect_unknown_manifest_fields(const Json& manifest) {
  std::vector<std::string> unknown;
  // A value that is not an object gives the same empty list as a clean manifest, so callers must
  // test for an object themselves, as read_package_manifest does beforehand.
  if (!manifest.is_obj()) return unknown;
  for (const JsonMember& m : manifest.as_obj()) {
    if (std::find(kManifestFields.begin(), kManifestFields.end(), m.key.view()) == kManifestFields.end())
      unknown.emplace_back(m.key.view());
  }
  return unknown;
}

std::string manifest_name_text(const Json& manifest) {
  const Json* v = manifest.find("名字");
  // Stricter than the check in read_package_manifest, which takes any given scalar: a 名字 of 7
  // passes there and is empty here. A checked manifest therefore does not promise a name, and
  // callers that build paths must test the result.
  if (!v || !v->is_str()) return {};
  return std::string(trim_white_space(v->as_str()));
}

std::string manifest_version_text(const Json& manifest) {
  return std::string(trim_white_space(member_display_text(manifest, "版本", "")));
}

Outcome<Json> read_package_manifest(const std::string& dir) {
  using R = Outcome<Json>;
  const std::string path = join_path_text(dir, kManifestFile);
  if (!is_regular_file(path)) return R::failure("「" + dir + "」里没有 包.json，不是一个青简包");
  Outcome<std::string> text = read_utf8_file(path);
  if (!text) return R::failure("读不了「" + path + "」：" + text.error());
  JsonParseResult parsed = parse_json(text.value());
  if (!parsed) return R::failure("「" + path + "」不是合法 JSON：" + parsed.error());
  Json manifest = parsed.take();
  if (!manifest.is_obj()) return R::failure("「" + path + "」顶层必须是 JSON 对象");

  // The manifest's texts in the messages below are shown safely.
  const std::string name = shown_package_text(given_member_text(manifest, "名字"));
  if (name.empty()) return R::failure("「" + path + "」缺少必填字段「名字」");
  const std::string version = given_member_text(manifest, "版本");
  if (version.empty()) return R::failure("包「" + name + "」的 包.json 缺少必填字段「版本」");
  if (!is_version_text(version))
    return R::failure("包「" + name + "」的版本「" + shown_package_text(version) + "」不是语义化版本（应形如 1.0.0）");

  std::vector<std::string> unknown = collect_unknown_manifest_fields(manifest);
  if (!unknown.empty()) {
    // Sorted by bytes, so the message does not depend on the order of the keys or of
    // kManifestFields.
    std::sort(unknown.begin(), unknown.end());
    std::vector<std::string> allowed(kManifestFields.begin(), kManifestFields.end());
    std::sort(allowed.begin(), allowed.end());
    return R::failure("包「" + name + "」的 包.json 有无法识别的字段：" + shown_package_text(join_texts(unknown, "、")) +
                      "（可用字段：" +
                      join_texts(allowed, "、") + "）");
  }

  if (const Json* deps = manifest.find("依赖")) {
    if (deps->is_obj()) {
      // Only the type of each constraint is checked. The dependency's name and the constraint's
      // syntax pass through as they are, and an empty object is fine.
      for (const JsonMember& m : deps->as_obj()) {
        if (!m.value.is_str())
          return R::failure("包「" + name + "」依赖「" + shown_package_text(m.key.view()) + "」的约束必须是字符串");
      }
    } else if (!deps->is_null()) {
      return R::failure("包「" + name + "」的「依赖」必须是对象（依赖名 → 版本约束）");
    }
  }
  if (const Json* entry = manifest.find("入口"); entry && !entry->is_null() && !entry->is_str())
    return R::failure("包「" + name + "」的「入口」必须是字符串（模块名）");
  return manifest;
}

}  // namespace tovik
