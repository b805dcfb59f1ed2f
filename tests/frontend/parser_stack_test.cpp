#include <gtest/gtest.h>

#include <string>

#include "frontend/parse/parse.h"
#include "small_stack.h"

namespace tovik {
namespace {

// Nesting within the level limit still needs a few KB of machine stack per
// level; on a small stack the parser says the code nests too deeply.
TEST(ParserStack, DeepNestingOnASmallStackIsADiagnostic) {
  std::string source;
  for (int i = 0; i < 199; ++i) source += "打印(";
  source += "1";
  for (int i = 0; i < 199; ++i) source += ")";
  source += "\n";

  std::string message;
  bool parsed = false;
  test::run_on_small_stack(size_t{256} << 10, [&] {
    auto result = parse_source(source, "深.tvk");
    parsed = result.ok();
    if (!parsed) message = result.error().message;
  });
  EXPECT_FALSE(parsed);
  EXPECT_NE(message.find("嵌套得太深"), std::string::npos) << message;

  // With room to spare the same code parses.
  test::run_on_small_stack(size_t{64} << 20, [&] { parsed = parse_source(source, "深.tvk").ok(); });
  EXPECT_TRUE(parsed);
}

}  // namespace
}  // namespace tovik
