// Inside the regex engine: the syntax tree the parser builds, the program the
// compiler makes of it, and the character sets both share. Only the three
// regex_*.cpp files include this; everyone else uses support/regex/regex.h.
//
// The program is a vector of 16-byte instructions for the matcher in
// regex_match.cpp. Registers are size_t values: first the capture slots
// (start and end of group g at 2g and 2g + 1, group 0 the whole match), then
// each group's pending start, then each general repeat's iteration count and
// iteration start. A register write that backtracking must undo pushes its
// old value on the matcher's stack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/regex/regex.h"

namespace tovik::regex_detail {

inline constexpr uint32_t kUnbounded = 0xFFFFFFFF;  // a repeat's max without an upper bound
inline constexpr uint32_t kNone = 0xFFFFFFFF;

// ---- Character sets --------------------------------------------------------

bool is_regex_digit(char32_t c) noexcept;  // \d
bool is_regex_word(char32_t c) noexcept;   // \w and \b
bool is_regex_space(char32_t c) noexcept;  // \s

enum class ClassItemKind : uint8_t { kSingle, kRange, kDigit, kWord, kSpace };
struct ClassItem {
  ClassItemKind kind;
  bool negated;  // \D \W \S
  char32_t lo;   // kSingle: the character; kRange: the first
  char32_t hi;   // kRange: the last
  bool accepts(char32_t c) const noexcept;
};

// A byte-indexed set with room for one more member, 256, standing for the
// end of the subject.
struct ByteSet {
  uint64_t bits[5] = {};
  void add(unsigned b) noexcept { bits[b >> 6] |= uint64_t{1} << (b & 63); }
  bool has(unsigned b) const noexcept { return (bits[b >> 6] >> (b & 63)) & 1; }
  void add_all(const ByteSet& o) noexcept {
    for (int i = 0; i < 5; ++i) bits[i] |= o.bits[i];
  }
  void add_range(unsigned lo, unsigned hi) noexcept {
    for (unsigned b = lo; b <= hi; ++b) add(b);
  }
};

// ---- Syntax tree -----------------------------------------------------------

enum class NodeKind : uint8_t {
  kChar,
  kAny,
  kClass,
  kStart,
  kEnd,
  kTextStart,
  kTextEnd,
  kWordBoundary,
  kGroup,
  kLookAhead,
  kBackRef,
  kSequence,
  kAlternation,
  kRepeat,
};

struct Node {
  NodeKind kind = NodeKind::kSequence;
  bool flag = false;    // kClass, kLookAhead: negated; kWordBoundary: \b; kRepeat: greedy
  char32_t ch = 0;      // kChar
  uint32_t number = 0;  // kGroup, kBackRef
  uint32_t min = 0, max = 0;
  std::vector<ClassItem> items;  // kClass
  std::vector<Node> children;    // one for kGroup, kLookAhead, kRepeat; any for kSequence, kAlternation
};

// Parses a pattern; false with the complete message in `error`.
bool parse_regex(std::string_view pattern, Node& root, uint32_t& group_count, std::string& error);

// ---- Program ---------------------------------------------------------------

enum class Op : uint8_t {
  kByte,          // a: the byte (an ASCII character)
  kLiteral,       // a: offset in `literals`, b: byte length
  kAny,           // any character but U+000A
  kClass,         // a: index in `classes`
  kStart,         // position 0
  kEnd,           // the end, or before a final U+000A
  kTextEnd,       // the end
  kBoundary,      // flag: 1 for \b, 0 for \B
  kJump,          // a: target
  kSplit,         // go to a, saving b for backtracking; c: index in `guards`
  kGroupOpen,     // a: register of the pending start; flag: 1 when backtracking must undo it
  kGroupClose,    // a: group, b: register of the pending start
  kRepeatInit,    // a: index in `repeats`: count = 0
  kRepeatGreedy,  // a: repeat: enter the body or leave, longest first
  kRepeatLazy,    // a: repeat: leave or enter the body, shortest first
  kRepeatEnter,   // a: repeat: iteration start = position
  kRepeatNext,    // a: repeat: refuse an empty iteration, count + 1, back to the loop
  kRun,           // a: index in `runs`: a repeat of one single-character atom
  kBackRef,       // a: group
  kLookStart,     // a: the instruction after the matching kLookEnd; flag: negated
  kLookEnd,
  kFail,
  kMatch,
};

struct Inst {
  Op op;
  uint8_t flag = 0;
  uint32_t a = 0, b = 0, c = 0;
};

struct CharClass {
  uint64_t ascii[2] = {};  // membership of U+0000..U+007F, negation applied
  enum class Wide : uint8_t { kNever, kAlways, kTest } wide = Wide::kTest;  // the rest
  bool negated = false;
  std::vector<ClassItem> items;
  bool ascii_has(unsigned c) const noexcept { return (ascii[c >> 6] >> (c & 63)) & 1; }
  bool wide_has(char32_t c) const noexcept;
};

// What one step of a kRun matches: exactly one character.
enum class AtomKind : uint8_t { kByte, kLiteral, kAny, kClass };
struct Atom {
  AtomKind kind;
  uint32_t value = 0;  // kByte: the byte; kLiteral: offset in `literals`; kClass: class index
  uint32_t size = 1;   // kLiteral: byte length of the character
};

struct RunInfo {
  Atom atom;
  uint32_t min, max;
  bool greedy;
  int next_byte = -1;  // a byte the rest of the pattern needs right after the run, or -1
};

struct RepeatInfo {
  uint32_t min, max;
  uint32_t count_reg, start_reg;
  uint32_t loop_pc, enter_pc, exit_pc;
};

// A split tries its first target only when `first` (a byte set) admits the
// byte at the position, and saves its second only when `second` does; kNone
// admits everything.
struct SplitGuard {
  uint32_t first = kNone, second = kNone;
};

}  // namespace tovik::regex_detail

namespace tovik {

class Regex {
 public:
  uint32_t group_count = 0;
  uint32_t register_count = 0;
  std::vector<regex_detail::Inst> code;
  std::string literals;
  std::vector<regex_detail::CharClass> classes;
  std::vector<regex_detail::RunInfo> runs;
  std::vector<regex_detail::RepeatInfo> repeats;
  std::vector<regex_detail::SplitGuard> guards;
  std::vector<regex_detail::ByteSet> byte_sets;

  // Search hints. anchored: every match starts at 0. nullable: a match may be
  // empty (then every position is a candidate). first_bytes: the bytes a
  // non-empty match can start with. prefix: bytes every match starts with.
  // literal_only: the pattern is exactly `prefix`, without groups.
  bool anchored = false;
  bool nullable = true;
  regex_detail::ByteSet first_bytes;
  std::string prefix;
  bool literal_only = false;
  // The pc of a greedy unbounded kRun that starts every match (only group
  // opens before it, and no back-references anywhere), or kNone. When an
  // attempt at p fails after that run reached q, so does every attempt
  // between p and q: each tries a subset of the same run ends, and what
  // follows the run depends on the end alone.
  uint32_t leading_run = regex_detail::kNone;
  // The fewest bytes a match takes, and texts every match needs at or after
  // its start (at most a few, each short): a start with fewer bytes left,
  // or past the last place where one of the texts begins, cannot match.
  size_t min_bytes = 0;
  std::vector<std::string> required;
};

}  // namespace tovik
