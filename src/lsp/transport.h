// The language server's transport: Content-Length framed JSON-RPC messages
// on two file descriptors, and the read loop of the `lsp` command.
//
// Incoming frames are header lines (LF or CR LF ended) up to an empty line,
// then exactly Content-Length bytes of UTF-8 holding one JSON value. Only
// Content-Length is read (any case, blanks around the value, an optional
// "+"); a later one replaces an earlier one; every other header is ignored.
// Outgoing frames carry only "Content-Length: N\r\n\r\n" and the one-line
// JSON body.
//
// The loop ends, quietly and with status 0, at the end of input or a read
// failure, on a header line or body that is not UTF-8, on a header block
// without a usable Content-Length, on a body that is not one JSON value,
// and after the message that sets LspServer.exit_requested. A body larger
// than kLspMaxContentLength also ends it: the size is refused before any of
// it is allocated, so a hostile or corrupt header cannot make the server
// reserve gigabytes. So does a header line longer than kMaxHeaderLineBytes
// (input that never sends a line feed is not held whole).
//
// Memory short ends no input and makes no message a bad one. The header
// is read into a line held for the reader's life, so it allocates
// nothing. A body the memory cannot hold or parse, even once more after
// the failure gave the reserve back (support/memory_reserve.h), passes by
// unheld, and what its answer turns on is kept as it passes, its "id" and
// "method" (support/json/json_head_scan.h): it is answered as the same
// message held would be, a request of a method the server serves with
// -32603 saying memory ran short (its work could not be held either); a
// notification gets nothing, and exit, whose params mean nothing, ends
// the server. A body the scan finds is no message ends the loop, as it
// does held. A message whose very answer the memory cannot hold goes
// unanswered, and the session goes on. A reply that cannot be written (the
// editor's end of the output is gone, a full disk) ends it too: nobody
// reads the answers any more, and `lsp` ends with status 1 and says so on
// standard error, as every command whose output is lost.
//
// Each reply goes out whole or not at all (io/io.h's write_message): an end
// signal that comes while one is on its way to a slow reader finishes it,
// within the bounds of support/process/script_output.h, before the server
// ends by the signal, and one not begun yet is not written.
//
// Input goes through one FdReader (support/files/fd_reader.h) for the whole
// run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/files/fd_reader.h"
#include "support/json/json.h"

namespace tovik {

// Far above any real document, far below what would hurt the machine.
inline constexpr uint64_t kLspMaxContentLength = 64ull << 20;

// What a frame held.
struct LspFrame {
  enum class Kind : uint8_t {
    Message,  // `message`, parsed
    Unheld,   // a message whose body the memory could not hold or parse:
              // its `id` and `method` (where a text), as the body gave them
    End,      // the loop must end (see above)
  };
  Kind kind = Kind::End;
  Json message;
  std::optional<Json> id;
  std::optional<std::string> method;
  uint64_t bytes = 0;  // the body's length
};

// Reads framed messages from a descriptor.
class LspFrameReader {
 public:
  // Holds the header's line for the reader's life.
  explicit LspFrameReader(int fd);
  LspFrameReader(const LspFrameReader&) = delete;
  LspFrameReader& operator=(const LspFrameReader&) = delete;

  // The next frame.
  LspFrame read_frame();

 private:
  FdReader input_;
  std::string line_;
};

// Serves the language server protocol on the two descriptors until the loop
// ends; the error number of the reply that could not be written, or 0.
int serve_lsp(int in_fd, int out_fd);

// The `lsp` command: serve_lsp on standard input and output; 0, or 1 once
// its output is lost.
int serve_lsp_stdio();

}  // namespace tovik
