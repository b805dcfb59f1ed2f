// The road from source to the walker's tree: the tree of the parser, its
// positions moved down for text that continues earlier input, and syntax
// errors at their place in the text itself.
#include "pipeline/walk_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tovik {
namespace {

// Every "line" of the tree, in document order.
void collect_lines(const Json& json, std::vector<int64_t>& out) {
  if (json.is_arr()) {
    for (const Json& item : json.as_arr()) collect_lines(item, out);
  } else if (json.is_obj()) {
    for (const JsonMember& member : json.as_obj()) {
      if (member.key == "line" && member.value.is_int()) out.push_back(static_cast<int64_t>(member.value.as_int()));
      collect_lines(member.value, out);
    }
  }
}

TEST(WalkTree, OffsetMovesEveryPositionDown) {
  const std::string source = "甲 = 1\n如果 甲 > 0：\n    打印([甲, 2])\n";
  Result<Json> plain = walker_tree(source, "路.tvk");
  Result<Json> moved = walker_tree(source, "路.tvk", 40);
  ASSERT_TRUE(plain.ok());
  ASSERT_TRUE(moved.ok());
  std::vector<int64_t> lines, moved_lines;
  collect_lines(plain.value(), lines);
  collect_lines(moved.value(), moved_lines);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(*std::max_element(lines.begin(), lines.end()), 3);
  ASSERT_EQ(lines.size(), moved_lines.size());
  for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(moved_lines[k], lines[k] > 0 ? lines[k] + 40 : lines[k]) << k;
}

TEST(WalkTree, SyntaxErrorKeepsItsPlaceInTheText) {
  for (uint32_t offset : {0u, 40u}) {
    Result<Json> tree = walker_tree("甲 = 1\n如果 真\n    打印(1)\n", "坏.tvk", offset);
    ASSERT_FALSE(tree.ok());
    ASSERT_TRUE(tree.error().code.has_value());
    EXPECT_EQ(tree.error().code->substr(0, 3), "E02");
    EXPECT_EQ(tree.error().line, 2u) << offset;
  }
}

}  // namespace
}  // namespace tovik
