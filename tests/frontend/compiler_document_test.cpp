// The compiled document of a fixed program, byte for byte, and the
// determinism of compilation.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "compiler_listing.h"
#include "frontend/bytecode/serialize.h"

namespace tovik::testing {
namespace {

std::string read_data(const std::string& name) {
  std::ifstream in(std::string(TOVIK_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string document_of(const std::string& source, const std::string& file) {
  auto tree = parse_source(source, file);
  if (!tree) {
    ADD_FAILURE() << tree.error().message;
    return "";
  }
  return serialize_bytecode(compile_program(tree.value(), file));
}

// The program touches imports with an alias, annotations, defaults, cells,
// a class with a base, keywords, 尝试 with a clause and a 最终, loops with
// continue, comprehensions and every constant kind but the big integer.
TEST(CompilerDocument, FixedProgramMatchesTheExpectedDocument) {
  const std::string source = read_data("compiler_golden.tvk");
  EXPECT_EQ(document_of(source, "compiler_golden.tvk"), read_data("compiler_golden.tvkb.json"));
}

TEST(CompilerDocument, CompilingTwiceGivesTheSameDocument) {
  const std::string source = read_data("compiler_golden.tvk");
  EXPECT_EQ(document_of(source, "a.tvk"), document_of(source, "a.tvk"));
  // The file name is part of the payload.
  EXPECT_NE(document_of(source, "a.tvk"), document_of(source, "b.tvk"));
}

}  // namespace
}  // namespace tovik::testing
