// The 压缩 module: packing files and directories into a zip archive,
// extracting one into a directory, and listing its entries, with the reader,
// writer and extraction of support/archive/zip.h and
// support/archive/zip_files.h.
//
// Archives read are handled whole in memory; packing stores entries without
// compression and writes each as it is added, reading accepts stored and
// deflated entries. Paths are the
// display texts of the arguments, relative ones against the current
// directory; a path holding a NUL byte names no file.
//
// Packing examines every source before anything is read (more files than
// an archive without zip64 records holds are refused then), and writes the
// archive through the one whole-file writer (support/files/file_replace.h): a
// failure, a file-size limit included, leaves no new archive behind and an
// old one at the path as it was.
// It packs regular files and directories (and links to either); a pipe, a
// device or a socket, given or met in a directory, is refused.
// Extraction never writes outside the target directory: names that are
// absolute, hold a ".." component or a NUL byte, or pass through a symbolic
// link inside the target are refused (support/archive/zip_files.h); what was
// extracted before the refusal stays.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/sandbox.h"
#include "stdlib/modules.h"
#include "stdlib/path_text.h"
#include "support/archive/zip.h"
#include "support/archive/zip_files.h"
#include "support/files/file_bytes.h"
#include "support/files/file_replace.h"
#include "support/files/file_status.h"
#include "support/files/partial_files.h"
#include "support/os_error.h"

namespace tovik {

namespace {

// The sources of 打包: the items of a list given alone after the zip path,
// else every argument after it.
Result<std::vector<Value>> pack_sources(std::span<const Value> args) {
  if (args.size() == 2 && args[1].is_list()) return native_arg_to_items(args[1]);
  return std::vector<Value>(args.begin() + 1, args.end());
}

// Every file the sources stand for, in order, with its name in the archive.
// Below a directory only regular files (and links to them) are taken: a
// FIFO would wait for a writer forever and a device such as /dev/zero read
// without end, so anything else there is refused by its path, before
// anything is read. The temporary files a killed writer left there
// (support/files/partial_files.h) are passed over.
Result<std::vector<PackFile>> files_to_pack(std::span<const Value> sources) {
  std::vector<PackFile> files;
  for (const Value& source : sources) {
    std::string path = value_to_display_string(source);
    struct stat st;
    const bool exists = file_status(path, st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
      while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
      std::vector<PackFile> found;
      collect_directory_files(path, path_last_component(path), found);
      for (PackFile& file : found) {
        if (is_partial_file_name(path_last_component(file.path))) continue;
        // A path whose status cannot be read (a dangling link) fails when it is read.
        if (file_status(file.path, st) == 0 && !S_ISREG(st.st_mode))
          return run_error(ErrorKind::ValueError, "「" + file.path + "」不是普通文件（管道、设备或套接字），无法打包");
        files.push_back(std::move(file));
      }
    } else if (exists && S_ISREG(st.st_mode)) {
      std::string name = path_last_component(path);
      files.push_back({std::move(path), std::move(name)});
    } else if (exists) {
      return run_error(ErrorKind::ValueError, "「" + path + "」不是普通文件（管道、设备或套接字），无法打包");
    } else {
      return run_error(ErrorKind::ValueError, "「" + path + "」不存在，无法打包");
    }
  }
  return files;
}

// The old archive at the zip path, where it is one of the files to pack:
// its content, read before the archive is opened for writing (a file
// written in place would by then hold the new archive as it grows), and
// which of the files it is.
struct OldArchive {
  std::optional<std::string> content;
  std::vector<bool> is_it;
};

Result<OldArchive> old_archive_among(const std::vector<PackFile>& files, const std::string& zip_path) {
  OldArchive old;
  old.is_it.assign(files.size(), false);
  struct stat archive, st;
  if (file_status(zip_path, archive) != 0 || !S_ISREG(archive.st_mode)) return old;
  for (size_t i = 0; i < files.size(); ++i) {
    if (file_status(files[i].path, st) != 0 || st.st_dev != archive.st_dev || st.st_ino != archive.st_ino) continue;
    old.is_it[i] = true;
    if (old.content) continue;
    Outcome<std::string> content = read_file_bytes(files[i].path);
    if (!content) return run_error_generic("读「" + files[i].path + "」失败：" + content.error());
    old.content = content.take();
  }
  return old;
}

RunResult zip_pack(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("压缩.打包"));
  const std::string zip_path = value_to_display_string(args[0]);
  const std::vector<Value> sources = TVK_TRY(pack_sources(args));
  if (sources.empty()) return run_error(ErrorKind::ValueError, "打包至少需要提供一个文件或目录");
  const std::vector<PackFile> files = TVK_TRY(files_to_pack(sources));
  if (OutcomeStatus room = zip_entry_count_fits(files.size()); !room) return run_error_generic(room.error());
  const OldArchive old_archive = TVK_TRY(old_archive_among(files, zip_path));

  // The archive is written entry by entry into the one whole-file writer:
  // an old archive at the path stays as it was until the new one is
  // complete, whichever way it is then written.
  WholeFileWriter out;
  const auto write_failed = [&zip_path](int err) {
    return run_error_generic("打包到「" + zip_path + "」失败：" + os_error_text(err));
  };
  if (const int err = out.open(zip_path)) return write_failed(err);
  ZipWriter writer;
  for (size_t i = 0; i < files.size(); ++i) {
    const PackFile& file = files[i];
    // A file the format cannot hold is refused before it is read whole.
    struct stat st;
    if (old_archive.is_it[i]) {
      if (OutcomeStatus fits = zip_entry_fits(writer, file.name, old_archive.content->size()); !fits)
        return run_error_generic(fits.error());
    } else if (file_status(file.path, st) == 0 && S_ISREG(st.st_mode)) {
      if (OutcomeStatus fits = zip_entry_fits(writer, file.name, static_cast<uint64_t>(st.st_size)); !fits)
        return run_error_generic(fits.error());
    }
    Outcome<std::string> content =
        old_archive.is_it[i] ? Outcome<std::string>(*old_archive.content) : read_file_bytes(file.path);
    if (!content) return run_error_generic("读「" + file.path + "」失败：" + content.error());
    if (OutcomeStatus added = add_zip_entry(writer, file.name, content.value()); !added)
      return run_error_generic(added.error());
    if (const int err = out.write(take_zip_output(writer))) return write_failed(err);
  }
  if (const int err = out.write(finish_zip_archive(std::move(writer)))) return write_failed(err);
  if (const int err = out.commit()) return write_failed(err);
  return Value::text(zip_path);
}

// The bytes of the archive at a path that must be a regular file.
Result<std::string> read_archive(const std::string& zip_path) {
  struct stat st;
  if (file_status(zip_path, st) != 0 || !S_ISREG(st.st_mode))
    return run_error(ErrorKind::ValueError, "「" + zip_path + "」不是文件");
  Outcome<std::string> bytes = read_file_bytes(zip_path);
  if (!bytes) return run_error_generic("读「" + zip_path + "」失败：" + bytes.error());
  return bytes.take();
}

Result<std::vector<ZipEntry>> archive_entries(std::string_view archive) {
  Outcome<std::vector<ZipEntry>> entries = read_zip_directory(archive);
  if (!entries) return run_error_generic(entries.error());
  return entries.take();
}

RunResult zip_extract(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("压缩.解压"));
  const std::string zip_path = value_to_display_string(args[0]);
  const std::string target = args.size() > 1 && !args[1].is_null() ? value_to_display_string(args[1]) : ".";
  const std::string archive = TVK_TRY(read_archive(zip_path));
  const std::vector<ZipEntry> entries = TVK_TRY(archive_entries(archive));
  if (OutcomeStatus done = extract_zip_to_directory(archive, entries, target); !done)
    return run_error_generic(done.error());
  return Value::text(target);
}

RunResult zip_list(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("压缩.列出内容"));
  const std::string archive = TVK_TRY(read_archive(value_to_display_string(args[0])));
  const std::vector<ZipEntry> entries = TVK_TRY(archive_entries(archive));
  std::vector<Value> names;
  names.reserve(entries.size());
  for (const ZipEntry& entry : entries) names.push_back(Value::text(entry.name));
  return make_list(std::move(names));
}

constexpr NativeFunctionDef kZipFunctions[] = {
    // The sources follow the zip path without a parameter name of their own.
    {"打包", {"zip路径"}, 2, true, zip_pack,
     "把文件和目录打包成 zip，例如 打包('备份.zip', '数据/', '说明.txt')；也可以传一个路径列表"},
    {"解压", {"zip路径", "目标目录"}, 1, false, zip_extract,
     "把 zip 解压到目标目录（默认当前目录）；会写到目录之外的条目被拒绝"},
    {"列出内容", {"zip路径"}, 1, false, zip_list, "列出 zip 里的条目名，目录以 / 结尾"},
};
static_assert(native_rows_well_formed(kZipFunctions));

}  // namespace

const NativeModule kZipModule{"压缩", NativeFamily::Library, kZipFunctions};

}  // namespace tovik
