// The package manifest 包.json and the values copied out of it.
//
// A manifest is one JSON object whose keys come from kManifestFields:
// 名字 and 版本 are required, 版本 reads as one to three runs of ASCII
// digits joined by '.', 依赖 is null or an object of constraint texts,
// 入口 is null or a text, the rest are free. read_package_manifest checks
// exactly that and returns the parsed object unchanged; every failure is
// one Chinese text naming the file or the package.
//
// The manifest does not check that 名字 can be a package name: a package
// directory may be read whatever it calls itself, and the commands that
// turn the name into a path check it there (package_name.h).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/json.h"
#include "support/json/json_out.h"
#include "support/outcome.h"

namespace tovik {

inline constexpr std::string_view kManifestFile = "包.json";

// The keys a manifest may hold, in declaration order.
inline constexpr std::array<std::string_view, 9> kManifestFields = {
    "名字", "版本", "描述", "依赖", "入口", "许可", "作者", "主页", "关键字",
};

// null, false, 0, 0.0, "", [] and {} are not given; everything else is
// (NaN included).
bool is_given(const Json& value);

// "None", "True"/"False", integers in decimal, floats in repr form, texts as
// they are, arrays and objects as the empty text.
std::string json_scalar_display_text(const Json& value);

// The display text of the member, or `absent` when there is none.
std::string member_display_text(const Json& object, std::string_view key, std::string_view absent);

// A copy for writing: every integer carried as 128 bits, object members in
// the source's (sorted) order.
JsonOut package_json_to_json_out(const Json& value);

// The keys of the object, in its order, that are not manifest fields.
std::vector<std::string> collect_unknown_manifest_fields(const Json& manifest);

// The manifest of the package directory, checked.
Outcome<Json> read_package_manifest(const std::string& dir);

// 名字 trimmed when it is a text, else empty; 版本's display text trimmed.
// (What archives and index entries are named after.)
std::string manifest_name_text(const Json& manifest);
std::string manifest_version_text(const Json& manifest);

}  // namespace tovik
