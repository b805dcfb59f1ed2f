// The 网络 module as scripts meet it, against a real HTTP server on
// 127.0.0.1 (tests/support/data/http_server.py): bodies, posted data, JSON,
// every failure and its wording, time-outs, argument checks in their order,
// and the sandbox's import gate.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http_test_server.h"
#include "runtime/sandbox.h"
#include "script_run.h"
#include "stdlib_calls.h"
#include "support/cancel.h"
#include "test_files.h"

namespace tovik::test {
namespace {

// Runs short scripts against a local HTTP server and compares what they print, errors included,
// with fixed text. The fixture starts one server for the whole suite, and each test hands a table
// of cases to expect_outputs, which swaps the address mark for the real address and runs the
// script. The cancellation test calls the module's functions directly from another thread, and the
// sandbox test needs no server at all.
struct Case {
  std::string name;
  std::string source;  // 导入 网络 is put in front; 〈U〉 stands for the server's address
  std::string output;  // what the script prints, then "错误 kind：message" when it fails
};

class NetScripts : public ::testing::Test {
 protected:
  // Without python3 the pointer stays null, and SetUp turns that into a skip of each test.
  static void SetUpTestSuite() {
    if (have_program("python3")) server_ = std::make_unique<HttpTestServer>(http_server_script());
  }
  // server_ is static, so without this reset the server object would live on until the program
  // ends.
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    // The null check has to come first: GTEST_SKIP returns from SetUp, so ready() is not reached
    // through a null pointer.
    if (!server_) GTEST_SKIP() << "python3 is not installed";
    ASSERT_TRUE(server_->ready()) << "the test server did not start";
  }

  static std::string with_server(std::string s) {
    static const std::string mark = "〈U〉";
    // Each round searches again from the start of the text, so the loop ends only because the
    // inserted address does not contain the mark itself.
    for (size_t at; (at = s.find(mark)) != std::string::npos;) s.replace(at, mark.size(), server_->url(""));
    return s;
  }
  static std::string run(const std::string& source) { return output_of("导入 网络\n" + with_server(source)); }
  // The expected text goes through with_server as well, because the error messages quote the full
  // address, which is not known until the server runs.
  static void expect_outputs(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(run(c.source), with_server(c.output)) << c.name << "\n" << c.source;
  }

  static inline std::unique_ptr<HttpTestServer> server_;
};

TEST_F(NetScripts, Get) {
  const Case cases[] = {
      {"a page as text", "打印(网络.获取('〈U〉/hello'))\n", "你好，世界\n"},
      {"a chunked body is decoded", "打印(网络.获取('〈U〉/chunked', 5))\n", "abcdefg\n"},
      {"a redirect is not followed", "打印(网络.获取('〈U〉/redirect'))\n", "moved\n"},
      {"bytes that are no UTF-8 become U+FFFD", "打印(网络.获取('〈U〉/bad-utf8') == 'a' + 字符(65533) + 'b')\n", "真\n"},
      {"keyword arguments", "打印(网络.获取(超时=2.5, 网址='〈U〉/hello'))\n", "你好，世界\n"},
      {"any value as the address", "打印(网络.获取(['x']))\n",
       "错误 运行期错误：「['x']」不是能识别的网址（要写 http:// 或 https://）"},
  };
  expect_outputs(cases);
}

TEST_F(NetScripts, Post) {
  const std::string port = std::to_string(server_->port());
  // The echo page answers with the request as it arrived, so the scripts can search its request
  // line and headers. Content-Length counts bytes, not characters: 'a=1&b=中' is six ASCII bytes
  // plus three for 中 in UTF-8, which makes 9.
  const Case cases[] = {
      {"the data goes out as it is, as a form",
       "r = 网络.提交('〈U〉/echo', 'a=1&b=中')\n打印(r.开头是('POST /echo HTTP/1.1\\r\\n'), 'a=1&b=中' 在 r)\n"
       "打印('Content-Type: application/x-www-form-urlencoded\\r\\n' 在 r, 'Content-Length: 9\\r\\n' 在 r)\n",
       "真 真\n真 真\n"},
      {"the Host header names a port that is not 80",
       "打印('Host: 127.0.0.1:" + port + "\\r\\n' 在 网络.提交('〈U〉/echo'))\n", "真\n"},
      {"no data, or 空, is an empty body with its length",
       "打印('Content-Length: 0\\r\\n' 在 网络.提交('〈U〉/echo'), 'Content-Length: 0\\r\\n' 在 网络.提交('〈U〉/echo', 空, 3))\n",
       "真 真\n"},
      {"a dict is sent as its display text", "打印(网络.提交('〈U〉/echo', {'a': 1}).结尾是(\"{'a': 1}\"))\n", "真\n"},
      {"GET sends no body headers", "打印('Content-Length' 在 网络.获取('〈U〉/echo'))\n", "假\n"},
  };
  expect_outputs(cases);
}

TEST_F(NetScripts, GetJson) {
  const Case cases[] = {
      {"a document as values", "d = 网络.获取JSON('〈U〉/json')\n打印(d, 类型(d), 类型(d['a']))\n", "{'a': [1, 2]} 字典 列表\n"},
      {"a body that is no JSON: the reader's error as it is", "网络.获取JSON('〈U〉/not-json')\n",
       "错误 值错误：不是有效的 JSON 文本：对象的键要用双引号包起来（第 2 个字符附近）"},
      {"a failed request", "网络.获取JSON('〈U〉/missing')\n", "错误 运行期错误：访问「〈U〉/missing」失败：服务器返回了 404（HTTP 错误）"},
  };
  expect_outputs(cases);
}

TEST_F(NetScripts, Failures) {
  // Failures of the exchange are wrapped in 访问「…」失败 or 提交到「…」失败, while an address that cannot be
  // used is reported bare. In the header case the script's literal produces a real CR and LF, but
  // the expected message holds backslashes and letters: the text is shown escaped. Where time-out
  // and address are both wrong, the type error of the time-out wins.
  const Case cases[] = {
      {"a status of 400 or more", "网络.获取('〈U〉/missing')\n",
       "错误 运行期错误：访问「〈U〉/missing」失败：服务器返回了 404（HTTP 错误）"},
      {"posting to a missing page", "网络.提交('〈U〉/missing', 'x')\n",
       "错误 运行期错误：提交到「〈U〉/missing」失败：服务器返回了 404（HTTP 错误）"},
      {"a head without its blank line", "网络.获取('〈U〉/bare-lf')\n",
       "错误 运行期错误：访问「〈U〉/bare-lf」失败：服务器的响应格式不对"},
      {"a stalled server", "网络.获取('〈U〉/stall', 0.3)\n",
       "错误 运行期错误：访问「〈U〉/stall」失败：收响应失败：Resource temporarily unavailable (os error 11)"},
      {"a time-out below 0.1 waits 0.1 seconds", "网络.获取('〈U〉/stall', 0)\n",
       "错误 运行期错误：访问「〈U〉/stall」失败：收响应失败：Resource temporarily unavailable (os error 11)"},
      {"a negative time-out too", "网络.提交('〈U〉/stall', 'x', -3)\n",
       "错误 运行期错误：提交到「〈U〉/stall」失败：收响应失败：Resource temporarily unavailable (os error 11)"},
      {"https is refused before anything is sent", "网络.获取('https://127.0.0.1/')\n",
       "错误 运行期错误：访问「https://127.0.0.1/」失败：这个平台上本宿主没有 TLS，`https://` 用不了（请用 `http://`，或换 "
       "Python / Node 侧跑）"},
      {"an address of another scheme, unwrapped", "网络.获取('ftp://h/')\n",
       "错误 运行期错误：「ftp://h/」不是能识别的网址（要写 http:// 或 https://）"},
      {"an address that would inject a header, unwrapped", "网络.获取('〈U〉/hello\\r\\nX-Evil: 1')\n",
       "错误 运行期错误：网址「〈U〉/hello\\r\\nX-Evil: 1」里有空格或控制字符，不能用来发请求"},
      {"a time-out that is no number", "网络.获取('〈U〉/hello', '5')\n", "错误 类型错误：需要一个数字，但得到了「5」"},
      {"the time-out is checked before the address", "网络.提交('ftp://h/', 'x', 'y')\n",
       "错误 类型错误：需要一个数字，但得到了「y」"},
      {"a failure can be caught",
       "尝试:\n    网络.获取('〈U〉/missing')\n捕获 运行期错误 为 e:\n    打印('捕获', e.消息)\n",
       "捕获 访问「〈U〉/missing」失败：服务器返回了 404（HTTP 错误）\n"},
      {"获取 argument count", "网络.获取()\n", "错误 类型错误：函数「获取」需要 1 到 2 个参数，但传了 0 个"},
      {"提交 argument count", "网络.提交(1, 2, 3, 4)\n", "错误 类型错误：函数「提交」需要 1 到 3 个参数，但传了 4 个"},
      {"获取JSON argument count", "网络.获取JSON(1, 2, 3)\n", "错误 类型错误：函数「获取JSON」需要 1 到 2 个参数，但传了 3 个"},
  };
  expect_outputs(cases);
}

// A run cancelled at its own deadline (a timed run's) does not wait out the
// call's much longer time-out on a server that never answers, whichever
// step of the exchange the cancellation meets.
TEST_F(NetScripts, ACancelledRunStopsWaitingForTheServer) {
  const std::string address = server_->url("/stall");
  const std::vector<std::pair<std::string_view, std::vector<Value>>> calls = {
      {"获取", {testing::T(address), testing::I(3600)}},
      {"提交", {testing::T(address), testing::T("x"), testing::I(3600)}},
  };
  for (const auto& [name, args] : calls) {
    // The call gets its own thread so that the test can give up waiting after 30 seconds, far
    // below the 3600 seconds passed as time-out. Capturing by reference works because each round
    // waits for the thread before name and args go out of scope.
    auto call = std::async(std::launch::async, [&] {
      CancelSignal signal;
      // Raised before the call begins, so the result does not depend on how the two threads are
      // timed. The signal is declared before the scope that refers to it and is therefore
      // destroyed after it.
      signal.raise();
      CancelScope scope(signal);
      return testing::call_shown("网络", name, args);
    });
    if (call.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << name << " still waits on the server";
      call.wait();
      // Skips the comparison, since this function has already been reported as failed.
      continue;
    }
    EXPECT_EQ(call.get(), "运行期错误: 运行被取消（超出时限）") << name;
  }
}

// A plain TEST, not one of the fixture's, so it runs without python3 too.
TEST(NetSandbox, ImportNeedsNetworkPermission) {
  SandboxPolicy policy;
  // Write permission is granted in both runs, so the network flag is the one thing that differs
  // between the refused and the allowed import.
  policy.allow_write = true;
  set_thread_sandbox_policy(policy);
  const std::string refused = output_of("导入 网络\n");
  policy.allow_network = true;
  set_thread_sandbox_policy(policy);
  const std::string allowed = output_of("导入 网络\n打印(网络)\n");
  // The policy belongs to the thread, not to this test, so it is lifted before the checks;
  // otherwise later tests on the same thread would run under it. Both outputs are already held as
  // strings by then.
  set_thread_sandbox_policy(std::nullopt);
  EXPECT_EQ(refused, "错误 运行期错误：沙箱禁止导入「网络」（涉及网络访问）");
  EXPECT_EQ(allowed, "<模块 网络>\n");
}

}  // namespace
}  // namespace tovik::test
