// Runs scripts on the tree walker for tests, the way `--walk` does: the
// source parsed, the tree written as JSON text and read back, and run on a
// fresh walker with its output captured.
//
//   walk_output_of("打印(1 + 2)\n")   == "3\n"
//   walk_output_of("打印(1 / 0)\n")   == "错误 除零错误：…"
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frontend/ast/ast_json.h"
#include "frontend/parse/parse.h"
#include "script_run.h"
#include "support/json/json.h"
#include "support/json/json_out.h"
#include "walk/walker.h"

namespace tovik::test {

// The JSON text of a script's tree (empty when the script does not parse).
inline std::string tree_json_text(const std::string& source) {
  auto program = parse_source(source, "测试.tvk");
  EXPECT_TRUE(program) << source;
  if (!program) return "";
  return ast_tree_document(program.value());
}

// The tree of a script as the walker takes it, read back as `--walk` reads it.
inline Json tree_of(const std::string& source) {
  JsonParseResult parsed = parse_json(tree_json_text(source), JsonNonFinite::Refuse, {}, kMaxTreeJsonDepth);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.take();
}

struct WalkRun {
  Status status;
  std::string out;
  std::string err;
  const RunError& error() const { return status.error(); }
};

// Runs a script on `walker` (which keeps its bindings afterwards).
inline WalkRun walk_source_on(Walker& walker, const std::string& source) {
  WalkRun r;
  const size_t out_before = walker.out_text.size(), err_before = walker.err_text.size();
  r.status = walk_program(walker, tree_of(source));
  r.out = walker.out_text.substr(out_before);
  r.err = walker.err_text.substr(err_before);
  return r;
}

inline WalkRun walk_source(const std::string& source) {
  Walker walker;
  return walk_source_on(walker, source);
}

// The output, followed by the error as "错误 kind：message" when the run fails.
inline std::string walk_outcome_text(const WalkRun& r) {
  if (!r.status.ok()) return r.out + "错误 " + r.error().kind + "：" + r.error().message;
  return r.out;
}

inline std::string walk_output_of(const std::string& source) { return walk_outcome_text(walk_source(source)); }

// A table of scripts (script_run.h's rows) run on the walker.
inline void expect_walk_outputs(std::span<const ScriptCase> cases) {
  for (const ScriptCase& c : cases) EXPECT_EQ(walk_output_of(c.source), c.output) << c.name << "\n" << c.source;
}

}  // namespace tovik::test
