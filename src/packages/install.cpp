#include "packages/install.h"

#include <fcntl.h>
#include <unistd.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "io/io.h"
#include "packages/directory_lock.h"
#include "packages/locations.h"
#include "packages/manifest.h"
#include "packages/package_files.h"
#include "packages/package_name.h"
#include "packages/temp_paths.h"
#include "support/archive/zip.h"
#include "support/archive/zip_files.h"
#include "support/files/file_bytes.h"
#include "support/files/file_tree.h"
#include "support/os_error.h"

namespace tovik {

namespace {

using PathResult = Outcome<std::string>;

// The permission bits a directory made with 0777 gets under the umask.
mode_t default_directory_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0777 & ~mask;
}

// Puts the complete staging directory in place of dest: by one exchange
// when dest exists (the old installation then sits at the staging path and
// is removed), else by one rename. On failure the staging directory is
// left for the caller to remove and dest is as it was.
OutcomeStatus swap_into_place(const std::string& staging, const std::string& dest) {
  if (!path_exists(dest)) {
    if (::rename(staging.c_str(), dest.c_str()) != 0)
      return OutcomeStatus::failure("建不了目录「" + dest + "」：" + os_error_text(errno));
    return {};
  }
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dest.c_str(), RENAME_EXCHANGE) == 0) {
    (void)remove_tree(staging);  // the old installation; the new one is in place either way
    return {};
  }
  // A file system without exchange: move the old installation aside first.
  const std::string old = staging + ".old";
  if (::rename(dest.c_str(), old.c_str()) != 0)
    return OutcomeStatus::failure("删不掉旧包「" + dest + "」：" + os_error_text(errno));
  if (::rename(staging.c_str(), dest.c_str()) != 0) {
    const int err = errno;
    (void)::rename(old.c_str(), dest.c_str());
    return OutcomeStatus::failure("建不了目录「" + dest + "」：" + os_error_text(err));
  }
  (void)remove_tree(old);
  return {};
}

// Installs into one packages directory take turns: each holds an exclusive
// lock on the directory itself (nothing is added to it), from its look at
// the package's place to the swap. A staging directory met while holding it
// was left by an install that was killed (only a lock holder makes one),
// and is removed.
class InstallLock {
 public:
  // Waits for the lock of packages_dir (made when missing; a failure names
  // dest, the package's place), then removes the staging directories left
  // there.
  static Outcome<InstallLock> take(const std::string& packages_dir, const std::string& dest) {
    if (OutcomeStatus made = make_directories(packages_dir); !made)
      return Outcome<InstallLock>::failure("建不了目录「" + dest + "」：" + made.error());
    Outcome<DirectoryLock> held = DirectoryLock::take(packages_dir);
    if (!held) return Outcome<InstallLock>::failure(held.error());
    if (Outcome<std::vector<std::string>> names = list_dir_entry_names(packages_dir)) {
      for (const std::string& name : names.value())
        if (is_staging_name(name)) (void)remove_tree(join_path_text(packages_dir, name));
    }
    InstallLock lock;
    lock.lock_ = held.take();
    return lock;
  }

 private:
  DirectoryLock lock_;
};

// Copies src into a staging directory inside packages_dir (which the
// install lock has made) and swaps it in as dest.
OutcomeStatus install_tree(const std::string& src, const std::string& packages_dir, const std::string& dest) {
  Outcome<std::string> staging = create_private_directory(packages_dir, std::string(kStagingPrefix));
  if (!staging) return OutcomeStatus::failure("建不了目录「" + dest + "」：" + staging.error());
  OutcomeStatus done = copy_dir_recursive(src, staging.value(), std::span<const std::string>(&dest, 1));
  if (done && ::chmod(staging.value().c_str(), default_directory_mode()) != 0)
    done = OutcomeStatus::failure("建不了目录「" + dest + "」：" + os_error_text(errno));
  if (done) done = swap_into_place(staging.value(), dest);
  if (!done) (void)remove_tree(staging.value());
  return done;
}

// The top-level names of the entries: the first component of each name
// (the whole name without a '/'), empty ones not counted.
std::set<std::string> top_level_names(const std::vector<ZipEntry>& entries) {
  std::set<std::string> names;
  for (const ZipEntry& e : entries) {
    std::string first = e.name.substr(0, e.name.find('/'));
    if (!first.empty()) names.insert(std::move(first));
  }
  return names;
}

// Removes a directory when it goes out of scope.
struct TreeRemoval {
  std::string path;
  ~TreeRemoval() { (void)remove_tree(path); }
};

PathResult install_archive(std::string_view archive, const std::string& label, std::string_view name, bool force,
                           const std::string& packages_dir) {
  // The archive's own texts (its entry names) are shown safely in every
  // refusal below.
  const auto refuse = [](const std::string& error) { return PathResult::failure(shown_package_text(error)); };
  Outcome<std::vector<ZipEntry>> directory = read_zip_directory(archive);
  if (!directory) return refuse(directory.error());
  std::vector<ZipEntry> files;
  for (const ZipEntry& e : directory.value())
    if (!e.name.ends_with('/')) files.push_back(e);
  // Records whose data overlap, or sizes past the bound of an extraction,
  // are refused before a byte is inflated: a small archive whose records
  // all point at one large entry would otherwise take minutes per record.
  if (OutcomeStatus bounded = check_zip_extraction(archive, files); !bounded) return refuse(bounded.error());
  // Every entry is read (and its CRC checked) before anything is written.
  for (const ZipEntry& e : files)
    if (Outcome<std::string> content = extract_zip_entry(archive, e); !content) return refuse(content.error());

  const std::set<std::string> tops = top_level_names(directory.value());
  std::string top;
  if (tops.contains(std::string(name))) top = name;
  else if (tops.size() == 1) top = *tops.begin();
  if (top.empty() || !is_valid_package_name(top))
    return PathResult::failure("zip「" + label + "」里没有与包名「" + std::string(name) + "」对应的顶层目录");

  const std::string dest = join_path_text(packages_dir, name);
  if (path_exists(dest) && !force) return PathResult::failure("包「" + std::string(name) + "」已安装，用「--force」覆盖");

  Outcome<std::string> temp = create_temp_directory("tovik-pkg-");
  if (!temp) return PathResult::failure("解压失败：" + temp.error());
  TreeRemoval removal{temp.value()};
  if (OutcomeStatus extracted = extract_zip_to_directory(archive, files, temp.value()); !extracted)
    return refuse("解压失败：" + extracted.error());
  return install_package_from_dir(join_path_text(temp.value(), top), name, packages_dir, true);
}

}  // namespace

PathResult install_package_from_dir(const std::string& src, std::string_view name,
                                    const std::optional<std::string>& packages_dir, bool force) {
  if (OutcomeStatus valid = check_package_name(name); !valid) return PathResult::failure(valid.error());
  const std::string requested(name);
  const std::string manifest_path = join_path_text(src, kManifestFile);
  if (!is_regular_file(manifest_path)) return PathResult::failure("「" + src + "」里没有 包.json，不是一个青简包");
  Outcome<std::string> text = read_utf8_file(manifest_path);
  if (!text) return PathResult::failure("「" + src + "」的 包.json 读不了：" + text.error());
  JsonParseResult manifest = parse_json(text.value());
  if (!manifest) return PathResult::failure("「" + src + "」的 包.json 读不了：" + manifest.error());

  const Json& m = manifest.value();
  if (const Json* declared = m.find("名字"); declared && is_given(*declared)) {
    const std::string declared_name = json_scalar_display_text(*declared);
    if (declared_name != requested)
      return PathResult::failure("包「" + requested + "」的 包.json 声明名字为「" + shown_package_text(declared_name) +
                                 "」，不一致");
  }

  const std::string pkgs = packages_dir ? *packages_dir : ensure_local_packages_dir();
  const std::string dest = join_path_text(pkgs, requested);
  Outcome<InstallLock> lock = InstallLock::take(pkgs, dest);
  if (!lock) return PathResult::failure(lock.error());
  if (path_exists(dest) && !force) {
    return PathResult::failure("包「" + requested + "」已安装（版本 " +
                               shown_package_text(member_display_text(m, "版本", "未知")) +
                               "），用「tovik 安装 " + requested + " --force」覆盖");
  }
  if (OutcomeStatus installed = install_tree(src, pkgs, dest); !installed) return PathResult::failure(installed.error());
  return dest;
}

Outcome<bool> uninstall_package(const std::string& packages_dir, std::string_view name) {
  if (OutcomeStatus valid = check_package_name(name); !valid) return Outcome<bool>::failure(valid.error());
  const std::string dest = join_path_text(packages_dir, name);
  if (!is_directory(dest)) return false;
  Outcome<InstallLock> lock = InstallLock::take(packages_dir, dest);
  if (!lock) return Outcome<bool>::failure(lock.error());
  if (!is_directory(dest)) return false;  // removed while this waited for the lock
  // One rename takes the package away whole: from here no command sees it,
  // and a removal killed part-way leaves only a staging name, which the
  // next lock holder removes.
  const std::string away =
      join_path_text(packages_dir, std::string(kStagingPrefix) + "removed-" + std::to_string(::getpid()));
  if (::rename(dest.c_str(), away.c_str()) != 0)
    return Outcome<bool>::failure("删不掉包「" + dest + "」：" + os_error_text(errno));
  if (OutcomeStatus removed = remove_tree(away); !removed)
    return Outcome<bool>::failure("删不掉包「" + dest + "」：" + removed.error());
  return true;
}

PathResult install_package_from_zip(const std::string& path, std::string_view name, bool force) {
  if (OutcomeStatus valid = check_package_name(name); !valid) return PathResult::failure(valid.error());
  if (!is_regular_file(path)) return PathResult::failure("找不到包文件「" + path + "」");
  const std::string pkgs = ensure_local_packages_dir();
  Outcome<std::string> archive = read_file_bytes(path, FileOpen::RegularOnly);
  if (!archive) return PathResult::failure("读不了包文件「" + path + "」：" + archive.error());
  return install_archive(archive.value(), path, name, force, pkgs);
}

PathResult install_package_from_zip_bytes(std::string_view archive, const std::string& label, std::string_view name,
                                          bool force) {
  if (OutcomeStatus valid = check_package_name(name); !valid) return PathResult::failure(valid.error());
  return install_archive(archive, label, name, force, ensure_local_packages_dir());
}

}  // namespace tovik
