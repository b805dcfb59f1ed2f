// Package directories, index sources, address encoding and index checks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "captured_output.h"
#include "packages/fetch.h"
#include "packages/locations.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

TEST(PackageLocations, SearchDirsAreLocalThenHomeWithoutRepeats) {
  test::TempDir tmp;
  test::ScopedChdir in(tmp.path());
  std::string cwd = fs::current_path().string();
  test::ScopedEnv profile("USERPROFILE", "");  // empty: HOME decides
  {
    test::ScopedEnv home("HOME", cwd);
    EXPECT_EQ(package_search_dirs(), std::vector<std::string>{cwd + "/.tovik/packages"});
  }
  {
    test::ScopedEnv home("HOME", "/家/");
    EXPECT_EQ(package_search_dirs(), (std::vector<std::string>{cwd + "/.tovik/packages", "/家/.tovik/packages"}));
  }
  {
    test::ScopedEnv home("HOME", std::nullopt);
    test::ScopedEnv no_profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(home_dir_text(), ".");
    EXPECT_EQ(package_search_dirs().back(), "./.tovik/packages");
  }
}

TEST(PackageLocations, JoinPathText) {
  EXPECT_EQ(join_path_text("a", "b"), "a/b");
  EXPECT_EQ(join_path_text("a/", "b"), "a/b");
  EXPECT_EQ(join_path_text("", "b"), "b");
  EXPECT_EQ(join_path_text("a", "/b"), "/b");
  EXPECT_EQ(join_path_text("a", ""), "a/");
}

TEST(PackageLocations, IndexSources) {
  {
    test::ScopedEnv index("TOVIK_INDEX", "  http://127.0.0.1:1/索引.json\t");
    EXPECT_EQ(package_index_sources(), std::vector<std::string>{"http://127.0.0.1:1/索引.json"});
  }
  for (std::optional<std::string> blank : {std::optional<std::string>("   "), std::optional<std::string>()}) {
    test::ScopedEnv index("TOVIK_INDEX", blank);
    std::vector<std::string> sources = package_index_sources();
    ASSERT_EQ(sources.size(), 2u);
    for (const std::string& s : sources) {
      EXPECT_TRUE(s.starts_with("https://")) << s;
      EXPECT_TRUE(s.ends_with("packages/%E7%B4%A2%E5%BC%95.json")) << s;
    }
  }
}

TEST(AddressEncoding, Examples) {
  struct Case {
    const char* address;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"file:///home/用户/索引.json", "file:///home/%E7%94%A8%E6%88%B7/%E7%B4%A2%E5%BC%95.json"},
           {"HTTP://host/包.zip?版本=1", "http://host/%E5%8C%85.zip?%E7%89%88%E6%9C%AC=1"},
           {"http://h/a b", "http://h/a b"},  // all ASCII: unchanged
           {"http://h/a b中", "http://h/a%20b%E4%B8%AD"},
           {"http://h/p?a=1&b=中/:", "http://h/p?a=1&b=%E4%B8%AD%2F%3A"},
           {"http://h/中#片段", "http://h/%E4%B8%AD#片段"},
           {"http://h/中?", "http://h/%E4%B8%AD"},
           {"中://x", "%E4%B8%AD://x"},  // not a scheme: a bare path
           {"a/%41中", "a/%41%E4%B8%AD"},
           {"http://主机/中", "http://主机/%E4%B8%AD"},
           {"mailto:中", "mailto:%E4%B8%AD"},  // no "://": a bare path, which keeps ":"
           {"foo:///中", "foo:/%E4%B8%AD"},     // not a special scheme
       }) {
    EXPECT_EQ(encode_address_text(c.address), c.want) << c.address;
  }
}

TEST(AddressFetching, FileAddressesDecodeTheirEscapes) {
  test::TempDir tmp;
  std::ofstream(tmp.path() + "/索引.json") << "内容";
  std::ofstream(tmp.path() + "/%zz") << "百分号";
  auto read = fetch_address_bytes("file://" + tmp.path() + "/%E7%B4%A2%E5%BC%95.json", 6.0);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), "内容");
  auto literal = fetch_address_bytes("file://" + tmp.path() + "/%zz", 6.0);
  ASSERT_TRUE(literal.ok());
  EXPECT_EQ(literal.value(), "百分号");
  auto missing = fetch_address_bytes("file://" + tmp.path() + "/%E6%97%A0.json", 6.0);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "读不了「" + tmp.path() + "/无.json」：No such file or directory (os error 2)");
}

TEST(AddressFetching, OtherAddressesGoToTheHttpClient) {
  auto relative = fetch_address_bytes("a.zip", 6.0);
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error(), "「a.zip」不是能识别的网址（要写 http:// 或 https://）");
  auto secure = fetch_address_bytes("https://127.0.0.1/索引.json", 6.0);
  ASSERT_FALSE(secure.ok());
  EXPECT_TRUE(secure.error().starts_with("这个平台上本宿主没有 TLS")) << secure.error();
}

// One HTTP exchange on 127.0.0.1: the index is fetched with its Chinese file
// name percent-encoded in the request line.
TEST(PackageIndex, LoadsAnIndexOverHttp) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::string request;
  std::thread server([&] {
    int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    std::string body = R"({"格式": "tovik-package-index", "版本": 1, "包": {"甲": {}}})";
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!::write(conn, reply.data(), reply.size());
    ::close(conn);
  });
  std::string source = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/包/索引.json";
  Outcome<std::string> text = load_package_index(source);
  server.join();
  ::close(listener);
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_TRUE(request.starts_with("GET /%E5%8C%85/%E7%B4%A2%E5%BC%95.json HTTP/1.1\r\n")) << request;
  Outcome<Json> index = parse_package_index(text.value());
  ASSERT_TRUE(index.ok()) << index.error();
  EXPECT_EQ(index.value().find("包")->as_obj().size(), 1u);
}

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
