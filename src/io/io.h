// What the command line, the REPL, the servers and the package commands
// read and write outside the scripts' own output: whole files as UTF-8
// text, all of standard input, and unbuffered writes to the standard
// descriptors.
//
// Every write of the command line goes to the descriptor at once, after
// what the buffer of a script's output (support/process/script_output.h) holds:
// so the tool's own messages, a script's output and the final error report
// cannot overtake each other. A text on standard output goes through that
// buffer's writer as one whole text, which an end signal never cuts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "contract/expected.h"
#include "support/files/file_status.h"
#include "support/text/line_ends.h"  // normalize_line_ends
#include "support/os_error.h"
#include "support/text/utf8.h"  // utf8::decode_lossy

namespace tovik {

// Writes all of text to the descriptor, retrying after interruptions and
// short writes. A failed write (a closed pipe) drops the rest and gives
// false; the standard descriptors ignore that, having nowhere better to
// report it.
bool write_fd(int fd, std::string_view text);
// The standard descriptors, after a script's buffered output, each text
// written whole. A failure of standard output is kept for
// check_stdout_written.
void write_stdout_text(std::string_view text);
void write_stderr_text(std::string_view text);
// A prompt on standard output (the REPL's, the debugger's), written as
// write_stdout_text writes a text; its line waits for the answer, so an
// end signal that comes first ends it with a line feed, as it ends 输入's.
void write_stdout_prompt(std::string_view prompt);

// Writes one message of a server's protocol to the descriptor whole: on
// standard output through the writer of a script's output, which finishes
// a message under way when an end signal comes and begins none after it
// (support/process/script_output.h, as the debug adapter's frames go);
// elsewhere straight. `line_left_open`: the message's line feed follows on
// its own, and an end signal before it ends the line. 0, or the error
// number of the write that failed.
int write_message(int fd, std::string_view message, bool line_left_open = false);

// For the commands whose product is what they print (a dump, a formatted
// text, a result document): whether everything since the last reset reached
// standard output, its writes and the close of a copy of the descriptor (a
// file system may report a lost write only then). When not, this says so in
// one line on standard error ("写不进标准输出：" and the system's reason) and
// gives 1, or the command's own status when that already tells a failure;
// otherwise `status`. cli_main resets before every command.
int check_stdout_written(int status);
void reset_stdout_failure();
// Keeps err as a write to standard output that did not arrive, made
// without write_stdout_text (a server writing to its descriptor), for
// check_stdout_written and stdout_write_failure.
void note_stdout_write_failure(int err);
// The system's error number of the first write to standard output that
// failed since the last reset (write_stdout_text, or a script's buffered
// output), 0 while every one arrived: for a loop that should end once
// nobody reads it.
int stdout_write_failure();

// Why a file could not be read as text.
struct FileReadError {
  enum class Kind { NotFound, PermissionDenied, NotUtf8, Other };
  Kind kind = Kind::Other;
  int os_error = 0;  // errno; 0 for NotUtf8
};

// The system's description of the failure followed by " (os error N)", or
// "stream did not contain valid UTF-8".
std::string describe_read_error(const FileReadError& error);

// What the commands that read a script or a document named on the command
// line (a run, 格式化, 调试, --walk) say of a file that is not UTF-8, a line
// feed added: "文件「{}」不是 UTF-8 编码，无法读取". They end with status 1.
std::string not_utf8_file_line(std::string_view path);

// Whether the text read so far from a file whose size is not known ahead
// (a device, a pipe), which ends with a stop, already decides what its
// reader makes of every text that begins with it. A stop is a NUL byte, and
// in standard input, whose bytes that are not UTF-8 are replaced, the U+FFFD
// of a run of such bytes: characters that a source tool refuses, and a
// JSON document too, wherever they stand outside a string or a comment
// (tokenizing_stops_at_final_char).
using SettledAtStop = bool (*)(std::string_view text_through_stop);

// The whole file, which must be valid UTF-8 and within the bound of every
// text, the size every command accepts for a source
// (support/files/file_bytes.h's read_file_into: a larger regular file fails
// with EFBIG before it is read, an endless one once it passes the bound). The
// file is read only as far as its outcome needs: the read ends at the first
// block that holds a byte that is not UTF-8 (NotUtf8, whatever follows); and,
// for a file of unknown size and a caller that passes `settled`, soon after a
// NUL byte that settles it. The text then ends with the rest of that NUL's
// line, up to as many bytes past the NUL as kQuotedLineChars characters and
// one more may take (less a character cut there), so that an error report
// quotes the line as it quotes it in the whole text
// (support/text/line_ends.h). A regular file is read to its end otherwise, so
// its text is always whole; a device or a pipe may have no end, and reading
// one for a source tool stops where the tool's verdict can no longer change.
// So /dev/urandom ends at once as not UTF-8 and /dev/zero soon after its
// first byte, which no tool takes as code. A pipe whose writer pauses after
// a settling NUL is waited for until the rest of that line comes, or its
// end, as a reading of the whole would wait.
Expected<std::string, FileReadError> read_text_file(const std::string& path, SettledAtStop settled = nullptr);

// read_text_file for a file that a directory walk listed (the workspace
// index, 格式化 and 静态检查 on a directory): it may have turned into a pipe
// or a device since, so it is opened without waiting and anything but a
// regular file is refused (Kind::Other, os_error kNotRegularFile; see
// support/files/file_bytes.h's FileOpen).
Expected<std::string, FileReadError> read_listed_text_file(const std::string& path);

// Whether the path names a directory, or a regular file (symbolic links
// followed); a failed query counts as no.
inline bool is_directory(const std::string& path) { return file_kind(path) == FileKind::Directory; }
inline bool is_regular_file(const std::string& path) { return file_kind(path) == FileKind::Regular; }

// The path of the running executable (invalid UTF-8 replaced), or none
// when the system does not tell it.
std::optional<std::string> executable_path();

// All of standard input as bytes; a failed read, or more than
// kMaxTextResultBytes (EFBIG), is an error. Its reader takes the bytes as
// utf8::decode_lossy makes them; for one that passes `settled`, standard
// input that is not a regular file (a pipe, a device, a terminal) is read
// only until a stop settles that text, as read_text_file reads a named file,
// and on through the rest of the stop's line as there. Its stops are its
// NUL bytes and its runs of bytes that are not UTF-8, each offered once the
// byte after it is read, since that byte may end the run or continue it.
Expected<std::string, FileReadError> read_all_stdin(SettledAtStop settled = nullptr);

}  // namespace tovik
