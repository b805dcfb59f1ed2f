#include "cli/check_command.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "frontend/lex/tokenizer.h"
#include "io/io.h"
#include "runtime/report.h"
#include "services/check_symbols.h"
#include "support/json/json_out.h"
#include "tools/source_files.h"

namespace tovik {

namespace {

CheckIssue read_failure(std::string message) {
  const CheckCodeEntry& entry = check_code_entry(CheckCode::CheckRead);
  CheckIssue issue;
  issue.code = entry.code;
  issue.level = entry.level;
  issue.message = "读不了文件：" + message;
  return issue;
}

// The key under which a file counts as already checked: its canonical
// path, or the path itself when it has none.
std::string file_key(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string key = resolved;
  std::free(resolved);
  return key;
}

class CheckRun {
 public:
  void check_path(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      // Missing paths were refused before; anything else that cannot be
      // looked at is reported like a file that cannot be read.
      add(path, read_failure(os_error_text(errno)));
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      // A directory named here that cannot be listed is reported, not
      // counted as checked (those found below it are passed over).
      DIR* listing = ::opendir(path.c_str());
      if (!listing) {
        add(path, read_failure(os_error_text(errno)));
        return;
      }
      ::closedir(listing);
      std::vector<std::string> files;
      collect_check_targets(path, files);
      for (const std::string& file : files) check_file(file, Named::ByWalk);
    } else {
      check_file(path, Named::ByUser);
    }
  }

  std::vector<FileCheckIssue> take_sorted() {
    std::stable_sort(issues_.begin(), issues_.end(), [](const FileCheckIssue& a, const FileCheckIssue& b) {
      if (a.file != b.file) return a.file < b.file;
      if (a.issue.line != b.issue.line) return a.issue.line < b.issue.line;
      if (a.issue.col != b.issue.col) return a.issue.col < b.issue.col;
      return a.issue.code < b.issue.code;
    });
    return std::move(issues_);
  }

 private:
  // Who named the file: the command line, or a directory walk.
  enum class Named { ByUser, ByWalk };

  void check_file(const std::string& path, Named named) {
    if (!seen_.insert(file_key(path)).second) return;
    // A path on the command line is read whatever it is, as 格式化 reads
    // one: a pipe, a process substitution, /dev/stdin; a device is read
    // only until its verdict is known (its first byte that is not UTF-8, a
    // NUL that cannot be code) or to the bound of every text. A directory's
    // listing can hold pipes and devices under a source name, or get one in
    // place of a file it listed; opening one would wait for a writer nobody
    // asked for or read without end, so there the kind is told on the open
    // file.
    auto text = named == Named::ByUser ? read_text_file(path, tokenizing_stops_at_final_char)
                                       : read_listed_text_file(path);
    if (!text) {
      add(path, read_failure(describe_read_error(text.error())));
      return;
    }
    const std::string shown = utf8::decode_lossy(path);
    for (CheckIssue& issue : check_source_text(text.value(), shown, symbols_))
      issues_.push_back({shown, std::move(issue)});
  }

  void add(const std::string& path, CheckIssue issue) { issues_.push_back({utf8::decode_lossy(path), std::move(issue)}); }

  const CheckSymbols symbols_ = build_check_symbols();
  std::set<std::string> seen_;
  std::vector<FileCheckIssue> issues_;
};

std::string text_report(const std::vector<FileCheckIssue>& issues) {
  std::string out;
  size_t errors = 0;
  std::set<std::string_view> files;
  for (const FileCheckIssue& item : issues) {
    const CheckIssue& issue = item.issue;
    if (!item.file.empty()) out += item.file + ":";
    // A message can quote a character of the file, a control character
    // (a NUL, an escape) included: shown, never sent to the terminal.
    out += std::to_string(issue.line) + ":" + std::to_string(issue.col) + ": [" + issue.level + "] " + issue.code +
           "：" + escape_controls(issue.message);
    if (!issue.hint.empty()) out += "\n    提示：" + escape_controls(issue.hint);
    out += "\n";
    if (issue.level == "error") ++errors;
    files.insert(item.file);
  }
  out += "\n共 " + std::to_string(issues.size()) + " 个问题（错误 " + std::to_string(errors) + " 个 / 警告 " +
         std::to_string(issues.size() - errors) + " 个），涉及 " + std::to_string(files.size()) + " 个文件。\n";
  out += "（只是提醒，不改你的代码；确认无误可以照常运行）\n";
  return out;
}

bool path_missing(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

std::string write_check_json_report(const std::vector<FileCheckIssue>& issues) {
  std::string out = "{\n  \"ok\": ";
  out += issues.empty() ? "true" : "false";
  out += ",\n  \"issues\": ";
  if (issues.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (size_t i = 0; i < issues.size(); ++i) {
      const CheckIssue& issue = issues[i].issue;
      auto member = [&](std::string_view key, const std::string& value, bool last = false) {
        out.append("      \"").append(key).append("\": ").append(value).append(last ? "\n" : ",\n");
      };
      if (i > 0) out += ",\n";
      out += "    {\n";
      member("file", quote_json_string(issues[i].file));
      member("code", quote_json_string(issue.code));
      member("level", quote_json_string(issue.level));
      member("line", std::to_string(issue.line));
      member("col", std::to_string(issue.col));
      member("message", quote_json_string(issue.message));
      member("hint", quote_json_string(issue.hint));
      member("name", quote_json_string(issue.name), true);
      out += "    }";
    }
    out += "\n  ]";
  }
  out += "\n}";
  return out;
}

int run_check_command(std::span<const std::string> args) {
  bool json = false;
  std::vector<std::string> paths;
  for (const std::string& arg : args) {
    if (arg == "--json") json = true;
    else paths.push_back(arg);
  }
  if (paths.empty()) paths.emplace_back(".");

  bool missing = false;
  for (const std::string& path : paths) {
    if (!path_missing(path)) continue;
    write_stderr_text("找不到文件或目录「" + path + "」\n");
    missing = true;
  }
  if (missing) return 2;

  CheckRun run;
  for (const std::string& path : paths) run.check_path(path);
  const std::vector<FileCheckIssue> issues = run.take_sorted();

  if (json) {
    write_stdout_text(write_check_json_report(issues) + "\n");
  } else if (issues.empty()) {
    write_stdout_text("检查了 " + std::to_string(paths.size()) + " 个路径，没发现问题。\n");
  } else {
    write_stdout_text(text_report(issues));
  }
  return issues.empty() ? 0 : 1;
}

}  // namespace tovik
