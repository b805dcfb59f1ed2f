// The REPL's history: the inputs of this and earlier sessions, oldest first,
// at most kMaxReplHistory of them, kept in a UTF-8 file of one entry per
// line (an entry of several lines, a finished block, is written with its
// line feeds and so comes back as several entries).
//
// What is typed can hold secrets, so the file is created readable and
// writable by its owner only, and so is every directory made for it; a file
// this tool writes again is kept that way. Nothing typed waits for the end
// of the session to reach the disk: the first entry of a session replaces
// the file with the whole history, every later one is appended to it, and a
// session that ends normally writes the whole history again (which trims a
// file that appends have grown past the limit). A session ended by a signal
// therefore loses nothing it had stored. Failures to read or write the file
// are silent, memory too short to store an entry or to write the file
// included: a REPL without history is still a REPL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

inline constexpr size_t kMaxReplHistory = 500;

// TOVIK_HISTORY when set and not empty; otherwise ".tovik/repl_history.txt"
// under the home directory: USERPROFILE when set, else HOME when set (empty
// values count as set), else ".".
std::string repl_history_path();

// Stores an input: its line ends at the end dropped; nothing for a text
// that is only white space or that equals the newest entry; the oldest
// entries dropped beyond the limit. Gives whether the text was stored.
bool repl_history_push(std::vector<std::string>& history, std::string_view text);

// The text without the CR and LF characters at its end: how an input line
// is kept and an entry stored.
std::string_view without_line_ends(std::string_view text);

// The history listing of the 历史 command: the newest 20 entries with their
// positions in the whole history, and a note of the count beyond that.
std::string repl_history_listing(const std::vector<std::string>& history);

// The history and its file.
class ReplHistory {
 public:
  // Reads the file at `path`; an unreadable, missing or non-UTF-8 file gives
  // an empty history.
  explicit ReplHistory(std::string path);

  const std::vector<std::string>& entries() const { return entries_; }

  // repl_history_push, and a stored entry goes to the file at once. Never
  // fails: what cannot be stored or written is left out.
  void add(std::string_view text);

  // Writes the whole history to the file, replacing it; a file that cannot
  // be written (for want of memory too) is left as it is.
  void save();

 private:
  std::string path_;
  std::vector<std::string> entries_;
  bool file_current_ = false;  // the file holds the history as written by this session
};

}  // namespace tovik
