#include "support/net/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "http_test_server.h"
#include "test_files.h"

namespace tovik {
namespace {

using namespace std::string_literals;

struct UrlCase {
  const char* text;
  const char* host;
  const char* path;
  uint16_t port;
  bool https;
};

TEST(HttpUrl, Parses) {
  const UrlCase cases[] = {
      {"http://h", "h", "/", 80, false},
      {"http://h:8080/a?b=1#c", "h", "/a?b=1#c", 8080, false},
      {"https://h/x", "h", "/x", 443, true},
      {"http://[::1]:8080/", "::1", "/", 8080, false},
      {"http://[::1]/", "::1", "/", 80, false},
      {"http://[::1]junk/p", "::1", "/p", 80, false},
      {"http://h:abc/", "h:abc", "/", 80, false},
      {"http://h:/", "h:", "/", 80, false},
      {"http://h:99999/", "h:99999", "/", 80, false},
      {"http://例子.中国/路径", "例子.中国", "/路径", 80, false},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome<HttpUrl> u = parse_http_url(c.text);
    ASSERT_TRUE(u.ok()) << u.error();
    EXPECT_EQ(u.value().host, c.host);
    EXPECT_EQ(u.value().path, c.path);
    EXPECT_EQ(u.value().port, c.port);
    EXPECT_EQ(u.value().https, c.https);
  }
}

TEST(HttpUrl, RefusesWhatIsNotAnAddress) {
  for (const char* text : {"HTTP://h/", "ftp://h/", "http://", "http:///x", "http://[::1/", "h/x"}) {
    SCOPED_TRACE(text);
    Outcome<HttpUrl> u = parse_http_url(text);
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error(), "「"s + text + "」不是能识别的网址（要写 http:// 或 https://）");
  }
}

// Nothing in the address can end a line of the request or split its
// request line.
TEST(HttpUrl, RefusesSpacesAndControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/a\r\nX-Injected: 1", "网址「http://h/a\\r\\nX-Injected: 1」里有空格或控制字符，不能用来发请求"},
      {"http://h/a b", "网址「http://h/a b」里有空格或控制字符，不能用来发请求"},
      {"http://h\n.example/", "网址「http://h\\n.example/」里有空格或控制字符，不能用来发请求"},
      {"http://h/\0x"s, "网址「http://h/\\x00x」里有空格或控制字符，不能用来发请求"},
      {"http://h\t:81/", "网址「http://h\\t:81/」里有空格或控制字符，不能用来发请求"},
      {"http://[::1\r\n]/", "网址「http://[::1\\r\\n]/」里有空格或控制字符，不能用来发请求"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    Outcome<HttpUrl> u = parse_http_url(text);
    ASSERT_FALSE(u.ok());
    EXPECT_EQ(u.error(), error);
  }
}

TEST(HttpRequest, HeadIsBuiltByteForByte) {
  HttpUrl u = parse_http_url("http://h/p?q=1").take();
  EXPECT_EQ(http_request_head(u, "GET", std::nullopt),
            "GET /p?q=1 HTTP/1.1\r\nHost: h\r\nUser-Agent: tovik/0.1\r\nAccept: */*\r\nConnection: close\r\n\r\n");
  // Every POST carries the form type and a length, even for an empty body.
  EXPECT_EQ(http_request_head(u, "POST", 0),
            "POST /p?q=1 HTTP/1.1\r\nHost: h\r\nUser-Agent: tovik/0.1\r\nAccept: */*\r\nConnection: close\r\n"
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n\r\n");
  // The port is named when it is not the default; IPv6 addresses in brackets.
  EXPECT_NE(http_request_head(parse_http_url("http://h:8080/").take(), "GET", std::nullopt).find("\r\nHost: h:8080\r\n"),
            std::string::npos);
  EXPECT_NE(http_request_head(parse_http_url("http://[::1]:81/").take(), "GET", std::nullopt).find("\r\nHost: [::1]:81\r\n"),
            std::string::npos);
  EXPECT_NE(http_request_head(parse_http_url("http://[::1]/").take(), "GET", std::nullopt).find("\r\nHost: [::1]\r\n"),
            std::string::npos);
}

TEST(HttpResponse, ChunkedBodiesDecodeLeniently) {
  const std::pair<std::string, std::string> cases[] = {
      {"4\r\nabcd\r\n3;x=1\r\nefg\r\n0\r\n\r\n", "abcdefg"},
      {"4\r\nab", "ab"},                       // cut inside a chunk
      {"2\r\nab\r\nzz\r\ncd\r\n", "ab"},      // a size line that is not hexadecimal
      {"A\r\n0123456789\r\n0\r\n", "0123456789"},
      {" 3 \r\nxyz\r\n", "xyz"},             // white space around the size
      {"3\r\nxyz\r\n\r\nmore", "xyz"},        // an empty size line ends it
      {"3", ""},                               // no CR LF after the size line
      {"ffffffffffffffff\r\nabc", "abc"},     // a size that fits 64 bits
      {"10000000000000000\r\nabc", ""},       // one that does not
      {"", ""},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(decode_chunked_body(in), want);
  }
  EXPECT_EQ(find_header_end("HTTP/1.1 200 OK\r\n\r\nbody"), 15u);
  EXPECT_FALSE(find_header_end("HTTP/1.1 200 OK\n\nbody").has_value());
}

TEST(HttpClient, HttpsIsRefusedBeforeAnythingIsSent) {
  Outcome<std::string> r = send_http_request(parse_http_url("https://127.0.0.1:1/").take(), "GET", std::nullopt, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "这个平台上本宿主没有 TLS，`https://` 用不了（请用 `http://`，或换 Python / Node 侧跑）");
}

TEST(HttpClient, RefusedConnectionAndUnknownHost) {
  // A port that was just free: nothing listens there.
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(s);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  Outcome<std::string> r = send_http_request(parse_http_url(url).take(), "GET", std::nullopt, 5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "连不上服务器：Connection refused (os error 111)");

  // A name under .invalid never resolves (RFC 6761), with or without a network.
  r = send_http_request(parse_http_url("http://no-such-host.invalid/").take(), "GET", std::nullopt, 5);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("域名解析不了：failed to lookup address information: ")) << r.error();
}

// Exchanges with a real server on 127.0.0.1.
class HttpLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (test::have_program("python3"))
      server_ = std::make_unique<test::HttpTestServer>(test::http_server_script());
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(server_->ready()) << "the test server did not start";
  }

  static Outcome<std::string> get(const std::string& path, double timeout = 10, size_t limit = kHttpResponseLimit) {
    return http_request_text(parse_http_url(server_->url(path)).take(), "GET", std::nullopt, timeout, limit);
  }

  static inline std::unique_ptr<test::HttpTestServer> server_;
};

TEST_F(HttpLive, GetsTheBody) {
  Outcome<std::string> r = get("/hello");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "你好，世界");
}

TEST_F(HttpLive, SendsTheRequestAsBuilt) {
  HttpUrl u = parse_http_url(server_->url("/echo?x=1")).take();
  Outcome<std::string> r = http_request_text(u, "POST", "a=1&b=中"s, 10);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), http_request_head(u, "POST", std::string("a=1&b=中").size()) + "a=1&b=中");
  EXPECT_NE(r.value().find("Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n"), std::string::npos);

  r = http_request_text(u, "POST", ""s, 10);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(r.value().find("Content-Length: 0\r\n"), std::string::npos);
}

TEST_F(HttpLive, StatusBodiesAndEncodings) {
  Outcome<std::string> r = get("/chunked");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "abcdefg");

  r = get("/redirect");  // not followed: the redirect page's body
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "moved");

  r = get("/bad-utf8");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "a\xEF\xBF\xBD" "b");

  r = get("/missing");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "服务器返回了 404（HTTP 错误）");

  for (const char* path : {"/bare-lf", "/empty"}) {
    r = get(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), "服务器的响应格式不对") << path;
  }
}

TEST_F(HttpLive, StalledServerTimesOut) {
  Outcome<std::string> r = get("/stall", 0.3);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "收响应失败：Resource temporarily unavailable (os error 11)");
  // A time-out below the floor, or not a number, still waits 0.1 seconds.
  r = get("/stall", -5);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("收响应失败："));
}

// The time-out is one deadline for the whole exchange: a server that drips
// a byte at a time (each read gets something) or never takes the request's
// body fails like a silent one, instead of holding the call for as long as
// it likes.
TEST_F(HttpLive, DeadlineBoundsTheWholeExchange) {
  Outcome<std::string> r = get("/drip", 1);
  ASSERT_FALSE(r.ok()) << "the dripped body arrived whole: " << r.value().size() << " bytes";
  EXPECT_EQ(r.error(), "收响应失败：Resource temporarily unavailable (os error 11)");

  const std::string big(size_t{32} << 20, 'x');  // more than the socket buffers hold
  r = http_request_text(parse_http_url(server_->url("/deaf")).take(), "POST", big, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "发请求失败：Resource temporarily unavailable (os error 11)");
}

TEST_F(HttpLive, EndlessResponseHitsTheLimit) {
  Outcome<std::string> r = get("/endless", 10, size_t{4} << 20);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "收响应失败：响应超过了 4 MiB 的上限");
}

}  // namespace
}  // namespace tovik
