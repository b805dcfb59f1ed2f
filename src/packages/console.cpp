/*
 * Sends the package commands' texts to the process's standard streams through one shared console.
 */
#include "packages/console.h"

#include "io/io.h"

namespace tovik {

namespace {

class StandardConsole final : public PackageConsole {
 public:
  void out(std::string_view text) override { write_stdout_text(text); }
  void err(std::string_view text) override { write_stderr_text(text); }
};

}  // namespace

PackageConsole& standard_package_console() {
  // Built on the first call, then shared by later ones.
  static StandardConsole console;
  return console;
}

}  // namespace tovik
