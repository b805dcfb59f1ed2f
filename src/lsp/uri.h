// Document addresses: `file://` URIs to local paths and back.
//
// The language server keys its documents by the address exactly as the
// editor sent it; these two conversions are only used where an address must
// meet the file system (the workspace root, the workspace index). They are
// deliberately small: the path part is percent-decoded byte by byte, "?"
// and "#" have no meaning, a host other than "localhost" becomes a "//host"
// network path, and a drive letter path (/C:/x) loses its leading slash.
// Neither conversion fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The local path of a "file://" address; none for every other scheme.
// Invalid UTF-8 after decoding becomes U+FFFD.
std::optional<std::string> file_uri_to_path(std::string_view address);

// The "file://" address of a path: canonicalised when it exists (links
// resolved), backslashes turned into "/", a "/" put in front when missing,
// and every byte other than ASCII letters, digits and -._~/:()!$&'*,;=@+[]
// percent-encoded in upper-case hex.
std::string path_to_file_uri(std::string_view path);

}  // namespace tovik
