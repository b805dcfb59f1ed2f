// The command line: the first word after the program name selects one
// command of the command table; every other word, and no word at all, goes
// to the default command, which runs a script (runner.h).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct RunError;

// Runs the command the arguments name (without the program name) and gives
// the process exit status: 0 success, 1 failure of the requested work, 2
// misuse. Arguments that are not valid UTF-8 are refused with status 2.
int cli_main(const std::vector<std::string>& args);

// The error of a command line that found no room for its working thread
// (error number `err`) while the main thread's stack is less than
// kLeastWorkerStack (support/process/worker_thread.h): 运行期错误 E2000
// "启动工作线程失败：{}" (the system's text), as a command that cannot start
// fails, with a hint that says why the thread was needed; where the memory
// limits left no room for the thread, the out-of-memory error.
RunError no_working_thread_error(int err);

// Reports that error for the command line `args` and gives the exit status,
// 1: a timed run (--sandbox, --json-result) writes its result document, as
// it does for every outcome; every other command the error report.
int report_no_working_thread(const std::vector<std::string>& args, int err);

// The last report of a command line `args` that found no memory left to go
// on with, written without allocating, and the exit status, 1: a timed run
// (--sandbox, --json-result) writes its result document of a run short of
// memory, every other command the line "错误：内存不够用了，没法继续" on
// standard error.
int report_no_memory_left(std::span<const std::string> args) noexcept;
int report_no_memory_left(std::span<char* const> args) noexcept;

// Readies the end of a process started with `args` (the words after the
// program's name) where the C++ runtime finds no memory even to throw its
// failure, or a failure for want of memory reaches no handler: the
// process terminates then, and instead of ending by a signal it makes
// report_no_memory_left's report and exits with status 1. Every other
// termination goes on as it would. Called first thing in main; allocates
// nothing.
void end_without_a_signal_for_want_of_memory(std::span<char* const> args) noexcept;

// Writes the usage text to standard error.
void print_usage();

// The engine name `dap` passes on: the word after the last --engine or
// --执行器 that has one, else "树遍历".
std::string dap_engine_name(std::span<const std::string> rest);

// Whether one of the words is exactly --no-net or --no_net.
bool has_no_net_flag(std::span<const std::string> rest);

}  // namespace tovik
