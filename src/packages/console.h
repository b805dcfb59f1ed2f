// Where the package commands print. Progress and success lines go to the
// output stream, usage texts and failures to the error stream; every text
// handed over already ends with its line feed. The command line prints to
// the process's standard streams; tests collect the texts.
#pragma once

#include <string_view>

namespace tovik {

class PackageConsole {
 public:
  virtual ~PackageConsole() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
};

// The console on standard output and standard error, written unbuffered.
PackageConsole& standard_package_console();

}  // namespace tovik
