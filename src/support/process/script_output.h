// A script's output on the process's standard streams, written the same way
// by every mode that runs a script for a person (a plain run on the machine,
// `--walk` and the terminal debugger on the tree walker): standard output
// goes through one buffer of our own, written out a line at a time when
// standard output is a terminal and a block at a time otherwise; standard
// error is written at once, after that buffer. The tool's own texts on
// standard output (io/io.h) go through the same writer, each written out at
// once after what the buffer holds.
//
// The order of everything on the two descriptors rests on three rules:
// - whoever writes to them directly (the tools' own texts, io/io.h) flushes
//   the buffer first, and so does a write to standard error here;
// - whatever waits for standard input flushes it first, so a prompt shows;
// - a run flushes it at its end, so its error report comes after its output.
//
// An end signal (SIGINT, SIGTERM, SIGHUP; support/process/end_signals.h)
// keeps the output: before the tool ends, what the buffer holds reaches
// standard output up to the end of its last whole line, and whatever was on
// its way to the descriptor when the signal came is finished, so the
// descriptor never ends inside a character or a write. A print whose line
// feed was not handed over yet is left out, unless its line is already
// begun on the descriptor (a text longer than the buffer goes out before
// its line feed is handed over; a prompt, the script's or the tool's own,
// is written before its answer is read): that line is finished with what
// the buffer holds of it and a line feed, so the output never ends in a
// cut line and the next text appended to that file or pipe starts a line
// of its own. So no mode writes the buffer out after each piece of a
// print: the pieces of a print whose line feed has not come would be out
// on their own, and an end signal would finish them as a line. Then the
// epilogue, if one
// is set (the debug adapter's end of the run), is written after it. The
// writes are bounded: a full disk or a reader that has gone stops them at
// the first failure, and an output that takes nothing for kEndWriteStall (a
// pipe nobody reads) or that takes longer than kEndWriteBound in all is
// given up, so the end is never held. The handlers are in place from the
// first write to standard output on, whichever road makes it (a piece of
// script output, a tool's text, the epilogue set).
//
// How that is safe in a signal handler, on any thread, at any moment: the
// buffer is guarded by a lock word holding the owner thread. A handler
// that finds the lock free (or freed within the bound) takes it for good
// and writes with poll(2) and write(2) alone. A handler that finds its own
// thread holding the lock (in the middle of a step, say a write of which
// it cannot know how much arrived) leaves a note and returns; a write it
// broke off returns what it wrote rather than starting again (the handlers
// do not restart calls), and the owner gives the lock back and ends the
// tool itself through the same path (end_signals.h's end_by_signal).
//
// The first write to standard output that did not arrive since the last
// reset is kept here, whoever made it (the buffer, or a tool writing to the
// descriptor directly): a run stops on it, and a command reports it once
// (io/io.h's check_stdout_written). The buffer's own error flag stays set
// with it until the reset: script output is then dropped (what the buffer
// held went with the failed write); a tool's text is still tried.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct stat;

namespace tovik {

// The bounds of the writes an end signal makes (see above).
inline constexpr std::chrono::milliseconds kEndWriteStall{500};
inline constexpr std::chrono::milliseconds kEndWriteBound{3000};

// Keeps `err` as the failure of standard output unless one is kept already.
void note_stdout_failure(int err) noexcept;
// The error number of the first write to standard output that did not
// arrive since the last reset; 0 while everything arrived.
int stdout_failure() noexcept;
// Forgets the failure, and clears the buffer's error flag with it. The
// buffer looks again at what standard output is (a terminal or not) at its
// next write.
void reset_stdout_failure_record() noexcept;

// Appends a piece of script output to standard output's buffer; 0, or the
// kept failure once a write through the buffer failed (this one or an
// earlier one: the buffer's error flag stays).
int put_buffered_stdout(std::string_view text) noexcept;

// Writes out what the buffer holds; 0, or the kept failure as above.
int flush_buffered_stdout() noexcept;

// Whether the open file `fd` is the one standard output or standard error
// writes to (the same file, pipe or device, as /dev/stdout names it; the
// null device, which nobody reads, is never counted): what is written to it
// straight must come after what the buffer holds.
bool is_a_standard_stream_file(int fd) noexcept;

// Whether a script's writes to the files the standard streams are open on
// are refused: set by a server whose standard output carries its protocol
// (the debug adapter) for as long as it serves. A script's bytes there
// would land between two of its messages and break the stream; its output
// reaches the client as messages of their own, through 打印.
void set_standard_streams_reserved(bool reserved) noexcept;

// What every writer of a script does before it writes bytes into a file
// straight (an append, the whole-file writer, a handle of 打开, an archive
// being unpacked): where standard output or standard error is open on the
// file, what the buffer holds is written out first, so the file or pipe
// gets the bytes in the order a shell's commands would leave them; 0. While
// the streams are reserved, such a file is refused instead with
// kStandardStreamReserved (support/os_error.h), and the write must not be
// made. 0 for any other file. The file is given by its status, or by a
// descriptor of it (one opened by its path alone will do), or by its path
// (0 when nothing is there yet): a writer that truncates asks before it
// opens, so the truncation, too, comes after what was printed.
int clear_way_for_write(const struct stat& file) noexcept;
int clear_way_for_write(int fd) noexcept;
int clear_way_for_write_at(const char* path) noexcept;

// Flushes the buffer, then writes text to standard error (unbuffered);
// what flushing gave.
int put_stderr_after_stdout(std::string_view text) noexcept;

// Writes text to standard output at once, after what the buffer holds, as
// one whole text; 0, or the kept failure once this write failed. `mark`
// is remembered as the mark of the last whole text written, for the
// epilogue (the debug adapter's message number).
int write_stdout_whole(std::string_view text, uint64_t mark = 0) noexcept;

// The same for a text whose line what comes next finishes (a prompt, whose
// answer is read after it; a message whose line feed follows on its own):
// an end signal that comes before that ends its line with a line feed, as
// it ends a line a script began on the descriptor.
int write_stdout_open(std::string_view text) noexcept;

// Writes the epilogue of an end signal into `out` (at most `room` bytes)
// and gives its length; `last_mark` is the mark of the last whole text that
// reached (or is finished on) standard output. It runs inside a signal
// handler: no allocation, no lock, reads of atomics only.
using EndSignalEpilogue = size_t (*)(int signal, uint64_t last_mark, char* out, size_t room) noexcept;
inline constexpr size_t kEndSignalEpilogueRoom = 512;

// Sets the epilogue (null for none) and puts the end-signal handlers in
// place.
void set_end_signal_epilogue(EndSignalEpilogue epilogue);

}  // namespace tovik
