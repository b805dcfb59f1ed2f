// Sandboxed evaluation: the last expression's value as JSON, and the values
// that have no JSON form.
#include <gtest/gtest.h>

#include "runtime/objects.h"
#include "services/sandbox_eval.h"

namespace tovik::test {
namespace {

// Evaluates source as the agent server's evaluation child does.
EvalOutcome evaluate(const std::string& source) { return evaluate_sandboxed(source, "<输入>", TimedRunRequest{}); }

std::string converted_text(const std::string& source) {
  EvalOutcome o = evaluate(source);
  if (o.kind == EvalOutcome::Kind::Failed) return "failed: " + o.error->message;
  if (o.kind == EvalOutcome::Kind::Unconvertible) return "unconvertible: " + o.type_name;
  return json_out_to_text(o.value);
}

TEST(SandboxEval, ValuesAndRefusals) {
  struct Row {
    const char* source;
    const char* expected;
  };
  const Row rows[] = {
      {"1 + 2\n", "3"},
      {"x = 1\n", "null"},
      {"打印(\"看不见\")\n", "null"},
      {"2 ** 70\n", "1180591620717411303424"},
      {"[1, 2.5, \"文\", 空, 真]\n", "[1, 2.5, \"文\", null, true]"},
      {"({1: 2, 空: 4, 1.5: 5, \"键\": [假]})\n", "{\"1\": 2, \"null\": 4, \"1.5\": 5, \"键\": [false]}"},
      // 真 and 1 are one key in a dict, as 1 == 真; the key keeps its first form.
      {"({真: 3, 假: 1})\n", "{\"true\": 3, \"false\": 1}"},
      {"({1: 2, 真: 3})\n", "{\"1\": 3}"},
      {"[1, 集合([1, 2])]\n", "unconvertible: set"},
      {"({\"a\": 精确(\"1.5\")})\n", "unconvertible: Decimal"},
      // A statement cannot start with "{": the evaluator reads statements.
      {"{1: 2}\n", "failed: 不知道怎么写这句话：符号「{」"},
      {"打印\n", "unconvertible: function"},
      {"导入 文件\n", "failed: 沙箱禁止导入「文件」（涉及文件读写）"},
      {"打开(\"/etc/hostname\")\n", "failed: 沙箱禁止「打开」文件（涉及文件读写）"},
      {"输入()\n", "failed: 输入已经结束，程序没有更多内容可读了"},
  };
  for (const Row& row : rows) EXPECT_EQ(converted_text(row.source), row.expected) << row.source;
}

TEST(SandboxEval, BigIntegersUseTheWideForm) {
  EvalOutcome big = evaluate("2 ** 70\n");
  ASSERT_EQ(big.kind, EvalOutcome::Kind::Converted);
  EXPECT_EQ(big.value.kind(), JsonOut::Kind::BigInt);
  EvalOutcome small = evaluate("-(2 ** 63)\n");
  ASSERT_EQ(small.kind, EvalOutcome::Kind::Converted);
  EXPECT_EQ(small.value.kind(), JsonOut::Kind::Int);
}

TEST(SandboxEval, ContainersInsideThemselvesAreRefused) {
  Value list = make_list({Value::integer(1)});
  list.as_list().items.push_back(make_list({list}));
  auto converted = value_to_json_out(list);
  ASSERT_TRUE(std::holds_alternative<std::string>(converted));
  EXPECT_EQ(std::get<std::string>(converted), "list");
  list.as_list().items.clear();  // cut the cycle so the list can go
}

}  // namespace
}  // namespace tovik::test
