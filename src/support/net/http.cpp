#include "support/net/http.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "support/cancel.h"
#include "support/os_error.h"
#include "support/text/hex_digits.h"
#include "support/text/int_text.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

constexpr std::string_view kUserAgent = "tovik/0.1";
constexpr double kMinTimeout = 0.1;
constexpr double kMaxTimeout = 2147483.0;  // whole milliseconds still fit an int

Outcome<HttpUrl> not_an_address(std::string_view text) {
  return Outcome<HttpUrl>::failure("「" + std::string(text) + "」不是能识别的网址（要写 http:// 或 https://）");
}

// A decimal port 0..65535 made of digits only.
std::optional<uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// A space or a control character would end a line of the request early or
// split its request line.
bool unsafe_in_request(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F;
  });
}

// The address for a message, its control characters written as escapes.
std::string shown_address(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\r') out += "\\r";
    else if (b == '\n') out += "\\n";
    else if (b == '\t') out += "\\t";
    else if (b < 0x20 || b == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

double clamp_timeout(double secs) {
  if (std::isnan(secs) || secs < kMinTimeout) return kMinTimeout;
  return std::min(secs, kMaxTimeout);
}

// Closes the socket on every path out of the exchange.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

using Clock = std::chrono::steady_clock;

// Longest single wait on the socket: a run cancelled meanwhile (its own
// deadline passed first) stops waiting within it.
constexpr int64_t kCancelLookMs = 100;

// Waits until the socket is ready for `events` or the deadline passes: 0
// when ready, EAGAIN when the time is up (the error a socket time-out gives),
// ECANCELED when the run on this thread was cancelled, else the error number.
int wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    if (cancel_requested()) return ECANCELED;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return EAGAIN;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, kCancelLookMs)));
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
  }
}

std::optional<std::string> connect_by(int fd, const addrinfo& addr, Clock::time_point deadline) {
  if (::connect(fd, addr.ai_addr, addr.ai_addrlen) == 0) return std::nullopt;
  if (errno != EINPROGRESS) return os_error_text(errno);
  if (const int err = wait_ready(fd, POLLOUT, deadline)) {
    if (err == EAGAIN) return std::string("connection timed out");
    return os_error_text(err);
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return os_error_text(errno);
  if (err != 0) return os_error_text(err);
  return std::nullopt;
}

// The error number of a send that failed or did not end by the deadline,
// else 0.
int send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
      if (const int err = wait_ready(fd, POLLOUT, deadline)) return err;
      continue;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Everything until the server closes, or the receive failure's text; a
// server still sending at the deadline fails like a silent one.
Outcome<std::string> receive_all(int fd, size_t max_response, Clock::time_point deadline) {
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      if (err == EAGAIN || err == EWOULDBLOCK) {
        err = wait_ready(fd, POLLIN, deadline);
        if (err == 0) continue;
      }
      return Outcome<std::string>::failure("收响应失败：" + os_error_text(err));
    }
    if (static_cast<size_t>(n) > max_response - data.size())
      return Outcome<std::string>::failure("收响应失败：响应超过了 " + byte_size_text(max_response) + " 的上限");
    data.append(buf, static_cast<size_t>(n));
    // A server that sends without pause still ends at the deadline, and
    // when the run is cancelled.
    if (Clock::now() >= deadline) return Outcome<std::string>::failure("收响应失败：" + os_error_text(EAGAIN));
    if (cancel_requested()) return Outcome<std::string>::failure("收响应失败：" + os_error_text(ECANCELED));
  }
}

// The status code: the second whitespace-separated word of the head when it
// is a decimal number.
std::optional<uint64_t> status_code(std::string_view head) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  size_t i = 0;
  for (int word = 0; word < 2; ++word) {
    while (i < head.size() && is_space(head[i])) ++i;
    if (word == 1) break;
    while (i < head.size() && !is_space(head[i])) ++i;
  }
  size_t end = i;
  while (end < head.size() && !is_space(head[end])) ++end;
  if (end == i) return std::nullopt;
  uint64_t v = 0;
  for (size_t k = i; k < end; ++k) {
    const char c = head[k];
    if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

bool is_chunked(std::string_view head) {
  std::string lower(head);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("transfer-encoding: chunked") != std::string::npos;
}

// A chunk size: hexadecimal digits that fit 64 bits.
std::optional<uint64_t> parse_chunk_size(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    const int d = hex_digit_value(c);
    if (d < 0 || v >> 60) return std::nullopt;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  return v;
}

}  // namespace

Outcome<HttpUrl> parse_http_url(std::string_view text) {
  HttpUrl url;
  std::string_view rest;
  if (text.starts_with("http://")) {
    rest = text.substr(7);
  } else if (text.starts_with("https://")) {
    rest = text.substr(8);
    url.https = true;
    url.port = 443;
  } else {
    return not_an_address(text);
  }
  const size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (authority.empty()) return not_an_address(text);

  if (authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return not_an_address(text);
    url.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (after.starts_with(':'))
      if (std::optional<uint16_t> port = parse_port(after.substr(1))) url.port = *port;
  } else {
    const size_t colon = authority.rfind(':');
    std::optional<uint16_t> port;
    if (colon != std::string_view::npos) port = parse_port(authority.substr(colon + 1));
    if (port) {
      url.host = std::string(authority.substr(0, colon));
      url.port = *port;
    } else {
      url.host = std::string(authority);
    }
  }
  if (unsafe_in_request(url.host) || unsafe_in_request(url.path))
    return Outcome<HttpUrl>::failure("网址「" + shown_address(text) + "」里有空格或控制字符，不能用来发请求");
  return url;
}

std::string http_request_head(const HttpUrl& url, std::string_view method, std::optional<size_t> body_size) {
  std::string head;
  head.append(method).append(" ").append(url.path).append(" HTTP/1.1\r\nHost: ");
  // An IPv6 address is written in brackets, so that its colons are not
  // taken for the port's.
  const bool ipv6 = url.host.find(':') != std::string::npos;
  if (ipv6) head += '[';
  head += url.host;
  if (ipv6) head += ']';
  if (url.port != (url.https ? 443 : 80)) head.append(":").append(std::to_string(url.port));
  head.append("\r\n");
  head.append("User-Agent: ").append(kUserAgent).append("\r\n");
  head.append("Accept: */*\r\nConnection: close\r\n");
  if (body_size) {
    head.append("Content-Type: application/x-www-form-urlencoded\r\n");
    head.append("Content-Length: ").append(std::to_string(*body_size)).append("\r\n");
  }
  head.append("\r\n");
  return head;
}

Outcome<std::string> send_http_request(const HttpUrl& url, std::string_view method,
                                       std::optional<std::string_view> body, double timeout_secs,
                                       size_t max_response) {
  using R = Outcome<std::string>;
  if (url.https)
    return R::failure("这个平台上本宿主没有 TLS，`https://` 用不了（请用 `http://`，或换 Python / Node 侧跑）");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(url.port);
  if (const int rc = ::getaddrinfo(url.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    const std::string why = rc == EAI_SYSTEM ? os_error_text(errno) : ::gai_strerror(rc);
    return R::failure("域名解析不了：failed to lookup address information: " + why);
  }
  if (!found) return R::failure("域名解析不了");
  const addrinfo first = *found;  // only the first address is tried
  // One deadline for the connect, the request and the whole response: a
  // server that answers a byte at a time cannot hold the call past it.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(clamp_timeout(timeout_secs)));

  Socket sock;
  sock.fd = ::socket(first.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  std::optional<std::string> connect_error;
  if (sock.fd < 0) connect_error = os_error_text(errno);
  else connect_error = connect_by(sock.fd, first, deadline);
  ::freeaddrinfo(found);
  if (connect_error) return R::failure("连不上服务器：" + *connect_error);

  const std::string head = http_request_head(url, method, body ? std::optional<size_t>(body->size()) : std::nullopt);
  if (int err = send_all(sock.fd, head, deadline); err != 0) return R::failure("发请求失败：" + os_error_text(err));
  if (body)
    if (int err = send_all(sock.fd, *body, deadline); err != 0)
      return R::failure("发请求失败：" + os_error_text(err));

  R received = receive_all(sock.fd, max_response, deadline);
  if (!received) return received;
  const std::string_view response = received.value();
  const std::optional<size_t> head_end = find_header_end(response);
  if (!head_end) return R::failure("服务器的响应格式不对");
  const std::string response_head = utf8::decode_lossy(response.substr(0, *head_end));
  if (std::optional<uint64_t> status = status_code(response_head); status && *status >= 400)
    return R::failure("服务器返回了 " + std::to_string(*status) + "（HTTP 错误）");
  const std::string_view payload = response.substr(*head_end + 4);
  if (is_chunked(response_head)) return decode_chunked_body(payload);
  return std::string(payload);
}

Outcome<std::string> http_request_text(const HttpUrl& url, std::string_view method,
                                       std::optional<std::string_view> body, double timeout_secs,
                                       size_t max_response) {
  Outcome<std::string> bytes = send_http_request(url, method, body, timeout_secs, max_response);
  if (!bytes) return bytes;
  return utf8::decode_lossy(bytes.value());
}

std::optional<size_t> find_header_end(std::string_view response) {
  const size_t at = response.find("\r\n\r\n");
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::string decode_chunked_body(std::string_view body) {
  std::string out;
  size_t pos = 0;
  while (pos < body.size()) {
    size_t cr = body.find('\r', pos);
    if (cr == std::string_view::npos) cr = body.size();
    std::string_view line = body.substr(pos, cr - pos);
    line = line.substr(0, line.find(';'));  // extensions are ignored
    const std::optional<uint64_t> size = parse_chunk_size(line);
    if (!size || *size == 0 || body.size() - cr < 2) break;
    const size_t start = cr + 2;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(*size, body.size() - start));
    out.append(body.substr(start, take));
    pos = start + take + 2;  // the CR LF after the data, not checked
  }
  return out;
}

}  // namespace tovik
