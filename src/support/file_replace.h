// The one way a whole file is written: every writer of the tool (the file
// modules, json, 配置, 表格, archives, the formatter's --write, the package
// commands, the REPL's history) goes through it.
//
// A file is either replaced or written in place, by what it is:
//
// - Replaced: a regular file with a single link that the process owns and
//   may write, or a new file. The bytes go to a temporary file beside it
//   (".{name}.tovik-partial-{pid}-{n}"), which is flushed to the disk, takes
//   the old file's permission bits, group and extended attributes (those it
//   can copy), and is renamed over it. A failure at any step (a full disk, a
//   file-size limit) removes the temporary file and leaves the old content
//   as it was.
// - Written in place (opened, truncated, written, as a shell's `>` does):
//   everything else. Devices and pipes; a path reached through one of the
//   system's descriptor links (/dev/stdout, /dev/fd/N, /proc/self/fd/N),
//   whose target is an open file that must stay the one written; files of
//   /proc, /sys and the like; another user's file (its owner and group
//   stay); a file with several hard links (every name sees the new
//   content); a file where no temporary file may be made beside it or where
//   the rename is refused (a bind-mounted file: EBUSY, EXDEV). A failure
//   part-way leaves such a file truncated, as it would the shell's write.
//
// Symbolic links are followed as opening the path would follow them, up to
// the system's own limit: the file they lead to is written and the links
// stay. A file the process may not write is refused with the system's
// reason, whichever way it would have been written.
//
// The process ignores SIGXFSZ (main), so a write past the file-size limit
// fails with EFBIG like any other write error instead of ending the tool.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/outcome.h"

namespace tovik {

struct WholeFileOptions {
  // The permission bits the file ends with, exactly (the umask does not
  // apply): a new file, a replaced one and one written in place that the
  // process owns. None: a new file gets 0666 less the umask and an existing
  // one keeps its bits.
  std::optional<mode_t> mode;
};

// A whole-file write under way: open, write the content in any number of
// pieces, commit. Destroying it before a successful commit abandons the
// write: a temporary file is removed (a file written in place keeps what
// was written).
class WholeFileWriter {
 public:
  WholeFileWriter() = default;
  WholeFileWriter(const WholeFileWriter&) = delete;
  WholeFileWriter& operator=(const WholeFileWriter&) = delete;
  ~WholeFileWriter();

  // Decides how the file is written and opens it (or the temporary file);
  // 0, or the error number of the failed step (kNulInPath for such a path).
  int open(const std::string& path, const WholeFileOptions& options = {});

  // Appends bytes; 0 or the error number (the first failure sticks).
  int write(std::string_view bytes);

  // Finishes: the file holds exactly what was written. 0 or the error
  // number; on failure a replaced file keeps its old content.
  int commit();

  // Whether the file is written in place (after a successful open).
  bool in_place() const noexcept { return in_place_; }

 private:
  void abandon() noexcept;
  int finish_in_place_from_temp();

  std::string target_;
  std::string temp_;
  int fd_ = -1;       // the file written: the temporary file, or the target in place
  int old_fd_ = -1;   // the existing target, opened for writing (replacement only)
  int error_ = 0;
  bool in_place_ = false;
  std::optional<mode_t> mode_;
  bool existed_ = false;
  mode_t old_mode_ = 0;
  gid_t old_gid_ = 0;
};

// The whole write in one call; 0 or the error number.
int replace_file_contents(const std::string& path, std::string_view bytes, const WholeFileOptions& options = {});

// The same with the failure as the system's wording ("... (os error N)").
OutcomeStatus replace_file_bytes(const std::string& path, std::string_view bytes,
                                 const WholeFileOptions& options = {});

}  // namespace tovik
