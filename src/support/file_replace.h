// The one way a whole file is written: every writer of the tool (the file
// modules, json, 配置, 表格, archives, the formatter's --write, the package
// commands, the REPL's history) goes through it.
//
// A file is either replaced or written in place, by what it is:
//
// - Replaced: a new file, or a regular file with a single link that the
//   process owns and may write and that no other descriptor has open (the
//   process's own included). The bytes go to a temporary file beside it,
//   which is flushed to the disk, takes the old file's permission bits,
//   group and extended attributes (those it can copy), and then takes the
//   file's name by a rename. A failure at any step (a full disk, a
//   file-size limit) leaves the old content as it was.
// - Written in place (opened, truncated, written, as a shell's `>` does):
//   everything else. Devices and pipes; a path reached through one of the
//   system's descriptor links (/dev/stdout, /dev/fd/N, /proc/self/fd/N),
//   whose target is an open file that must stay the one written; files of
//   /proc, /sys and the like; another user's file (its owner and group
//   stay); a file with several hard links (every name sees the new
//   content); a file another descriptor has open (a logger appending to
//   it, the script's own handle from 打开: they go on writing into the file
//   that has the name, not into one that was deleted); a file where no
//   temporary file may be made beside it or where the rename is refused (a
//   bind-mounted file: EBUSY, EXDEV). A failure part-way leaves such a file
//   truncated, as it would the shell's write; a write whose length is known
//   beforehand (replace_file_contents) is refused before that when it would
//   pass the file-size limit or the room left on the disk. One of the
//   process's own descriptors opened for appending (standard output under
//   `>>`) is appended to, not truncated.
//
// That nobody else has the old file open is what a write lease on it
// (F_SETLEASE) shows: the system grants one only then, and the writer holds
// it from before the first byte until the rename. A file system without leases, or leases turned off
// (/proc/sys/fs/leases-enable), means written in place. Another program
// that opens the file meanwhile breaks the lease: the system announces it
// with SIGIO, whose handler (installed with the first lease, so the signal
// never ends the tool, on whichever thread it lands) gives every lease up
// at once, so the opener waits for no write; the writer sees the lease
// gone just before the rename and finishes by writing the old file in
// place, so what the opener holds is the file with the name. An open whose
// path was looked up in the instant between that look and the rename still
// gets the old file, as with every writer that renames.
//
// The replacement keeps no privilege the content did not earn: never file
// capabilities (security.capability), and the set-user-id and set-group-id
// bits only as a write in place by the same process would keep them (the
// system clears them on such a write unless the writer may set them, as
// root may): the bits are given to the temporary file and the system's own
// clearing is applied to it by truncating it before the rename.
//
// An interrupted write leaves nothing behind. The temporary file is
// anonymous (O_TMPFILE) where the file system allows, and gets a name only
// for the rename; elsewhere it has a name for the whole write
// (".{name}.tovik-partial-{pid}-{n}", recognisable by is_partial_file_name).
// Every name that exists is on record (a fixed table a signal handler may
// read): remove_partial_files removes them, and the end-signal handler
// (support/command_guard.h), where the first such name registers it, calls
// it before the tool ends; remove_partial_files_of does the same for a timed
// run given up at its deadline. Only a SIGKILL, which no handler sees, can
// leave such a file (where files are anonymous, only in the instant of the
// rename). The table holds kPartialSlots writes at once; a write beyond
// them is written in place. A replacement whose run (support/cancel.h) is
// cancelled before its commit names nothing more: the commit fails with
// ECANCELED and the old file stays.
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

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/outcome.h"

namespace tovik {

class CancelSignal;

// The whole-file writes one process may have under way with a lease or a
// temporary file at once.
inline constexpr size_t kPartialSlots = 128;

struct WholeFileOptions {
  // The permission bits the file ends with, exactly (the umask does not
  // apply): a new file, a replaced one and one written in place that the
  // process owns. None: a new file gets 0666 less the umask and an existing
  // one keeps its bits.
  std::optional<mode_t> mode;
  // The number of bytes that will be written, when known beforehand: a
  // write it shows must pass the file-size limit (EFBIG) or the room on the
  // disk (ENOSPC, EDQUOT) fails before a file written in place is
  // truncated.
  std::optional<uint64_t> size = std::nullopt;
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
  int in_place_by_fd(const WholeFileOptions& options);
  bool take_lease() noexcept;
  void give_up_lease() noexcept;
  bool lease_stands() const noexcept;
  int name_temporary(bool for_rename);
  void unname_temporary() noexcept;
  int put_in_place();
  int copy_temp_into(int out);
  int finish_in_place_from_temp();

  std::string base_;      // the target's name in its directory (replacement only)
  int dir_fd_ = -1;       // the target's directory (O_PATH), where the temporary file lives
  int fd_ = -1;           // the file written: the temporary file, or the target in place
  int old_fd_ = -1;       // the existing target, opened for writing (replacement only)
  int slot_ = -1;         // the write's entry in the table of leases and names
  int error_ = 0;
  bool in_place_ = false;
  bool anonymous_ = false;  // the temporary file has no name (O_TMPFILE)
  bool leased_ = false;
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

// Removes every temporary file of a write under way that has a name on the
// disk. Async-signal-safe: the end-signal handler calls it before the tool
// ends by the signal. A write whose file it removed fails at its rename
// and leaves the old content.
void remove_partial_files() noexcept;

// The same for the writes of one run: those begun on a thread whose cancel
// signal (support/cancel.h) was `run`, which must be raised already. Called
// from another thread when a timed run is given up at its deadline; no name
// of those writes appears afterwards.
void remove_partial_files_of(const CancelSignal* run) noexcept;

// Whether a file name is one this writer gives its temporary files (which
// only a killed process can leave behind): walks that gather files skip
// them.
bool is_partial_file_name(std::string_view name);

// Whether temporary files are anonymous where the file system allows (the
// default). Tests turn it off to exercise named temporary files on a file
// system that has anonymous ones.
void set_anonymous_temporary_files(bool allowed);

}  // namespace tovik
