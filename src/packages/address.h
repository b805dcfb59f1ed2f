// Addresses of index documents and package archives, and reading what they
// name.
//
// encode_address_text makes an address with non-ASCII characters (such as
// a path ending in 索引.json) safe to send: the path and the query are
// percent-encoded as UTF-8 bytes, keeping escapes already present; the
// scheme is lower-cased; the authority and the fragment stay as written.
// An all-ASCII address is returned untouched, spaces included.
//
// address_under_base names a file under a base address, as the index
// entries 发布 and 索引 write do: the file name becomes exactly one path
// segment, so that every name a package may have (a space, '#', '?' or '%'
// in it included) is fetched back as the file it names, and the installer,
// which encodes the address it reads only where it is not ASCII, sends it
// as written.
//
// fetch_address_bytes reads "file://" addresses from the file system (the
// rest of the address is the path, percent-escapes decoded; no host part;
// only a regular file is read) and everything else through the HTTP client,
// which takes http:// only.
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
// What a file name keeps as one path segment: the characters a segment may
// hold as they are besides the unreserved ones (the sub-delimiters, ':'
// and '@'). '%', '/', '?', '#', blanks and all the rest are escaped.
inline constexpr std::string_view kSegmentKeptChars = "!$&'()*+,;=:@";

std::string encode_address_text(std::string_view address);

// base (its trailing '/' removed) + "/" + the file name as one segment.
// For a name of unreserved characters and sub-delimiters this is the plain
// join; the result is encode_address_text's form wherever base or name is
// not ASCII.
std::string address_under_base(std::string_view base, std::string_view file_name);

// Whether the address is read from the file system rather than the network.
inline bool is_file_address(std::string_view address) { return address.starts_with("file://"); }

// The bytes the address names. The time-out (seconds) applies to the
// network only.
Outcome<std::string> fetch_address_bytes(std::string_view address, double timeout_secs);

}  // namespace tovik
