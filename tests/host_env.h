// What tests need of the machine around them: an environment variable set
// (or unset) for the life of a scope, and the output of a shell command run
// as a reference (GNU date, Python, uname).
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "support/process/process_state.h"

namespace tovik::testing {

// Sets the variable, or unsets it given none, and puts the old state back
// when the scope ends; both under the process-state lock.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)), old_(env_get(name_)) {
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    const auto lock = lock_process_state();
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Everything the command writes to standard output ("" when it cannot run),
// without one final line end.
inline std::string shell_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = ::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace tovik::testing
