// The sandbox's cap on output stops a display text as soon as it is past
// what the cap can take: printing a shared nest whose text would take
// gigabytes fails with the output error, without building that text.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

#include "cli/child_run.h"
#include "sanitized.h"

namespace tovik {
namespace {

using test::kSanitized;

TEST(SandboxOutputCap, HugeDisplayTextsStopAtTheCap) {
  if (kSanitized) GTEST_SKIP() << "address-space limits and the address sanitizer do not mix";
  // Each print would be about 3 GB of text, more than the process may have.
  const char* const scripts[] = {
      "a = [0] * 1000\nb = [a] * 1000\nc = [b] * 1000\n打印(c)\n",
      "a = {'键': ['值' * 1000] * 1000}\nb = [a] * 1000\n打印('开头', b)\n",
  };
  for (const char* script : scripts) {
    test::Ended e = test::run_child(script, [] {
      const rlimit limit{size_t{1024} << 20, size_t{1024} << 20};
      setrlimit(RLIMIT_AS, &limit);
    }, {"--sandbox", "--timeout", "100"});
    EXPECT_EQ(e.status, 1) << script;
    EXPECT_NE(e.out.find("输出超过上限（10000 字符）"), std::string::npos) << script << e.out << e.err;
  }
}

}  // namespace
}  // namespace tovik
