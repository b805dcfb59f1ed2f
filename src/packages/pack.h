// Packing a package directory into the archive an index points to.
//
// The archive holds the manifest 包.json and every .tvk module (case
// matters: util.TVK is left out) below the package directory, under one
// top directory named after the package: demo/包.json, demo/lib/util.tvk.
// Directories named __pycache__, .tovik or .git are not entered. Files are
// taken depth first, each directory's entries in byte order of their names,
// and stored with a fixed timestamp, so the same tree always packs into the
// same bytes. Links to directories are followed, but not around a cycle.
// A taken file must be a regular one: a pipe or a device under a module's
// name fails the packing ("读不了「{}」：…") instead of blocking it.
//
// The package's 名字 becomes the top directory of every entry and part of
// the archive's file name, so a name that is not a plain directory name
// (package_name.h) is refused before anything is written. The archive is
// written through the one whole-file writer (support/files/file_replace.h):
// failures leave no new archive behind, and an old one as it was. More files
// than an archive without zip64 records holds (65535) are refused before
// any is read.
#pragma once

#include <string>
#include <vector>

#include "support/archive/zip_files.h"
#include "support/outcome.h"

namespace tovik {

struct PackedPackage {
  std::string archive_path;  // out joined with "{名字}-{版本}.zip"
  std::string name;          // the manifest's 名字
};

// The files of the package below dir, entry names relative to it (no
// package directory in front). `module_seen` is set when a .tvk file was
// taken. Error: "读不了目录「{}」：{}".
OutcomeStatus collect_package_files(const std::string& dir, std::vector<PackFile>& files, bool& module_seen);

// Packs the package directory into the output directory (created with its
// parents).
Outcome<PackedPackage> pack_package_zip(const std::string& dir, const std::string& out_dir);

}  // namespace tovik
