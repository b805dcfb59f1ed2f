// The wording of operating-system failures in messages: the C library's
// description of an error number, then " (os error N)". One source for every
// message that reports a failed system call.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// Whether a text holds a NUL byte: as a C string the system would read it
// cut short there, so such a path, name or value is never handed over.
inline bool holds_nul(std::string_view text) noexcept { return text.find('\0') != std::string_view::npos; }

// The pseudo error number of a path that holds a NUL byte: the system could
// not be asked about such a path, so the call is never made and this number
// stands for its failure; kNulInPathText is its wording.
inline constexpr int kNulInPath = -1;
inline constexpr std::string_view kNulInPathText = "file name contained an unexpected NUL byte";

// The pseudo error number of a file that had to be a regular one and was
// found, on the open descriptor, to be something else (a pipe, a device, a
// socket, a directory); kNotRegularFileText is its wording, the one the
// tools show for such a file.
inline constexpr int kNotRegularFile = -2;
inline constexpr std::string_view kNotRegularFileText = "不是普通文件（管道、设备或套接字）";

// The pseudo error number of a child of the tool itself that has nothing to
// start from: no road names this program (support/process/self_program.h).
inline constexpr int kNoSelfProgram = -3;
inline constexpr std::string_view kNoSelfProgramText =
    "找不到本程序的可执行文件（/proc/self/exe、启动它的路径和 PATH 上的 tovik-tl 都不是这个程序）";

// The pseudo error number of a write refused because its file is one that
// standard output or standard error is open on while those streams carry a
// protocol (the debug adapter's messages): a script's bytes there would
// break the stream (support/process/script_output.h).
inline constexpr int kStandardStreamReserved = -4;
inline constexpr std::string_view kStandardStreamReservedText =
    "调试时标准输出和标准错误传的是调试器的协议消息，脚本不能直接写它们；要输出内容请用「打印」";

// strerror's text followed by " (os error N)"; for the pseudo numbers above,
// their texts.
std::string os_error_text(int err);

}  // namespace tovik
