// Paths as slash-separated text, taken apart without asking the file system.
#pragma once

#include <string_view>
#include <vector>

namespace tovik {

// The parts between slashes, in order, without empty parts and "." parts
// ("./a//b/" gives a, b); ".." is kept. The views point into path.
std::vector<std::string_view> path_components(std::string_view path);

}  // namespace tovik
