// The one way a whole file is written: every writer of the tool (the file
// modules, json, 配置, 表格, archives, the formatter's --write, the package
// commands, the REPL's history) goes through it. Appends go through
// support/files/file_append.h.
//
// The writer stands in parts, each header with its own rules: this one,
// the roads a write takes and the writer that takes them; what it asks of
// the file before and at the commit (support/files/write_target.h); its
// temporary files and the leases it holds over a rename, which the end
// signals and a timed run's deadline clean up
// (support/files/partial_files.h).
//
// A file is replaced, or written in place, by what it is and by who else
// has it open when the new content is complete:
//
// - Replaced: a new file, or a regular file with a single link that the
//   process owns and may write, unless someone holds it open for writing
//   when the write commits. The bytes go to a temporary file beside it,
//   which is flushed to the disk, takes the old file's permission bits,
//   group and extended attributes (those it can copy), and then takes the
//   file's name by a rename. Readers, the process's own 打开 handles for
//   reading among them, keep the old file and read it whole; whoever opens
//   the name afterwards gets the new one, whole. A failure at any step (a
//   full disk, a file-size limit) leaves the old content as it was.
// - Written in place, keeping the file (its inode, every name and open
//   descriptor of it): a regular file that another descriptor holds open
//   for writing when the write commits (a logger appending to it, the
//   script's own append handle from 打开: they go on writing into the file
//   that has the name, not into one that was deleted); another user's file
//   (its owner and group stay); a file with several hard links (every name
//   sees the new content); a file where no temporary file may be made
//   beside it or where the rename is refused (a bind-mounted file: EBUSY,
//   EXDEV). The content is gathered in a temporary file beside it first
//   (always when the writer learns of the file's road only at the commit;
//   for the others when the length is not known beforehand), and the file
//   is truncated and written from it once the whole content is there and
//   the file-size limit and the room on the disk are known to let it fit.
//   Written straight instead (a length known beforehand, as
//   replace_file_contents gives, or no temporary file possible beside it),
//   the file is checked against the same two before it is truncated when
//   the length is known. A failure the system foretells thus leaves the old
//   content, save for a write of unknown length where no temporary file can
//   be made; an I/O error part-way through the copy leaves the file cut, as
//   it would a shell's write.
// - Written straight, as a shell's `>` writes it (opened, truncated,
//   written): everything that is no regular file of its own (devices and
//   pipes; a path reached through one of the system's descriptor links,
//   /dev/stdout, /dev/fd/N, /proc/self/fd/N, whose target is an open file
//   that must stay the one written; files of /proc, /sys and the like). One
//   of the process's own descriptors opened for appending (standard output
//   under `>>`) is appended to, not truncated. A file that standard output
//   or standard error is open on, whichever road it takes, gets the
//   script's buffered output first (support/process/script_output.h), so what was
//   printed before the write comes before it; while those streams carry a
//   protocol (the debug adapter's), such a file is refused before it is
//   touched (kStandardStreamReserved).
//
// Who holds the file open for writing is what a read lease (F_SETLEASE,
// F_RDLCK) on it shows: the system grants one exactly when no descriptor
// anywhere has the file open for writing, readers being no obstacle. The
// writer asks for it once the new content is complete and on the disk and
// holds it only over the rename, so no open ever waits for a write of any
// size, and a reader's open never disturbs it. A writer's open in that
// instant breaks it, and the break gives every lease up at once
// (support/files/partial_files.h), so the opener does not wait; the writer
// sees the lease gone just before the rename and writes the old file in
// place, so what the opener holds is the file with the name. An open whose
// path was looked up in the instant between that look and the rename still
// gets the old file, as with every writer that renames. Where another
// writer gives the name a new file during the write, the holders of that
// file are the ones asked; and a writer's own descriptor of its new file
// reads only by the time the file takes the name, so that another writer's
// commit never counts it as a writer (and so never writes in place, under
// the readers, for it).
//
// Where no lease can be had (a file system without leases, leases turned
// off in /proc/sys/fs/leases-enable, a file the process may not read; a
// file the process does not own is kept in place in any case), the
// writers of other processes cannot be seen, and the file is replaced
// unless one of the process's own descriptors has it open for writing
// (those it can see, in /proc/self/fd). Readers are the common sharers of
// a whole file, and a rename keeps every one of them whole; writing in
// place for fear of a writer that cannot be seen would tear the file under
// every reader, while the writer it would protect (a second program
// appending to a file this one rewrites whole) is rare.
//
// The replacement keeps no privilege the content did not earn: never file
// capabilities (security.capability), and the set-user-id and set-group-id
// bits only as a write in place by the same process would keep them (the
// system clears them on such a write unless the writer may set them, as
// root may): the bits are given to the temporary file and the system's own
// clearing is applied to it by truncating it before the rename.
//
// An interrupted write leaves nothing behind: the temporary file is
// anonymous where the file system allows, and where it has a name, the end
// signals and a timed run's deadline remove it (support/files/partial_files.h,
// which holds the leases too). A replacement whose run (support/cancel.h) is
// cancelled before its commit names nothing more: the commit fails with
// ECANCELED and the old file stays.
//
// Symbolic links are followed as opening the path would follow them, up to
// the system's own limit: the file they lead to is written and the links
// stay. A file the process may not write is refused with the system's
// reason, whichever way it would have been written. What the writer asks
// of the file before it chooses its road is in support/files/write_target.h.
//
// The process ignores SIGXFSZ (main), so a write past the file-size limit
// fails with EFBIG like any other write error instead of ending the tool.
#pragma once

#include <sys/types.h>

#include <cstdint>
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
  // The number of bytes that will be written, when known beforehand: a
  // write it shows must pass the file-size limit (EFBIG) or the room on the
  // disk (ENOSPC, EDQUOT) fails before anything is truncated, so a file
  // kept in place is then written straight, with no room taken for a
  // second copy of the content.
  std::optional<uint64_t> size = std::nullopt;
};

// A whole-file write under way: open, write the content in any number of
// pieces, commit. Destroying it before a successful commit abandons the
// write: a temporary file is removed (a file written straight keeps what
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

  // Whether the file keeps its inode: after a successful open, whether it
  // is to be written in place (a writer that holds it open is learnt of
  // only at the commit); after the commit, whether it was.
  bool in_place() const noexcept { return road_ != Road::Replace; }

 private:
  // Where the bytes go: straight into the file; into a temporary file that
  // is copied into the file at the commit; into a temporary file that takes
  // the file's name at the commit (or is copied in, as Staged, when
  // someone writes the old file then).
  enum class Road : unsigned char { Straight, Staged, Replace };

  void abandon() noexcept;
  int straight(const std::string& path, bool appending, const WholeFileOptions& options);
  int keeping_the_file(const std::string& path, const WholeFileOptions& options);
  int begin_temporary(const std::string& resolved);
  bool take_lease(bool& writer_holds) noexcept;
  void give_up_lease() noexcept;
  int put_in_place();
  void read_only_temporary() noexcept;
  int copy_into_target();
  int copy_temp_into(int out);

  std::string target_;    // the path of the file written (links followed where it is replaced)
  std::string base_;      // the target's name in its directory (temporary files only)
  int dir_fd_ = -1;       // the target's directory (O_PATH), where the temporary file lives
  int fd_ = -1;           // the file written: the temporary file, or the target when straight
  int old_fd_ = -1;       // the existing target, open for reading (or O_PATH) while it may be replaced
  int slot_ = -1;         // the write's entry in the table of leases and names (partial_files.h)
  int error_ = 0;
  Road road_ = Road::Straight;
  bool anonymous_ = false;  // the temporary file has no name (O_TMPFILE)
  bool leased_ = false;
  bool old_unreadable_ = false;  // old_fd_ is O_PATH: the process may not read the old file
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
