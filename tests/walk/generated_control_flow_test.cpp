// Programs built at random from the control-flow statements, from fixed
// seeds: functions and calls, the three loops (遍历, 当, 循环), 尝试 with its
// 捕获 clauses and 最终 part, 用 … 为 over a context object, 返回, 中断, 继续
// and 抛出, with prints that trace the path taken. Each program runs on the
// virtual machine and on the tree walker, whose output, status and error
// must agree; where python3 is installed, the same program written as
// Python runs too (all programs in one python3 process) and is the referee
// of output, status and error class.
//
// A failure prints the seed and the program in both languages. The
// environment variables TOVIK_GENERATED_PROGRAMS and TOVIK_GENERATED_FIRST_SEED
// run another count of programs or another range of seeds
// (generated_programs.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "generated_programs.h"

namespace tovik::test {
namespace {

constexpr uint64_t kDefaultPrograms = 500;

// One program in the two languages, written side by side.
class ProgramWriter : public SideBySideWriter {
 public:
  explicit ProgramWriter(uint64_t seed) : SideBySideWriter(seed) {}

  void write_program() {
    put(0, "类 Ctx：", "class Ctx:");
    put(1, "函数 初始化(自身, name)：", "def __init__(self, name):");
    put(2, "自身.name = name", "self.name = name");
    put(1, "函数 进入(自身)：", "def __enter__(self):");
    put(2, "打印(\"enter\", 自身.name)", "print(\"enter\", self.name)");
    put(2, "返回 自身.name", "return self.name");
    put(1, "函数 退出(自身)：", "def __exit__(self, *exc):");
    put(2, "打印(\"exit\", 自身.name)", "print(\"exit\", self.name)");
    functions_ = 1 + static_cast<int>(pick(4));
    for (int f = 0; f < functions_; ++f) {
      put(0, "函数 f" + num(f) + "(n)：", "def f" + num(f) + "(n):");
      Scope scope;
      scope.function = f;
      block(1, scope);
    }
    // The module calls each function from a guard that reports what it
    // gave back or raised, and runs a few statements of its own.
    const int calls = 2 + static_cast<int>(pick(4));
    for (int c = 0; c < calls; ++c) {
      const std::string call = "f" + num(static_cast<int>(pick(static_cast<uint64_t>(functions_)))) + "(" +
                               num(static_cast<int>(pick(4))) + ")";
      put(0, "尝试：", "try:");
      put(1, "r = " + call, "r = " + call);
      put(1, "如果 r == 空：", "if r is None:");
      put(2, "打印(\"none\")", "print(\"none\")");
      put(1, "否则：", "else:");
      put(2, "打印(\"ret\", r)", "print(\"ret\", r)");
      put(0, "捕获 值错误：", "except ValueError:");
      put(1, "打印(\"main V\")", "print(\"main V\")");
      put(0, "捕获 键错误：", "except KeyError:");
      put(1, "打印(\"main K\")", "print(\"main K\")");
      if (chance(30)) {
        Scope scope;
        block(0, scope);
      }
    }
    // Now and then the last call is left unguarded: an error ends the run.
    if (chance(25)) {
      const std::string call = "f" + num(functions_ - 1) + "(" + num(static_cast<int>(pick(4))) + ")";
      put(0, call, call);
    }
    put(0, "打印(\"end\")", "print(\"end\")");
  }

 private:
  // Where a statement stands: in which function (-1: the module), inside
  // how many loops of that function, and the names a condition may read.
  struct Scope {
    int function = -1;
    int loops = 0;
    int depth = 0;
    std::vector<std::string> counters;  // loop variables and 当 counters
    std::string caught;                 // the name of the error the innermost handler holds
  };

  static std::string num(int n) { return std::to_string(n); }

  // A condition both languages read alike.
  std::pair<std::string, std::string> condition(const Scope& s) {
    std::vector<std::string> names = s.counters;
    if (s.function >= 0) names.push_back("n");
    if (names.empty()) return {"真", "True"};
    const std::string& name = names[pick(names.size())];
    const std::string k = num(static_cast<int>(pick(3)));
    const std::string op = chance(50) ? " == " : " > ";
    const std::string text = name + op + k;
    return {text, text};
  }

  // A block of one or more statements, fewer the deeper it stands: CPython
  // compiles a 最终 part once for every way out of its 尝试, so the size of
  // nested ones multiplies.
  void block(int indent, const Scope& s) {
    const int most = s.depth < 2 ? 3 : s.depth < 3 ? 2 : 1;
    const int statements = 1 + static_cast<int>(pick(static_cast<uint64_t>(most)));
    for (int i = 0; i < statements; ++i) statement(indent, s, i + 1 == statements);
  }

  // One statement; `last` lets an exit (返回, 中断, 继续, 抛出) stand
  // unguarded at the end of its block.
  void statement(int indent, const Scope& s, bool last) {
    const int id = next_id_++;
    const bool can_nest = s.depth < 4;
    enum Kind { Trace, If, For, While, Times, Try, With, Return, Break, Continue, Raise, Reraise, Call };
    std::vector<std::pair<Kind, int>> weights = {{Trace, 6}, {If, 3}};
    if (can_nest) {
      weights.insert(weights.end(), {{For, 2}, {While, 2}, {Times, 2}, {Try, 7}, {With, 3}});
    }
    if (s.function >= 0) weights.push_back({Return, last ? 8 : 3});
    if (s.loops > 0) weights.insert(weights.end(), {{Break, last ? 4 : 2}, {Continue, last ? 4 : 2}});
    weights.push_back({Raise, last ? 3 : 1});
    if (!s.caught.empty()) weights.push_back({Reraise, 2});
    if (s.function > 0 && s.loops <= 1) weights.push_back({Call, 3});
    int total = 0;
    for (const auto& w : weights) total += w.second;
    int roll = static_cast<int>(pick(static_cast<uint64_t>(total)));
    Kind kind = Trace;
    for (const auto& w : weights) {
      if (roll < w.second) {
        kind = w.first;
        break;
      }
      roll -= w.second;
    }
    // An exit that is not last is guarded, so that what follows it runs too.
    const bool exits = kind == Return || kind == Break || kind == Continue || kind == Raise || kind == Reraise;
    int at = indent;
    if (exits && !last) {
      auto [tc, pc] = condition(s);
      put(indent, "如果 " + tc + "：", "if " + pc + ":");
      at = indent + 1;
    }
    Scope inner = s;
    inner.depth = s.depth + 1;
    const std::string tag = "\"p" + num(id) + "\"";
    switch (kind) {
      case Trace: {
        std::string args = tag;
        if (!s.counters.empty()) args += ", " + s.counters.back();
        put(at, "打印(" + args + ")", "print(" + args + ")");
        break;
      }
      case If: {
        auto [tc, pc] = condition(s);
        put(at, "如果 " + tc + "：", "if " + pc + ":");
        block(at + 1, inner);
        if (chance(40)) {
          put(at, "否则：", "else:");
          block(at + 1, inner);
        }
        break;
      }
      case For: {
        const std::string var = "i" + num(id);
        const int count = 1 + static_cast<int>(pick(3));
        if (chance(50)) {
          put(at, "遍历 " + var + " 在 范围(" + num(count) + ")：", "for " + var + " in range(" + num(count) + "):");
        } else {
          // A display of constants, which nothing but the loop holds.
          std::string items;
          for (int k = 0; k < count; ++k) items += (k ? ", " : "") + num(static_cast<int>(pick(5)));
          put(at, "遍历 " + var + " 在 [" + items + "]：", "for " + var + " in [" + items + "]:");
        }
        inner.loops = s.loops + 1;
        inner.counters.push_back(var);
        block(at + 1, inner);
        break;
      }
      case While: {
        const std::string var = "w" + num(id), count = num(1 + static_cast<int>(pick(3)));
        put(at, var + " = 0", var + " = 0");
        put(at, "当 " + var + " < " + count + "：", "while " + var + " < " + count + ":");
        // The count moves first, so that 继续 cannot skip it.
        put(at + 1, var + " = " + var + " + 1", var + " = " + var + " + 1");
        inner.loops = s.loops + 1;
        inner.counters.push_back(var);
        block(at + 1, inner);
        break;
      }
      case Times: {
        const std::string count = num(1 + static_cast<int>(pick(3)));
        put(at, "循环 " + count + " 次：", "for _ in range(" + count + "):");
        inner.loops = s.loops + 1;
        block(at + 1, inner);
        break;
      }
      case Try: {
        put(at, "尝试：", "try:");
        block(at + 1, inner);
        const bool value_clause = chance(50), key_clause = chance(30), any_clause = chance(15);
        const bool finally = !(value_clause || key_clause || any_clause) || chance(65);
        if (value_clause) {
          const std::string e = "e" + num(id);
          put(at, "捕获 值错误 为 " + e + "：", "except ValueError as " + e + ":");
          Scope handler = inner;
          handler.caught = e;
          block(at + 1, handler);
        }
        if (key_clause) {
          put(at, "捕获 键错误：", "except KeyError:");
          block(at + 1, inner);
        }
        if (any_clause) {
          put(at, "捕获 异常：", "except Exception:");
          block(at + 1, inner);
        }
        if (finally) {
          put(at, "最终：", "finally:");
          block(at + 1, inner);
        }
        break;
      }
      case With: {
        const std::string name = "c" + num(id);
        put(at, "用 Ctx(\"w" + num(id) + "\") 为 " + name + "：", "with Ctx(\"w" + num(id) + "\") as " + name + ":");
        block(at + 1, inner);
        break;
      }
      case Return:
        put(at, "返回 " + num(id), "return " + num(id));
        break;
      case Break:
        put(at, "中断", "break");
        break;
      case Continue:
        put(at, "继续", "continue");
        break;
      case Raise:
        if (chance(70)) {
          put(at, "抛出 值错误(\"v" + num(id) + "\")", "raise ValueError(\"v" + num(id) + "\")");
        } else {
          put(at, "抛出 键错误(\"k" + num(id) + "\")", "raise KeyError(\"k" + num(id) + "\")");
        }
        break;
      case Reraise:
        put(at, "抛出 " + s.caught, "raise " + s.caught);
        break;
      case Call: {
        // Only earlier functions: the calls never recurse.
        const std::string call = "f" + num(static_cast<int>(pick(static_cast<uint64_t>(s.function)))) + "(n + " +
                                 num(static_cast<int>(pick(2))) + ")";
        put(at, call, call);
        break;
      }
    }
  }

  int functions_ = 0;
  int next_id_ = 0;
};

TEST(GeneratedControlFlow, MachineWalkerAndPythonAgree) {
  const std::optional<SeedRange> range = generated_seed_range(kDefaultPrograms);
  if (!range) return;
  check_generated_programs(write_generated_programs<ProgramWriter>(*range), {});
}

}  // namespace
}  // namespace tovik::test
