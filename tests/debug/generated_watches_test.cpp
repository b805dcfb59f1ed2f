// Programs built at random from fixed seeds, each run plainly and then
// under both debuggers, stopping at every statement, where watches are
// evaluated: comprehensions of every form (list, dict, set, nested, with a
// condition, in a function the watch calls or in a default it makes) whose
// variables are the program's own names (its module variables, loop
// variables, a function's locals and parameters, a closure's cell, a
// builtin's name) or names new to it. A watch may print nothing and change
// nothing, so both debuggers must give the plain run's output and end as it
// ends.
//
// A failure prints the seed, the program and its watches. The environment
// variables TOVIK_GENERATED_PROGRAMS and TOVIK_GENERATED_FIRST_SEED run
// another count of programs or another range of seeds (generated_programs.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "script_run.h"
#include "walk/generated_programs.h"
#include "watched_runs.h"

namespace tovik::test {
namespace {

constexpr uint64_t kDefaultPrograms = 120;
// Every n-th program also runs through the adapter.
constexpr uint64_t kAdapterEvery = 3;

class WatchedProgramWriter {
 public:
  explicit WatchedProgramWriter(uint64_t seed) : rng_(seed) {}

  void write() {
    put(0, "甲 = " + num(pick(4)));
    put(0, "乙 = " + num(pick(4)));
    put(0, "列 = [" + num(1 + pick(3)) + ", " + num(pick(3)) + (chance(50) ? ", 2]" : "]"));
    put(0, "表 = {\"a\": " + num(pick(5)) + ", \"b\": " + num(pick(5)) + "}");
    functions_ = 1 + static_cast<int>(pick(2));
    for (int f = 0; f < functions_; ++f) function(f);
    const int statements = 3 + static_cast<int>(pick(4));
    for (int i = 0; i < statements; ++i) module_statement();
    // What a leaked name would change: the module's variables, a name the
    // program never binds, and a builtin's.
    put(0, "尝试：");
    put(1, "打印(\"新\", 新)");
    put(0, "捕获：");
    put(1, "打印(\"没有新\")");
    put(0, "打印(甲, 乙, 列, 表, 长度(列))");
    if (chance(20)) put(0, "打印(列[甲 + 5])");  // ends the run with an error
    for (int i = 0, n = 2 + static_cast<int>(pick(2)); i < n; ++i) watches_.push_back(watch());
  }

  const std::string& source() const { return source_; }
  const std::vector<std::string>& watches() const { return watches_; }

 private:
  static std::string num(uint64_t n) { return std::to_string(n); }
  uint64_t pick(uint64_t n) { return rng_() % n; }
  bool chance(int percent) { return pick(100) < static_cast<uint64_t>(percent); }
  template <size_t N>
  std::string one_of(const char* const (&words)[N]) {
    return words[pick(N)];
  }
  void put(int indent, const std::string& line) {
    source_ += std::string(static_cast<size_t>(indent) * 4, ' ') + line + "\n";
  }

  // A pure function of n: what it computes depends on the module's names,
  // its locals, its loop variables and a closure over them, and it prints
  // nothing, so a watch may call it.
  void function(int f) {
    put(0, "函数 f" + num(static_cast<uint64_t>(f)) + "(n)：");
    put(1, "令 s = 0");
    for (int i = 0, n = 1 + static_cast<int>(pick(3)); i < n; ++i) {
      switch (pick(5)) {
        case 0:
          put(1, "遍历 v 在 " + one_of({"列", "范围(n)", "[n, 1]"}) + "：");
          put(2, "s += v" + std::string(chance(50) ? " * 甲" : ""));
          break;
        case 1:
          put(1, "t = [w + 1 遍历 w 在 列 如果 w != n]");
          put(1, "s += 总和(t) + 长度(t)");
          break;
        case 2:
          put(1, "函数 内(m)：");
          put(2, "返回 m + s + n");
          put(1, "s = 内(乙)");
          break;
        case 3:
          put(1, "如果 s > 甲：");
          put(2, "s = s - 乙");
          break;
        default:
          put(1, "s += 表[\"a\"] + n");
          break;
      }
    }
    put(1, "返回 s");
  }

  void module_statement() {
    const std::string f = "f" + num(pick(static_cast<uint64_t>(functions_)));
    switch (pick(6)) {
      case 0:
        put(0, "总 = 0");
        put(0, "遍历 项 在 " + one_of({"列", "表", "范围(3)"}) + "：");
        put(1, "总 += " + std::string(chance(50) ? "长度([项])" : "乙"));
        put(0, "打印(\"总\", 总, 项)");
        break;
      case 1: put(0, "打印(" + f + "(" + num(pick(3)) + "))"); break;
      case 2:
        put(0, "r = [v * 2 遍历 v 在 列]");
        put(0, "打印(r, v)");
        break;
      case 3: put(0, "甲 = 甲 + " + f + "(乙)"); break;
      case 4:
        put(0, "当 乙 < 6：");
        put(1, "乙 += 2");
        break;
      default:
        put(0, "k = {x: " + f + "(x) 遍历 x 在 范围(2)}");
        put(0, "打印(k)");
        break;
    }
  }

  std::string name() {
    return one_of({"甲", "乙", "列", "表", "总", "项", "v", "w", "s", "n", "m", "t", "r", "k", "x", "新", "长度",
                   "内", "f0"});
  }
  std::string iterable() { return one_of({"列", "范围(3)", "表", "[1, 2]", "t", "r", "范围(n)"}); }

  // A comprehension whose variable is one of the program's names or a new
  // one.
  std::string watch() {
    const std::string v = name(), in = iterable();
    const std::string elt = chance(60) ? v : chance(50) ? "[" + v + ", 1]" : "f0(" + v + ")";
    const std::string cond = chance(30) ? " 如果 " + v + " != 2" : "";
    switch (pick(7)) {
      case 0: return "[" + elt + " 遍历 " + v + " 在 " + in + cond + "]";
      case 1: return "{" + v + ": " + elt + " 遍历 " + v + " 在 " + in + cond + "}";
      case 2: return "{" + v + " 遍历 " + v + " 在 " + in + cond + "}";
      case 3: {
        const std::string inner = name();
        return "[[" + inner + " 遍历 " + inner + " 在 范围(2)" + (chance(50) ? " 如果 " + inner : "") + "] 遍历 " + v +
               " 在 " + in + cond + "]";
      }
      case 4: return "(函数(q)：[" + v + " 遍历 " + v + " 在 范围(q)])(2)";
      case 5: return "(函数(a=[" + elt + " 遍历 " + v + " 在 " + in + "])：a)()";
      default: return "[" + elt + " 遍历 " + v + " 在 " + in + "] 如果 真 否则 []";
    }
  }

  std::mt19937_64 rng_;
  int functions_ = 0;
  std::string source_;
  std::vector<std::string> watches_;
};

// How a run ended, as far as both debuggers tell it.
std::string ending(const std::string& out, const Status& status) {
  if (status.ok()) return out;
  const RunError& e = status.error();
  return out + "[error " + e.kind + "：" + e.message + " at line " + std::to_string(e.line.value_or(0)) + "]\n";
}

TEST(GeneratedWatches, EvaluatingAtEveryStopLeavesTheRunsResult) {
  const std::optional<SeedRange> range = generated_seed_range(kDefaultPrograms);
  if (!range) return;
  size_t tried = 0, through_adapter = 0, evaluations = 0, debugger_differs = 0, adapter_differs = 0, reported = 0;
  std::vector<uint64_t> differing;
  for (uint64_t seed = range->first; seed < range->first + range->count; ++seed) {
    WatchedProgramWriter writer(seed);
    writer.write();
    const std::string& source = writer.source();
    auto report = [&](const std::string& what) {
      if (differing.empty() || differing.back() != seed) differing.push_back(seed);
      if (++reported > 10) return;
      std::string watches;
      for (const std::string& w : writer.watches()) watches += "  " + w + "\n";
      ADD_FAILURE() << "seed " << seed << ": " << what << "--- program\n" << source << "--- watches\n" << watches;
    };
    ++tried;
    const ScriptRun plain = run_source(source);
    const std::string expected = ending(plain.out, plain.status);

    const WatchedRun debugger = watched_in_debugger(source, {}, writer.watches(), "单步", true);
    evaluations += looked_at(debugger.console, writer.watches()).size();
    const std::string got = ending(debugger.out, debugger.status);
    if (got != expected) {
      ++debugger_differs;
      report("调试 differs from the run; " + first_difference(expected, got) + "--- run\n" + expected +
             "--- 调试\n" + got);
    }

    if ((seed - range->first) % kAdapterEvery != 0) continue;
    ++through_adapter;
    const WatchedRun adapter = watched_through_adapter(source, {}, writer.watches(), "stepIn", true);
    evaluations += adapter.answers.size();
    if (adapter.out != plain.out || adapter.exit_code != (plain.status.ok() ? 0 : 1)) {
      ++adapter_differs;
      report("the adapter differs from the run; " + first_difference(plain.out, adapter.out) + "exit code " +
             std::to_string(adapter.exit_code) + "\n--- run\n" + expected + "--- adapter\n" + adapter.out);
    }
  }
  std::string seeds;
  for (uint64_t seed : differing) seeds += " " + std::to_string(seed);
  std::printf(
      "watched programs: %zu tried (%zu through the adapter too), %zu evaluations; 调试 differs in %zu, the adapter in "
      "%zu%s%s\n",
      tried, through_adapter, evaluations, debugger_differs, adapter_differs, seeds.empty() ? "" : "; seeds:",
      seeds.c_str());
  EXPECT_EQ(debugger_differs, 0u);
  EXPECT_EQ(adapter_differs, 0u);
}

}  // namespace
}  // namespace tovik::test
