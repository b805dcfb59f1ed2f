// The file room (support/files/): what the tool does with the file system.
// Whole files and blocks read, descriptors written (this header); entries
// asked about and changed (file_status.h); trees removed (file_tree.h);
// paths taken apart as text (path_text.h); a descriptor read by lines
// (fd_reader.h); and the one whole-file writer (file_replace.h, with what
// it asks of its target, write_target.h, and its temporary files and
// leases, partial_files.h) beside the one appender (file_append.h). Its
// rules: a path holding a NUL byte never reaches the system; failures are
// error numbers or the system's wording of them (support/os_error.h); the
// tool's writers of whole files go through file_replace.h (its header names
// them), and the file modules and 表格 append through file_append.h.
//
// Whole files read as bytes, files read a block at a time, writing to a
// descriptor, and directory creation with all missing parents: the
// file-system steps of the archive code, the digests of files, the network
// downloads and the file modules (whole files are written by
// support/files/file_replace.h). Failures are the system's wording of the
// error ("... (os error N)"). A path holding a NUL byte never reaches the
// system (it would name a shorter path there): it fails with kNulInPathText
// (os_error_text(kNulInPath) where an error number is answered).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/os_error.h"
#include "support/outcome.h"
#include "support/text/text_layout.h"

namespace tovik {

// Which files read_file_into takes. A path that a directory listing found
// to be a regular file may be a pipe or a device by the time it is opened,
// and opening a pipe waits for a writer, for ever if none comes; a check of
// the kind before the open cannot close that gap. RegularOnly opens without
// waiting and refuses (kNotRegularFile) anything the open descriptor shows
// to be no regular file.
enum class FileOpen { Any, RegularOnly };

// Told after each block of a whole-file read with everything read so far
// and whether the file is a regular one (its size known before the read, so
// the read ends); answers true when what was read already decides what its
// reader makes of the file, which ends the read there with that content
// kept.
using ReadWatch = std::function<bool(std::string_view content, bool regular)>;

// The whole content of a file (symbolic links followed) into `out`; 0, or
// the error number of the failed step (kNulInPath for such a path; EFBIG for
// content past `limit`, by default kMaxTextResultBytes, the bound of every
// text). A regular file larger than the limit fails before it is read; a
// file of unknown size (/dev/zero, a pipe) fails as soon as the limit is
// passed, with no more than the limit held. On failure `out` is empty. A
// watch may end the read earlier, as a success with what was read.
int read_file_into(const std::string& path, std::string& out, size_t limit = kMaxTextResultBytes,
                   FileOpen open = FileOpen::Any, const ReadWatch& watch = {});

// The whole content of a file (symbolic links followed).
Outcome<std::string> read_file_bytes(const std::string& path, FileOpen open = FileOpen::Any);

// Hands the content of a file to `consume` in blocks, in order, so a file of
// any size is read in constant memory. The readers stop between blocks when
// the run on the calling thread is cancelled (support/cancel.h).
OutcomeStatus read_file_blocks(const std::string& path, const std::function<void(std::string_view)>& consume);

// Opens without waiting for the peer of a FIFO or for a device (O_NONBLOCK is
// added), yet waits out the break of a lease someone holds on a regular file,
// which the system answers such an open with EWOULDBLOCK while the holder
// gives it up (the whole-file writer takes one for every file it replaces:
// support/files/partial_files.h). The descriptor, still non-blocking, or -1
// with errno (ECANCELED when the run on the calling thread is cancelled
// meanwhile).
int open_without_waiting(const char* path, int flags);

// Writes all of bytes to a descriptor, retrying after interruptions and short
// writes; the error number of a failure, else 0.
int write_all(int fd, std::string_view bytes);

// Closes a descriptor the caller wrote to: the error number of a failed
// close (a write the system had not reported yet), else 0. An interrupted
// close has closed the descriptor all the same and counts as done.
int close_checked(int fd);

// Creates the directory and every missing parent (0777 before the umask). An
// existing directory is fine; an existing file of another kind is not.
OutcomeStatus make_directories(const std::string& path);

}  // namespace tovik
