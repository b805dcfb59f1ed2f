// The package commands 安装 (install), 卸载 (uninstall), 列表 (list),
// 发布 (publish), 索引 (index) and 检查 (check): the one entry of the
// package manager, called by the command line with the command word and
// every argument after it.
//
// Exit statuses: 0 success, 1 failed work, 2 misuse (an unknown word or
// option, a missing value, an extra or missing argument, a package name
// that cannot be one: package_name.h). Progress and success lines go to
// the console's output stream, usage texts and failures to its error
// stream.
//
// 发布 and 索引 always pack the archive and write its 校验和 into the
// entries they make, so every published package can be installed over the
// network, where a 校验和 is required (install_index.h). 发布 --index reads,
// merges and writes the index under the lock of its directory
// (directory_lock.h), so publishers into one index run at once keep every
// entry; a path that is not a regular file is written, never read.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace tovik {

class PackageConsole;

inline constexpr std::string_view kDefaultPackOutDir = "dist/packages";

// The command words; the command line routes exactly these here.
inline constexpr std::array<std::string_view, 6> kPackageCommandWords = {"安装", "卸载", "列表", "发布", "索引", "检查"};

int run_package_command(std::span<const std::string> args, PackageConsole& console);

}  // namespace tovik
