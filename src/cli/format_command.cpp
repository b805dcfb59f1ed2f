/*
 * Parses the command's words into one FormatOptions, then formats standard input, a single file or
 * a directory's files and returns the exit status. Standard input and a single file differ only in
 * how their text is read; both end in format_single, which compares, prints or rewrites. A
 * directory run has its own loop, because one bad file must not stop the others: it gathers
 * changed and skipped names and sums them up at the end. Functions that return an int have already
 * printed their message, so callers just pass the number on.
 */
#include "cli/format_command.h"

#include <algorithm>
#include <optional>

#include "frontend/lex/tokenizer.h"
#include "io/io.h"
#include "runtime/report.h"
#include "services/run_report.h"
#include "support/files/file_replace.h"
#include "support/options/command_options.h"
#include "tools/formatter.h"
#include "tools/source_files.h"

namespace tovik {

namespace {

// Filled by parse_options and only read afterwards. With neither `write` nor `check` set, a single
// text is printed, while a directory is refused.
struct FormatOptions {
  bool write = false;
  bool check = false;
  bool from_stdin = false;
  uint64_t indent = 4;
  std::optional<std::string> path;
};

// An unsigned decimal: one optional '+', then digits only, within 64 bits.
std::optional<uint64_t> parse_indent(std::string_view text) {
  // Just one sign is dropped: "+4" gives 4, while "++4" fails in the loop and a lone "+" fails the
  // empty test below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Both steps need the check: 18446744073709551615 is accepted, but with a last digit of 6 the
    // product 18446744073709551610 still fits and the addition overflows.
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))
      return std::nullopt;
  }
  return value;
}

// The options, or the exit status of a refusal already reported. A word
// that is no option is the path, a second one is too many.
constexpr OptionSpec kFormatOptions[] = {
    {"--write", false, "-w"},
    {"--check"},
    {"--stdin"},
    {"--indent", true, "", "--indent 需要一个整数"},
};

// An empty result means go on; a number is the status to leave with, and `options` may then be
// only partly filled. Words are applied in order, so the last --indent wins.
std::optional<int> parse_options(std::span<const std::string> args, FormatOptions& options) {
  for (const ScannedWord& w : scan_command_words(args, kFormatOptions, InlineValues::ValueOptions)) {
    // A word that matches no option gets an empty name, so it fails the four comparisons and
    // reaches the path branches at the end.
    const std::string_view name = w.option ? w.option->name : std::string_view();
    if (name == "--write") {
      options.write = true;
    } else if (name == "--check") {
      options.check = true;
    } else if (name == "--stdin") {
      options.from_stdin = true;
    } else if (name == "--indent") {
      // A missing value and one that is no number both end up empty here and share one message; a
      // number that is too large gets its own below.
      std::optional<uint64_t> width = w.value ? parse_indent(*w.value) : std::nullopt;
      if (!width) {
        write_stderr_text(missing_value_message(*w.option) + "\n");
        return 2;
      }
      if (*width > kMaxFormatIndentWidth) {
        write_stderr_text("--indent 需要一个 0 到 " + std::to_string(kMaxFormatIndentWidth) + " 之间的整数\n");
        return 2;
      }
      options.indent = *width;
    } else if (options.path) {
      write_stderr_text("多余的参数：" + std::string(w.word) + "\n");
      return 2;
    } else {
      options.path = std::string(w.word);
    }
  }
  return std::nullopt;
}

std::string write_error_line(std::string_view path, int err) {
  std::string line = "写不了文件「";
  line.append(path).append("」：").append(os_error_text(err)).append("\n");
  return line;
}

// A result the formatter refused as its own fault: said once, and nothing
// of it printed or written.
std::string internal_error_line(std::string_view name, std::string_view difference, std::string_view kept) {
  std::string line = "内部错误：格式化「";
  line.append(name).append("」的结果与原文不符（").append(difference).append("），").append(kept).append("\n");
  return line;
}

// One text: standard input or one file. `name` shows in reports, `rerun`
// in the advice to run again with --write.
int format_single(const FormatOptions& options, std::string_view text, std::string_view name,
                  std::string_view rerun) {
  auto formatted = format_source_text(text, options.indent);
  if (!formatted) {
    const FormatError& e = formatted.error();
    // A lexical error lies in the input and gives 1; otherwise the formatter's own result was
    // refused, which gives 2.
    if (e.lexical) {
      write_stderr_text(render_format_error(*e.lexical, name, text));
      return 1;
    }
    const std::string_view kept = options.check ? "没法判断是否符合统一风格"
                                  : options.write ? "文件保持原样"
                                                  : "没有输出结果";
    write_stderr_text(internal_error_line(name, e.internal, kept));
    return 2;
  }
  // Tested before `write`, so a single text given both options is compared and not rewritten.
  if (options.check) {
    if (formatted.value() == text) return 0;
    std::string line(name);
    line.append(" 没有按统一风格书写（跑 tovik 格式化 ").append(rerun).append(" --write 可自动修）\n");
    write_stderr_text(line);
    return 1;
  }
  if (!options.write) {
    write_stdout_text(formatted.value());
    return 0;
  }
  // Only a file can get here, since format_stdin refuses --write; `name` is therefore the real
  // path and not "<stdin>".
  if (int err = replace_file_contents(std::string(name), formatted.value())) {
    write_stderr_text(write_error_line(name, err));
    return 2;
  }
  write_stdout_text("已格式化 " + std::string(name) + "\n");
  return 0;
}

// The clash with --write is refused before anything is read, so the command does not wait for
// input it would not use.
int format_stdin(const FormatOptions& options) {
  if (options.write) {
    write_stderr_text("--write 不能和 --stdin 一起用\n");
    return 2;
  }
  auto bytes = read_all_stdin(tokenizing_stops_at_final_char);
  if (!bytes) {
    write_stderr_text("读不了标准输入：" + describe_read_error(bytes.error()) + "\n");
    return 2;
  }
  // Bytes that are not UTF-8 are replaced here, whereas format_file refuses such a file. The
  // decoded temporary lives until format_single returns, so the view it receives stays valid.
  return format_single(options, utf8::decode_lossy(bytes.value()), "<stdin>", "-");
}

int format_file(const FormatOptions& options, const std::string& path) {
  auto text = read_text_file(path, tokenizing_stops_at_final_char);
  if (!text) {
    const FileReadError& e = text.error();
    // Every case returns, so the code after the switch runs only when the text was read.
    switch (e.kind) {
      case FileReadError::Kind::NotFound: write_stderr_text("找不到文件「" + path + "」\n"); return 1;
      case FileReadError::Kind::PermissionDenied: write_stderr_text("没有权限读取「" + path + "」\n"); return 2;
      case FileReadError::Kind::NotUtf8: write_stderr_text(not_utf8_file_line(path)); return 1;
      case FileReadError::Kind::Other:
        write_stderr_text("读不了文件「" + path + "」：" + describe_read_error(e) + "\n");
        return 2;
    }
  }
  // The normalised text is also what --check compares with, so a file is not reported for line
  // ends that normalising already changed.
  return format_single(options, normalize_line_ends(text.value()), path, path);
}

int format_directory(const FormatOptions& options, const std::string& dir) {
  if (!options.check && !options.write) {
    write_stderr_text("「" + dir + "」是目录，请说明要做什么：\n  tovik 格式化 " + dir +
                      " --check   # 只检查（未格式化则退出码 1）\n  tovik 格式化 " + dir +
                      " --write   # 就地改写目录里所有 .tvk\n");
    return 2;
  }
  const std::vector<std::string> files = collect_format_targets(dir);
  if (files.empty()) {
    write_stderr_text("「" + dir + "」里没有 .tvk 文件\n");
    return 2;
  }

  // `changed` holds each file whose formatted text differs, even if writing it fails later;
  // `skipped` holds those that could not be read or formatted, with the reason.
  std::vector<std::string> changed, skipped;
  size_t write_failures = 0;
  for (const std::string& path : files) {
    // For messages only. Reading and writing use `path`, because a name with replaced bytes may no
    // longer name the file.
    const std::string shown = utf8::decode_lossy(path);
    auto read = read_listed_text_file(path);
    if (!read) {
      skipped.push_back(shown + "（读不了：" + describe_read_error(read.error()) + "）");
      continue;
    }
    const std::string text = normalize_line_ends(read.value());
    auto formatted = format_source_text(text, options.indent);
    if (!formatted) {
      const FormatError& failure = formatted.error();
      if (!failure.lexical) {
        skipped.push_back(shown + "（内部错误：格式化的结果与原文不符，" + failure.internal + "；文件保持原样）");
        continue;
      }
      const TokenizeError& e = *failure.lexical;
      skipped.push_back(shown + "（" + std::string(e.code()) + " " +
                        std::string(error_title_for_code(e.code()).value_or("词法错误")) +
                        "——先修好这处词法错误，再格式化）");
      continue;
    }
    if (formatted.value() == text) continue;
    changed.push_back(shown);
    if (!options.write) continue;
    // A failed write is counted and the loop goes on; the name is already in `changed`, which is
    // why the summary subtracts the failures.
    if (int err = replace_file_contents(path, formatted.value())) {
      write_stderr_text(write_error_line(shown, err));
      ++write_failures;
    } else {
      write_stdout_text("已格式化 " + shown + "\n");
    }
  }

  if (options.check) {
    if (changed.empty()) {
      write_stdout_text("全部 " + std::to_string(files.size()) + " 个文件都符合统一风格\n");
    } else {
      std::string text = std::to_string(changed.size()) + "/" + std::to_string(files.size()) +
                         " 个文件没有按统一风格书写（跑 tovik 格式化 " + dir + " --write 可自动修）：\n";
      for (const std::string& name : changed) text += "  " + name + "\n";
      write_stderr_text(text);
    }
  } else {
    // A file whose write failed was not rewritten, nor does it conform.
    const size_t rewritten = changed.size() - write_failures;
    const bool rest_conform = write_failures == 0 && changed.size() < files.size();
    write_stdout_text("共 " + std::to_string(files.size()) + " 个文件，改写了 " + std::to_string(rewritten) + " 个" +
                      (rest_conform ? "（其余本来就符合）" : "") + "\n");
  }
  for (const std::string& entry : skipped) write_stderr_text("跳过：" + entry + "\n");

  if (!skipped.empty() || write_failures > 0) return 1;
  // With 2 of 5 files differing and none skipped or failed, --check gives 1 but --write alone
  // gives 0, as the files are now rewritten.
  return options.check && !changed.empty() ? 1 : 0;
}

}  // namespace

// Sorts on the decoded text but returns the original path bytes. The sort is stable, so paths that
// decode to the same text keep the order they were collected in.
std::vector<std::string> collect_format_targets(const std::string& dir) {
  std::vector<std::string> files;
  collect_source_files(dir, files);
  std::vector<std::pair<std::string, std::string>> keyed;  // (text, path)
  keyed.reserve(files.size());
  // std::move is only a cast here; the path is moved from inside emplace_back, after decode_lossy
  // has read it, so the order of the two arguments does not matter.
  for (std::string& path : files) keyed.emplace_back(utf8::decode_lossy(path), std::move(path));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  files.clear();
  for (auto& [text, path] : keyed) files.push_back(std::move(path));
  return files;
}

std::string render_format_error(const TokenizeError& error, std::string_view name, std::string_view text) {
  RunError record;
  // A zero line or column is raised to 1, so an error at 0:0 is reported at 1:1.
  record.line = error.line == 0 ? 1 : error.line;
  record.col = error.col == 0 ? 1 : error.col;
  record.span = error.span;
  record.kind = error_title_for_code(error.code()).value_or("词法错误");
  record.message = error.message;
  record.code = std::string(error.code());
  record.hint = error.hint;
  const std::vector<std::string> lines = split_source_lines(text);
  return render_error_report(record, name, [&](uint32_t n) { return source_line_from_list(lines, n); });
}

int run_format_command(std::span<const std::string> args) {
  FormatOptions options;
  if (std::optional<int> refused = parse_options(args, options)) return *refused;
  // --stdin is tested before the path, so a path given along with it is ignored.
  if (options.from_stdin) return format_stdin(options);
  if (!options.path) {
    write_stderr_text("请给出要格式化的文件，或用 --stdin 从标准输入读取\n");
    return 2;
  }
  // A path that does not exist is no directory, so format_file gets it and reports it as not
  // found.
  if (is_directory(*options.path)) return format_directory(options, *options.path);
  return format_file(options, *options.path);
}

}  // namespace tovik
