#include "packages/pack.h"

#include "packages/locations.h"
#include "packages/manifest.h"
#include "packages/package_name.h"
#include "support/archive/zip.h"
#include "support/files/file_bytes.h"
#include "support/files/file_replace.h"
#include "support/os_error.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

bool enter_package_directory(std::string_view name) {
  return name != "__pycache__" && name != ".tovik" && name != ".git";
}

bool is_module_file(std::string_view name) { return name.ends_with(".tvk"); }

bool is_packed_file(std::string_view name) { return name == kManifestFile || is_module_file(name); }

}  // namespace

OutcomeStatus collect_package_files(const std::string& dir, std::vector<PackFile>& files, bool& module_seen) {
  DirectoryFilter filter;
  filter.enter_directory = enter_package_directory;
  filter.keep_file = is_packed_file;
  const size_t first = files.size();
  // The walk names entries "./rel"; the package directory goes in front later.
  OutcomeStatus walked = collect_directory_files(dir, ".", filter, files);
  for (size_t i = first; i < files.size(); ++i) {
    files[i].name.erase(0, 2);
    if (is_module_file(files[i].name)) module_seen = true;
  }
  return walked;
}

Outcome<PackedPackage> pack_package_zip(const std::string& dir, const std::string& out_dir) {
  using R = Outcome<PackedPackage>;
  Outcome<Json> manifest = read_package_manifest(dir);
  if (!manifest) return R::failure(manifest.error());
  const std::string name = manifest_name_text(manifest.value());
  const std::string version = manifest_version_text(manifest.value());
  if (OutcomeStatus valid = check_package_name(name); !valid) return R::failure(valid.error());

  if (OutcomeStatus made = make_directories(out_dir); !made)
    return R::failure("建不了目录「" + out_dir + "」：" + made.error());
  const std::string archive_path = join_path_text(out_dir, name + "-" + version + ".zip");

  std::vector<PackFile> files;
  bool module_seen = false;
  if (OutcomeStatus collected = collect_package_files(dir, files, module_seen); !collected)
    return R::failure(collected.error());
  if (!module_seen) return R::failure("包「" + name + "」里没有可发布的模块（需要至少一个 .tvk 文件）");
  if (OutcomeStatus room = zip_entry_count_fits(files.size()); !room) return R::failure(room.error());

  // Written entry by entry through the one whole-file writer: an archive
  // already at the path stays whole until the new one is complete.
  WholeFileWriter out;
  const auto write_failed = [&archive_path](int err) {
    return R::failure("写不了「" + archive_path + "」：" + os_error_text(err));
  };
  if (const int err = out.open(archive_path)) return write_failed(err);
  ZipWriter writer;
  for (const PackFile& file : files) {
    // Only a regular file is packed: a pipe under a module's name would wait
    // for a writer, a link to a device read without end.
    Outcome<std::string> bytes = read_file_bytes(file.path, FileOpen::RegularOnly);
    if (!bytes) return R::failure("读不了「" + utf8::decode_lossy(file.path) + "」：" + bytes.error());
    if (OutcomeStatus added = add_zip_entry(writer, name + "/" + file.name, bytes.value()); !added)
      return R::failure(added.error());
    if (const int err = out.write(take_zip_output(writer))) return write_failed(err);
  }
  if (const int err = out.write(finish_zip_archive(std::move(writer)))) return write_failed(err);
  if (const int err = out.commit()) return write_failed(err);
  return PackedPackage{archive_path, name};
}

}  // namespace tovik
