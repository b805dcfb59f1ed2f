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

}  // namespace
}  // namespace tovik
