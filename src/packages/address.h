// Addresses of index documents, and reading what they name: local files
// behind file:// addresses and documents served over HTTP. Addresses with
// non-ASCII characters (Chinese file names are usual) are percent-encoded
// before they are sent.
#pragma once

#include <string>
#include <string_view>

#include "support/outcome.h"

namespace tovik {

// The three kept characters of a path and of a query.
inline constexpr std::string_view kPathKeptChars = "/%:";
inline constexpr std::string_view kQueryKeptChars = "%=&";

// The bytes of text, keeping ASCII letters, digits, "-._~" and the three
// characters of `kept`; every other byte becomes %XX (upper-case hex).
std::string percent_encode_bytes(std::string_view text, std::string_view kept);

// The address with its path and query percent-encoded (host and fragment
// as they are); an all-ASCII address is returned unchanged.
std::string encode_address_text(std::string_view address);

// Whether the address is read from the file system rather than the network.
inline constexpr std::string_view kFileScheme = "file://";
inline bool is_file_address(std::string_view address) { return address.starts_with(kFileScheme); }

// The bytes the address names, or the failure's message. "file://" and the
// rest is a file path with %XX escapes decoded; anything else goes to the
// HTTP client with the time-out.
Outcome<std::string> fetch_address_bytes(std::string_view address, double timeout_secs);

}  // namespace tovik
