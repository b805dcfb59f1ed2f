/*
 * Keeps the input history in memory and mirrors it to a file. Loading and adding both go through
 * repl_history_push, so the same trimming, duplicate and size rules hold for old and new entries.
 * ReplHistory then picks between a cheap append and a full replacement by file_current_, which is
 * true only after a successful save.
 */
#include "repl/history.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <optional>

#include "io/io.h"
#include "support/files/file_replace.h"
#include "support/process/process_state.h"
#include "support/text/unicode.h"

namespace tovik {

namespace {

constexpr size_t kListedEntries = 20;
constexpr mode_t kOwnerOnlyFile = 0600;
constexpr mode_t kOwnerOnlyDirectory = 0700;

std::string history_file_text(const std::vector<std::string>& entries) {
  // Read back, this lone line feed is a blank entry, which repl_history_push refuses, so an empty
  // history stays empty.
  if (entries.empty()) return "\n";
  std::string text;
  for (const std::string& entry : entries) {
    text += entry;
    text += '\n';
  }
  return text;
}

// Makes the directories above the file that are missing, owner-only.
void make_parent_directories(const std::string& path) {
  // Starting at 1 skips a leading root slash. "/a/b/h.txt" tries "/a", then "/a/b"; the part after
  // the last slash is never made a directory.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), kOwnerOnlyDirectory);  // an existing one is left as it is
  }
}

// Replaces the file's content without ever leaving it half written, owner
// only (support/files/file_replace.h).
bool replace_owner_only_file(const std::string& path, std::string_view text) {
  return replace_file_contents(path, text, WholeFileOptions{kOwnerOnlyFile}) == 0;
}

bool append_to_owner_only_file(const std::string& path, std::string_view text) {
  // The mode counts only when O_CREAT makes the file; an existing one keeps its permissions.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kOwnerOnlyFile);
  if (fd < 0) return false;
  bool ok = write_fd(fd, text);
  // close comes first in the condition so that the descriptor is released even after a failed
  // write.
  return ::close(fd) == 0 && ok;
}

}  // namespace

std::string_view without_line_ends(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::string repl_history_path() {
  std::optional<std::string> chosen = env_get("TOVIK_HISTORY");
  if (chosen && !chosen->empty()) return *chosen;
  std::optional<std::string> home = env_get("USERPROFILE");
  if (!home) home = env_get("HOME");
  std::string path = home ? *home : ".";
  // An empty home gets no slash, which keeps the path relative instead of pointing at the root.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + ".tovik/repl_history.txt";
}

bool repl_history_push(std::vector<std::string>& history, std::string_view text) {
  text = without_line_ends(text);
  if (trim_white_space(text).empty()) return false;
  // Only a repeat of the newest entry is refused: a, b, a keeps all three.
  if (!history.empty() && history.back() == text) return false;
  history.emplace_back(text);
  if (history.size() > kMaxReplHistory) history.erase(history.begin(), history.end() - kMaxReplHistory);
  return true;
}

std::string repl_history_listing(const std::vector<std::string>& history) {
  if (history.empty()) return "（还没有历史）\n";
  const size_t n = history.size();
  // With 23 entries first is 3, so the listing shows positions 4 to 23.
  const size_t first = n > kListedEntries ? n - kListedEntries : 0;
  std::string out;
  for (size_t i = first; i < n; ++i) {
    // Room for a 64-bit number's 20 digits, two spaces and the terminating NUL.
    char position[24];
    std::snprintf(position, sizeof position, "%4zu  ", i + 1);
    out += position;
    out += history[i];
    out += '\n';
  }
  if (n > kListedEntries) {
    out += "（只显示最近 " + std::to_string(kListedEntries) + " 条，共 " + std::to_string(n) + " 条）\n";
  }
  return out;
}

ReplHistory::ReplHistory(std::string path) : path_(std::move(path)) {
  auto text = read_text_file(path_);
  if (!text) return;
  std::string_view rest = text.value();
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    // Without a final line feed nl is npos, and substr takes all that is left.
    repl_history_push(entries_, rest.substr(0, nl));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
}

void ReplHistory::add(std::string_view text) {
  try {
    if (!repl_history_push(entries_, text)) return;
    // An append needs a file this session has already written whole. If there is none, or the
    // append fails, control falls through to save, which also replaces a partly appended entry.
    if (file_current_ && append_to_owner_only_file(path_, entries_.back() + "\n")) return;
  } catch (const std::bad_alloc&) {
    // Memory too short to keep the entry or to write it: the history goes
    // without it, and the input runs as it would.
    file_current_ = false;
    return;
  }
  save();
}

void ReplHistory::save() {
  try {
    make_parent_directories(path_);
    // A failed replacement clears the flag, so the next stored entry tries the whole file again.
    file_current_ = replace_owner_only_file(path_, history_file_text(entries_));
  } catch (const std::bad_alloc&) {
    file_current_ = false;  // the next entry writes the whole history again
  }
}

}  // namespace tovik
