// Installing a package into the local packages directory, from a package
// directory or from a zip archive (a local file or bytes already fetched),
// and removing one.
//
// The installed package is the directory named after the package inside
// the packages directory. It is never built in place: the tree is copied
// into a fresh staging directory beside it (".tovik-staging-…", made
// exclusively) and only a complete copy takes the package's name, by one
// rename, swapped atomically with an old installation when --force
// replaces one. A failure at any step leaves the packages directory as it
// was, an old installation included, and removes the staging directory.
//
// An archive is extracted into a private temporary directory (temp_paths.h)
// that is removed whatever happens. Entry names are untrusted: a name that
// is absolute or has a ".." component, or a top directory that is not a
// plain name, refuses the archive; directory entries are not created, so an
// empty directory of the archive does not appear in the package. The bytes
// extracted are the bytes the caller handed over (and checked).
//
// Every installer checks the package name first (package_name.h) and
// returns the installed directory or one Chinese error text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/outcome.h"

namespace tovik {

// Installs a copy of the package directory src as `name` into packages_dir
// (ensure_local_packages_dir when none). A declared 名字 must equal `name`.
Outcome<std::string> install_package_from_dir(const std::string& src, std::string_view name,
                                              const std::optional<std::string>& packages_dir, bool force);

// Removes the package `name` from packages_dir under the install lock:
// one rename to a staging name takes it away whole, then the staging
// directory is deleted, so a removal killed part-way never leaves part of
// a package under its name. False when it is not installed there; else
// true, or "删不掉包「{}」：{}" with the package's place and the reason.
Outcome<bool> uninstall_package(const std::string& packages_dir, std::string_view name);

// Installs the package held by the archive at `path`.
Outcome<std::string> install_package_from_zip(const std::string& path, std::string_view name, bool force);

// Installs the package held by the archive bytes; `label` names the archive
// in messages (its path or its download address).
Outcome<std::string> install_package_from_zip_bytes(std::string_view archive, const std::string& label,
                                                    std::string_view name, bool force);

}  // namespace tovik
