// Programs built at random, from fixed seeds, that grow a text a piece at a
// time (`+=` and `甲 = 甲 + 乙`, in place where nothing else holds it) and
// read it after each growth as a loop does: its length, its characters by
// index from the start, the end and the middle, slices by bounds from
// either end and with a step, 结尾是, 开头是, 查找 and 在. The pieces are
// ASCII, two-, three- and four-byte characters, mixed and empty, and the
// loops run long enough to cross the text's shapes (64 characters, 512
// characters, ASCII made not ASCII). The text lives in a function's local,
// a module name, a dict's or a list's item or an instance's field, and is
// sometimes kept elsewhere partway, so that the next growth makes a new
// text whose readers start afresh.
//
// Each program runs on the machine and on the walker (a sample also under
// the debugger and in the REPL), which must agree on everything, and is
// refereed by Python.
//
// A failure prints the seed and the program in both languages.
// TOVIK_GENERATED_PROGRAMS and TOVIK_GENERATED_FIRST_SEED choose the count
// and the first seed (generated_programs.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "generated_programs.h"

namespace tovik::test {
namespace {

constexpr uint64_t kDefaultPrograms = 120;
constexpr uint64_t kSampleEvery = 10;

// An expression in both languages.
struct Both {
  std::string tv, py;
};

class TextReadsProgramWriter : public SideBySideWriter {
 public:
  explicit TextReadsProgramWriter(uint64_t seed) : SideBySideWriter(seed) {}

  void write_program() {
    // A definition first: the REPL takes the program as one input.
    put(0, "类 盒：", "class 盒:");
    put(1, "函数 初始化(自己)：", "def __init__(自己):");
    put(2, "自己.文 = \"o\"", "自己.文 = \"o\"");
    put(0, "b = 盒()", "b = 盒()");
    put(0, "组 = {\"t\": \"t\"}", "组 = {\"t\": \"t\"}");
    put(0, "列 = [\"x\", \"y\"]", "列 = [\"x\", \"y\"]");
    put(0, "存 = []", "存 = []");
    const int blocks = 2 + static_cast<int>(pick(3));
    for (int i = 0; i < blocks; ++i) block();
    put(0, "打印(存)", "print(存)");
    put(0, "打印(\"end\")", "print(\"end\")");
  }

 private:
  std::string num() { return std::to_string(++next_); }

  static Both same(const std::string& text) { return {text, text}; }

  Both piece() {
    static const std::vector<std::string> kPieces = {
        "\"好\"", "\"中文\"", "\"ab\"", "\"中a\"", "\"😀\"", "\"é\"", "\"\"", "\"a好😀é9\"", "\"x\" * (i % 70)",
        "\"文\" * (i % 5)"};
    if (chance(15)) return {"文本(i)", "str(i)"};
    if (chance(10)) return {"\"第\" + 文本(i) + \"行：好\"", "\"第\" + str(i) + \"行：好\""};
    return same(one_of(kPieces));
  }

  // A read of the text at `p`, printed: what a loop that grows a text asks
  // of it. Reads by index are guarded by the length, as a script guards
  // them.
  void read(int indent, const Both& p) {
    const Both len = {"长度(" + p.tv + ")", "len(" + p.py + ")"};
    auto say_at = [&](int at, const Both& what) { put(at, "打印(" + what.tv + ")", "print(" + what.py + ")"); };
    auto say = [&](const Both& what) { say_at(indent, what); };
    auto guarded = [&](const std::string& at_least, const Both& what) {
      put(indent, "如果 " + len.tv + " > " + at_least + "：", "if " + len.py + " > " + at_least + ":");
      say_at(indent + 1, what);
    };
    switch (pick(12)) {
      case 0: say(len); break;
      case 1: guarded("0", {p.tv + "[-1]", p.py + "[-1]"}); break;
      case 2: {
        const std::string k = std::to_string(1 + pick(80));
        guarded(k, {p.tv + "[-" + k + "]", p.py + "[-" + k + "]"});
        break;
      }
      case 3: guarded("0", {p.tv + "[" + len.tv + " // 2]", p.py + "[" + len.py + " // 2]"}); break;
      case 4: guarded("0", {p.tv + "[(i * 37) % " + len.tv + "]", p.py + "[(i * 37) % " + len.py + "]"}); break;
      case 5: guarded("0", {p.tv + "[-(" + len.tv + " // 3) - 1]", p.py + "[-(" + len.py + " // 3) - 1]"}); break;
      case 6: {
        static const std::vector<std::string> kSlices = {"[-3:]", "[-70:-60]", "[-1:-9:-2]", "[65:70]", "[:-3][-2:]",
                                                         "[-130::40]", "[510:515]"};
        const std::string s = one_of(kSlices);
        say({p.tv + s, p.py + s});
        break;
      }
      case 7: {
        const Both mid = {len.tv + " // 2", len.py + " // 2"};
        say({p.tv + "[" + mid.tv + ":" + mid.tv + " + 3]", p.py + "[" + mid.py + ":" + mid.py + " + 3]"});
        break;
      }
      case 8: {
        static const std::vector<std::string> kEnds = {"\"文\"", "\"a\"", "\"好😀é9\"", "\"行：好\"", "\"\""};
        const std::string e = one_of(kEnds);
        say({"整数(" + p.tv + ".结尾是(" + e + "))", "int(" + p.py + ".endswith(" + e + "))"});
        break;
      }
      case 9: {
        static const std::vector<std::string> kNeedles = {"\"a好\"", "\"😀é\"", "\"9\"", "\"中文中\"", "\"zz\""};
        const std::string n = one_of(kNeedles);
        say({p.tv + ".查找(" + n + ")", p.py + ".find(" + n + ")"});
        break;
      }
      case 10: {
        static const std::vector<std::string> kNeedles = {"\"a好\"", "\"é9\"", "\"行：\"", "\"zz\""};
        const std::string n = one_of(kNeedles);
        say({"整数(" + n + " 在 " + p.tv + ")", "int(" + n + " in " + p.py + ")"});
        break;
      }
      default: say({"整数(" + p.tv + ".开头是(\"o\"))", "int(" + p.py + ".startswith(\"o\"))"}); break;
    }
  }

  void block() {
    const bool in_function = chance(50);
    const std::string f = "f" + num();
    int indent = 0;
    if (in_function) {
      put(0, "函数 " + f + "()：", "def " + f + "():");
      indent = 1;
    }
    Both p;
    switch (pick(in_function ? 3 : 4)) {
      case 0:
      case 1: {
        const std::string name = (in_function ? "v" : "g") + num();
        static const std::vector<std::string> kInits = {"\"\"", "\"a\"", "\"好\"", "\"o好\""};
        const std::string init = one_of(kInits);
        put(indent, name + " = " + init, name + " = " + init);
        p = same(name);
        break;
      }
      case 2: {
        static const std::vector<std::string> kPlaces = {"组[\"t\"]", "列[0]", "列[-1]", "b.文"};
        p = same(one_of(kPlaces));
        break;
      }
      default: p = same("b.文"); break;
    }
    const int times = 20 + static_cast<int>(pick(400));
    put(indent, "遍历 i 在 范围(" + std::to_string(times) + ")：", "for i in range(" + std::to_string(times) + "):");
    const int body = indent + 1;
    const int steps = 2 + static_cast<int>(pick(4));
    bool kept = false;
    for (int s = 0; s < steps; ++s) {
      const uint64_t roll = pick(100);
      if (roll < 35) {
        const Both v = piece();
        if (chance(70)) {
          put(body, p.tv + " += " + v.tv, p.py + " += " + v.py);
        } else {
          put(body, p.tv + " = " + p.tv + " + " + v.tv, p.py + " = " + p.py + " + " + v.py);
        }
      } else if (roll < 45 && !kept) {
        // Kept elsewhere at one pass: the next growth makes a new text.
        kept = true;
        const std::string when = std::to_string(pick(static_cast<uint64_t>(times)));
        put(body, "如果 i == " + when + "：", "if i == " + when + ":");
        put(body + 1, "存.追加(" + p.tv + "[-5:])", "存.append(" + p.py + "[-5:])");
        put(body + 1, "别" + num() + " = " + p.tv, "");
      } else if (roll < 90) {
        // Read at every pass, or at some.
        if (chance(30)) {
          const std::string every = std::to_string(2 + pick(9));
          put(body, "如果 i % " + every + " == 0：", "if i % " + every + " == 0:");
          read(body + 1, p);
        } else {
          read(body, p);
        }
      } else {
        put(body, p.tv + " += \"中\"", p.py + " += \"中\"");
      }
    }
    put(indent, "打印(长度(" + p.tv + "), " + p.tv + "[:20], " + p.tv + "[-20:])",
        "print(len(" + p.py + "), " + p.py + "[:20], " + p.py + "[-20:])");
    if (in_function) put(0, f + "()", f + "()");
  }

  int next_ = 0;
};

TEST(GeneratedTextReads, MachineWalkerAndPythonAgree) {
  const std::optional<SeedRange> range = generated_seed_range(kDefaultPrograms);
  if (!range) return;
  check_generated_programs(write_generated_programs<TextReadsProgramWriter>(*range),
                           {std::string(), nullptr, kSampleEvery});
}

}  // namespace
}  // namespace tovik::test
