// Where packages live and where the package index is looked for.
//
// Every path here is a text (invalid UTF-8 from the system replaced by
// U+FFFD); nothing is cached, so each call sees the current directory, the
// environment and the file system as they are now. Failures never print:
// the index loaders hand back one-line messages and the caller decides
// whether to try the next source.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"
#include "support/outcome.h"

namespace tovik {

inline constexpr std::string_view kPackagesSubdir = ".tovik/packages";
inline constexpr std::string_view kPackageIndexFormat = "tovik-package-index";
inline constexpr int kSupportedIndexVersion = 1;
inline constexpr double kIndexFetchTimeoutSecs = 6.0;

// The current directory, "." when it cannot be read.
std::string current_dir_text();
// USERPROFILE, else HOME (each only when set, valid UTF-8 and not empty), else ".".
std::string home_dir_text();
// base/tail; a tail starting with "/" stands for itself, and no "/" is
// added after an empty base or one that already ends in "/".
std::string join_path_text(std::string_view base, std::string_view tail);

// The packages directories in search order: under the current directory,
// then under the home directory unless that is the same text.
std::vector<std::string> package_search_dirs();

// TOVIK_INDEX trimmed when it is set, valid UTF-8 and not blank (then it is
// the only source); else the two built-in index addresses.
std::vector<std::string> package_index_sources();

// The text of an index: an existing regular file is read, anything else is
// fetched as an address.
Outcome<std::string> load_package_index(std::string_view source);

// The parsed index, checked: an object with 格式 "tovik-package-index",
// 版本 the integer 1 and a 包 object.
Outcome<Json> parse_package_index(std::string_view text);

// The display text of a JSON value in messages: None, True/False, numbers,
// a text itself, empty for arrays and objects.
std::string json_scalar_display_text(const Json& value);

}  // namespace tovik
