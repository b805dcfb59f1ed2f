// An append to a file by its path, as a shell's `>>` makes it: the one way
// the file modules append and 表格 adds its rows. An append keeps the file
// and what it holds, so it never goes through the whole-file writer
// (support/files/file_replace.h).
//
// The file is opened for appending, created when missing (0666 less the
// umask), and every write goes at its end, whoever else writes it. A file
// that standard output or standard error is open on gets what the script
// printed before it first, or is refused while those streams carry a
// protocol (clear_way_for_write_at, support/process/script_output.h), as
// with the whole-file writer. A path holding a NUL byte never reaches the
// system. Failures are error numbers.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// An append to the file at a path, open until closed or destroyed.
class FileAppender {
 public:
  FileAppender() = default;
  FileAppender(const FileAppender&) = delete;
  FileAppender& operator=(const FileAppender&) = delete;
  ~FileAppender();

  // 0, or the error number (kNulInPath for such a path,
  // kStandardStreamReserved for a refused stream).
  int open(const std::string& path);

  // Whether the file opened holds nothing yet: its size is 0 (as a pipe's
  // or a device's is) or cannot be read. Asked after open, so what the
  // script printed into it counts.
  bool empty() const noexcept;

  // Appends the bytes; 0 or the error number.
  int write(std::string_view bytes);

  // Closes the file; 0 or the error number of the close.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace tovik
