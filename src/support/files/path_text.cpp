/*
 * Cuts a path at its slashes in one left-to-right scan.
 */
#include "support/files/path_text.h"

namespace tovik {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The bound includes the size: "a/" gets a last round whose empty part is dropped.
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  return parts;
}

}  // namespace tovik
