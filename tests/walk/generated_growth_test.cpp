// Programs built at random, from fixed seeds, that grow texts and lists a
// piece at a time with `+=` and with `甲 = 甲 + 乙` in every kind of place:
// a module name, a function's local, a local that inner functions read (a
// cell, on the machine), a dict's item by a text or an integer key, a
// list's item by a positive or a negative index, an instance's field (from
// outside and from a method), a class's attribute and an instance's read of
// one, an item of a list the block makes (nested or not). Partway through a
// loop the value is kept elsewhere (another name, a list, an argument the
// callee keeps, a list display), a right operand keeps or reads it, fails,
// or is of the wrong kind. A text or list grows in place only where nothing
// else holds it: whatever kept it must still show what it saw, and a failed
// step leaves the place as it was. A list's right operand also reaches it:
// directly (`v += [v]`), as the list whose item the place is (`l[0] += l`,
// whose sum holds the item as it was), or holding that list or one further
// out (`l[0] += [l]`, `m[0][0] += m`, `d["k"] += [d]`), whose sum is
// reached from itself.
//
// Each program runs on the machine and on the walker (a sample also under
// the debugger and in the REPL), which must agree on everything, and is
// refereed by Python, where a list's `+=` is written `a = a + b`: in this
// language it makes a new list, as it does for a text.
//
// A failure prints the seed and the program in both languages.
// TOVIK_GENERATED_PROGRAMS and TOVIK_GENERATED_FIRST_SEED choose the count
// and the first seed (generated_programs.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generated_programs.h"

namespace tovik::test {
namespace {

constexpr uint64_t kDefaultPrograms = 300;
constexpr uint64_t kSampleEvery = 10;

constexpr std::string_view kPythonPrelude = R"py(def _kind(e):
    for c in type(e).__mro__:
        if c.__name__ in _KINDS: return _KINDS[c.__name__]
    return "?" + type(e).__name__
def 文本(v): return str(v)
)py";

// An expression in both languages.
struct Both {
  std::string tv, py;
};

// Where a block grows its value.
struct Place {
  Both at;               // the place as an expression (a name, an item, an attribute)
  bool text = false;     // it holds a text; else a list
  bool name = false;     // a name: `甲 = 甲 + 乙` is the walker's own road
  Both grow_call;        // for a field grown through a method: the call, `(piece)` after it
  // For a list: the list whose item it is, if any, and right operands that
  // hold it or that list.
  Both holder;
  std::vector<Both> reaching;
  bool fresh = false;  // the block made its holder
};

class GrowthProgramWriter : public SideBySideWriter {
 public:
  explicit GrowthProgramWriter(uint64_t seed) : SideBySideWriter(seed) {}

  void write_program() {
    // A definition first: the REPL takes the program as one input.
    put(0, "函数 留(v)：", "def 留(v):");
    put(1, "存.追加(v)", "存.append(v)");
    put(1, "返回 v", "return v");
    put(0, "函数 炸()：", "def 炸():");
    put(1, "抛出 值错误(\"炸\")", "raise ValueError(\"炸\")");
    put(0, "类 盒：", "class 盒:");
    put(1, "类表 = [0]", "类表 = [0]");
    put(1, "类文 = \"类\"", "类文 = \"类\"");
    put(1, "函数 初始化(自己)：", "def __init__(自己):");
    put(2, "自己.项 = [\"i\"]", "自己.项 = [\"i\"]");
    put(2, "自己.文 = \"o\"", "自己.文 = \"o\"");
    put(1, "函数 长(自己, v)：", "def 长(自己, v):");
    put(2, "自己.项 += v", "自己.项 = 自己.项 + v");
    put(2, "返回 长度(自己.项)", "return len(自己.项)");
    put(1, "函数 写(自己, v)：", "def 写(自己, v):");
    put(2, "自己.文 = 自己.文 + v", "自己.文 = 自己.文 + v");
    put(2, "返回 自己.文", "return 自己.文");
    put(0, "存 = []", "存 = []");
    put(0, "b = 盒()", "b = 盒()");
    put(0, "组 = {\"t\": \"t\", \"l\": [], 3: \"三\", 4: [4]}", "组 = {\"t\": \"t\", \"l\": [], 3: \"三\", 4: [4]}");
    put(0, "列 = [\"x\", [1], \"y\", []]", "列 = [\"x\", [1], \"y\", []]");
    const int blocks = 3 + static_cast<int>(pick(4));
    for (int i = 0; i < blocks; ++i) block();
    put(0, "打印(存)", "print(存)");
    put(0, "打印(组, 列, b.项, b.文, 盒.类表, 盒.类文, b.类表, b.类文)",
        "print(组, 列, b.项, b.文, 盒.类表, 盒.类文, b.类表, b.类文)");
    put(0, "打印(\"end\")", "print(\"end\")");
  }

 private:
  std::string num() { return std::to_string(++next_); }

  static Both same(const std::string& text) { return {text, text}; }

  Both piece(bool text) {
    if (text) {
      static const std::vector<std::string> kTexts = {"\"好\"", "\"ab\"", "\"😀\"", "\"\"", "\"第\" + 文本(i) + \"行\""};
      const std::string t = one_of(kTexts);
      if (chance(30)) return {"文本(i)", "文本(i)"};
      return same(t);
    }
    static const std::vector<std::string> kLists = {"[i]", "[文本(i), i]", "[]", "[\"z\"]", "[[i]]"};
    return same(one_of(kLists));
  }

  // A place of a kind picked at random; `in_function`: the block is a
  // function's body, whose own names are locals. A new name is given
  // `init` first.
  Place place(bool in_function, int indent) {
    Place p = any_place(in_function, indent);
    if (!p.text) p.reaching.insert(p.reaching.begin(), {"[" + p.at.tv + "]", "[" + p.at.py + "]"});
    return p;
  }

  Place any_place(bool in_function, int indent) {
    Place p;
    switch (pick(in_function ? 6 : 7)) {
      case 0:
      case 1: {
        const std::string name = "v" + num();
        p.text = chance(50);
        p.name = true;
        p.at = same(name);
        const std::string init = p.text ? one_of(std::vector<std::string>{"\"\"", "\"a\"", "\"好\""})
                                        : one_of(std::vector<std::string>{"[]", "[1]", "[\"a\"]"});
        put(indent, name + " = " + init, name + " = " + init);
        return p;
      }
      case 2: {
        static const std::vector<std::pair<std::string, bool>> kItems = {
            {"组[\"t\"]", true}, {"组[\"l\"]", false}, {"组[3]", true}, {"组[4]", false},
            {"列[0]", true},    {"列[-3]", false},    {"列[2]", true}, {"列[-1]", false}};
        const auto& [at, text] = one_of(kItems);
        p.at = same(at);
        p.text = text;
        if (!text) {
          if (at.starts_with("列")) {
            p.holder = same("列");
            p.reaching = {same("[列]"), same("[[列]]")};
          } else {
            p.reaching = {same("[组]")};
          }
        }
        return p;
      }
      case 3: {
        p.text = chance(50);
        p.at = same(p.text ? "b.文" : "b.项");
        if (chance(40)) p.grow_call = p.text ? same("b.写") : same("b.长");
        return p;
      }
      case 4: {
        p.text = chance(50);
        const std::string attr = p.text ? "类文" : "类表";
        p.at = same((chance(50) ? "盒." : "b.") + attr);
        return p;
      }
      case 5: {
        // An item of a list the block makes (a local in a function), or of
        // a list in that list: the lists that hold the place reach it.
        const std::string t = "t" + num();
        const bool nested = chance(50);
        p.text = chance(30);
        p.fresh = true;
        const std::string item = p.text ? "\"s\"" : "[\"t\"]";
        const std::string init = nested ? "[[" + item + ", 0], [1]]" : "[0, " + item + ", [1]]";
        put(indent, t + " = " + init, t + " = " + init);
        const std::string holder = nested ? t + "[0]" : t;
        p.at = same(holder + (chance(50) ? (nested ? "[0]" : "[1]") : "[-2]"));
        p.holder = same(holder);
        p.reaching = {same("[" + holder + "]")};
        if (nested) p.reaching.push_back(same(t));
        return p;
      }
      default: {
        // A module name an earlier block of the module made, or a new one.
        const std::string name = "g" + num();
        p.text = chance(50);
        p.name = true;
        p.at = same(name);
        const std::string init = p.text ? "\"g\"" : "[\"g\"]";
        put(indent, name + " = " + init, name + " = " + init);
        return p;
      }
    }
  }

  // One growth: `+=`, `甲 = 甲 + 乙` or a method that grows a field.
  void grow(int indent, const Place& p, const Both& value) {
    if (!p.grow_call.tv.empty() && chance(50)) {
      put(indent, "打印(" + p.grow_call.tv + "(" + value.tv + "))", "print(" + p.grow_call.py + "(" + value.py + "))");
      return;
    }
    const std::string op_form = chance(60) ? " += " : " = " + p.at.tv + " + ";
    put(indent, p.at.tv + op_form + value.tv, p.at.py + " = " + p.at.py + " + " + value.py);
  }

  void block() {
    const bool in_function = chance(50);
    const bool with_cell = in_function && chance(50);
    const std::string f = "f" + num();
    int indent = 0;
    if (in_function) {
      put(0, "函数 " + f + "()：", "def " + f + "():");
      indent = 1;
    }
    const Place p = place(in_function, indent);
    // A local that an inner function reads: a cell on the machine.
    if (with_cell && p.name) {
      put(indent, "函数 看()：", "def 看():");
      put(indent + 1, "返回 " + p.at.tv, "return " + p.at.py);
      put(indent, "量 = 函数(): 长度(" + p.at.tv + ")", "量 = lambda: len(" + p.at.py + ")");
    }
    const bool cell = with_cell && p.name;
    std::vector<Both> kept;  // what holds the value elsewhere, printed at the end
    const int times = 2 + static_cast<int>(pick(4));
    put(indent, "遍历 i 在 范围(" + std::to_string(times) + ")：", "for i in range(" + std::to_string(times) + "):");
    const int body = indent + 1;
    bool doubled = false;
    const int steps = 2 + static_cast<int>(pick(4));
    for (int s = 0; s < steps; ++s) {
      const uint64_t roll = pick(100);
      if (roll < 32) {
        grow(body, p, piece(p.text));
      } else if (roll < 44) {
        if (p.reaching.empty()) {
          grow(body, p, piece(p.text));
        } else if (p.holder.tv.empty() || chance(50)) {
          grow(body, p, one_of(p.reaching));
        } else if (p.fresh && doublings_ + times <= kMaxDoublings) {
          doublings_ += times;
          grow(body, p, p.holder);
        } else if (doublings_ < kMaxDoublings) {
          // At one pass only: the module's list is grown by block after block.
          ++doublings_;
          const std::string when = std::to_string(pick(static_cast<uint64_t>(times)));
          put(body, "如果 i == " + when + "：", "if i == " + when + ":");
          grow(body + 1, p, p.holder);
        } else {
          grow(body, p, one_of(p.reaching));
        }
      } else if (roll < 60) {
        // Kept elsewhere at one pass of the loop.
        const std::string when = std::to_string(pick(static_cast<uint64_t>(times)));
        put(body, "如果 i == " + when + "：", "if i == " + when + ":");
        switch (pick(4)) {
          case 0: {
            const std::string alias = "别" + num();
            put(body + 1, alias + " = " + p.at.tv, alias + " = " + p.at.py);
            kept.push_back(same(alias));  // bound in the loop: `when` is one of its passes
            break;
          }
          case 1: put(body + 1, "留(" + p.at.tv + ")", "留(" + p.at.py + ")"); break;
          case 2: put(body + 1, "存.追加([" + p.at.tv + "])", "存.append([" + p.at.py + "])"); break;
          default:
            if (cell) {
              put(body + 1, "存.追加(看())", "存.append(看())");
            } else {
              put(body + 1, "存.追加({\"v\": " + p.at.tv + "})", "存.append({\"v\": " + p.at.py + "})");
            }
        }
      } else if (roll < 68 && !doubled) {
        // A right operand that keeps or reads the value itself.
        doubled = true;
        if (cell && chance(50)) {
          grow(body, p, {"看()", "看()"});
        } else {
          grow(body, p, {"留(" + p.at.tv + ")", "留(" + p.at.py + ")"});
        }
      } else if (roll < 76) {
        const Both v = piece(p.text);
        grow(body, p, {"留(" + v.tv + ")", "留(" + v.py + ")"});
      } else if (roll < 86) {
        // A right operand that fails, or one of the wrong kind: the place
        // keeps what it held.
        put(body, "尝试：", "try:");
        const bool wrong_kind = chance(50);
        const Both bad = wrong_kind ? (p.text ? same(chance(50) ? "[i]" : "i") : same(chance(50) ? "\"t\"" : "i"))
                                    : Both{"炸()", "炸()"};
        put(body + 1, p.at.tv + " += " + bad.tv, p.at.py + " = " + p.at.py + " + " + bad.py);
        put(body, "捕获 异常 为 e：", "except Exception as e:");
        put(body + 1, "打印(\"错\", e.类型, " + p.at.tv + ")", "print(\"错\", _kind(e), " + p.at.py + ")");
      } else if (roll < 93 && cell) {
        put(body, "打印(看(), 量())", "print(看(), 量())");
      } else {
        put(body, "打印(" + p.at.tv + ")", "print(" + p.at.py + ")");
      }
    }
    std::string shown_tv = p.at.tv, shown_py = p.at.py;
    for (const Both& k : kept) {
      shown_tv += ", " + k.tv;
      shown_py += ", " + k.py;
    }
    put(indent, "打印(" + shown_tv + ")", "print(" + shown_py + ")");
    if (in_function) {
      put(indent, "返回 " + p.at.tv, "return " + p.at.py);
      put(0, "打印(" + f + "())", "print(" + f + "())");
    }
  }

  int next_ = 0;
  // An item grown by the list that holds it takes in its old self: what
  // is printed doubles at each such growth, so a program makes few.
  static constexpr int kMaxDoublings = 6;
  int doublings_ = 0;
};

TEST(GeneratedGrowth, MachineWalkerAndPythonAgree) {
  const std::optional<SeedRange> range = generated_seed_range(kDefaultPrograms);
  if (!range) return;
  check_generated_programs(write_generated_programs<GrowthProgramWriter>(*range),
                           {std::string(kPythonPrelude) + python_kinds(), nullptr, kSampleEvery});
}

}  // namespace
}  // namespace tovik::test
