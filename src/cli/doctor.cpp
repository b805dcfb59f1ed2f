/*
 * Gathers the environment report in one string, out, which the steps append to in a fixed order
 * and run_doctor_command starts and ends. Two steps return a verdict, the executable's path and
 * the index sources; the PATH search and the package directories only inform. The combined verdict
 * picks both the closing line and the exit status. Before the network check the text so far is
 * written, and that check writes again after each source, so every write there is followed by a
 * clear, or lines would appear twice.
 */
#include "cli/doctor.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "contract/version.h"
#include "io/io.h"
#include "packages/index_source.h"
#include "packages/locations.h"
#include "support/process/process_state.h"

namespace tovik {

namespace {

// The directory part of a path, empty when it has none.
std::string parent_directory(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // A slash at position 0 is kept, since substr(0, 0) would be empty: "/x" gives "/", while
  // "/usr/bin/x" gives "/usr/bin".
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Step: the running executable; false when its path is unknown.
bool report_executable(std::string& out) {
  std::optional<std::string> path = executable_path();
  if (!path) {
    out += "  可执行文件：拿不到路径 [异常]\n";
    return false;
  }
  out += "  可执行文件：" + *path + "\n";
  if (std::string dir = parent_directory(*path); !dir.empty()) out += "  安装位置：" + dir + "\n";
  return true;
}

void report_path_search(std::string& out) {
  if (std::optional<std::string> path = env_get("PATH")) {
    std::string_view rest(*path);
    for (;;) {
      size_t colon = rest.find(':');
      std::string candidate = join_path_text(rest.substr(0, colon), kExecutableName);
      if (is_regular_file(candidate)) {
        out += "  PATH：已找到 [OK]（" + candidate + "）\n";
        return;
      }
      // Must come before the removal: npos + 1 wraps to 0, so the last entry would be tried
      // forever.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  const std::string name(kExecutableName);
  out += "  PATH：没找到 `" + name + "` [提示]\n";
  out += "    把可执行文件所在目录加进 PATH 就能直接敲 `" + name + "`；不加也行，用完整路径一样跑\n";
}

void report_package_dirs(std::string& out) {
  out += "  包目录（搜索顺序）：\n";
  int number = 0;
  for (std::string dir : package_search_dirs()) {
    bool exists = is_directory(dir);
    // dir is a copy, and its existence was tested before this, so the slashes change only in the
    // printed text.
    for (char& c : dir)
      if (c == '\\') c = '/';
    out += "    " + std::to_string(++number) + ". " + dir + "（" + (exists ? "已存在" : "首次安装时创建") + "）\n";
  }
}

// Step: every index source; false when none is reachable.
bool report_index_sources(std::string& out) {
  std::vector<std::string> sources = package_index_sources();
  size_t reachable = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    std::string number = std::to_string(i + 1);
    Outcome<std::string> text = load_package_index(sources[i]);
    // A failed load is carried over as a failed parse, so one branch below reports both kinds of
    // error.
    Outcome<Json> index = text ? parse_package_index(text.value()) : Outcome<Json>::failure(text.error());
    if (index) {
      ++reachable;
      const Json* packages = index.value().find("包");
      // An index that parses but has no object under this key still counts as reachable, with 0
      // packages.
      size_t count = packages != nullptr && packages->is_obj() ? packages->as_obj().size() : 0;
      out += "  索引源 " + number + "：可达 [OK]（" + std::to_string(count) + " 个包）\n";
    } else {
      out += "  索引源 " + number + "：不可达 [警告]（" + index.error() + "）\n";
    }
    out += "      " + sources[i] + "\n";
    write_stdout_text(out);  // a source can take seconds: show each as it is known
    out.clear();
  }
  // An empty source list ends here too, and so counts as a problem.
  if (reachable == 0) {
    out += "    建议：检查网络/代理；或用 `--index <索引地址>` 指定别的源\n";
    return false;
  }
  if (reachable < sources.size())
    out += "    提示：" + std::to_string(reachable) + "/" + std::to_string(sources.size()) +
           " 个源可用 —— 主源不通时安装会变慢（会先等一个超时再去试下一个）\n";
  return true;
}

}  // namespace

int run_doctor_command(bool no_net) {
  std::string out = "== 青简环境自检 ==\n";
  out += "  版本：" + std::string(kToolVersion) + "\n";
  out += "  引擎：Telv 单二进制（零第三方依赖，**不需要 Python**）\n";
  bool healthy = report_executable(out);
  report_path_search(out);
  report_package_dirs(out);
  out += ::isatty(1) ? "  标准输出：交互式终端 [OK]\n" : "  标准输出：被重定向（管道/文件）\n";
  if (no_net) {
    out += "  包索引：跳过联网检查（--no-net）\n";
  } else {
    write_stdout_text(out);
    out.clear();
    // The call stands left of && so that the sources are checked even when healthy is already
    // false.
    healthy = report_index_sources(out) && healthy;
  }
  out += "\n";
  out += healthy ? "[OK] 环境正常，可以开始写青简代码了。\n" : "[警告] 发现环境问题，请按上方建议修复。\n";
  write_stdout_text(out);
  return healthy ? 0 : 1;
}

}  // namespace tovik
