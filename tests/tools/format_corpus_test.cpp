// Every .tvk file of the repository (tests, examples, benchmarks), and the
// fixtures in data/ written to corner the formatter, must format to a text
// that formats to itself and keeps the token sequence, at several widths.
// Files that do not tokenize (the lexical-error cases) must fail alike
// before and after.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "format_invariants.h"
#include "tools/source_files.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> repository_sources() {
  const fs::path root = fs::path(TOVIK_TEST_DATA).parent_path().parent_path().parent_path();
  std::vector<std::string> files;
  for (const char* dir : {"tests", "examples", "bench"}) collect_source_files((root / dir).string(), files);
  return files;
}

TEST(FormatCorpus, IdempotentAndTokenPreservingOverTheRepository) {
  const std::vector<std::string> files = repository_sources();
  ASSERT_GT(files.size(), 50u);
  size_t formatted = 0;
  for (const std::string& path : files) {
    const std::string text = read_file(path);
    if (!tokenize_source(text).ok()) {
      EXPECT_FALSE(format_source_text(text, 4).ok()) << path;
      continue;
    }
    for (uint64_t width : {4u, 2u, 1u, 8u}) test::expect_format_invariants(text, width, path);
    ++formatted;
  }
  EXPECT_GT(formatted, 40u);
}

}  // namespace
}  // namespace tovik
