#include "packages/address.h"

#include <optional>

#include "support/file_bytes.h"
#include "support/http.h"
#include "support/utf8.h"

namespace tovik {

namespace {

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

bool is_all_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The scheme of "scheme://...", lower-cased, when everything before the
// first "://" is a non-empty run of letters, digits, "+", "-" and ".".
std::string scheme_of(std::string_view address, size_t& separator) {
  separator = address.find("://");
  if (separator == std::string_view::npos || separator == 0) return {};
  std::string scheme;
  for (char c : address.substr(0, separator)) {
    auto u = static_cast<unsigned char>(c);
    if (!is_ascii_alnum(u) && c != '+' && c != '-' && c != '.') return {};
    scheme += static_cast<char>(u >= 'A' && u <= 'Z' ? u + 32 : u);
  }
  return scheme;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "file";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX escapes decoded byte by byte; any other "%" stays.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string with_leading_slash(std::string path) {
  if (!path.empty() && path.front() != '/') path.insert(path.begin(), '/');
  return path;
}

}  // namespace

std::string percent_encode_bytes(std::string_view text, std::string_view kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (is_ascii_alnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string encode_address_text(std::string_view address) {
  if (is_all_ascii(address)) return std::string(address);
  size_t separator = 0;
  std::string scheme = scheme_of(address, separator);
  std::string_view authority, rest = address;
  if (!scheme.empty()) {
    std::string_view after = address.substr(separator + 3);
    size_t end = after.find_first_of("/?#");
    if (end == std::string_view::npos) end = after.size();
    authority = after.substr(0, end);
    rest = after.substr(end);
  }
  std::string_view fragment;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  std::string_view query;
  if (size_t mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  std::string path = percent_encode_bytes(rest, kPathKeptChars);
  std::string encoded_query = percent_encode_bytes(query, kQueryKeptChars);

  std::string out;
  if (!authority.empty()) {
    if (!scheme.empty()) out = scheme + ":";
    out += "//";
    out += authority;
    out += with_leading_slash(std::move(path));
  } else if (!scheme.empty()) {
    if (is_special_scheme(scheme) && !path.starts_with("//")) out = scheme + "://" + with_leading_slash(std::move(path));
    else out = scheme + ":" + path;
  } else {
    out = std::move(path);
  }
  if (!encoded_query.empty()) out += "?" + encoded_query;
  if (!fragment.empty()) {
    out += '#';
    out += fragment;
  }
  return out;
}

Outcome<std::string> fetch_address_bytes(std::string_view address, double timeout_secs) {
  if (is_file_address(address)) {
    std::string path = utf8::decode_lossy(percent_decode(address.substr(kFileScheme.size())));
    Outcome<std::string> bytes = read_file_bytes(path);
    if (!bytes) return Outcome<std::string>::failure("读不了「" + path + "」：" + bytes.error());
    return bytes;
  }
  Outcome<HttpUrl> url = parse_http_url(address);
  if (!url) return Outcome<std::string>::failure(url.error());
  return send_http_request(url.value(), "GET", std::nullopt, timeout_secs);
}

}  // namespace tovik
