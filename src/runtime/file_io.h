// Buffered reading of file objects: the checks and the line reader that
// iteration over a file uses, and the pieces the file methods build on.
//
// Bytes are read from the descriptor in blocks of at most 8192 and appended
// to FileObject::read_buffer; the unconsumed part starts at buffer_pos. A
// refill first moves the unconsumed bytes to the front, so the buffer grows
// only while one line needs more bytes than it holds. Lines are checked to be
// UTF-8 and counted in characters for FileObject::position.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

struct FileObject;

// A new file value on an open descriptor, which it owns from now on.
Value make_file_value(std::string path, std::string mode, int fd, bool readable, bool writable);

// 值错误 for a closed file or one opened without reading; `operation` is the
// method name, or 遍历 for iteration.
Status check_file_readable(const FileObject& file, std::string_view operation);
Status check_file_not_closed(const FileObject& file, std::string_view operation);

// The next line without its line feed (and without one carriage return before
// it), or none at the end of the file. A line that is not UTF-8 is a 文件错误
// and stays consumed.
Result<std::optional<std::string>> read_file_line(FileObject& file);

// Reads one block into the buffer; the number of bytes read, 0 at the end.
// A 值错误 once the unread bytes would pass kMaxTextResultBytes, the bound
// of every text (a line without end in /dev/zero, say).
Result<size_t> refill_file_buffer(FileObject& file);

// The 值错误 of a read that would build a text longer than kMaxTextResultBytes.
RunError file_too_large_error(std::string_view path);

// The 文件错误 for content read from a file that is not UTF-8.
Status check_file_text(std::string_view bytes);

// Drops one trailing carriage return.
void strip_line_cr(std::string& line);

// The 文件错误 for a failed operating-system call on `path`. An errnum of 0
// means the failure has no error number; `description` then says what failed.
RunError file_io_error(int errnum, std::string_view path, std::string_view description = "unknown error");

}  // namespace tovik
