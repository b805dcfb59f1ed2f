// Where packages live (".tovik/packages" under the current directory and
// under the home directory) and the index sources an installation consults.
//
// Every path here is a text (invalid UTF-8 from the system replaced by
// U+FFFD); nothing is cached, so each call sees the current directory and
// the environment as they are now. A missing home or current directory
// never fails: "." stands in for it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

inline constexpr std::string_view kPackagesSubdir = ".tovik/packages";

// Tried in this order when TOVIK_INDEX names no index. The HTTP client
// cannot speak TLS, so these fail with its refusal; a deployment sets its
// own index through TOVIK_INDEX.
inline constexpr std::array<std::string_view, 2> kDefaultIndexSources = {
    "https://packages.tovik.example.org/packages/%E7%B4%A2%E5%BC%95.json",
    "https://mirror.tovik.example.org/packages/%E7%B4%A2%E5%BC%95.json",
};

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

}  // namespace tovik
