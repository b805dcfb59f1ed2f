// The `mcp` command: the agent tool server on standard input and output.
//
// One JSON-RPC message per line in, one reply line out (mcp/protocol.h).
// Everything runs on the calling thread: a line is read, handled to the end
// (a tool call included) and answered, and the reply is written before the
// next line is read, so replies come in the order of the requests. Blank
// lines and lines that are not one JSON text are skipped without a word;
// invalid UTF-8 reads as U+FFFD. A line longer than kMcpMaxLineBytes, or
// one the process cannot find the memory to hold or parse, is read as it
// passes and kept nowhere (mcp/line_scan.h), so input without line feeds is
// never held whole; it is answered as the same line held would be, from
// its "id" and "method" wherever they stand in it, a tool call as one
// whose work ran out of memory (answer_unheld_mcp_line, mcp/protocol.h),
// for its client waits for an answer. A request that is read but whose
// work the memory cannot hold is answered with an error (mcp/protocol.h).
// After every answer the room is renewed before the next line
// (support/memory_reserve.h); no request ends the session. The loop ends
// at the end of input or a read failure, and at a reply that cannot be written: nobody reads the answers
// any more, so `mcp` ends with status 1 and says so in one line on standard
// error, as every command whose output is lost. Nothing else is ever
// written to standard error. Each reply goes out whole or not at all
// (io/io.h's write_message): an end signal that comes while one is on its
// way to a slow reader finishes it, within the bounds of
// support/process/script_output.h, before the server ends by the signal,
// and one not begun yet is not written.
#pragma once

#include <cstddef>

namespace tovik {

// The longest message line read, as large as the framed servers allow a
// message body.
inline constexpr size_t kMcpMaxLineBytes = size_t{64} << 20;

// Serves until the input ends (0) or a reply cannot be written (the error
// number of that write).
int serve_mcp(int in_fd, int out_fd);

// serve_mcp on standard input and output; 0, or 1 once its output is lost.
int serve_mcp_stdio();

}  // namespace tovik
