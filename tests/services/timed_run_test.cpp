// Timed runs and their result documents: the three document shapes, the
// time-out with the worker ending by itself, the sandbox policy on the
// worker's thread, and loaded documents on the same path.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>
#include <thread>

#include "bounded_child.h"
#include "pipeline/script.h"
#include "runtime/exec_errors.h"
#include "services/timed_run.h"
#include "support/text/float_text.h"
#include "sanitized.h"

namespace tovik::test {
namespace {

// The document with its duration replaced by D, after checking the duration
// is a float with at most two decimals.
std::string without_duration(const std::string& doc) {
  static const std::regex duration(R"("duration_ms": \d+\.\d{1,2}\})");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(doc, m, duration)) << doc;
  return std::regex_replace(doc, duration, R"("duration_ms": D})");
}

std::string run(const std::string& source, TimedRunRequest request = {}) {
  return without_duration(run_script_with_timeout(source, "测试.tvk", request));
}

const char* const kEndless = "当 真:\n    x = 1\n";

// Workers abandoned at their deadline are cancelled and end by themselves;
// a test waits for them, so that none is still running when the test
// process ends. The bound only keeps a broken cancellation from hanging.
void expect_abandoned_workers_end() {
  EXPECT_TRUE(wait_for_sandbox_workers(std::chrono::steady_clock::now() + std::chrono::seconds(60)))
      << live_sandbox_workers() << " workers still running";
}

// The document the command line writes, without allocating, for a run
// that found no memory at all is the one a run short of memory writes.
TEST(TimedRun, TheFixedDocumentOfARunShortOfMemoryIsTheOneWritten) {
  EXPECT_EQ(kOutOfMemoryRunResultLine, run_result_error_json(out_of_memory_error(), 0.0) + "\n");
}

TEST(TimedRun, DocumentsForSuccessAndFailure) {
  EXPECT_EQ(run("打印(\"你好\")\n打印(1 + 2)\n"),
            R"({"ok": true, "value": null, "stdout": "你好\n3\n", "duration_ms": D})");
  // What a failing script printed is lost with its error stream.
  const std::string failed = run("打印(\"前\")\nx = [][3]\n");
  EXPECT_TRUE(failed.starts_with(R"({"ok": false, "error": {"code": "E20)")) << failed;
  EXPECT_NE(failed.find(R"("line": 2, "col": )"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("前"), std::string::npos) << failed;
  EXPECT_EQ(failed.find("stdout"), std::string::npos) << failed;
}

// Whether a run succeeded comes with its document.
TEST(TimedRun, SuccessFlagComesWithTheDocument) {
  const struct {
    const char* source;
    bool ok;
  } cases[] = {
      {"打印(1)\n", true},
      {"打印(\"前\")\nx = [][3]\n", false},
      {"如果 真\n", false},
  };
  for (const auto& c : cases) {
    const TimedRunDocument document = run_script_timed(c.source, "测试.tvk", {});
    EXPECT_EQ(document.ok, c.ok) << c.source;
    EXPECT_EQ(document.text.starts_with(R"({"ok": true)"), c.ok) << document.text;
  }
}

TEST(TimedRun, SyntaxAndNestedRuntimeErrors) {
  const std::string syntax = run("如果 真\n");
  EXPECT_TRUE(syntax.starts_with(R"({"ok": false, "error": {"code": "E0)")) << syntax;
  EXPECT_NE(syntax.find(R"("line": 1)"), std::string::npos) << syntax;
  EXPECT_EQ(syntax.find("\"trace\""), std::string::npos) << syntax;

  const std::string nested = run("函数 甲():\n    返回 乙()\n函数 乙():\n    返回 [][1]\n甲()\n");
  EXPECT_NE(nested.find(R"("trace": [{"func": )"), std::string::npos) << nested;
  EXPECT_NE(nested.find(R"({"func": "甲")"), std::string::npos) << nested;
  EXPECT_LT(nested.find(R"("func": "甲")"), nested.find(R"("func": "乙")")) << "outermost call first";
}

TEST(TimedRun, OutputLimitFailsTheRun) {
  TimedRunRequest request;
  request.output_char_limit = 5;
  EXPECT_EQ(run("打印(\"一二三\")\n", request), R"({"ok": true, "value": null, "stdout": "一二三\n", "duration_ms": D})");
  const std::string over = run("打印(\"一二三四五六\")\n", request);
  EXPECT_NE(over.find("输出超过上限（5 字符）"), std::string::npos) << over;
  // Display texts are cut short only where the cap refuses them anyway:
  // what fits is written whole, and 文本 of a value is never cut.
  request.output_char_limit = 14;
  EXPECT_EQ(run("打印(['甲乙', '丙'], 1)\n", request),
            R"({"ok": true, "value": null, "stdout": "['甲乙', '丙'] 1\n", "duration_ms": D})");
  EXPECT_EQ(run("打印(长度(文本(['甲' * 50] * 50)))\n", request),
            R"({"ok": true, "value": null, "stdout": "2700\n", "duration_ms": D})");
  for (const char* source : {"打印(['甲乙', '丙丁'], 1)\n", "打印('一' * 14)\n", "打印('x' * 10, ['一' * 100])\n"}) {
    const std::string refused = run(source, request);
    EXPECT_NE(refused.find("输出超过上限（14 字符）"), std::string::npos) << source << refused;
  }
}

TEST(TimedRun, EndlessLoopTimesOutAndItsWorkerEnds) {
  const std::string expected =
      R"({"ok": false, "error": {"code": "E2000", "title": "运行期错误", "message": "执行超时（0.5 秒）", )"
      R"("line": null, "col": null, "hint": "可能是有死循环，检查循环条件或递归结束条件"}, "duration_ms": D})";
  TimedRunRequest request;
  request.timeout_secs = 0.5;
  EXPECT_EQ(run(kEndless, request), expected);
  expect_abandoned_workers_end();

  // The same worker, joined instead of detached: the join returns because
  // the caller's giving up cancels the machine.
  auto link = std::make_shared<WorkerLink<TimedRunResult>>();
  std::thread worker(run_script_thread,
                     TimedRunJob{kEndless, "测试.tvk", TimedInput::Source, request, link, std::nullopt});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(link->receive(timed_run_deadline(start, 0.5)).has_value());
  worker.join();
}

// Scripts whose time goes into one native call, sleeping or backtracking,
// time out the same way, and their workers end too: the natives look at the
// run's cancellation.
TEST(TimedRun, LongNativeCallsTimeOutAndTheirWorkersEnd) {
  const std::string expected =
      R"({"ok": false, "error": {"code": "E2000", "title": "运行期错误", "message": "执行超时（0.5 秒）", )"
      R"("line": null, "col": null, "hint": "可能是有死循环，检查循环条件或递归结束条件"}, "duration_ms": D})";
  TimedRunRequest request;
  request.timeout_secs = 0.5;
  for (const char* source : {"导入 时间\n时间.睡眠(3600)\n", "导入 正则\n正则.搜索(\"(a*)*[b]\", \"a\" * 30)\n"}) {
    EXPECT_EQ(run(source, request), expected) << source;
    expect_abandoned_workers_end();
  }
}

TEST(TimedRun, LimitsThatWaitNotAtAll) {
  for (double limit : {0.0, -1.0, std::nan("")}) {
    TimedRunRequest request;
    request.timeout_secs = limit;
    const std::string doc = run(kEndless, request);
    EXPECT_NE(doc.find("执行超时（" + float_to_repr_string(limit) + " 秒）"), std::string::npos) << doc;
  }
  expect_abandoned_workers_end();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(timed_run_deadline(start, 0.0), start);
  EXPECT_EQ(timed_run_deadline(start, std::numeric_limits<double>::infinity()), start);
  EXPECT_EQ(timed_run_deadline(start, 1.5), start + std::chrono::milliseconds(1500));
  EXPECT_EQ(timed_run_deadline(start, 1e300), std::nullopt) << "beyond the clock: no deadline";
}

TEST(TimedRun, PolicyHoldsOnTheWorkerOnly) {
  const std::string refused = run("导入 文件\n");
  EXPECT_NE(refused.find(R"("message": "沙箱禁止导入「文件」（涉及文件读写）", )"
                         R"("line": 1, "col": 1, "hint": "如需文件读写，请显式开启 allow_write")"),
            std::string::npos)
      << refused;
  EXPECT_NE(run("打开(\"/tmp/x\")\n").find("\"ok\": false"), std::string::npos);
  EXPECT_NE(run("导入 json\n打印(json.读文件(\"/etc/hostname\"))\n").find("沙箱禁止「json.读文件」"), std::string::npos);
  EXPECT_NE(run("导入 json\njson.写文件(\"/tmp/x.json\", 1)\n").find("沙箱禁止「json.写文件」"), std::string::npos);
  EXPECT_NE(run("导入 加密\n加密.文件摘要(\"/etc/hostname\")\n").find("沙箱禁止「加密.文件摘要」"), std::string::npos);
  EXPECT_EQ(run("导入 json\n打印(json.解析(\"[1]\"))\n"),
            R"({"ok": true, "value": null, "stdout": "[1]\n", "duration_ms": D})")
      << "json's in-memory functions stay allowed";

  TimedRunRequest writer;
  writer.allow_write = true;
  EXPECT_NE(run("导入 文件\n", writer).find("\"ok\": true"), std::string::npos);
  EXPECT_EQ(thread_sandbox_policy(), nullptr) << "the caller's thread never gets the policy";
}

TEST(TimedRun, LoadedDocumentRunsInTheSandbox) {
  Result<CompiledScript> script = compile_script("打印(1)\n导入 系统\n", "甲.tvk");
  ASSERT_TRUE(script.ok());
  const std::string doc =
      without_duration(run_script_with_timeout(script.value().document, "<stdin>", {}, TimedInput::Document));
  EXPECT_NE(doc.find("沙箱禁止导入「系统」（涉及执行外部命令/系统访问）"), std::string::npos) << doc;

  const std::string refused =
      without_duration(run_script_with_timeout("{}", "<stdin>", {}, TimedInput::Document));
  EXPECT_NE(refused.find(R"("message": "字节码加载失败：)"), std::string::npos) << refused;
}

// A worker that the address-space limit leaves no room for is a run that
// ran out of memory, not a failure of the tool.
TEST(TimedRun, NoRoomForTheWorkerIsMemoryShort) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const std::optional<std::string> made = test::text_made_in_child([] {
    test::limit_address_space_past_held(size_t{1} << 20);
    return run_script_with_timeout("打印(1)\n", "测试.tvk", {});
  });
  ASSERT_TRUE(made);
  const std::string& doc = *made;
  EXPECT_TRUE(doc.starts_with(R"({"ok": false, )")) << doc;
  EXPECT_NE(doc.find("内存不够用了"), std::string::npos) << doc;
}

}  // namespace
}  // namespace tovik::test
