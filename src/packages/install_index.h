// Installing a package from index sources: the sources are tried in order
// until one whose index lists the package; its archive is then fetched,
// checked and installed, and that outcome is final (later sources are not
// tried).
//
// The archive is held in memory from download to extraction: the bytes
// whose SHA-256 is compared with the entry's 校验和 are the bytes extracted,
// and no downloaded file ever lies in the temporary directory. An archive
// fetched over the network must have a 校验和 in its entry; one without is
// refused before it is downloaded. An archive addressed as file:// is the
// user's own and installs unchecked when its entry has none.
//
// Progress lines and the success line go to the console's output stream;
// the failure is returned as one text for the caller to print.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/outcome.h"

namespace tovik {

class PackageConsole;

inline constexpr double kPackageDownloadTimeout = 60.0;
inline constexpr size_t kMaxSuggestedNames = 3;
inline constexpr size_t kChecksumShownChars = 16;

OutcomeStatus install_package_from_index(std::string_view name, const std::vector<std::string>& sources, bool force,
                                         PackageConsole& console);

}  // namespace tovik
