// Programs built at random, from fixed seeds, over number literals at and
// past the edges of what the language's numbers hold: integers at the ends
// of the 64- and 128-bit ranges (the least written with a minus, with
// blanks and in brackets, some with leading zeros), enum members numbered
// up to the largest, floats past the largest and below the smallest
// double, and the arithmetic, comparisons and conversions that take them
// past their range (an integer overflow is an error, a float's is an
// infinity).
//
// A program that holds a literal no integer holds is refused before it
// runs, with the literal's place and digits: the machine's run, the road
// to the walker that the REPL and the debuggers take, and the REPL itself
// must all refuse it alike. Every other program runs on the machine and on
// the walker (`--walk`'s tree document, which keeps float literals past
// the doubles), a sample also under the debugger and in the REPL, which
// must agree on everything, with Python as referee: Python's integers have
// no end, so its twin calls helpers that fail as the language's 128-bit
// arithmetic does.
//
// A failure prints the seed and the program. TOVIK_GENERATED_PROGRAMS and
// TOVIK_GENERATED_FIRST_SEED choose the count and the first seed
// (generated_programs.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generated_programs.h"
#include "pipeline/walk_tree.h"
#include "support/text/utf8.h"

namespace tovik::test {
namespace {

constexpr uint64_t kDefaultPrograms = 400;
constexpr uint64_t kSampleEvery = 10;

constexpr std::string_view kPythonPrelude = R"py(import math
from decimal import Decimal
_MAX = 2 ** 127 - 1
_MIN = -2 ** 127
def _i(n):
    if n > _MAX or n < _MIN: raise ValueError("overflow")
    return n
def _isint(v): return type(v) is int
def _isnum(v): return type(v) in (int, float)
def _ftext(x):
    if x != x: return "NaN"
    if x in (math.inf, -math.inf): return "inf" if x > 0 else "-inf"
    if x == int(x): return ("-" if x == 0 and math.copysign(1.0, x) < 0 else "") + str(int(x)) + ".0"
    return format(Decimal(repr(x)), "f")
def _s(v):
    if v is True: return "真"
    if v is False: return "假"
    if type(v) is float: return _ftext(v)
    if type(v) is list: return "[" + ", ".join(_s(x) for x in v) + "]"
    return str(v)
def _kind(e):
    for c in type(e).__mro__:
        if c.__name__ in _KINDS: return _KINDS[c.__name__]
    return "?" + type(e).__name__
def _add(a, b): return _i(a + b) if _isint(a) and _isint(b) else a + b
def _sub(a, b): return _i(a - b) if _isint(a) and _isint(b) else a - b
def _mul(a, b): return _i(a * b) if _isint(a) and _isint(b) else a * b
def _neg(a): return _i(-a) if _isint(a) else -a
def _lt(a, b): return a < b if _isint(a) and _isint(b) else float(a) < float(b)
def _eq(a, b): return a == b if _isint(a) and _isint(b) else float(a) == float(b)
def _sat(x):
    if x != x: return 0
    if x >= 2.0 ** 127: return _MAX
    if x < -2.0 ** 127: return _MIN
    return int(x)
def 打印(*a): print(*[_s(x) for x in a])
def 整数(v): return _sat(v) if type(v) is float else v
def 小数(v): return float(v)
)py";

struct Both {
  std::string tv, py;
  bool is_float = false;
};

// Integers at the edges, as a script may write them, and their Python.
const std::vector<Both> kInts = {
    {"170141183460469231731687303715884105727", "170141183460469231731687303715884105727"},
    {"170141183460469231731687303715884105726", "170141183460469231731687303715884105726"},
    {"-170141183460469231731687303715884105728", "-170141183460469231731687303715884105728"},
    {"(-170141183460469231731687303715884105728)", "(-170141183460469231731687303715884105728)"},
    {"- 170141183460469231731687303715884105728", "-170141183460469231731687303715884105728"},
    {"-0170141183460469231731687303715884105728", "-170141183460469231731687303715884105728"},
    {"-170141183460469231731687303715884105727", "-170141183460469231731687303715884105727"},
    {"0170141183460469231731687303715884105727", "170141183460469231731687303715884105727"},
    {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
    {"18446744073709551616", "18446744073709551616"},
    {"9223372036854775807", "9223372036854775807"},
    {"9223372036854775808", "9223372036854775808"},
    {"-9223372036854775808", "-9223372036854775808"},
    {"-9223372036854775809", "-9223372036854775809"},
    {"000", "0"},
    {"1", "1"},
    {"2", "2"},
};

// Floats past the largest double, below the smallest, and at the edges.
const std::vector<Both> kFloats = {
    {"1e308", "1e308", true},
    {"1.7976931348623157e308", "1.7976931348623157e308", true},
    {"1.7976931348623159e308", "1.7976931348623159e308", true},
    {"1e309", "1e309", true},
    {"1e400", "1e400", true},
    {"-1e400", "-1e400", true},
    {"1E99999", "1E99999", true},
    {"1e-400", "1e-400", true},
    {"5e-324", "5e-324", true},
    {"2.5e-324", "2.5e-324", true},
    {"2.4703282292062328e-324", "2.4703282292062328e-324", true},
    {"0.1", "0.1", true},
};

// Literals no integer holds: the text, where the literal starts in it (in
// characters), and the literal the refusal quotes (a minus before digits
// with nothing after them is the literal's own).
struct Refused {
  std::string text;
  size_t digits_at;
  std::string digits;
};

const std::vector<Refused> kRefused = {
    {"170141183460469231731687303715884105728", 0, "170141183460469231731687303715884105728"},
    {"340282366920938463463374607431768211456", 0, "340282366920938463463374607431768211456"},
    {"-170141183460469231731687303715884105729", 0, "-170141183460469231731687303715884105729"},
    {"1 -170141183460469231731687303715884105728", 3, "170141183460469231731687303715884105728"},
    {"0170141183460469231731687303715884105728", 0, "0170141183460469231731687303715884105728"},
    {"-170141183460469231731687303715884105728[0]", 1, "170141183460469231731687303715884105728"},
    {"`值{170141183460469231731687303715884105728}`", 3, "170141183460469231731687303715884105728"},
    {"[1, 99999999999999999999999999999999999999999]", 4, "99999999999999999999999999999999999999999"},
};

// Where a refused program must be refused.
struct Refusal {
  uint32_t line = 0, col = 0;
  std::string message_start;
};

class LiteralProgramWriter : public SideBySideWriter {
 public:
  explicit LiteralProgramWriter(uint64_t seed) : SideBySideWriter(seed) {}

  void write_program() {
    // A definition first: the REPL takes a program that opens with one as
    // one input.
    put(0, "函数 原样(v)：", "def 原样(v):");
    put(1, "返回 v", "return v");
    const bool refused = chance(30);
    const int statements = 4 + static_cast<int>(pick(6));
    const int refused_at = refused ? static_cast<int>(pick(static_cast<uint64_t>(statements + 1))) : -1;
    for (int s = 0; s < statements; ++s) {
      if (s == refused_at) refused_statement();
      statement();
    }
    if (refused_at == statements) refused_statement();
    put(0, "打印(\"end\")", "打印(\"end\")");
  }

  const std::optional<Refusal>& refusal() const { return refusal_; }

 private:
  // A number at an edge, or an expression that takes one past it.
  Both value(int depth) {
    if (depth > 0 && chance(45)) {
      const Both a = value(depth - 1), b = value(depth - 1);
      switch (pick(6)) {
        case 0: return {"(" + a.tv + " + " + b.tv + ")", "_add(" + a.py + ", " + b.py + ")", a.is_float || b.is_float};
        case 1: return {"(" + a.tv + " - " + b.tv + ")", "_sub(" + a.py + ", " + b.py + ")", a.is_float || b.is_float};
        case 2: return {"(" + a.tv + " * " + b.tv + ")", "_mul(" + a.py + ", " + b.py + ")", a.is_float || b.is_float};
        case 3: return {"-" + a.tv, "_neg(" + a.py + ")", a.is_float};
        case 4: return {"整数(" + a.tv + ")", "整数(" + a.py + ")"};
        default: return {"小数(" + a.tv + ")", "小数(" + a.py + ")", true};
      }
    }
    const Both& v = chance(55) ? one_of(kInts) : one_of(kFloats);
    if (chance(15)) return {"原样(" + v.tv + ")", "原样(" + v.py + ")", v.is_float};
    return v;
  }

  // A value to print: a number, a comparison of two, or a list of one.
  Both printed() {
    if (chance(20)) {
      const Both a = value(1), b = value(1);
      if (chance(50)) return {a.tv + " < " + b.tv, "_lt(" + a.py + ", " + b.py + ")"};
      return {a.tv + " == " + b.tv, "_eq(" + a.py + ", " + b.py + ")"};
    }
    const Both v = value(2);
    if (chance(10)) return {"[" + v.tv + "]", "[" + v.py + "]"};
    return v;
  }

  // A print of a few values, guarded: an integer's overflow ends it.
  void statement() {
    if (chance(10)) return enum_statement(false);
    std::string tv, py;
    const int n = 1 + static_cast<int>(pick(3));
    for (int k = 0; k < n; ++k) {
      const Both v = printed();
      tv += (k ? ", " : "") + v.tv;
      py += (k ? ", " : "") + v.py;
    }
    put(0, "尝试：", "try:");
    put(1, "打印(" + tv + ")", "打印(" + py + ")");
    put(0, "捕获 异常 为 e：", "except Exception as e:");
    put(1, "打印(\"错\", e.类型)", "打印(\"错\", _kind(e))");
  }

  // An enum numbered up to the largest integer, or one past it.
  void enum_statement(bool past) {
    const std::string name = "大" + std::to_string(++next_);
    put(0, "枚举 " + name + "：", "");
    put(1, "甲 = 170141183460469231731687303715884105726", "");
    put(1, "乙", "");
    if (past) {
      put(1, "丙", "");
      refusal_ = Refusal{tovik_lines(), 5, "成员「丙」自动编号得到的「170141183460469231731687303715884105728」"};
      return;
    }
    put(0, "打印(" + name + ".乙.值)", "打印(170141183460469231731687303715884105727)");
  }

  // A statement that holds a literal no integer holds, in a print at the
  // top or in a guarded one.
  void refused_statement() {
    if (chance(15)) return enum_statement(true);
    const Refused& r = one_of(kRefused);
    const Both before = value(1);
    const bool guarded = chance(50);
    if (guarded) put(0, "尝试：", "");
    const std::string head = std::string(guarded ? "    " : "") + "打印(" + before.tv + ", ";
    put(guarded ? 1 : 0, "打印(" + before.tv + ", " + r.text + ")", "");
    refusal_ = Refusal{tovik_lines(), static_cast<uint32_t>(utf8::char_count(head) + r.digits_at + 1),
                       "「" + r.digits + "」不在整数的范围里"};
    if (guarded) {
      put(0, "捕获 异常：", "");
      put(1, "打印(\"接住\")", "");
    }
  }

  int next_ = 0;
  std::optional<Refusal> refusal_;
};

// A refused program: nothing runs on any road, and each says the same.
std::string refusal_difference(const std::string& source, const Refusal& expected) {
  std::string differences;
  const Ending machine = on_machine(source);
  if (!machine.out.empty() || machine.error_kind != "整数超出了范围" ||
      !machine.error_message.starts_with(expected.message_start) || machine.line != expected.line ||
      machine.col != expected.col)
    differences += "the machine's run: " + describe(machine);
  Result<Json> tree = walker_tree(source, "测试.tvk");
  if (tree.ok()) {
    differences += "the walker's road made a tree\n";
  } else if (tree.error().kind != machine.error_kind || tree.error().message != machine.error_message ||
             tree.error().line != machine.line || tree.error().col != machine.col) {
    differences += "the walker's road: " + tree.error().kind + "：" + tree.error().message + "\n";
  }
  const ReplRun repl = in_repl(source);
  if (!repl.out.empty() || repl.err.find(expected.message_start) == std::string::npos)
    differences += "the REPL: " + repl.out + "--- its standard error\n" + repl.err;
  return differences;
}

TEST(GeneratedLiterals, EveryEngineAndPythonAgreeAndOutOfRangeLiteralsAreRefused) {
  const std::optional<SeedRange> range = generated_seed_range(kDefaultPrograms);
  if (!range) return;
  std::vector<GeneratedProgram> programs;
  size_t refused = 0, refusals_differ = 0;
  for (uint64_t seed = range->first; seed < range->first + range->count; ++seed) {
    LiteralProgramWriter writer(seed);
    writer.write_program();
    if (!writer.refusal()) {
      programs.push_back({seed, writer.tovik(), writer.python()});
      continue;
    }
    ++refused;
    const std::string difference = refusal_difference(writer.tovik(), *writer.refusal());
    if (difference.empty()) continue;
    if (++refusals_differ <= 10)
      ADD_FAILURE() << "seed " << seed << ": the program is not refused alike, at " << writer.refusal()->line << ":"
                    << writer.refusal()->col << "\n"
                    << difference << "--- 青简\n"
                    << writer.tovik();
  }
  std::printf("refused programs: %zu, %zu of them not refused alike on every road\n", refused, refusals_differ);
  EXPECT_EQ(refusals_differ, 0u);
  check_generated_programs(programs, {std::string(kPythonPrelude) + python_kinds(), nullptr, kSampleEvery});
}

}  // namespace
}  // namespace tovik::test
