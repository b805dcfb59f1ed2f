#include "packages/commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "io/io.h"
#include "packages/console.h"
#include "packages/directory_lock.h"
#include "packages/index_document.h"
#include "packages/index_source.h"
#include "packages/install.h"
#include "packages/install_index.h"
#include "packages/installed.h"
#include "packages/locations.h"
#include "packages/manifest.h"
#include "packages/pack.h"
#include "packages/package_files.h"
#include "packages/package_name.h"
#include "support/files/file_bytes.h"
#include "support/files/file_replace.h"
#include "support/files/file_status.h"
#include "support/options/command_options.h"

namespace tovik {

namespace {

constexpr std::string_view kInstallUsage =
    "用法：tovik 安装 包名 [--local-dir 目录 | --local-zip 包.zip | --index 索引.json | --force]\n";
constexpr std::string_view kInstallShortUsage =
    "用法：tovik 安装 包名 [--local-dir 目录 | --local-zip 包.zip | --index 索引.json]\n";
constexpr std::string_view kUninstallUsage = "用法：tovik 卸载 包名\n";
constexpr std::string_view kPublishUsage =
    "用法：tovik 发布 包目录 [--out 目录] [--base-url 前缀] [--index 索引.json]\n";
constexpr std::string_view kIndexUsage =
    "用法：tovik 索引 目录 [--base-url 前缀] [--out-index 索引.json] [--zip-dir 目录] [--checksum]\n";

constexpr OptionSpec kInstallOptions[] = {
    {"--local-dir", true}, {"--local-zip", true}, {"--from-index", true},
    {"--index", true},     {"--no-index", false}, {"--force", false},
};
constexpr OptionSpec kPublishOptions[] = {{"--out", true}, {"--base-url", true}, {"--index", true}};
constexpr OptionSpec kIndexOptions[] = {
    {"--out", true}, {"--base-url", true}, {"--out-index", true}, {"--zip-dir", true}, {"--checksum", false},
};

using Args = std::span<const std::string>;

// Refuses a name that cannot be a package name, as misuse.
bool refuse_bad_name(std::string_view name, PackageConsole& console) {
  if (OutcomeStatus valid = check_package_name(name); !valid) {
    console.err(valid.error() + "\n");
    return true;
  }
  return false;
}

// The options of 安装, 发布 or 索引, or none when they are misused (the
// message or the usage text printed, the status 2 to return).
std::optional<ParsedOptions> parse_or_refuse(Args args, std::span<const OptionSpec> specs, std::string_view usage,
                                             PackageConsole& console) {
  OptionParse parsed = parse_command_options(args, specs);
  if (parsed.error) {
    console.err(*parsed.error);
    return std::nullopt;
  }
  if (!parsed.options.positional) {
    console.err(usage);
    return std::nullopt;
  }
  return std::move(parsed.options);
}

// The last component of a path.
std::string file_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string size_in_kb_text(const std::string& path) {
  struct stat st;
  const double kb = ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1024.0 : 0.0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", kb);
  return buf;
}

int install_command(Args args, PackageConsole& console) {
  const std::optional<ParsedOptions> parsed = parse_or_refuse(args, kInstallOptions, kInstallUsage, console);
  if (!parsed) return 2;
  const ParsedOptions& o = *parsed;
  const std::string& name = *o.positional;
  if (refuse_bad_name(name, console)) return 2;
  const bool force = o.flag("--force");

  OutcomeStatus result;
  if (std::optional<std::string> dir = o.value("--local-dir")) {
    Outcome<std::string> r = install_package_from_dir(*dir, name, std::nullopt, force);
    if (r) console.out("已安装包「" + name + "」（来自目录 " + *dir + "）\n");
    else result = OutcomeStatus::failure(r.error());
  } else if (std::optional<std::string> zip = o.value("--local-zip")) {
    Outcome<std::string> r = install_package_from_zip(*zip, name, force);
    if (r) console.out("已安装包「" + name + "」（来自 " + *zip + "）\n");
    else result = OutcomeStatus::failure(r.error());
  } else if (std::optional<std::string> source = o.value("--from-index") ? o.value("--from-index") : o.value("--index")) {
    result = install_package_from_index(name, {*source}, force, console);
  } else if (std::optional<std::string> found = find_installed_package_dir(name)) {
    console.out("包「" + name + "」已在本地缓存：" + *found + "\n");
    return 0;
  } else if (o.flag("--no-index")) {
    console.err("找不到包「" + name + "」\n");
    console.err(kInstallShortUsage);
    return 1;
  } else {
    const std::vector<std::string> sources = package_index_sources();
    console.out("本地没有包「" + name + "」，按优先级尝试 " + std::to_string(sources.size()) + " 个索引源：\n");
    result = install_package_from_index(name, sources, force, console);
  }
  if (result) return 0;
  if (!result.error().empty()) console.err("安装失败：" + result.error() + "\n");
  return 1;
}

int uninstall_command(Args args, PackageConsole& console) {
  auto it = std::find_if(args.begin(), args.end(), [](const std::string& a) { return !a.starts_with('-'); });
  if (it == args.end()) {
    console.err(kUninstallUsage);
    return 2;
  }
  const std::string& name = *it;
  if (refuse_bad_name(name, console)) return 2;
  const Outcome<bool> removed = uninstall_package(primary_packages_dir(), name);
  if (!removed) {
    console.err("卸载失败：" + removed.error() + "\n");
    return 1;
  }
  if (!removed.value()) {
    console.err("包「" + name + "」未安装\n");
    return 1;
  }
  console.out("已卸载包「" + name + "」\n");
  return 0;
}

int list_command(PackageConsole& console) {
  const std::vector<InstalledPackage> packages = list_installed_packages();
  if (packages.empty()) {
    console.out("（尚未安装任何本地包）\n");
    return 0;
  }
  // Each line holds what the manifests say, shown safely: a description
  // cannot act on the terminal or start a line of its own.
  for (const InstalledPackage& p : packages) {
    const std::string description = p.description.empty() ? std::string() : " — " + shown_package_text(p.description);
    console.out(shown_package_text(p.name) + " " + shown_package_text(p.version) + description + "\n");
  }
  return 0;
}

// The directory an index lives in, through the links of its own name: the
// lock of that directory is what publishers into the index take turns by,
// whatever name each gives it.
std::string index_directory(const std::string& path) {
  std::string file = path;
  if (char* resolved = ::realpath(path.c_str(), nullptr)) {
    file = resolved;
    std::free(resolved);
  }
  const size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Puts the entry into the index document at path (made when missing). The
// read, the merge and the write happen under the lock of the index's
// directory, as installs into a packages directory do: publishers into one
// index run at once take turns, and none writes its document over an entry
// another added after it read. Only a regular file is read as an index
// that holds other entries; anything else at the path (a pipe, a device such
// as /dev/stdout, which would have a publisher read its own output) is
// written to and never read.
OutcomeStatus update_index_file(const std::string& path, const std::string& name, JsonOut entry) {
  std::optional<DirectoryLock> lock;
  std::optional<Json> existing;
  if (const FileKind kind = file_kind(path); kind == FileKind::Regular || kind == FileKind::Missing) {
    Outcome<DirectoryLock> held = DirectoryLock::take(index_directory(path));
    if (!held) return OutcomeStatus::failure(held.error());
    lock.emplace(held.take());
    if (file_kind(path) == FileKind::Regular) {
      // Opened without waiting: a file turned into a pipe since is refused.
      Expected<std::string, FileReadError> text = read_listed_text_file(path);
      if (!text) return OutcomeStatus::failure(describe_read_error(text.error()));
      Outcome<Json> index = parse_package_index(text.value());
      if (!index) return OutcomeStatus::failure(index.error());
      existing = index.take();
    }
  }
  const JsonOut document = merge_index_entry(existing ? &*existing : nullptr, name, std::move(entry));
  // Replaced whole, so a failed write leaves the old index (and every other
  // package's entry in it) as it was.
  return replace_file_bytes(path, format_pretty_json_line(document));
}

int publish_command(Args args, PackageConsole& console) {
  const std::optional<ParsedOptions> parsed = parse_or_refuse(args, kPublishOptions, kPublishUsage, console);
  if (!parsed) return 2;
  const ParsedOptions& o = *parsed;
  const std::string& dir = *o.positional;
  const std::string out_dir = o.value("--out").value_or(std::string(kDefaultPackOutDir));
  const std::string base = o.value("--base-url").value_or("");
  auto fail = [&](const std::string& error) {
    console.err("发布失败：" + error + "\n");
    return 1;
  };

  Outcome<PackedPackage> packed = pack_package_zip(dir, out_dir);
  if (!packed) return fail(packed.error());
  const std::string& archive = packed.value().archive_path;
  Outcome<std::string> digest = sha256_file_hex(archive);
  if (!digest) return fail(digest.error());
  Outcome<JsonOut> entry = build_index_entry(dir, base, file_name_of(archive));
  if (!entry) return fail(entry.error());
  entry.value().add("校验和", JsonOut::string(checksum_field_text(digest.value())));

  console.out("已打包：" + archive + "（" + size_in_kb_text(archive) + " KB）\n");
  console.out("校验和：" + checksum_field_text(digest.value()) + "\n");
  if (base.empty()) {
    console.out("未指定 --base-url，索引条目里不含下载地址；发布时请用 --base-url https://…/下载 指定托管前缀\n");
  }
  console.out("索引条目：\n");
  JsonOut shown = JsonOut::object();
  shown.add(packed.value().name, entry.value());
  console.out(format_pretty_json_line(shown));

  const std::optional<std::string> index_path = o.value("--index");
  if (!index_path) return 0;
  if (OutcomeStatus updated = update_index_file(*index_path, packed.value().name, entry.take()); !updated) {
    console.err("写入索引「" + *index_path + "」失败：" + updated.error() + "\n");
    return 1;
  }
  console.out("已更新索引：" + *index_path + "\n");
  return 0;
}

// The package directories below an index root: the root itself when it
// holds a 包.json, else its subdirectories that do, in byte order.
Outcome<std::vector<std::string>> index_package_dirs(const std::string& root) {
  if (is_regular_file(join_path_text(root, kManifestFile))) return std::vector<std::string>{root};
  Outcome<std::vector<std::string>> names = list_dir_entry_names(root);
  if (!names) return Outcome<std::vector<std::string>>::failure("读不了目录「" + root + "」：" + names.error());
  std::sort(names.value().begin(), names.value().end());
  std::vector<std::string> dirs;
  for (const std::string& name : names.value()) {
    std::string dir = join_path_text(root, name);
    if (is_directory(dir) && is_regular_file(join_path_text(dir, kManifestFile))) dirs.push_back(std::move(dir));
  }
  return dirs;
}

// The entry of one package directory, its archive packed and checksummed;
// the entry's package name comes back in `name`.
Outcome<JsonOut> index_one_package(const std::string& dir, const std::string& pack_dir, std::string_view base,
                                   std::string& name) {
  using R = Outcome<JsonOut>;
  Outcome<PackedPackage> packed = pack_package_zip(dir, pack_dir);
  if (!packed) return R::failure(packed.error());
  Outcome<JsonOut> entry = build_index_entry(dir, base, file_name_of(packed.value().archive_path));
  if (!entry) return entry;
  Outcome<std::string> digest = sha256_file_hex(packed.value().archive_path);
  if (!digest) return R::failure(digest.error());
  entry.value().add("校验和", JsonOut::string(checksum_field_text(digest.value())));
  name = packed.value().name;
  return entry;
}

int index_command(Args args, PackageConsole& console) {
  const std::optional<ParsedOptions> parsed = parse_or_refuse(args, kIndexOptions, kIndexUsage, console);
  if (!parsed) return 2;
  const ParsedOptions& o = *parsed;
  const std::string& root = *o.positional;
  if (!is_directory(root)) {
    console.err("生成索引失败：找不到目录「" + root + "」\n");
    return 1;
  }
  Outcome<std::vector<std::string>> dirs = index_package_dirs(root);
  if (!dirs) {
    console.err("生成索引失败：" + dirs.error() + "\n");
    return 1;
  }
  if (dirs.value().empty()) {
    console.err("「" + root + "」下没找到任何包（子目录需含 包.json）\n");
    return 1;
  }
  const std::optional<std::string> zip_dir = o.value("--zip-dir");
  if (zip_dir) (void)make_directories(*zip_dir);
  const std::string pack_dir = zip_dir.value_or(o.value("--out").value_or(std::string(kDefaultPackOutDir)));
  const std::string base = o.value("--base-url").value_or("");

  IndexEntries entries;
  for (const std::string& dir : dirs.value()) {
    std::string name;
    Outcome<JsonOut> entry = index_one_package(dir, pack_dir, base, name);
    if (!entry) {
      console.err("跳过「" + dir + "」：" + entry.error() + "\n");
      continue;
    }
    entries[name] = entry.take();
  }
  if (entries.empty()) {
    console.err("没有可打包的包\n");
    return 1;
  }
  const std::string text = format_pretty_json_line(build_index_document(entries));
  const std::string out_index = o.value("--out-index").value_or("");
  if (out_index.empty()) {
    console.out(text + "\n");
    return 0;
  }
  if (OutcomeStatus written = replace_file_bytes(out_index, text); !written) {
    console.err("写不了索引「" + out_index + "」：" + written.error() + "\n");
    return 1;
  }
  console.out("已生成索引：" + out_index + "（含 " + std::to_string(entries.size()) + " 个包）\n");
  return 0;
}

int check_command(Args args, PackageConsole& console) {
  for (const std::string& name : args)
    if (refuse_bad_name(name, console)) return 2;
  return check_package_dependencies(args, console);
}

}  // namespace

int run_package_command(std::span<const std::string> args, PackageConsole& console) {
  const std::string word = args.empty() ? std::string() : args[0];
  const Args rest = args.empty() ? Args() : args.subspan(1);
  const auto found = std::find(kPackageCommandWords.begin(), kPackageCommandWords.end(), word);
  switch (found - kPackageCommandWords.begin()) {
    case 0: return install_command(rest, console);
    case 1: return uninstall_command(rest, console);
    case 2: return list_command(console);
    case 3: return publish_command(rest, console);
    case 4: return index_command(rest, console);
    case 5: return check_command(rest, console);
    default:
      console.err("未知的包管理命令：" + word + "\n");
      return 2;
  }
}

}  // namespace tovik
