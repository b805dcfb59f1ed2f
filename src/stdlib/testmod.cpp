// The 测试 module: a small unit-test framework for scripts.
//
// 用例 names a case and runs its function at once; an assertion that fails
// while a case runs is recorded against that case and returns 空, so the
// case goes on; outside any case it raises 断言错误 "说明：细节". An error
// that ends a case's function is kept as the case's error and the script goes
// on. 汇总 reports every failure and error on the error stream, prints the
// summary line, and raises 断言错误 when anything failed, so that the run ends
// with exit status 1.
//
// The record (TestState) belongs to the thread: a timed run's worker starts
// with an empty one, the REPL keeps its own from one input to the next, and
// each import of the module empties it. It is borrowed only for short steps,
// never across a call into the script, so a case's function may use every
// function of the module (nested cases, 重置, 汇总); positions into the
// record are checked again after each such call.
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/arith.h"
#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/host.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/modules.h"

namespace tovik {

namespace {

struct TestFailure {
  std::string description;  // the assertion's 说明, or its short name
  std::string detail;
};

struct TestCase {
  std::string name;
  std::vector<TestFailure> failures;  // in the order the assertions ran
  std::optional<std::string> error;   // what ended the case's function
};

struct TestState {
  std::optional<size_t> current_case;  // the case whose function is running
  std::vector<TestCase> cases;         // in the order they started
};

TestState& test_state() {
  thread_local TestState state;
  return state;
}

void reset_test_state() {
  TestState& state = test_state();
  state.cases.clear();
  state.current_case.reset();
}

// The running case, when it is still in the record (重置 may have emptied
// the record while the case ran).
TestCase* running_case() {
  TestState& state = test_state();
  if (!state.current_case || *state.current_case >= state.cases.size()) return nullptr;
  return &state.cases[*state.current_case];
}

// Recorded against the running case, or raised when no case runs.
RunResult record_assertion_failure(std::string description, std::string detail) {
  if (TestCase* running = running_case()) {
    running->failures.push_back({std::move(description), std::move(detail)});
    return Value::null();
  }
  return run_error(ErrorKind::AssertionError, description + "：" + detail);
}

// How values appear in names and details: the executor's display form (an
// instance through its 文本 method), or the plain display text when that
// fails.
std::string shown(Host& host, const Value& v) {
  Result<std::string> text = host.display_value(v, true);
  return text.ok() ? text.take() : value_to_display_string(v);
}

// The description of an assertion's failure: its 说明 argument (at
// `at`) when that is a non-empty text, else its short name.
std::string description_of(std::span<const Value> args, size_t at, std::string_view short_name) {
  if (args.size() > at && args[at].is_text() && !args[at].as_text().empty()) return std::string(args[at].as_text());
  return std::string(short_name);
}

// ---- cases and reports ----------------------------------------------------

// An error that ended a case: the title of its code when the catalogue
// explains it (不能除以零), else its kind; then the message in brackets.
std::string describe_case_error(const RunError& error) {
  std::string label = error.kind;
  if (error.code)
    if (std::optional<std::string_view> title = error_title_for_code(*error.code)) label = *title;
  if (error.message.empty()) return label;
  return label + "（" + error.message + "）";
}

// The builtin 断言, or a script's own 抛出 断言错误(...), ending a case is a
// failed assertion of that case rather than an error: recorded so that it
// still fails the run.
constexpr std::string_view kRaisedAssertion = "断言";

Value case_value(const TestCase& c) {
  std::vector<Value> failures;
  failures.reserve(c.failures.size());
  for (const TestFailure& f : c.failures)
    failures.push_back(make_list({Value::text(f.description), Value::text(f.detail)}));
  std::vector<DictEntry> pairs;
  pairs.push_back({Value::text("名字"), Value::text(c.name)});
  pairs.push_back({Value::text("失败"), make_list(std::move(failures))});
  pairs.push_back({Value::text("异常"), c.error ? Value::text(*c.error) : Value::null()});
  return dict_value_from_pairs(std::move(pairs));
}

RunResult test_reset(std::span<const Value>, Host&) {
  test_state().cases.clear();
  return Value::null();
}

RunResult test_case(std::span<const Value> args, Host& host) {
  std::string name = shown(host, args[0]);
  if (args.size() < 2 || args[1].is_null())
    return run_error(ErrorKind::RuntimeError, "「测试.用例」要一个函数，写成 测试.用例(\"名字\", 函数()：…)");

  TestState& state = test_state();
  const size_t index = state.cases.size();
  state.cases.push_back(TestCase{std::move(name), {}, std::nullopt});
  const std::optional<size_t> outer = state.current_case;
  state.current_case = index;

  RunResult ran = host.call_value(args[1], {});

  // The record may have been emptied or grown while the function ran.
  TestState& after = test_state();
  after.current_case = outer;
  TestCase* c = index < after.cases.size() ? &after.cases[index] : nullptr;
  if (!ran.ok() && c) {
    const RunError& error = ran.error();
    if (error.kind == error_row(ErrorKind::AssertionError).kind)
      c->failures.push_back({std::string(kRaisedAssertion), error.message});
    else
      c->error = describe_case_error(error);
  }
  return case_value(c ? *c : TestCase{});
}

struct TestCounts {
  size_t cases = 0;
  size_t passed = 0;
  size_t failed = 0;  // failed assertions, not failed cases
  size_t errored = 0;
};

TestCounts count_cases(const std::vector<TestCase>& cases) {
  TestCounts n;
  n.cases = cases.size();
  for (const TestCase& c : cases) {
    n.passed += c.failures.empty() && !c.error;
    n.failed += c.failures.size();
    n.errored += c.error.has_value();
  }
  return n;
}

Value count_value(size_t n) { return Value::integer(static_cast<int64_t>(n)); }

RunResult test_counts(std::span<const Value>, Host&) {
  const TestCounts n = count_cases(test_state().cases);
  return dict_value_from_pairs({{Value::text("用例"), count_value(n.cases)},
                                {Value::text("通过"), count_value(n.passed)},
                                {Value::text("失败"), count_value(n.failed)},
                                {Value::text("出错"), count_value(n.errored)}});
}

RunResult test_summary(std::span<const Value>, Host& host) {
  // A copy: writing to the host never calls the script, but the record must
  // not be borrowed across the host's calls all the same.
  const std::vector<TestCase> cases = test_state().cases;
  const TestCounts n = count_cases(cases);
  for (const TestCase& c : cases) {
    if (c.error) host.write_stderr("✗ " + c.name + "：用例里出错 —— " + *c.error + "\n");
    for (const TestFailure& f : c.failures)
      host.write_stderr("✗ " + c.name + " · " + f.description + "：" + f.detail + "\n");
  }
  const bool all_passed = n.failed == 0 && n.errored == 0;
  const std::string count_text = "（" + std::to_string(n.cases) + " 个用例）";
  if (all_passed) {
    host.write_stdout("✅ 全部通过 " + count_text + "\n");
    return Value::boolean(true);
  }
  host.write_stdout("❌ 通过 " + std::to_string(n.passed) + " / 失败 " + std::to_string(n.failed) + " / 出错 " +
                    std::to_string(n.errored) + " " + count_text + "\n");
  return run_error(ErrorKind::AssertionError, "测试没全过：失败 " + std::to_string(n.failed) + " 项、出错 " +
                                                  std::to_string(n.errored) + " 项");
}

// ---- assertions -----------------------------------------------------------

constexpr int kEq = static_cast<int>(CompareOp::Eq);
constexpr int kLe = static_cast<int>(CompareOp::Le);
constexpr int kIn = static_cast<int>(CompareOp::In);
constexpr int kSub = static_cast<int>(BinaryOp::Sub);

// A comparison counts as true when it succeeds with a truthy result.
Result<bool> comparison_holds(int code, const Value& left, const Value& right) {
  const Value result = TVK_TRY(compare_values(code, left, right));
  return is_truthy(result);
}

bool is_type_error(const RunError& error) { return error.kind == error_row(ErrorKind::TypeError).kind; }

RunResult assert_equal(std::span<const Value> args, Host& host) {
  if (TVK_TRY(comparison_holds(kEq, args[0], args[1]))) return Value::null();
  return record_assertion_failure(description_of(args, 2, "相等"),
                                  "期望 " + shown(host, args[1]) + "，实际 " + shown(host, args[0]));
}

RunResult assert_not_equal(std::span<const Value> args, Host& host) {
  if (!TVK_TRY(comparison_holds(kEq, args[0], args[1]))) return Value::null();
  return record_assertion_failure(description_of(args, 2, "不等"), "不该等于 " + shown(host, args[1]) + "，但实际就是它");
}

RunResult assert_true(std::span<const Value> args, Host& host) {
  if (is_truthy(args[0])) return Value::null();
  return record_assertion_failure(description_of(args, 1, "为真"), "期望为真，实际是 " + shown(host, args[0]));
}

RunResult assert_false(std::span<const Value> args, Host& host) {
  if (!is_truthy(args[0])) return Value::null();
  return record_assertion_failure(description_of(args, 1, "为假"), "期望为假，实际是 " + shown(host, args[0]));
}

// The magnitude of a numeric difference; any other value unchanged.
RunResult magnitude(Value v) {
  switch (v.tag()) {
    case Tag::Int:
      if (v.as_int() == kI128Min) return Value::from_double(std::ldexp(1.0, 127));  // exact, past every integer
      return v.as_int() < 0 ? negate_value(std::move(v)) : RunResult(std::move(v));
    case Tag::Float: return Value::from_double(std::fabs(v.as_float()));
    case Tag::Decimal:
      if (v.as_decimal().value.negative) return negate_value(std::move(v));
      return v;
    default: return v;
  }
}

RunResult assert_close(std::span<const Value> args, Host& host) {
  const Value tolerance = args.size() > 2 ? args[2] : Value::from_double(1e-9);
  const std::string description = description_of(args, 3, "近似");
  RunResult difference = apply_binary_op(kSub, args[0], args[1]);
  if (!difference.ok()) {
    if (!is_type_error(difference.error())) return difference;
    return record_assertion_failure(description,
                                    "「" + shown(host, args[0]) + "」与「" + shown(host, args[1]) + "」不能比大小");
  }
  const Value distance = TVK_TRY(magnitude(difference.take()));
  if (TVK_TRY(comparison_holds(kLe, distance, tolerance))) return Value::null();
  return record_assertion_failure(description, "期望 " + shown(host, args[1]) + "（±" + shown(host, tolerance) +
                                                   "），实际 " + shown(host, args[0]));
}

RunResult assert_contains(std::span<const Value> args, Host& host) {
  const std::string description = description_of(args, 2, "包含");
  Result<bool> holds = comparison_holds(kIn, args[1], args[0]);
  if (!holds.ok()) {
    if (!is_type_error(holds.error())) return holds.take_error();
    return record_assertion_failure(description, "「" + shown(host, args[0]) + "」不能判包含");
  }
  if (holds.value()) return Value::null();
  return record_assertion_failure(description, shown(host, args[0]) + " 里没有 " + shown(host, args[1]));
}

// Passes with the caught error as an exception value (its 类型 and 消息).
RunResult assert_raises(std::span<const Value> args, Host& host) {
  RunResult ran = host.call_value(args[0], {});
  if (!ran.ok()) return exception_value_from_error(ran.error());
  return record_assertion_failure(description_of(args, 1, "抛出"), "期望报错，但它正常跑完了");
}

constexpr NativeFunctionDef kTestFunctions[] = {
    {"重置", {}, 0, false, test_reset, "清空已记录的用例，重新开始计数。"},
    {"用例", {"名字", "函数"}, 1, false, test_case,
     "跑一个测试用例：用例(\"加法\", 函数()：…)；里面失败的断言记在这个用例上，脚本照常往下跑。"},
    {"相等", {"实际", "期望", "说明"}, 2, false, assert_equal, "断言 实际 == 期望：相等(加(1, 2), 3)。"},
    {"不等", {"实际", "不该等于", "说明"}, 2, false, assert_not_equal, "断言 实际 != 不该等于。"},
    {"为真", {"条件", "说明"}, 1, false, assert_true, "断言条件为真：为真(长度(列表) > 0)。"},
    {"为假", {"条件", "说明"}, 1, false, assert_false, "断言条件为假。"},
    {"近似", {"实际", "期望", "误差", "说明"}, 2, false, assert_close,
     "断言两个数相差不超过误差（默认 1e-9）：近似(0.1 + 0.2, 0.3)。"},
    {"包含", {"容器", "元素", "说明"}, 2, false, assert_contains, "断言 元素 在 容器 里：包含([1, 2], 2)。"},
    {"抛出", {"函数", "说明"}, 1, false, assert_raises,
     "断言调用函数会报错，并返回接住的异常（可读它的 类型 和 消息）。"},
    {"统计", {}, 0, false, test_counts, "返回计数字典：用例、通过、失败、出错。"},
    {"汇总", {}, 0, false, test_summary, "打印汇总；**有任何失败就报错**（CLI 于是以退出码 1 结束）。"},
};
static_assert(native_rows_well_formed(kTestFunctions));

}  // namespace

const NativeModule kTestModule{"测试", NativeFamily::Library, kTestFunctions, nullptr, nullptr, reset_test_state};

}  // namespace tovik
