// The network room (support/net/): web addresses (percent_escape.h) and the
// HTTP client (this header). Its rules: an address is checked before
// anything is built from it, every exchange runs under a deadline and a
// bound on what it reads, and a cancelled run stops waiting.
//
// A small HTTP/1.1 client over plain TCP, for the 网络 module and the package
// manager: one request per connection, GET or POST, `Connection: close`, the
// whole response read until the server closes, chunked bodies decoded. No
// redirects, cookies, compression, proxies or TLS: an https:// address is
// recognised and refused.
//
// The request is built from the address, so the address is checked first: a
// host or path holding a space or a control character (CR, LF, NUL, ...) is
// refused, and no text from it can end a line of the request early. The Host
// header names the port when it is not 80.
//
// The time-out is a deadline for the whole exchange: the connect, the
// request and the response together, so a server that answers a byte at a
// time fails like a silent one ("收响应失败：" with the system's text for a
// time-out). It is at least 0.1 seconds and at most 2147483 seconds (about
// 24 days; a larger value or infinity means that). It starts once the
// system resolver has found the address. A run cancelled meanwhile
// (support/cancel.h) stops waiting within a tenth of a second, with the
// system's text for ECANCELED. The response is bounded (kHttpResponseLimit by default), so an endless
// response fails instead of exhausting memory.
//
// Every failure is a message text naming the step (the callers report it as
// 运行期错误):
//   "「{}」不是能识别的网址（要写 http:// 或 https://）"
//   "网址「{}」里有空格或控制字符，不能用来发请求"
//   "这个平台上本宿主没有 TLS，`https://` 用不了（请用 `http://`，或换 Python / Node 侧跑）"
//   "域名解析不了：{}" / "域名解析不了"
//   "连不上服务器：{}"           ({}: the system's error text or "connection timed out")
//   "发请求失败：{}"
//   "收响应失败：{}"             (a receive time-out and the size limit included)
//   "服务器的响应格式不对"        (no blank line ends the head)
//   "服务器返回了 {}（HTTP 错误）" (status 400 or above)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/outcome.h"

namespace tovik {

struct HttpUrl {
  std::string host;  // a bracketed IPv6 address without its brackets
  std::string path;  // from the first '/' after the host, query and fragment included; "/" when none
  uint16_t port = 80;
  bool https = false;
};

inline constexpr size_t kHttpResponseLimit = size_t{256} << 20;

Outcome<HttpUrl> parse_http_url(std::string_view text);

// The request head, ending in the empty line: the request line, Host,
// User-Agent, Accept and Connection, and with a body (every POST, even an
// empty one) Content-Type for form data and Content-Length.
std::string http_request_head(const HttpUrl& url, std::string_view method, std::optional<size_t> body_size);

// One exchange; the response body as bytes. `method` is GET or POST.
Outcome<std::string> send_http_request(const HttpUrl& url, std::string_view method,
                                       std::optional<std::string_view> body, double timeout_secs,
                                       size_t max_response = kHttpResponseLimit);

// send_http_request, then the body as UTF-8 text with every invalid
// sequence replaced by U+FFFD.
Outcome<std::string> http_request_text(const HttpUrl& url, std::string_view method,
                                       std::optional<std::string_view> body, double timeout_secs,
                                       size_t max_response = kHttpResponseLimit);

// Offset of the first CR LF CR LF, or none.
std::optional<size_t> find_header_end(std::string_view response);

// Decodes a chunked body leniently, never failing: it stops, keeping what
// it has, at a size line that is empty or not hexadecimal, at the chunk of
// size 0 (trailers are not read) or where the input runs out; a chunk cut
// short gives what remains of it. Chunk extensions after ';' are ignored.
std::string decode_chunked_body(std::string_view body);

}  // namespace tovik
