// Zip archives and the file system: extracting an archive below a target
// directory, and walking a directory tree to pack it.
//
// Extraction never writes outside the target. Entry names come from the
// archive and are untrusted: a name that starts with '/', holds a ".."
// component or a NUL byte is refused, and so is a name whose path passes
// through a symbolic link that already exists inside the target (or ends in
// one). Directories are entered one component at a time relative to an open
// descriptor of the parent, never following a link, so nothing can redirect
// the write between the check and the use. The target itself may be a link.
//
// Entries are processed in central-directory order; the first error ends
// the extraction and what was written before it stays. Error texts:
//   "不是有效的 zip：条目「{}」和条目「{}」的数据重叠"
//   "压缩包里的文件解压后共 {}，超过了一次解压 {} 的上限，拒绝解压"
//   "创建目录「{}」失败：{}"              the target cannot be created
//   "条目「{}」会写到目标目录之外，拒绝解压"   an absolute name or a ".." component
//   "条目「{}」要经过目标目录里的符号链接「{}」，拒绝解压"
//   "条目「{}」的名字里有空字符，拒绝解压"
//   "创建目录失败：{}"                    a directory entry cannot be created
//   "写「{}」失败：{}"                    a file cannot be written
//   and the errors of extract_zip_entry (zip.h).
//
// The directory walk for packing follows symbolic links to directories, as a
// user listing the tree would see it, but never enters a directory that is
// already being walked above it, so a link cycle ends instead of recursing
// without bound. A filter can keep it out of directories and leave files
// out by name; the checked form reports a directory it cannot list as
// "读不了目录「{}」：{}" (the directory and the system's reason).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/archive/zip.h"
#include "support/outcome.h"

namespace tovik {

// The most bytes one extraction may write, all entries together.
inline constexpr uint64_t kZipExtractionLimit = uint64_t{4} << 30;

// What every extraction checks before it inflates anything: entries whose
// data overlap are refused, and so is an archive whose files (names not
// ending in '/') declare more than `max_total` bytes together (no entry
// gives more than it declares, so that bounds what is written).
OutcomeStatus check_zip_extraction(std::string_view archive, const std::vector<ZipEntry>& entries,
                                   uint64_t max_total = kZipExtractionLimit);

// Creates the target with its missing parents, then writes every entry of
// the archive below it: a name ending in '/' as a directory, any other as a
// file (its parent directories created, an existing file replaced). Before
// anything is inflated or written, check_zip_extraction.
OutcomeStatus extract_zip_to_directory(std::string_view archive, const std::vector<ZipEntry>& entries,
                                       const std::string& target, size_t max_entry_size = kZipEntrySizeLimit,
                                       uint64_t max_total = kZipExtractionLimit);

// One file to pack: where it is read from and its name in the archive.
struct PackFile {
  std::string path;
  std::string name;
};

// Appends every file below dir, recursively, sorted by the bytes of the
// file names at each level: path dir/name, archive name prefix/name (the
// name as UTF-8, invalid sequences replaced; the path keeps the real bytes).
// Directories are never recorded, so an empty one leaves no trace. A
// directory that cannot be listed adds nothing and reports nothing.
void collect_directory_files(const std::string& dir, const std::string& prefix, std::vector<PackFile>& out);

// What a walk takes, by the entry's name (as UTF-8): the directories it
// enters and the files it records. An empty test takes everything.
struct DirectoryFilter {
  bool (*enter_directory)(std::string_view name) = nullptr;
  bool (*keep_file)(std::string_view name) = nullptr;
};

// collect_directory_files through a filter, stopping at the first directory
// (dir itself included) that cannot be listed; what was appended before the
// failure stays in out.
OutcomeStatus collect_directory_files(const std::string& dir, const std::string& prefix, const DirectoryFilter& filter,
                                      std::vector<PackFile>& out);

}  // namespace tovik
