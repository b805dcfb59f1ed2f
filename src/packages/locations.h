// Where packages live: the packages directories (".tovik/packages" under the
// current directory and under the home directory), the installed package
// directory of a name, and the index sources an installation consults.
//
// Everything works on path texts; a path that comes from the system (the
// current directory, environment variables) has invalid UTF-8 replaced by
// U+FFFD. Nothing is cached: every call reads the environment, the current
// directory and the file system again. A missing home or current directory
// never fails: "." stands in for it.
//
// Package names reach a path only through find_installed_package_dir and
// the installers, which check them first (package_name.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

inline constexpr std::string_view kPackagesSubdir = ".tovik/packages";

// Tried in this order when neither TOVIK_INDEX nor an install option names
// an index. Both are https addresses, which the HTTP client refuses, so
// they fail with its refusal until the client speaks TLS.
inline constexpr std::array<std::string_view, 2> kDefaultIndexSources = {
    "https://packages.tovik.example.org/packages/%E7%B4%A2%E5%BC%95.json",
    "https://mirror.tovik.example.org/packages/%E7%B4%A2%E5%BC%95.json",
};

// The working directory, or "." when it cannot be had.
std::string current_dir_text();

// USERPROFILE, else HOME (each only when set, valid UTF-8 and not empty),
// else ".".
std::string home_dir_text();

// tail when it begins with '/'; else base, a '/' unless base is empty or
// already ends with one, and tail.
std::string join_path_text(std::string_view base, std::string_view tail);

// The local packages directory, then the home one unless it is the same
// text.
std::vector<std::string> package_search_dirs();

// The local packages directory, created with its parents on the way
// (failures left for the later write to report).
std::string ensure_local_packages_dir();

// The local packages directory when it exists as a directory, else the home
// one (which need not exist).
std::string primary_packages_dir();

// Installs build a package in a staging directory beside its place, named
// with this prefix (an old installation moved aside keeps such a name too).
// Such a name is never a package: an install that was killed leaves one,
// the listing and the check pass over it, and the next install removes it.
inline constexpr std::string_view kStagingPrefix = ".tovik-staging-";
inline bool is_staging_name(std::string_view name) { return name.starts_with(kStagingPrefix); }

// The first search directory holding a directory of that name (links
// followed); none for a name that fails check_package_name or is a staging
// name.
std::optional<std::string> find_installed_package_dir(std::string_view name);

// TOVIK_INDEX trimmed, when set, valid UTF-8 and not blank (one source; the
// text is not split); else kDefaultIndexSources.
std::vector<std::string> package_index_sources();

// Whether anything is there, a dangling link included.
bool path_exists(const std::string& path);

}  // namespace tovik
