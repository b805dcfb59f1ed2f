// The packages installed in the primary packages directory, and the 检查
// command's walk over their dependency constraints.
//
// The listing takes every directory of the primary packages directory in
// byte order of the names, with 名字, 版本 and 描述 from its 包.json when
// that parses as an object (unchecked), else the directory name, "未知"
// and no description. A 包.json that is not a regular file counts as
// missing, here and in the check (read_package_manifest): it is never
// opened, so a pipe or a link to a device there cannot block or flood
// either command.
//
// The check follows the 依赖 of the packages it starts from, recording for
// every package each constraint that points at it with the chain of
// packages that led there, and reports the packages whose installed version
// fails one of two or more constraints. Each package's own 依赖 are
// followed once, from the first chain that reaches it, so a graph with
// many paths to one package (diamonds) costs one visit per package; a
// dependency cycle ends at the package met again, and chains deeper than 64
// are not followed. Dependency names that are not plain package names
// (package_name.h) count as not installed: they never reach a path.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

class PackageConsole;

struct InstalledPackage {
  std::string name;
  std::string version;
  std::string description;
};

std::vector<InstalledPackage> list_installed_packages();

// The display text of the installed package's 版本; "0.0.0" when it is not
// installed, its manifest fails the check, or 版本 is missing or empty.
std::string installed_package_version(std::string_view name);

// (major, minor, patch), compared in that order.
struct VersionTriple {
  int64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// The first three '.'-separated pieces of the trimmed text, each a decimal
// signed 64-bit integer (else 0); missing pieces are 0.
VersionTriple parse_version_triple(std::string_view text);

// Empty or "*"; "^", "==", ">=", "<=", "<", ">" followed by a version; any
// other text is an exact version.
bool version_satisfies_constraint(const VersionTriple& installed, std::string_view constraint);

// Prints the report of the 检查 command and gives its exit status: 0 when
// nothing conflicts, 1 otherwise. Without names every installed package is
// a starting point.
int check_package_dependencies(std::span<const std::string> names, PackageConsole& console);

}  // namespace tovik
