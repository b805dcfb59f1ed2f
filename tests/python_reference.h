// Answers from Python for tables of cases, for tests that compare with an
// independent reference. One python3 process answers a whole table: the
// script reads one case per line of standard input and prints one line per
// case. Cases travel as lines of words separated by tabs; words that may
// hold any character are sent in hex (python: bytes.fromhex(w).decode()).
// Tests skip themselves when python3 is missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "test_files.h"

namespace tovik::test {

// The system's interpreter when there is one: a python3 found on the PATH
// may be a version manager's shim that takes seconds to start.
inline const std::string& python_command() {
  static const std::string command = path_exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  return command;
}

inline bool python_available() {
  static const bool available = run_command(python_command() + " -c 'import math' >/dev/null 2>&1").status == 0;
  return available;
}

inline std::string to_hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// The exact value of a double in the form Python's float.fromhex reads.
inline std::string python_float_hex(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", d);
  return buf;
}

// Python's answer lines for the case lines, as many as there are cases
// (missing answers are empty and fail the test).
inline std::vector<std::string> python_answers(std::string_view script, const std::vector<std::string>& cases) {
  TempDir dir;
  write_file(dir / "reference.py", script);
  std::string input;
  for (const std::string& c : cases) input += c + "\n";
  write_file(dir / "cases.txt", input);
  const CommandRun run =
      run_command(python_command() + " " + shell_quote(dir / "reference.py") + " < " + shell_quote(dir / "cases.txt"));
  EXPECT_EQ(run.status, 0) << "python3 failed";
  std::vector<std::string> lines;
  for (size_t at = 0; at < run.out.size();) {
    size_t nl = run.out.find('\n', at);
    if (nl == std::string::npos) nl = run.out.size();
    lines.push_back(run.out.substr(at, nl - at));
    at = nl + 1;
  }
  EXPECT_EQ(lines.size(), cases.size()) << "python3 did not answer every case";
  lines.resize(cases.size());
  return lines;
}

}  // namespace tovik::test
