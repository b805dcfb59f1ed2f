// A run that asks for more memory than the process may have ends with an
// error and status 1, never by a signal.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "cli/child_run.h"

namespace tovik {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer needs far more address space than any limit here
#else
constexpr bool kSanitized = false;
#endif

TEST(MemoryLimit, AllocationFailuresEndTheRunWithAnError) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const char* const scripts[] = {
      "a = [0] * 100000000\n",
      "s = \"x\" * 1000000\nb = [s + \"y\" 遍历 i 在 范围(5000)]\n",
      "打印(长度(打开(\"/dev/zero\").读()))\n",
  };
  for (const char* script : scripts) {
    test::Ended e = test::run_child(script, [] {
      const rlimit limit{size_t{768} << 20, size_t{768} << 20};
      setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(e.status, 1) << script;
    EXPECT_NE(e.err.find("内存不够用了"), std::string::npos) << script << e.err;
  }
}

// The tools that run on the tree walker end such a run the same way: the
// failure is caught where the walker's own stack begins. The REPL goes on
// with its next input, its exit status its own.
TEST(MemoryLimit, AllocationFailuresUnderTheWalkerEndTheRunWithAnError) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  const auto limited = [] {
    const rlimit limit{size_t{1500} << 20, size_t{1500} << 20};
    setrlimit(RLIMIT_AS, &limit);
  };
  const char* const scripts[] = {
      "a = [0] * 100000000\n",
      "函数 建(n):\n    返回 [0] * n\n\n函数 外(n):\n    返回 建(n)\n\n打印(长度(外(100000000)))\n",
  };
  for (const char* script : scripts) {
    test::Ended debugged = test::run_child(script, limited, {"调试", "--不停在入口"});
    EXPECT_EQ(debugged.status, 1) << script << debugged.err;
    EXPECT_NE(debugged.err.find("内存不够用了"), std::string::npos) << script << debugged.err;
    test::Ended repl = test::run_child(std::string(script) + "\n打印(\"还在\")\n", limited, {}, true);
    EXPECT_EQ(repl.status, 0) << script << repl.err;
    EXPECT_NE(repl.err.find("内存不够用了"), std::string::npos) << script << repl.err;
    EXPECT_NE(repl.out.find("还在"), std::string::npos) << script << repl.out;
  }
}

}  // namespace
}  // namespace tovik
