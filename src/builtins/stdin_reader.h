// The process's standard input, read a line at a time.
//
// One reader serves everything in the process that reads standard input line
// by line (the builtin 输入 and the REPL), so a line that one of them has
// buffered is never lost to the other. It reads the descriptor itself in
// blocks and hands out exactly one line per call; calls from several threads
// are serialised.
//
// Script output is collected by the executor and written by the runner after
// the run, so a prompt written by 输入 would otherwise show up only after the
// user has answered it. A runner that prints output as it goes installs an
// input flush hook on its thread: 输入 calls it before it blocks on a read.
// Threads without a hook (timed and sandboxed runs, whose output is returned
// as a document) flush nothing.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace tovik {

class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line with its "\n" (the last line of the input may lack it), as
  // raw bytes; none at the end of input or on a read failure before any
  // byte of the line. Bytes read before a failure are returned as a line.
  std::optional<std::string> read_line();

  // Reads from another descriptor from now on, dropping buffered bytes. The
  // caller keeps ownership of the descriptor.
  void reset(int fd);

 private:
  std::mutex mutex_;
  int fd_;
  std::string buffer_;
  size_t pos_ = 0;  // start of the unconsumed bytes in buffer_
  bool at_end_ = false;
};

// The reader of descriptor 0, shared by the whole process.
LineReader& stdin_line_reader();

// What the runner does to make pending output visible before 输入 blocks.
using InputFlushHook = void (*)(void* context);

// Installs the hook of the calling thread for the life of the scope (and
// restores the previous one afterwards).
class InputFlushScope {
 public:
  InputFlushScope(InputFlushHook hook, void* context);
  ~InputFlushScope();
  InputFlushScope(const InputFlushScope&) = delete;
  InputFlushScope& operator=(const InputFlushScope&) = delete;

 private:
  InputFlushHook saved_hook_;
  void* saved_context_;
};

// Calls the calling thread's hook, if any.
void flush_output_before_input();

// Withholds standard input from the calling thread for the life of the
// scope: 输入 there finds the input ended instead of reading. The agent
// server's evaluation worker runs under one, because its process reads the
// protocol's messages on standard input.
class StdinWithheldScope {
 public:
  StdinWithheldScope();
  ~StdinWithheldScope();
  StdinWithheldScope(const StdinWithheldScope&) = delete;
  StdinWithheldScope& operator=(const StdinWithheldScope&) = delete;

 private:
  bool saved_;
};

// Whether standard input is withheld from the calling thread.
bool stdin_withheld() noexcept;

}  // namespace tovik
