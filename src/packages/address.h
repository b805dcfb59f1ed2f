// Addresses of index documents and package archives, and reading what they
// name.
//
// encode_address_text makes an address with non-ASCII characters (such as
// a path ending in 索引.json) safe to send: the path and the query are
// percent-encoded as UTF-8 bytes, keeping escapes already present; the
// scheme is lower-cased; the authority and the fragment stay as written.
// An all-ASCII address is returned untouched, spaces included.
//
// fetch_address_bytes reads "file://" addresses from the file system (the
// rest of the address is the path, percent-escapes decoded; no host part)
// and everything else through the HTTP client, which takes http:// only.
// Either way the result is the bytes or one error text: "读不了「{}」：{}"
// for a file, the client's own message for the network. Addresses are used
// as given: nothing is resolved against the document they came from.
#pragma once

#include <string>
#include <string_view>

#include "support/outcome.h"

namespace tovik {

// The three kept characters of a path and of a query (percent_encode_bytes).
inline constexpr std::string_view kPathKeptChars = "/%:";
inline constexpr std::string_view kQueryKeptChars = "%=&";

std::string encode_address_text(std::string_view address);

// Whether the address is read from the file system rather than the network.
inline bool is_file_address(std::string_view address) { return address.starts_with("file://"); }

// The bytes the address names. The time-out (seconds) applies to the
// network only.
Outcome<std::string> fetch_address_bytes(std::string_view address, double timeout_secs);

}  // namespace tovik
