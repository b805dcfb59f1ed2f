// A script's output on the process's standard streams, written the same way
// by every mode that runs a script for a person (a plain run on the machine,
// `--walk` and the terminal debugger on the tree walker): standard output
// goes through one buffer, C stdio's `stdout`, which the C library writes
// out a line at a time when standard output is a terminal and a block at a
// time otherwise; standard error is written at once, after that buffer.
//
// The order of everything on the two descriptors rests on three rules:
// - whoever writes to them directly (the tools' own texts, io/io.h) flushes
//   the buffer first, and so does a write to standard error here;
// - whatever waits for standard input flushes it first, so a prompt shows;
// - a run flushes it at its end, so its error report comes after its output.
//
// The first write to standard output that did not arrive since the last
// reset is kept here, whoever made it (the buffer, or a tool writing to the
// descriptor directly): a run stops on it, and a command reports it once
// (io/io.h's check_stdout_written). The buffer's own error flag stays set
// with it, as C stdio keeps it, until the reset.
#pragma once

#include <cstdio>
#include <string_view>

namespace tovik {

// Keeps `err` as the failure of standard output unless one is kept already.
void note_stdout_failure(int err) noexcept;
// The error number of the first write to standard output that did not
// arrive since the last reset; 0 while everything arrived.
int stdout_failure() noexcept;
// Forgets the failure, and clears the buffer's error flag with it.
void reset_stdout_failure_record() noexcept;

// The error number of a write through the buffer that failed (errno, else
// EIO), kept as above; what the buffer held is gone.
[[gnu::cold]] int buffered_stdout_failed() noexcept;

// Appends text to standard output's buffer; 0, or the kept failure once a
// write failed (this one or an earlier one: the buffer's error flag stays).
// fwrite answers that it took all of the text even when the flush it made
// failed, so the error flag is what tells.
inline int put_buffered_stdout(std::string_view text) noexcept {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && !std::ferror(stdout)) [[likely]]
    return 0;
  return buffered_stdout_failed();
}

// Writes out what the buffer holds; 0, or the kept failure as above.
int flush_buffered_stdout() noexcept;

// Flushes the buffer, then writes text to standard error (unbuffered);
// what flushing gave.
int put_stderr_after_stdout(std::string_view text) noexcept;

}  // namespace tovik
