/*
 * Converts between file addresses and local paths in plain text steps whose order matters: the
 * host is split off before decoding, so an encoded slash cannot move the boundary, and backslashes
 * become slashes before encoding.
 */
#include "lsp/uri.h"

#include "support/files/file_status.h"
#include "support/net/percent_escape.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Kept in a document address besides ASCII letters, digits and "-._~".
constexpr std::string_view kUriKeptChars = "/:()!$&'*,;=@+[]";

}  // namespace

std::optional<std::string> file_uri_to_path(std::string_view address) {
  constexpr std::string_view kScheme = "file://";
  if (!address.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = address.substr(kScheme.size());
  size_t slash = rest.find('/');
  std::string_view host = slash == std::string_view::npos ? rest : rest.substr(0, slash);
  std::string_view path_part = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  std::string path = utf8::decode_lossy(percent_decode(path_part));
  if (!host.empty() && host != "localhost") path = "//" + std::string(host) + path;
  // A drive path (/C:/x) loses its slash; the third character, not byte.
  if (path.starts_with('/') && path.size() >= 3) {
    // In /C:/x the character after the slash is one byte long, so the colon is looked for at index
    // 2 and the path becomes C:/x; a longer character moves that index on.
    size_t second = 1 + utf8::sequence_length(static_cast<unsigned char>(path[1]));
    if (second < path.size() && path[second] == ':') path.erase(0, 1);
  }
  return path;
}

std::string path_to_file_uri(std::string_view path) {
  std::string text = utf8::decode_lossy(normalize_source_path(path));
  // The longer prefix is tested first because the shorter one matches it too: \\?\UNC\host\x
  // becomes \\host\x, while \\?\C:\x becomes C:\x.
  if (text.starts_with("\\\\?\\UNC\\")) {
    text = "\\\\" + text.substr(8);
  } else if (text.starts_with("\\\\?\\")) {
    text.erase(0, 4);
  }
  for (char& c : text)
    if (c == '\\') c = '/';
  if (!text.starts_with('/')) text.insert(text.begin(), '/');
  return "file://" + percent_encode_bytes(text, kUriKeptChars);
}

}  // namespace tovik
