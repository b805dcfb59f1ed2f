#include "packages/address.h"

#include <algorithm>

#include "support/files/file_bytes.h"
#include "support/net/http.h"
#include "support/net/percent_escape.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(unsigned char c) { return is_alnum(c) || c == '+' || c == '-' || c == '.'; }

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "file";
}

// The address split into its parts, the path and the query percent-encoded,
// whatever its characters are.
std::string encode_address_parts(std::string_view address) {
  std::string scheme;
  std::string_view authority, rest = address;
  if (const size_t sep = address.find("://"); sep != address.npos && sep > 0) {
    bool plain = true;
    for (size_t i = 0; i < sep; ++i) plain = plain && is_scheme_char(static_cast<unsigned char>(address[i]));
    if (plain) {
      for (size_t i = 0; i < sep; ++i) {
        const char c = address[i];
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      }
      std::string_view after = address.substr(sep + 3);
      const size_t end = std::min(after.find_first_of("/?#"), after.size());
      authority = after.substr(0, end);
      rest = after.substr(end);
    }
  }

  std::string_view fragment;
  if (const size_t hash = rest.find('#'); hash != rest.npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  std::string_view path = rest, query;
  if (const size_t q = rest.find('?'); q != rest.npos) {
    query = rest.substr(q + 1);
    path = rest.substr(0, q);
  }
  std::string enc_path = percent_encode_bytes(path, kPathKeptChars);
  const std::string enc_query = percent_encode_bytes(query, kQueryKeptChars);
  const bool rooted = enc_path.empty() || enc_path.starts_with('/');

  std::string out;
  if (!authority.empty()) {
    if (!scheme.empty()) out += scheme + ":";
    out += "//";
    out += authority;
    if (!rooted) out += '/';
    out += enc_path;
  } else if (!scheme.empty()) {
    if (is_special_scheme(scheme) && !enc_path.starts_with("//")) {
      out += scheme + "://";
      if (!rooted) out += '/';
      out += enc_path;
    } else {
      out += scheme + ":" + enc_path;
    }
  } else {
    out = std::move(enc_path);
  }
  if (!enc_query.empty()) out += "?" + enc_query;
  if (!fragment.empty()) {
    out += '#';
    out += fragment;
  }
  return out;
}

}  // namespace

std::string encode_address_text(std::string_view address) {
  return is_ascii(address) ? std::string(address) : encode_address_parts(address);
}

std::string address_under_base(std::string_view base, std::string_view file_name) {
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string address(base);
  address += '/';
  address += percent_encode_bytes(file_name, kSegmentKeptChars);
  // The segment is ASCII now, but where the base or the name was not, the
  // whole address is encoded as it always was, so that an address written
  // for such a name before keeps every byte.
  return is_ascii(base) && is_ascii(file_name) ? address : encode_address_parts(address);
}

Outcome<std::string> fetch_address_bytes(std::string_view address, double timeout_secs) {
  if (is_file_address(address)) {
    const std::string path = utf8::decode_lossy(percent_decode(address.substr(7)));
    // An index names the file: only a regular one is read, so an address
    // of a pipe or a device cannot make an installation wait or read
    // without end.
    Outcome<std::string> bytes = read_file_bytes(path, FileOpen::RegularOnly);
    if (!bytes) return Outcome<std::string>::failure("读不了「" + path + "」：" + bytes.error());
    return bytes;
  }
  Outcome<HttpUrl> url = parse_http_url(address);
  if (!url) return Outcome<std::string>::failure(url.error());
  return send_http_request(url.value(), "GET", std::nullopt, timeout_secs);
}

}  // namespace tovik
