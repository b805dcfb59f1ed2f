// Programs built at random, from fixed seeds, that work a dict hard:
// entries stored, read, tested with 在 and popped one at a time and in
// loops (in insertion order, in reverse, in steps, in a shuffled order, as
// a sliding window and as a cache that takes a key out and puts it back),
// with keys of every kind that hashes alike in Python (small and large
// integers, integral, fractional and infinite floats equal to some of
// them, texts, 空 and the truth values), then shown, compared with a dict
// built in another order, walked (and popped while walked, which stops the
// walk) and listed by 键() and 值().
//
// Each program runs on the machine and on the walker (a sample also under
// the debugger and in the REPL), which must agree on everything, and is
// refereed by Python. A second dict takes the keys where this language
// and Python part (NaN, integers above 2^53 beside the float they round
// to, exact decimals beside the numbers and texts they equal); what it
// shows is printed on lines that begin with "§", which the engines compare
// and Python does not see.
//
// A failure prints the seed and the program in both languages.
// TOVIK_GENERATED_PROGRAMS and TOVIK_GENERATED_FIRST_SEED choose the count
// and the first seed (generated_programs.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generated_programs.h"

namespace tovik::test {
namespace {

constexpr uint64_t kDefaultPrograms = 200;
constexpr uint64_t kSampleEvery = 10;

// The display of values, as this language shows them.
constexpr std::string_view kPythonPrelude = R"py(from decimal import Decimal
def _ftext(x):
    if x != x: return "NaN"
    if x in (float("inf"), float("-inf")): return "inf" if x > 0 else "-inf"
    if x == int(x): return ("-" if x == 0 and str(x).startswith("-") else "") + str(int(x)) + ".0"
    return format(Decimal(repr(x)), "f")
def _r(v): return "'" + v + "'" if type(v) is str else _s(v)
def _s(v):
    if v is None: return "空"
    if v is True: return "真"
    if v is False: return "假"
    t = type(v)
    if t is int: return str(v)
    if t is float: return _ftext(v)
    if t is str: return v
    if t is list: return "[" + ", ".join(_r(x) for x in v) + "]"
    if t is dict: return "{" + ", ".join(_r(k) + ": " + _r(x) for k, x in v.items()) + "}"
    return str(v)
def _p(*vs): print(" ".join(_s(v) for v in vs))
def 看(d, k): return d.get(k, "无")
)py";

// An expression in both languages.
struct Both {
  std::string tv, py;
};

// Keys that this language and Python find alike.
const std::vector<Both>& pool_keys() {
  static const std::vector<Both> keys = {
      {"0", "0"},
      {"1", "1"},
      {"-3", "-3"},
      {"1.0", "1.0"},
      {"-0.0", "-0.0"},
      {"真", "True"},
      {"假", "False"},
      {"空", "None"},
      {"\"a\"", "\"a\""},
      {"\"中\"", "\"中\""},
      {"\"\"", "\"\""},
      {"\"1\"", "\"1\""},
      {"0.5", "0.5"},
      {"-2.75", "-2.75"},
      {"1e300", "1e300"},
      {"小数(\"inf\")", "float(\"inf\")"},
      {"2 ** 53", "2 ** 53"},
      {"2.0 ** 53", "2.0 ** 53"},
      {"2 ** 53 + 2", "2 ** 53 + 2"},
      {"2 ** 60", "2 ** 60"},
      {"2.0 ** 60", "2.0 ** 60"},
      {"(0 - 2 ** 60)", "(0 - 2 ** 60)"},
      {"2 ** 64 + 4096", "2 ** 64 + 4096"},
      {"2 ** 100", "2 ** 100"},
      {"2.0 ** 100", "2.0 ** 100"},
  };
  return keys;
}

// Keys where the two part, for the dict whose lines Python does not see.
const std::vector<std::string>& parting_keys() {
  static const std::vector<std::string> keys = {
      "小数(\"nan\")", "2 ** 53 + 1", "2 ** 53 + 3",     "2.0 ** 53",      "2 ** 53",      "精确(\"0.5\")",
      "0.5",           "\"0.5\"",     "精确(\"1\")",      "1",              "1.0",          "精确(\"9007199254740993\")",
      "2 ** 60 + 1",   "2.0 ** 60",   "精确(\"1.00\")",   "[1, 2]",         "[1.0, 2]",     "真",
  };
  return keys;
}

// A family of keys made from a loop's i.
const std::vector<Both>& families() {
  static const std::vector<Both> keys = {
      {"i", "i"},
      {"\"k\" + 文本(i)", "\"k\" + str(i)"},
      {"i + 0.5", "i + 0.5"},
      {"i / 4", "i / 4"},
      {"i * 1.0", "i * 1.0"},
      {"2 ** 60 + i * 1024", "2 ** 60 + i * 1024"},
      {"2.0 ** 60 + i * 1024", "2.0 ** 60 + i * 1024"},
  };
  return keys;
}

Both in_family(const Both& family, const std::string& i) {
  auto put_i = [&](std::string s) {
    for (size_t at = 0; (at = s.find('i', at)) != std::string::npos;) {
      // Only the variable: a lone i, not the i of another word.
      const bool alone = (at == 0 || !std::isalpha(static_cast<unsigned char>(s[at - 1]))) &&
                         (at + 1 == s.size() || !std::isalpha(static_cast<unsigned char>(s[at + 1])));
      if (alone) {
        s.replace(at, 1, "(" + i + ")");
        at += i.size() + 2;
      } else {
        ++at;
      }
    }
    return s;
  };
  return {put_i(family.tv), put_i(family.py)};
}

class DictProgramWriter : public SideBySideWriter {
 public:
  explicit DictProgramWriter(uint64_t seed) : SideBySideWriter(seed) {}

  void write_program() {
    // A definition first: the REPL takes the program as one input.
    put(0, "函数 看(d, k)：", "");
    put(1, "返回 d.获取(k, \"无\")", "");
    put(0, "d = {}", "d = {}");
    put(0, "r = {}", "");
    family_ = &one_of(families());
    const int blocks = 4 + static_cast<int>(pick(5));
    for (int b = 0; b < blocks; ++b) block();
    put(0, "打印(d)", "_p(d)");
    put(0, "打印(\"§\", r)", "");
    put(0, "打印(\"end\")", "print(\"end\")");
  }

 private:
  const Both& pool_key() { return one_of(pool_keys()); }
  // Mostly the program's own family of keys, so that loops find what
  // other loops stored.
  const Both& family() { return chance(70) ? *family_ : one_of(families()); }

  // The range a loop runs over: its expression in both languages and the
  // values of i, in order.
  struct Loop {
    Both range;
    int first = 0, count = 0;
  };

  void single_ops() {
    const int n = 3 + static_cast<int>(pick(8));
    for (int s = 0; s < n; ++s) {
      const Both& k = pool_key();
      switch (pick(6)) {
        case 0:
        case 1: {
          const std::string v = std::to_string(next_value_++);
          put(0, "d[" + k.tv + "] = " + v, "d[" + k.py + "] = " + v);
          break;
        }
        case 2: put(0, "打印(看(d, " + k.tv + "), " + k.tv + " 在 d)", "_p(看(d, " + k.py + "), " + k.py + " in d)"); break;
        case 3: put(0, "打印(d.弹出(" + k.tv + ", \"无\"))", "_p(d.pop(" + k.py + ", \"无\"))"); break;
        case 4:
          put(0, "尝试：", "try:");
          put(1, "打印(d.弹出(" + k.tv + "))", "_p(d.pop(" + k.py + "))");
          put(0, "捕获 键错误：", "except KeyError:");
          put(1, "打印(\"键错误\")", "print(\"键错误\")");
          break;
        default: put(0, "打印(长度(d))", "_p(len(d))");
      }
    }
  }

  void fill() {
    const Both& f = family();
    const int a = static_cast<int>(pick(50));
    const int b = a + 1 + static_cast<int>(pick(pick(4) == 0 ? 400 : 40));
    const Both k = in_family(f, "i");
    put(0, "遍历 i 在 范围(" + std::to_string(a) + ", " + std::to_string(b) + ")：",
        "for i in range(" + std::to_string(a) + ", " + std::to_string(b) + "):");
    put(1, "d[" + k.tv + "] = i", "d[" + k.py + "] = i");
  }

  void remove_many() {
    const Both& f = family();
    const Both k = in_family(f, "i");
    const int a = static_cast<int>(pick(50));
    const int b = a + 1 + static_cast<int>(pick(300));
    std::string tv_range, py_range;
    switch (pick(4)) {
      case 0: tv_range = py_range = "范围(" + std::to_string(a) + ", " + std::to_string(b) + ")"; break;
      case 1:
        tv_range = py_range = "范围(" + std::to_string(b - 1) + ", " + std::to_string(a - 1) + ", -1)";
        break;
      case 2:
        tv_range = py_range = "范围(" + std::to_string(a) + ", " + std::to_string(b) + ", " +
                              std::to_string(2 + pick(4)) + ")";
        break;
      default: {
        std::vector<int> order(static_cast<size_t>(std::min(b - a, 60)));
        std::iota(order.begin(), order.end(), a);
        std::shuffle(order.begin(), order.end(), rng_);
        std::string list = "[";
        for (size_t j = 0; j < order.size(); ++j) list += (j ? ", " : "") + std::to_string(order[j]);
        tv_range = py_range = list + "]";
      }
    }
    py_range.replace(0, py_range.starts_with("范围") ? std::string("范围").size() : 0,
                     py_range.starts_with("范围") ? "range" : "");
    put(0, "遍历 i 在 " + tv_range + "：", "for i in " + py_range + ":");
    if (chance(50)) {
      put(1, "d.弹出(" + k.tv + ", 空)", "d.pop(" + k.py + ", None)");
    } else {
      put(1, "如果 " + k.tv + " 在 d：", "if " + k.py + " in d:");
      put(2, "d.弹出(" + k.tv + ")", "d.pop(" + k.py + ")");
    }
  }

  void window_or_cache() {
    const Both& f = family();
    const int n = 20 + static_cast<int>(pick(200));
    const int w = 1 + static_cast<int>(pick(12));
    put(0, "遍历 i 在 范围(" + std::to_string(n) + ")：", "for i in range(" + std::to_string(n) + "):");
    if (chance(50)) {
      const Both k = in_family(f, "i"), old = in_family(f, "i - " + std::to_string(w));
      put(1, "d[" + k.tv + "] = i", "d[" + k.py + "] = i");
      put(1, "如果 i >= " + std::to_string(w) + "：", "if i >= " + std::to_string(w) + ":");
      put(2, "d.弹出(" + old.tv + ")", "d.pop(" + old.py + ")");
    } else {
      const Both k = in_family(f, "i % " + std::to_string(w));
      put(1, "键 = " + k.tv, "键 = " + k.py);
      put(1, "d[键] = d.弹出(键, 0) + 1", "d[键] = d.pop(键, 0) + 1");
    }
  }

  void show() {
    switch (pick(5)) {
      case 0: put(0, "打印(d)", "_p(d)"); break;
      case 1: put(0, "打印(长度(d), d.键()[:6], d.值()[-6:])", "_p(len(d), list(d.keys())[:6], list(d.values())[-6:])"); break;
      case 2: {
        put(0, "e = {}", "e = {}");
        put(0, "遍历 k 在 d.键()[::-1]：", "for k in list(d.keys())[::-1]:");
        put(1, "e[k] = d[k]", "e[k] = d[k]");
        put(0, "打印(d == e, e == d, 长度(e))", "_p(d == e, e == d, len(e))");
        const Both& k = pool_key();
        put(0, "e.弹出(" + k.tv + ", 空)", "e.pop(" + k.py + ", None)");
        put(0, "打印(d == e)", "_p(d == e)");
        break;
      }
      case 3: {
        put(0, "总 = 0", "总 = 0");
        put(0, "遍历 k 在 d：", "for k in d:");
        put(1, "如果 类型(d[k]) == \"整数\"：", "if type(d[k]) is int:");
        put(2, "总 += d[k]", "总 += d[k]");
        put(0, "打印(总)", "_p(总)");
        break;
      }
      default: {
        // Popped while walked: the walk stops at its next step.
        put(0, "尝试：", "try:");
        put(1, "遍历 k 在 d：", "for k in d:");
        put(2, "d.弹出(k)", "d.pop(k)");
        put(0, "捕获 异常：", "except Exception:");
        put(1, "打印(\"改了大小\")", "print(\"改了大小\")");
        put(0, "打印(长度(d))", "_p(len(d))");
      }
    }
  }

  // The keys where the languages part, on the dict Python does not see.
  void parting() {
    const int n = 2 + static_cast<int>(pick(6));
    for (int s = 0; s < n; ++s) {
      const std::string& k = one_of(parting_keys());
      switch (pick(4)) {
        case 0:
        case 1: put(0, "r[" + k + "] = " + std::to_string(next_value_++), ""); break;
        case 2: put(0, "打印(\"§\", 看(r, " + k + "), " + k + " 在 r, r.弹出(" + k + ", \"无\"), 长度(r))", ""); break;
        default: put(0, "打印(\"§\", 看(r, " + k + "), " + k + " 在 r)", "");
      }
    }
  }

  void block() {
    switch (pick(7)) {
      case 0: single_ops(); break;
      case 1: fill(); break;
      case 2: remove_many(); break;
      case 3: window_or_cache(); break;
      case 4: parting(); break;
      default: show();
    }
  }

  int next_value_ = 100;
  const Both* family_ = nullptr;
};

TEST(GeneratedDicts, MachineWalkerAndPythonAgree) {
  const std::optional<SeedRange> range = generated_seed_range(kDefaultPrograms);
  if (!range) return;
  check_generated_programs(write_generated_programs<DictProgramWriter>(*range),
                           {std::string(kPythonPrelude) + python_kinds(), refereed_lines, kSampleEvery});
}

}  // namespace
}  // namespace tovik::test
