// Programs built at random, from fixed seeds, that sort lists of one kind
// (integers small and past 64 bits, floats with -0.0 beside 0.0, texts of
// ASCII and Chinese) in the orders a script meets them: at random, already
// sorted, sorted the other way round (strictly, and with equal elements),
// sorted with a few elements added at the end, with a run going up and then
// down, and with few distinct values; with 排序() in place and with 排序按 of
// [key, position] pairs, whose positions show that equal keys keep their
// order. Lengths go round the sort's runs of 16 and its merges.
//
// A sort of one kind skips what is in order already, and a long sort of
// texts goes by their first eight bytes first; the result must still be what
// the full sort makes, which Python's stable sort referees (its
// order of integers, floats and texts by code point is this language's).
// Each program runs on the machine and on the walker (a sample also under
// the debugger and in the REPL).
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

constexpr uint64_t kDefaultPrograms = 200;
constexpr uint64_t kSampleEvery = 20;

class SortProgramWriter : public SideBySideWriter {
 public:
  explicit SortProgramWriter(uint64_t seed) : SideBySideWriter(seed) {}

  void write_program() {
    // One definition, so that the REPL takes the program as one input.
    put(0, "函数 跑()：", "def 跑():");
    const int kind = static_cast<int>(pick(3));
    // Few distinct values make long stretches of equal elements.
    const uint64_t distinct = chance(25) ? 1 + pick(4) : 1000;
    for (int list = 0; list < 2; ++list) {
      const uint64_t n = one_of(std::vector<uint64_t>{0, 1, 2, 15, 16, 17, 31, 32, 33, 64, 65, 100, 1 + pick(200)});
      std::string items;
      for (uint64_t i = 0; i < n; ++i) items += (i ? ", " : "") + value(kind, distinct);
      put(1, "甲 = [" + items + "]", "甲 = [" + items + "]");
      // A random order, then sorted again, then the other way round.
      put(1, "甲.排序()", "甲.sort()");
      put(1, "打印(甲)", "print(甲)");
      put(1, "甲.排序()", "甲.sort()");
      put(1, "打印(甲)", "print(甲)");
      put(1, "甲.反转()", "甲.reverse()");
      put(1, "甲.排序()", "甲.sort()");
      put(1, "打印(甲)", "print(甲)");
      // A few more at the end of the sorted list.
      const uint64_t more = pick(4);
      for (uint64_t i = 0; i < more; ++i) {
        const std::string v = value(kind, distinct);
        put(1, "甲.追加(" + v + ")", "甲.append(" + v + ")");
      }
      put(1, "甲.排序()", "甲.sort()");
      put(1, "打印(甲)", "print(甲)");
      // Up, then down.
      const std::string cut = std::to_string(pick(n + 1));
      put(1, "乙 = 甲[:" + cut + "] + 反转(甲[" + cut + ":])", "乙 = 甲[:" + cut + "] + 甲[" + cut + ":][::-1]");
      put(1, "乙.排序()", "乙.sort()");
      put(1, "打印(乙)", "print(乙)");
      // Pairs sorted by their first element, from each of the orders above.
      put(1, "对 = [[甲[i], i] 遍历 i 在 范围(长度(甲))]", "对 = [[甲[i], i] for i in range(len(甲))]");
      put(1, "打印(对.排序按(函数(p)：p[0]))", "print(sorted(对, key=lambda p: p[0]))");
      put(1, "对.反转()", "对.reverse()");
      put(1, "打印(对.排序按(函数(p)：p[0]))", "print(sorted(对, key=lambda p: p[0]))");
      put(1, "对 = [[乙[i], i] 遍历 i 在 范围(长度(乙) - 1, -1, -1)]", "对 = [[乙[i], i] for i in range(len(乙) - 1, -1, -1)]");
      put(1, "打印(对.排序按(函数(p)：p[0]))", "print(sorted(对, key=lambda p: p[0]))");
    }
    put(0, "跑()", "跑()");
    put(0, "打印(\"完\")", "print(\"完\")");
  }

 private:
  // A value of the kind, written alike in both languages.
  std::string value(int kind, uint64_t distinct) {
    const uint64_t k = pick(distinct);
    switch (kind) {
      case 0: {
        const std::vector<std::string> wide = {"2 ** 70", "-(2 ** 70)", "2 ** 63", "2 ** 53 + 1", "-(2 ** 64) - 3"};
        if (distinct > 10 && chance(10)) return one_of(wide);
        return std::to_string(static_cast<int64_t>(k) - 500);
      }
      case 1: {
        if (chance(10)) return one_of(std::vector<std::string>{"-0.0", "0.0"});
        return std::to_string(static_cast<int64_t>(k) - 500) + (chance(50) ? ".5" : ".25");
      }
      default: {
        // Heads of eight bytes and more, and of seven, make texts that a
        // long sort cannot tell apart by their first eight bytes alone.
        const std::vector<std::string> heads = {"",         "a",       "ab",       "b",         "B",        "中",
                                                "中文",     "文",      "abcdefg",  "abcdefgh",  "中文中文", "中文b"};
        return "\"" + heads[k % heads.size()] + (distinct > 10 ? std::to_string(k / heads.size()) : "") + "\"";
      }
    }
  }
};

TEST(GeneratedSorting, MachineWalkerAndPythonAgree) {
  const std::optional<SeedRange> range = generated_seed_range(kDefaultPrograms);
  if (!range) return;
  check_generated_programs(write_generated_programs<SortProgramWriter>(*range),
                           {std::string(), nullptr, kSampleEvery});
}

}  // namespace
}  // namespace tovik::test
