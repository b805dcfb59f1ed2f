/*
 * Composes a directory name from the prefix, process id and counter, and leaves the random ending
 * and the exclusive creation to mkdtemp.
 */
#include "packages/temp_paths.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>

#include "packages/locations.h"
#include "support/os_error.h"
#include "support/process/process_state.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

std::atomic<uint64_t> g_temp_counter{0};

}  // namespace

std::string system_temp_dir() {
  std::optional<std::string> v = env_get("TMPDIR");
  if (v && !v->empty()) return utf8::decode_lossy(*v);
  return "/tmp";
}

Outcome<std::string> create_private_directory(const std::string& parent, std::string_view prefix) {
  // fetch_add gives concurrent callers different numbers; a failed attempt uses one up too.
  const uint64_t n = g_temp_counter.fetch_add(1);
  std::string name(prefix);
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(n);
  name += "-XXXXXX";
  std::string path = join_path_text(parent, name);
  // mkdtemp overwrites the six X's in path's own buffer, so path then names the new directory.
  // They must stay last.
  if (::mkdtemp(path.data()) == nullptr) return Outcome<std::string>::failure(os_error_text(errno));
  return path;
}

}  // namespace tovik
