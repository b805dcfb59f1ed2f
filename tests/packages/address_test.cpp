// Address encoding and reading what an address names.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "captured_output.h"
#include "packages/address.h"

namespace tovik {
namespace {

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

}  // namespace
}  // namespace tovik
