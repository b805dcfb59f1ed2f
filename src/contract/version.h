// The tool's version, as --version, the REPL banner, the language card, the
// language description and the environment check show it.
#pragma once

#include <string_view>

namespace tovik {

inline constexpr std::string_view kToolVersion = "0.2.2";

// The name of the executable, as the first steps and the environment check
// tell a newcomer to type it.
inline constexpr std::string_view kExecutableName = "tovik-tl";

}  // namespace tovik
