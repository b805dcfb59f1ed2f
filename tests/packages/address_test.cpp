#include "packages/address.h"

#include <gtest/gtest.h>

#include "package_env.h"
#include "support/net/percent_escape.h"

namespace tovik {
namespace {

TEST(PercentEncode, KeepsUnreservedAndChosenCharacters) {
  EXPECT_EQ(percent_encode_bytes("索 a-._~/%:", kPathKeptChars), "%E7%B4%A2%20a-._~/%:");
  EXPECT_EQ(percent_encode_bytes("a=1&b=/:%", kQueryKeptChars), "a=1&b=%2F%3A%");
}

TEST(EncodeAddress, EncodesPathAndQueryOfNonAsciiAddresses) {
  struct Case {
    const char* in;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"http://h/a b.json", "http://h/a b.json"},  // all ASCII: untouched
           {"http://h/a b/索引.json", "http://h/a%20b/%E7%B4%A2%E5%BC%95.json"},
           {"file:///home/用户/索引.json", "file:///home/%E7%94%A8%E6%88%B7/%E7%B4%A2%E5%BC%95.json"},
           {"HTTP://host/包.zip?版本=1", "http://host/%E5%8C%85.zip?%E7%89%88%E6%9C%AC=1"},
           {"http://h/p?a=1&b=中/:", "http://h/p?a=1&b=%E4%B8%AD%2F%3A"},
           {"http://h/中#片段 x", "http://h/%E4%B8%AD#片段 x"},
           {"http://h/中?", "http://h/%E4%B8%AD"},
           {"http://主机/a", "http://主机/a"},
           {"http://h?中", "http://h?%E4%B8%AD"},
           {"中://x/y", "%E4%B8%AD://x/y"},  // no scheme: the whole text is a path
           {"dir/索引.json", "dir/%E7%B4%A2%E5%BC%95.json"},
           {"file:索引", "file:%E7%B4%A2%E5%BC%95"},  // no "://": a path
           {"file:////中", "file://%E4%B8%AD"},  // a special scheme with a "//" path: scheme, ':', path
           {"mailto:中", "mailto:%E4%B8%AD"},
           {"x://中", "x://中"},
       }) {
    EXPECT_EQ(encode_address_text(c.in), c.want) << c.in;
  }
}

// A file name is one path segment: whatever would end the segment, start a
// query or a fragment, or read as an escape is escaped, and nothing else
// changes.
TEST(AddressUnderBase, TheFileNameIsOneSegment) {
  struct Case {
    const char* base;
    const char* name;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"http://h/p", "demo-1.0.zip", "http://h/p/demo-1.0.zip"},
           {"http://h/p//", "demo-1.0.zip", "http://h/p/demo-1.0.zip"},
           {"http://h/p", "a b-1.zip", "http://h/p/a%20b-1.zip"},
           {"http://h/p", "c#-1.zip", "http://h/p/c%23-1.zip"},
           {"http://h/p", "d%41-1.zip", "http://h/p/d%2541-1.zip"},
           {"http://h/p", "e?x-1.zip", "http://h/p/e%3Fx-1.zip"},
           {"http://h/p", "f\"<>[]^`{|}-1.zip", "http://h/p/f%22%3C%3E%5B%5D%5E%60%7B%7C%7D-1.zip"},
           {"http://h/p", "g!$&'()*+,;=:@-1.zip", "http://h/p/g!$&'()*+,;=:@-1.zip"},
           {"http://h/p", "汉 字-1.zip", "http://h/p/%E6%B1%89%20%E5%AD%97-1.zip"},
           {"http://h/下载", "c#%-1.zip", "http://h/%E4%B8%8B%E8%BD%BD/c%23%25-1.zip"},
           {"file:///srv/d", "e?x-1.zip", "file:///srv/d/e%3Fx-1.zip"},
       }) {
    EXPECT_EQ(address_under_base(c.base, c.name), c.want) << c.base << " + " << c.name;
  }
}

// Addresses that worked before names were kept as one segment are written
// byte for byte as they were (stored indexes hold them): the whole address
// encoded where it is not ASCII, else the plain join.
TEST(AddressUnderBase, KeepsTheAddressesOfNamesThatAlwaysWorked) {
  for (const char* base : {"http://h/p", "http://h/下 载", "file:///srv/包", "dl"}) {
    for (const char* name : {"demo-1.0.zip", "c++-2.zip", "a=b&c-1.zip", "演示-1.2.3.zip", "汉 字-1.zip",
                             "汉+字@:-1.zip"}) {
      const std::string joined = std::string(base) + "/" + name;
      EXPECT_EQ(address_under_base(base, name), encode_address_text(joined)) << joined;
    }
  }
}

class FetchAddress : public test::PackageEnv {};

TEST_F(FetchAddress, ReadsFileAddressesWithEscapesDecoded) {
  test::write_tree(work() + "/d", {{"索引.json", "{}"}, {"%zz", "literal"}});
  Outcome<std::string> r = fetch_address_bytes("file://" + work() + "/d/%E7%B4%A2%E5%BC%95.json", 6.0);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "{}");
  r = fetch_address_bytes("file://" + work() + "/d/%zz", 6.0);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "literal");
  r = fetch_address_bytes("file://d/%25zz", 6.0);  // no host part: a relative path
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "literal");

  r = fetch_address_bytes("file://" + work() + "/d/%E7%BC%BA.json", 6.0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "读不了「" + work() + "/d/缺.json」：No such file or directory (os error 2)");

  // Only a regular file: an index naming a device cannot make a read endless.
  r = fetch_address_bytes("file:///dev/zero", 6.0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "读不了「/dev/zero」：不是普通文件（管道、设备或套接字）");
}

TEST_F(FetchAddress, OtherAddressesGoThroughTheHttpClient) {
  Outcome<std::string> r = fetch_address_bytes("https://example.invalid/a.zip", 6.0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "这个平台上本宿主没有 TLS，`https://` 用不了（请用 `http://`，或换 Python / Node 侧跑）");
  r = fetch_address_bytes("a.zip", 6.0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "「a.zip」不是能识别的网址（要写 http:// 或 https://）");
}

}  // namespace
}  // namespace tovik
