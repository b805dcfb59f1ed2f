// Library functions that can run long on their own look at the run's
// cancellation: called with the thread's cancel signal already raised, and
// an input large enough that they look before they are done, each fails
// with the cancellation error instead of finishing (or sleeping an hour,
// or waiting an hour on a command, which is killed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stdlib_calls.h"
#include "support/cancel.h"
#include "support/digest/digest.h"
#include "test_files.h"

namespace tovik::testing {
namespace {

constexpr std::string_view kCancelled = "运行期错误: 运行被取消（超出时限）";

Value texts(std::string_view stem, int count) {
  std::vector<Value> items;
  for (int i = 0; i < count; ++i) items.push_back(T(std::string(stem) + std::to_string(i)));
  return make_list(std::move(items));
}

Value numbers(int count) {
  std::vector<Value> items;
  for (int i = 0; i < count; ++i) items.push_back(I(i));
  return make_list(std::move(items));
}

TEST(CancelledNatives, StopWithTheCancellationError) {
  test::TempDir dir;
  const std::string file = dir.path() + "/数据.bin";
  test::write_file(file, std::string(1000, 'x'));
  const std::string five_mb(5 << 20, 'z');

  struct Case {
    std::string_view module;
    std::string_view name;
    std::vector<Value> args;
  };
  const std::vector<Case> cases = {
      {"时间", "睡眠", {I(3600)}},
      {"正则", "搜索", {T("(a*)*[b]"), T(std::string(30, 'a'))}},
      {"正则", "查找全部", {T("(.)*[x]"), T(std::string(100000, 'a'))}},
      {"对比", "逐行", {texts("旧", 200), texts("新", 200)}},
      {"对比", "相似度", {texts("旧", 200), texts("新", 200)}},
      {"对比", "最相似", {T(std::string(300, 'a')), L({T(std::string(300, 'b'))})}},
      {"文本", "拼接", {numbers(5000), T(",")}},
      {"加密", "sha256", {T(five_mb)}},
      {"加密", "摘要", {T(five_mb), T("md5")}},
      {"加密", "文件摘要", {T(file)}},
      {"系统", "执行", {T("sleep 3600"), I(3600)}},
      {"系统", "退出码", {L({T("sleep"), T("3600")}), I(3600)}},
      {"系统", "退出码", {T("cat /dev/zero"), I(3600)}},  // output dropped as fast as it comes
  };
  CancelSignal signal;
  signal.raise();
  CancelScope scope(signal);
  for (const Case& c : cases)
    EXPECT_EQ(call_shown(c.module, c.name, c.args), kCancelled) << c.module << "." << c.name;
}

// A large text is hashed in pieces; the digest is that of the whole.
TEST(CancelledNatives, DigestsInPiecesMatchTheWhole) {
  std::string text;
  for (int i = 0; text.size() < (9u << 20); ++i) text += std::to_string(i) + ",";
  EXPECT_EQ(call_shown("加密", "sha256", {T(text)}), digest_hex(DigestKind::kSha256, text));
  EXPECT_EQ(call_shown("加密", "摘要", {T(text), T("sha1")}), digest_hex(DigestKind::kSha1, text));
}

}  // namespace
}  // namespace tovik::testing
