#include "runtime/script_args.h"

#include <mutex>
#include <utility>

namespace tovik {

namespace {

// Process-wide: one script runs per process, but a timed run's worker or a
// library thread may read while the main thread sets.
struct ScriptArgs {
  std::mutex mutex;
  std::vector<std::string> args;
};

ScriptArgs& shared_script_args() {
  static ScriptArgs instance;
  return instance;
}

}  // namespace

void set_script_args(std::vector<std::string> args) {
  ScriptArgs& shared = shared_script_args();
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.args = std::move(args);
}

std::vector<std::string> script_args() {
  ScriptArgs& shared = shared_script_args();
  std::lock_guard<std::mutex> lock(shared.mutex);
  return shared.args;
}

}  // namespace tovik
