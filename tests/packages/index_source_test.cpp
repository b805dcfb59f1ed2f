// Loading a package index from a source and checking the document.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "captured_output.h"
#include "packages/index_source.h"

namespace tovik {
namespace {

// One HTTP exchange on 127.0.0.1: the index is fetched with its Chinese file
// name percent-encoded in the request line.
TEST(PackageIndex, LoadsAnIndexOverHttp) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // Zeroing the struct leaves the port at 0, so bind picks a free one; getsockname then writes the
  // chosen port back into the same struct for the URL below.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening starts before the thread and the client do, so a connection made ahead of accept
  // waits in the backlog instead of being refused.
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string request;
  // The thread appends to request by reference without a lock; the main thread reads it only after
  // join, which orders the two.
  std::thread server([&] {
    int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    char buf[4096];
    // A read may return any part of the request, so pieces are gathered until the blank line that
    // ends the headers; end of input or an error also stops the loop.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    std::string body = R"({"格式": "tovik-package-index", "版本": 1, "包": {"甲": {}}})";
    // Content-Length counts bytes, which is what size() gives for the UTF-8 body, not characters.
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!::write(conn, reply.data(), reply.size());
    ::close(conn);
  });
  std::string source = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/包/索引.json";
  Outcome<std::string> text = load_package_index(source);
  // The join comes before the first assertion on the result: a failed ASSERT returns from the
  // test, and destroying a thread still joinable ends the process.
  server.join();
  ::close(listener);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_TRUE(request.starts_with("GET /%E5%8C%85/%E7%B4%A2%E5%BC%95.json HTTP/1.1\r\n")) << request;
  Outcome<Json> index = parse_package_index(text.value());
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_EQ(index.value().find("包")->as_obj().size(), 1u);
}

// Rows with several faults fix the order of the checks: syntax, top-level object, format mark,
// version, then the package object. For example, {"格式": true} also lacks a version, yet only the
// format mark is reported.
TEST(PackageIndex, ChecksInOrder) {
  struct Case {
    const char* text;
    const char* error;  // null: accepted
  };
  for (const Case& c : std::vector<Case>{
           {R"({"格式": "tovik-package-index", "版本": 1, "包": {}})", nullptr},
           {"{", nullptr},
           {"[]", "远端索引顶层必须是 JSON 对象"},
           {R"({"版本": 1, "包": {}})", "不是青简包索引（格式标记应为「tovik-package-index」，看到「None」）"},
           {R"({"格式": true})", "不是青简包索引（格式标记应为「tovik-package-index」，看到「True」）"},
           {R"({"格式": 1.5})", "不是青简包索引（格式标记应为「tovik-package-index」，看到「1.5」）"},
           {R"({"格式": ["x"]})", "不是青简包索引（格式标记应为「tovik-package-index」，看到「」）"},
           {R"({"格式": "tovik-package-index", "版本": 2})", "索引格式版本 2 与当前支持的 1 不兼容"},
           {R"({"格式": "tovik-package-index", "版本": 1.0})", "索引格式版本 1.0 与当前支持的 1 不兼容"},
           {R"({"格式": "tovik-package-index", "版本": "1"})", "索引格式版本 1 与当前支持的 1 不兼容"},
           {R"({"格式": "tovik-package-index"})", "索引格式版本 None 与当前支持的 1 不兼容"},
           {R"({"格式": "tovik-package-index", "版本": 1, "包": []})", "索引里缺少「包」对象（包名 → 元信息）"},
       }) {
    auto index = parse_package_index(c.text);
    // The "{" row has a null error too but must be refused; its message goes on with parser
    // detail, so only the beginning is compared.
    if (c.error == nullptr && std::string_view(c.text) != "{") {
      EXPECT_TRUE(index.ok()) << c.text;
    } else if (c.error == nullptr) {
      ASSERT_FALSE(index.ok());
      EXPECT_TRUE(index.error().starts_with("远端索引不是合法 JSON：")) << index.error();
    } else {
      ASSERT_FALSE(index.ok()) << c.text;
      EXPECT_EQ(index.error(), c.error);
    }
  }
}

TEST(PackageIndex, ADirectoryIsNotReadAsAFile) {
  test::TempDir tmp;
  auto loaded = load_package_index(tmp.path());
  EXPECT_FALSE(loaded.ok());
}

}  // namespace
}  // namespace tovik
