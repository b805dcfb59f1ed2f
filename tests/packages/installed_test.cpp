/*
 * Checks how installed packages are listed, how versions and constraints are compared, and how the
 * dependency check reports conflicts. Two tables cover the version functions directly; the other
 * tests write manifests into the packages directory and run the commands on them. The check walks
 * dependencies from the named packages, or from all installed ones if none is named, and collects
 * the requirements met for each dependency. A conflict needs at least two requirements on one
 * package and an installed version that fails at least one of them.
 */
#include "packages/installed.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

#include "bounded_child.h"
#include "package_env.h"
#include "sanitized.h"

namespace tovik {
namespace {

TEST(VersionTriple, ReadsThreePiecesLeniently) {
  struct Case {
    const char* text;
    VersionTriple want;
  };
  // Missing pieces become 0 and a fourth is dropped. A piece that is not wholly a number, such as
  // "x" or "0-beta", also counts as 0, as does one too large for 64 bits, and the pieces after it
  // are still read. Spaces and a single sign are allowed, so "+-1" is not a number.
  for (const Case& c : std::vector<Case>{{"1.2", {1, 2, 0}},
                                         {"1.2.3.4", {1, 2, 3}},
                                         {"1.x.3", {1, 0, 3}},
                                         {"2.0.0-beta", {2, 0, 0}},
                                         {" 1 . +2 . -3 ", {1, 2, -3}},
                                         {"", {0, 0, 0}},
                                         {"99999999999999999999.1", {0, 1, 0}},
                                         {"+-1.1", {0, 1, 0}},
                                         {"9223372036854775807", {INT64_MAX, 0, 0}}}) {
    EXPECT_EQ(parse_version_triple(c.text), c.want) << c.text;
  }
}

TEST(VersionConstraint, Table) {
  struct Case {
    const char* installed;
    const char* constraint;
    bool ok;
  };
  // A caret means at least the given version with the same major number: ^1.2.0 takes 1.9.9 but
  // not 2.0.0, and ^0.2.3 takes 0.9.0 as well. A bare version must match exactly after padding, so
  // "1.0" takes 1.0.0 but not 1.0.1. The last row would overflow if the upper bound were computed
  // as major + 1.
  for (const Case& c : std::vector<Case>{
           {"1.2.0", "^1.2.0", true},   {"1.9.9", "^1.2.0", true},  {"1.1.9", "^1.2.0", false},
           {"2.0.0", "^1.2.0", false},  {"0.9.0", "^0.2.3", true},  {"1.0.0", "^0.2.3", false},
           {"1.0.1", ">1.0", true},     {"1.0.0", ">1.0", false},   {"1.0.0", "1.0", true},
           {"1.0.1", "1.0", false},     {"5.0.0", "", true},        {"5.0.0", " * ", true},
           {"2.0.0", ">= 2", true},     {"1.9.9", ">=2", false},    {"2.0.0", "<=2.0.0", true},
           {"2.0.1", "<=2", false},     {"1.9", "<2", true},        {"2.0", "<2", false},
           {"1.0.0", "==1.0.0", true},  {"1.0.0", "!=1.0.0", false}, {"1.0.0", "~1.0.0", false},
           {"0.0.0", "=1.0.0", true},   {"0.0.0", "^0", true},
           {"9223372036854775807.0.0", "^9223372036854775807", true},
       }) {
    EXPECT_EQ(version_satisfies_constraint(parse_version_triple(c.installed), c.constraint), c.ok)
        << c.installed << " vs " << c.constraint;
  }
}

class Installed : public test::PackageEnv {
 protected:
  // A package in the local packages directory with these dependencies
  // (a JSON object text) or none.
  void put(const std::string& name, const std::string& version, const std::string& deps = "") {
    // The fragment begins with a comma because it is appended to the manifest's other fields.
    // Calling put again for the same name rewrites the manifest, which the diamond test uses.
    test::write_package(local_packages() + "/" + name, name, version, deps.empty() ? "" : ", \"依赖\": " + deps);
  }
  test::CommandResult check(std::vector<std::string> names = {}) {
    // The command word goes in front; with no names after it the command checks everything
    // installed.
    names.insert(names.begin(), "检查");
    return test::run_package(names);
  }
};

TEST_F(Installed, ListsDirectoriesWithTheirManifestsOrDefaults) {
  EXPECT_TRUE(list_installed_packages().empty());
  // The cases separate missing from empty: an unreadable manifest falls back to the directory name
  // and 未知, while an empty name in a readable one is kept as it is. A numeric version is printed
  // as text, and a plain file is not a package.
  test::write_tree(local_packages(), {{"b/包.json", R"({"名字": "乙", "版本": 2, "描述": "说明"})"},
                                      {"a/包.json", "not json"},
                                      {"c/包.json", R"({"名字": "", "版本": "1", "描述": ""})"},
                                      {"d/", ""},
                                      {"file", ""}});
  std::string listed;
  for (const InstalledPackage& p : list_installed_packages())
    listed += p.name + "|" + p.version + "|" + p.description + "\n";
  // The order follows the directory names a to d, not the declared names.
  EXPECT_EQ(listed, "a|未知|\n乙|2|说明\n|1|\nd|未知|\n");
}

TEST_F(Installed, InstalledVersionFallsBackToZeros) {
  put("a", "1.2");
  test::write_tree(local_packages(), {{"bad/包.json", R"({"名字": "bad"})"}});
  EXPECT_EQ(installed_package_version("a"), "1.2");
  EXPECT_EQ(installed_package_version("bad"), "0.0.0");
  EXPECT_EQ(installed_package_version("none"), "0.0.0");
  // A name that is not a plain one gets the same answer as a package that is not installed.
  EXPECT_EQ(installed_package_version(".."), "0.0.0");
}

TEST_F(Installed, NothingInstalled) {
  test::CommandResult r = check();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "（尚未安装任何本地包）\n");
}

TEST_F(Installed, DisagreeingRequirementsAreAConflict) {
  // 1.5.0 fails ^2.0.0 but passes >=1.0.0; one failure among two requirements is enough.
  put("A", "1.0.0", R"({"C": "^2.0.0"})");
  put("B", "1.0.0", R"({"C": ">=1.0.0"})");
  put("C", "1.5.0");
  test::CommandResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "包「C」的版本要求互相打架（当前装的是 1.5.0）：\n"
            "  · A → C 要求 ^2.0.0\n"
            "  · B → C 要求 >=1.0.0\n"
            "  建议：统一各上游对它的版本要求，或先卸载引起冲突的包\n"
            "\n共发现 1 处依赖冲突\n");
  // Starting from A alone, B's requirement is never met, so C has a single requirement and no
  // conflict is reported.
  r = check({"A"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "检查了 1 个包，未发现依赖冲突\n");
}

TEST_F(Installed, OneRequirementIsNeverAConflict) {
  // 1.5.0 fails ^2.0.0 and the missing package fails ^1, but each is required by one package only.
  put("A", "1.0.0", R"({"C": "^2.0.0", "missing": "^1"})");
  put("B", "1.0.0");
  put("C", "1.5.0");
  test::CommandResult r = check();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "检查了 3 个包，未发现依赖冲突\n");
}

TEST_F(Installed, NotInstalledPackagesCountAsZeroAndCyclesEnd) {
  put("A", "1.0.0", R"({"B": "^1", "X": ">=1"})");
  put("B", "1.0.0", R"({"A": "^2", "X": "*"})");
  put("D", "1.0.0", R"({"A": "^1"})");
  // The walk from A reaches A again through B: that requirement is recorded, but A is not entered
  // a second time. D adds another to A although A was already visited. X is reached through B
  // first because dependencies are followed in depth before the next one is taken.
  test::CommandResult r = check({"A", "D"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "包「A」的版本要求互相打架（当前装的是 1.0.0）：\n"
            "  · A → B → A 要求 ^2\n"
            "  · D → A 要求 ^1\n"
            "  建议：统一各上游对它的版本要求，或先卸载引起冲突的包\n"
            "包「X」的版本要求互相打架（当前装的是 0.0.0）：\n"
            "  · A → B → X 要求 *\n"
            "  · A → X 要求 >=1\n"
            "  建议：统一各上游对它的版本要求，或先卸载引起冲突的包\n"
            "\n共发现 2 处依赖冲突\n");
}

// A 包.json that is a FIFO or a link to /dev/zero is no manifest: 列表 and
// 检查 take the package as having none (its directory name, version
// "未知"; "0.0.0" and no dependencies) without opening it, so neither waits
// for a writer nor reads the device. A writer waiting to open the FIFO
// tells whether anything opened it; reading the device would take far more
// memory than the child that runs the commands may have.
TEST_F(Installed, ManifestsThatAreNotRegularFilesCountAsMissing) {
  if (test::kSanitized) GTEST_SKIP() << "the address sanitizer needs more room than the limit here";
  // Both packages get two requirements and count as 0.0.0. That fails >=1 for fifo but satisfies
  // both "*" and ^0 for zero, so exactly one conflict is expected.
  put("A", "1.0.0", R"({"fifo": ">=1", "zero": "*"})");
  put("B", "1.0.0", R"({"fifo": "*", "zero": "^0"})");
  test::make_dirs(local_packages() + "/fifo");
  test::make_dirs(local_packages() + "/zero");
  const std::string fifo = local_packages() + "/fifo/包.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (local_packages() + "/zero/包.json").c_str()), 0);
  // Atomic because the main thread reads it while the writer may still be running.
  std::atomic<bool> opened{false};
  std::thread writer([&] {
    // Opening a FIFO for writing blocks until some process opens it for reading, so the next line
    // is reached only once that has happened.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    opened = true;
    if (fd >= 0) ::close(fd);
  });

  // The commands run in a child so that the memory limit, 256 MiB beyond what is already held,
  // does not bind the test process.
  const std::optional<std::string> out = test::text_made_in_child([] {
    test::limit_address_space_past_held(size_t{256} << 20);
    std::string out;
    for (const std::vector<std::string>& command : {std::vector<std::string>{"列表"}, {"检查"}, {"检查", "zero"}}) {
      const test::CommandResult r = test::run_package(command);
      out += std::to_string(r.status) + "\n" + r.out + r.err;
    }
    return out;
  });
  // This must be read before the next line, which opens the FIFO itself and lets the writer
  // through.
  EXPECT_FALSE(opened) << "the FIFO was opened";
  // A non-blocking open for reading succeeds without a writer and releases the thread; without it
  // the join would wait forever.
  if (const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); reader >= 0) ::close(reader);
  writer.join();

  // Asserted only after the join, because returning with a joinable thread would end the process.
  ASSERT_TRUE(out) << "the commands ran out of memory or failed";
  EXPECT_EQ(*out,
            "0\nA 1.0.0\nB 1.0.0\nfifo 未知\nzero 未知\n"
            "1\n包「fifo」的版本要求互相打架（当前装的是 0.0.0）：\n"
            "  · A → fifo 要求 >=1\n"
            "  · B → fifo 要求 *\n"
            "  建议：统一各上游对它的版本要求，或先卸载引起冲突的包\n"
            "\n共发现 1 处依赖冲突\n"
            "0\n检查了 1 个包，未发现依赖冲突\n");
}

// Thirty layers of diamonds (the bottom at depth 60, within the walk's
// limit): 2^30 paths lead to the bottom package, which is visited once,
// with one requirement per package that names it.
TEST_F(Installed, DiamondGraphsVisitEachPackageOnce) {
  const int layers = 30;
  auto any_version_of = [](std::initializer_list<std::string> names) {
    std::string deps;
    // The first name is preceded by the opening brace and later ones by a comma, giving for
    // example {"m0": "*", "n0": "*"}. An empty list would lack the brace.
    for (const std::string& name : names) deps.append(deps.empty() ? "{" : ", ").append("\"").append(name).append("\": \"*\"");
    return deps.append("}");
  };
  // Layer i leads from l(i) through m(i) or n(i) to l(i+1), two steps a layer, so 91 packages hold
  // all the paths.
  for (int i = 0; i < layers; ++i) {
    const std::string n = std::to_string(i), next = "l" + std::to_string(i + 1);
    put("l" + n, "1.0.0", any_version_of({"m" + n, "n" + n}));
    put("m" + n, "1.0.0", any_version_of({next}));
    put("n" + n, "1.0.0", any_version_of({next}));
  }
  put("l" + std::to_string(layers), "1.0.0");
  test::CommandResult r = check({"l0"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "检查了 1 个包，未发现依赖冲突\n");

  put("l" + std::to_string(layers), "3.0.0");  // now both last requirements fail: one conflict, two lines
  put("m29", "1.0.0", R"({"l30": "^1"})");
  put("n29", "1.0.0", R"({"l30": "^2"})");
  r = check({"l0"});
  EXPECT_EQ(r.status, 1);
  const size_t lines = static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
  // The six lines are the heading, one for m29, one for n29, the advice, a blank line and the
  // total. A line for each path would give vastly more.
  EXPECT_EQ(lines, 6u) << r.out;
}

TEST_F(Installed, HostileDependencyNamesNeverBecomePaths) {
  // The planted manifest is bait: its version 9.9.9 must not replace 0.0.0 in the report, and its
  // requirement on A must not appear.
  test::write_tree(root_.path(), {{"包.json", R"({"名字": "outside", "版本": "9.9.9", "依赖": {"A": "^5"}})"}});
  // ".." is required once and so cannot conflict; "../.." is required by both packages and is
  // reported under its literal name.
  put("A", "1.0.0", R"({"../..": ">=1", "..": ">=1"})");
  put("B", "1.0.0", R"({"../..": "^1"})");
  test::CommandResult r = check();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "包「../..」的版本要求互相打架（当前装的是 0.0.0）：\n"
            "  · A → ../.. 要求 >=1\n"
            "  · B → ../.. 要求 ^1\n"
            "  建议：统一各上游对它的版本要求，或先卸载引起冲突的包\n"
            "\n共发现 1 处依赖冲突\n");
}

}  // namespace
}  // namespace tovik
