/*
 * Reads the manifests of installed packages to list them, to report versions, and to find
 * dependencies whose upstreams disagree. The dependency check first walks 依赖 from each root,
 * filling one map from package name to installed version and the requirements placed on it. Only
 * after the whole walk does it test each version against its constraints, because a later root may
 * still add a requirement to a package seen earlier. Version texts are reduced to three numbers,
 * and pieces that cannot be read count as 0.
 */
#include "packages/installed.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>

#include "io/io.h"
#include "packages/console.h"
#include "packages/locations.h"
#include "packages/manifest.h"
#include "packages/package_files.h"
#include "packages/package_name.h"
#include "support/text/unicode.h"

namespace tovik {

namespace {

// Bounds the recursion. Roots are at depth 0, so a package at depth 64 is still expanded; one at
// depth 65 gets its requirement recorded but its own 依赖 are not followed.
constexpr size_t kMaxDependencyDepth = 64;

struct DependencyRequirement {
  std::string from;
  // Empty when the manifest's value is not a string; an empty constraint accepts any version.
  std::string constraint;
  std::vector<std::string> chain;  // from the start of the walk down to `from`
};

struct DependencyNode {
  // "0.0.0" when the package is not installed or has no readable version, so a missing package
  // still takes part in the comparison.
  std::string installed_version;
  std::vector<DependencyRequirement> requirements;
};

using DependencyMap = std::map<std::string, DependencyNode>;

// One number of a version, or 0 when the piece is not wholly a number: "3" gives 3, while
// "3-beta", an empty piece and a value past int64_t give 0.
int64_t parse_version_piece(std::string_view piece) {
  piece = trim_white_space(piece);
  if (piece.starts_with('+')) {
    piece.remove_prefix(1);
    // std::from_chars takes a minus sign but no plus, so the plus is dropped by hand; without this
    // test "+-5" would then be read as -5.
    if (piece.starts_with('-')) return 0;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size() || piece.empty()) return 0;
  return value;
}

class DependencyWalk {
 public:
  explicit DependencyWalk(DependencyMap& map) : map_(map) {}

  void collect(const std::string& name, std::vector<std::string>& chain, size_t depth) {
    if (depth > kMaxDependencyDepth || expanded_.contains(name)) return;
    // Marked before its dependencies are followed, so a cycle ends: with a → b → a, the second
    // visit to a returns at once. A package turned away by the depth limit is not marked and can
    // still be expanded by a shorter route.
    expanded_.insert(name);
    std::optional<Json> manifest;
    if (std::optional<std::string> dir = find_installed_package_dir(name)) {
      if (Outcome<Json> m = read_package_manifest(*dir)) manifest = m.take();
    }
    node(name);
    const Json* deps = manifest ? manifest->find("依赖") : nullptr;
    if (!deps || !deps->is_obj()) return;
    chain.push_back(name);
    for (const JsonMember& m : deps->as_obj()) {
      const std::string dep(m.key.view());
      const std::string constraint = m.value.is_str() ? std::string(m.value.as_str()) : std::string();
      // Recorded before the recursion and even when dep was expanded earlier, so each upstream
      // counts: if a and b both need c, c is expanded once but holds two requirements. The chain
      // is copied, since the shared one changes as the walk goes on.
      node(dep).requirements.push_back({name, constraint, chain});
      collect(dep, chain, depth + 1);
    }
    // Undoes the push above, so the caller's chain is as it was and the next root starts with an
    // empty one.
    chain.pop_back();
  }

 private:
  DependencyNode& node(const std::string& name) {
    // Looked up first so that the installed version is read from disk only once for each name.
    auto it = map_.find(name);
    if (it == map_.end()) it = map_.emplace(name, DependencyNode{installed_package_version(name), {}}).first;
    return it->second;
  }

  DependencyMap& map_;
  std::set<std::string> expanded_;  // packages whose 依赖 were followed already
};

// The chain of packages, each name shown safely (they come from manifests).
std::string join_chain(const std::vector<std::string>& chain, const std::string& last) {
  std::string out;
  for (const std::string& link : chain) out += shown_package_text(link) + " → ";
  return out + shown_package_text(last);
}

}  // namespace

std::vector<InstalledPackage> list_installed_packages() {
  std::vector<InstalledPackage> packages;
  const std::string dir = primary_packages_dir();
  if (!is_directory(dir)) return packages;
  std::vector<std::string> names = list_dir_entry_names(dir).take();
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (is_staging_name(name)) continue;  // an unfinished install, not a package
    const std::string path = join_path_text(dir, name);
    if (!is_directory(path)) continue;
    // A 包.json that is no regular file (a pipe, a link to a device) is no
    // manifest: never opened, so it cannot make the listing wait or read
    // without end.
    std::optional<Json> manifest;
    if (const std::string manifest_path = join_path_text(path, kManifestFile); is_regular_file(manifest_path)) {
      if (Outcome<std::string> text = read_utf8_file(manifest_path)) {
        if (JsonParseResult parsed = parse_json(text.value()); parsed && parsed.value().is_obj())
          manifest = parsed.take();
      }
    }
    // A directory without a usable manifest is still listed, under its directory name.
    if (!manifest) {
      packages.push_back({name, "未知", ""});
      continue;
    }
    packages.push_back({member_display_text(*manifest, "名字", name), member_display_text(*manifest, "版本", "未知"),
                        member_display_text(*manifest, "描述", "")});
  }
  return packages;
}

std::string installed_package_version(std::string_view name) {
  std::optional<std::string> dir = find_installed_package_dir(name);
  if (!dir) return "0.0.0";
  Outcome<Json> manifest = read_package_manifest(*dir);
  if (!manifest) return "0.0.0";
  std::string version = member_display_text(manifest.value(), "版本", "");
  return version.empty() ? "0.0.0" : version;
}

VersionTriple parse_version_triple(std::string_view text) {
  text = trim_white_space(text);
  int64_t pieces[3] = {0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 3 && start <= text.size(); ++i) {
    const size_t dot = std::min(text.find('.', start), text.size());
    pieces[i] = parse_version_piece(text.substr(start, dot - start));
    start = dot + 1;
  }
  return {pieces[0], pieces[1], pieces[2]};
}

bool version_satisfies_constraint(const VersionTriple& installed, std::string_view constraint) {
  constraint = trim_white_space(constraint);
  if (constraint.empty() || constraint == "*") return true;
  auto rest = [&](size_t n) { return parse_version_triple(constraint.substr(n)); };
  // The two-character operators have to be tried before '<' and '>': taken as '<', "<=1.2" would
  // leave "=1.2", whose first piece reads as 0.
  if (constraint.starts_with("==")) return installed == rest(2);
  if (constraint.starts_with(">=")) return installed >= rest(2);
  if (constraint.starts_with("<=")) return installed <= rest(2);
  if (constraint.starts_with('^')) {
    const VersionTriple r = rest(1);
    if (installed < r) return false;
    // ^1.2.3 accepts 1.2.3 up to but not including 2.0.0, and ^0.2.1 likewise runs up to 1.0.0.
    // The largest major has no successor, so adding 1 to it would overflow; it gets no upper
    // bound.
    return r.major == INT64_MAX || installed < VersionTriple{r.major + 1, 0, 0};
  }
  if (constraint.starts_with('<')) return installed < rest(1);
  if (constraint.starts_with('>')) return installed > rest(1);
  return installed == parse_version_triple(constraint);
}

int check_package_dependencies(std::span<const std::string> names, PackageConsole& console) {
  std::vector<std::string> roots(names.begin(), names.end());
  if (roots.empty()) {
    for (InstalledPackage& p : list_installed_packages()) roots.push_back(std::move(p.name));
  }
  if (roots.empty()) {
    console.out("（尚未安装任何本地包）\n");
    return 0;
  }

  DependencyMap map;
  DependencyWalk walk(map);
  std::vector<std::string> chain;
  for (const std::string& root : roots) walk.collect(root, chain, 0);

  std::vector<const DependencyMap::value_type*> conflicts;
  for (const auto& entry : map) {
    const DependencyNode& node = entry.second;
    // A conflict needs at least two upstreams. A single requirement is not reported, even when the
    // installed version fails it or the package is missing.
    if (node.requirements.size() < 2) continue;
    const VersionTriple installed = parse_version_triple(node.installed_version);
    for (const DependencyRequirement& r : node.requirements) {
      if (!version_satisfies_constraint(installed, r.constraint)) {
        // One unmet requirement is enough, and the break keeps a package from being listed twice.
        // The pointer stays valid because the map no longer changes after the walk.
        conflicts.push_back(&entry);
        break;
      }
    }
  }
  if (conflicts.empty()) {
    console.out("检查了 " + std::to_string(roots.size()) + " 个包，未发现依赖冲突\n");
    return 0;
  }
  for (const auto* entry : conflicts) {
    const auto& [name, node] = *entry;
    std::string block = "包「" + shown_package_text(name) + "」的版本要求互相打架（当前装的是 " +
                        shown_package_text(node.installed_version) + "）：";
    // Lists the satisfied requirements too, so the reader can see which upstreams disagree.
    for (const DependencyRequirement& r : node.requirements)
      block += "\n  · " + join_chain(r.chain, name) + " 要求 " + shown_package_text(r.constraint);
    block += "\n  建议：统一各上游对它的版本要求，或先卸载引起冲突的包\n";
    console.out(block);
  }
  console.out("\n共发现 " + std::to_string(conflicts.size()) + " 处依赖冲突\n");
  return 1;
}

}  // namespace tovik
