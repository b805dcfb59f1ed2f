/*
 * Holds a mutex-guarded list of ways to start this program and builds commands from it. Each
 * declaration replaces the whole list, and readers take a copy, so a later declaration does not
 * change a command already built.
 */
#include "support/self_program.h"

#include <sys/auxv.h>

#include <mutex>

#include "support/process_state.h"

namespace tovik {

namespace {

constexpr const char* kRunningExecutable = "/proc/self/exe";
constexpr const char* kSearchedName = "tovik-tl";

std::mutex roads_mutex;
std::vector<std::string> roads;

}  // namespace

void note_running_executable() {
  std::vector<std::string> found{kRunningExecutable};
  // The name the program was started by, as the system passed it to exec:
  // relative to the working directory of that moment, which is now.
  const auto* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (started != nullptr && *started != '\0') {
    std::string path = started;
    std::string cwd;
    // Started as `bin/x` in `/srv`, this gives `/srv/bin/x`; when the directory cannot be read,
    // the path becomes empty and this road is left out.
    if (path.front() != '/') path = current_directory(cwd) == 0 ? cwd + "/" + path : std::string();
    if (!path.empty() && path != kRunningExecutable) found.push_back(std::move(path));
  }
  found.emplace_back(kSearchedName);
  const std::lock_guard lock(roads_mutex);
  roads = std::move(found);
}

void set_self_program(std::string path) {
  const std::lock_guard lock(roads_mutex);
  roads = {std::move(path)};
}

std::vector<std::string> self_program_roads() {
  const std::lock_guard lock(roads_mutex);
  return roads;
}

CommandSpec self_command(std::vector<std::string> words) {
  std::vector<std::string> programs = self_program_roads();
  CommandSpec spec;
  // With no road, an empty name still goes in: an empty argv would be refused with EINVAL, while
  // an empty name fails at exec with ENOENT.
  spec.argv.push_back(programs.empty() ? std::string() : programs.front());
  spec.argv.insert(spec.argv.end(), std::make_move_iterator(words.begin()), std::make_move_iterator(words.end()));
  if (programs.size() > 1) {
    // Fallbacks change only the file executed; argv[0] stays the first road.
    spec.fallback_programs.assign(std::make_move_iterator(programs.begin() + 1),
                                  std::make_move_iterator(programs.end()));
  }
  return spec;
}

}  // namespace tovik
