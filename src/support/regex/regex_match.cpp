// The matcher: a loop over the program with an explicit stack of saved
// states. A failing instruction pops the stack until it finds a state to
// resume: a split's other branch, one step shorter (or longer, for a lazy
// one) of a run, or the far side of a negative lookahead whose body failed;
// register writes popped on the way are undone. Frames on the stack:
//
//   kUndo      index: register, value: its old value
//   kChoice    index: program counter, value: position
//   kRunGreedy index: the kRun's pc, value: the position last tried; below it
//              a kRunData whose value is the shortest position the run allows
//   kRunLazy   index: the kRun's pc, value: the position last tried; below it
//              a kRunData whose value is how many more steps the run may take
//   kLook      index: the kLookStart's pc, value: the position it started at
//
// A lookahead body that succeeds pops everything down to its kLook, undoing
// the writes and dropping the saved states: the first way the body matches
// settles it, and its captures do not survive.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "support/regex/regex_program.h"
#include "support/text/utf8.h"

namespace tovik {

using namespace regex_detail;

namespace {

enum FrameKind : uint32_t { kUndo, kChoice, kRunGreedy, kRunLazy, kRunData, kLook };

constexpr size_t kUnset = RegexSpan::kUnset;
// Units of work between two looks at the cancel signal: a failed step with
// its backtrack is one, a run or back-reference one per 16 bytes it covers.
// A few hundred microseconds of matching at most.
constexpr int64_t kPollWork = int64_t{1} << 14;
constexpr size_t kEndless = static_cast<size_t>(-1);  // a lazy run's step budget without a bound

// The first occurrence of `needle` at or after `from`, or npos. memmem skips
// by pairs of bytes, where a plain find stops at every occurrence of the
// needle's first byte: in CJK text most lead bytes are alike. A needle of
// one byte (a line feed, a comma) is memchr's, without memmem's setup at
// every call.
size_t find_bytes(std::string_view haystack, std::string_view needle, size_t from) {
  if (from > haystack.size()) return std::string_view::npos;
  const void* at = needle.size() == 1
                       ? std::memchr(haystack.data() + from, needle[0], haystack.size() - from)
                       : ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  return at ? static_cast<size_t>(static_cast<const char*>(at) - haystack.data()) : std::string_view::npos;
}

// The subject as bytes, with the character-level steps the matcher needs.
struct Subject {
  const unsigned char* s;
  size_t len;

  std::string_view view() const noexcept { return {reinterpret_cast<const char*>(s), len}; }

  // The position after the character at pos (pos < len).
  size_t next(size_t pos) const noexcept {
    if (s[pos] < 0x80) return pos + 1;
    utf8::decode(view(), pos);
    return pos;
  }

  char32_t decode(size_t& pos) const noexcept { return utf8::decode(view(), pos); }

  bool word_at(size_t pos) const noexcept {
    if (pos >= len) return false;
    if (s[pos] < 0x80) return is_regex_word(s[pos]);
    return is_regex_word(decode(pos));
  }

  bool word_before(size_t pos) const noexcept {
    if (pos == 0) return false;
    if (s[pos - 1] < 0x80) return is_regex_word(s[pos - 1]);
    size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (s[start] & 0xC0) == 0x80) --start;
    size_t at = start;
    const char32_t c = decode(at);
    return at == pos && is_regex_word(c);
  }

  bool class_step(const CharClass& cls, size_t& pos) const noexcept {
    const unsigned char b = s[pos];
    if (b < 0x80) {
      if (!cls.ascii_has(b)) return false;
      ++pos;
      return true;
    }
    if (cls.wide == CharClass::Wide::kNever) return false;
    size_t at = pos;
    const char32_t c = decode(at);
    if (cls.wide == CharClass::Wide::kTest && !cls.wide_has(c)) return false;
    pos = at;
    return true;
  }
};

// One character of a run's atom at pos; advances pos on success.
bool atom_step(const Regex& re, const Atom& atom, const Subject& in, size_t& pos) noexcept {
  if (pos >= in.len) return false;
  switch (atom.kind) {
    case AtomKind::kByte:
      if (in.s[pos] != atom.value) return false;
      ++pos;
      return true;
    case AtomKind::kLiteral:
      if (in.len - pos < atom.size || std::memcmp(in.s + pos, re.literals.data() + atom.value, atom.size) != 0)
        return false;
      pos += atom.size;
      return true;
    case AtomKind::kAny:
      if (in.s[pos] == '\n') return false;
      pos = in.next(pos);
      return true;
    case AtomKind::kClass: return in.class_step(re.classes[atom.value], pos);
  }
  return false;
}

// Takes up to `limit` more characters of the atom from pos; the end position.
size_t extend(const Regex& re, const Atom& atom, const Subject& in, size_t pos, size_t limit) noexcept {
  if (limit == kEndless) {
    switch (atom.kind) {
      case AtomKind::kByte:
        while (pos < in.len && in.s[pos] == atom.value) ++pos;
        return pos;
      case AtomKind::kAny: {
        const void* nl = std::memchr(in.s + pos, '\n', in.len - pos);
        return nl == nullptr ? in.len : static_cast<size_t>(static_cast<const unsigned char*>(nl) - in.s);
      }
      case AtomKind::kClass: {
        const CharClass& cls = re.classes[atom.value];
        while (pos < in.len && in.class_step(cls, pos)) {
        }
        return pos;
      }
      case AtomKind::kLiteral: break;
    }
  }
  for (size_t n = 0; n < limit && atom_step(re, atom, in, pos); ++n) {
  }
  return pos;
}

// The start of the character before pos, not going below floor.
size_t step_back(const Atom& atom, const Subject& in, size_t pos, size_t floor) noexcept {
  switch (atom.kind) {
    case AtomKind::kByte: return pos - 1;
    case AtomKind::kLiteral: return pos - atom.size;
    default:
      --pos;
      while (pos > floor && (in.s[pos] & 0xC0) == 0x80) --pos;
      return pos;
  }
}

// The last occurrence of byte b in [from, to), or kUnset.
size_t last_byte(const Subject& in, int b, size_t from, size_t to) noexcept {
  const void* hit = to > from ? memrchr(in.s + from, b, to - from) : nullptr;
  return hit == nullptr ? kUnset : static_cast<size_t>(static_cast<const unsigned char*>(hit) - in.s);
}

bool byte_is(const Subject& in, size_t pos, int b) noexcept { return pos < in.len && in.s[pos] == b; }

}  // namespace

RegexMatcher::FrameStack::~FrameStack() { std::free(data_); }

void RegexMatcher::FrameStack::grow() {
  static_assert(std::is_trivially_copyable_v<Frame>);
  const size_t capacity = capacity_ == 0 ? 64 : 2 * capacity_;
  void* block = std::realloc(data_, capacity * sizeof(Frame));
  if (block == nullptr) throw std::bad_alloc();
  data_ = static_cast<Frame*>(block);
  capacity_ = capacity;
}

RegexMatcher::RegexMatcher(const Regex& regex, std::string_view subject, size_t max_frames,
                           const CancelSignal* cancel)
    : regex_(regex),
      subject_(subject),
      regs_(regex.register_count, kUnset),
      max_frames_(max_frames),
      cancel_(cancel),
      work_left_(kPollWork) {}

void RegexMatcher::find_required_bound() {
  required_known_ = true;
  int64_t bound = static_cast<int64_t>(subject_.size());
  for (const std::string& text : regex_.required) {
    // memmem answers "nowhere", the common case, in linear time; the last
    // occurrence is then searched from the end.
    if (find_bytes(subject_, text, 0) == std::string_view::npos) {
      required_bound_ = -1;
      return;
    }
    bound = std::min(bound, static_cast<int64_t>(subject_.rfind(text)));
  }
  required_bound_ = bound;
}

bool RegexMatcher::cannot_start_at(size_t pos) {
  if (subject_.size() - pos < regex_.min_bytes) return true;
  return required_known_ && static_cast<int64_t>(pos) > required_bound_;
}

RegexOutcome RegexMatcher::checkpoint(size_t start) {
  work_left_ = kPollWork;
  if (cancel_ != nullptr && cancel_->raised()) return RegexOutcome::kCancelled;
  // An attempt that takes long is worth the scan for the required texts
  // (a search made it before its first attempt).
  if (!required_known_) {
    find_required_bound();
    if (static_cast<int64_t>(start) > required_bound_) return RegexOutcome::kNoMatch;
  }
  return RegexOutcome::kMatch;
}

size_t RegexMatcher::group_count() const noexcept { return regex_.group_count; }

std::string_view RegexMatcher::group_text(size_t n) const noexcept {
  const RegexSpan span = group(n);
  if (!span.matched()) return {};
  return subject_.substr(span.start, span.end - span.start);
}

RegexOutcome RegexMatcher::match_at(size_t pos) {
  if (cannot_start_at(pos)) return RegexOutcome::kNoMatch;
  const RegexOutcome outcome = attempt(pos);
  if (outcome == RegexOutcome::kMatch) regs_[0] = pos;
  return outcome;
}

RegexOutcome RegexMatcher::search(size_t from) {
  const Subject in{reinterpret_cast<const unsigned char*>(subject_.data()), subject_.size()};
  if (from > in.len) return RegexOutcome::kNoMatch;
  if (regex_.anchored) return from == 0 ? match_at(0) : RegexOutcome::kNoMatch;
  if (regex_.literal_only) {
    const size_t at = find_bytes(subject_, regex_.prefix, from);
    if (at == std::string_view::npos) return RegexOutcome::kNoMatch;
    regs_[0] = at;
    regs_[1] = at + regex_.prefix.size();
    return RegexOutcome::kMatch;
  }
  if (!required_known_) find_required_bound();
  for (size_t pos = from;;) {
    if (!regex_.nullable) {
      // A non-empty match starts with the prefix, or at least with one of the first bytes.
      if (!regex_.prefix.empty()) {
        pos = find_bytes(subject_, regex_.prefix, pos);
        if (pos == std::string_view::npos) return RegexOutcome::kNoMatch;
      } else {
        while (pos < in.len && !regex_.first_bytes.has(in.s[pos])) ++pos;
        if (pos == in.len) return RegexOutcome::kNoMatch;
      }
    }
    // Later starts have fewer bytes left and fewer required texts after them.
    if (cannot_start_at(pos)) return RegexOutcome::kNoMatch;
    const RegexOutcome outcome = match_at(pos);
    if (outcome != RegexOutcome::kNoMatch || pos >= in.len) return outcome;
    pos = leading_run_end_ == kUnset ? in.next(pos) : std::max(in.next(pos), leading_run_end_);
  }
}

RegexOutcome RegexMatcher::next() {
  const size_t len = subject_.size();
  if (next_from_ > len) return RegexOutcome::kNoMatch;
  const RegexOutcome outcome = search(next_from_);
  if (outcome != RegexOutcome::kMatch) {
    next_from_ = len + 1;
    return outcome;
  }
  const size_t start = regs_[0], end = regs_[1];
  if (end != start)
    next_from_ = end;
  else
    next_from_ = end < len ? Subject{reinterpret_cast<const unsigned char*>(subject_.data()), len}.next(end) : len + 1;
  return RegexOutcome::kMatch;
}

#define PUSH(kind, index, value)                                     \
  do {                                                               \
    if (stack_.size() >= max_frames_) return RegexOutcome::kTooDeep; \
    stack_.push_back({kind, static_cast<uint32_t>(index), value});   \
  } while (0)

// A register write that backtracking undoes.
#define WRITE(reg, v)            \
  do {                           \
    PUSH(kUndo, reg, regs[reg]); \
    regs[reg] = (v);             \
  } while (0)

RegexOutcome RegexMatcher::attempt(size_t start) {
  const Regex& re = regex_;
  const Inst* code = re.code.data();
  const Subject in{reinterpret_cast<const unsigned char*>(subject_.data()), subject_.size()};
  const unsigned char* s = in.s;
  const size_t len = in.len;
  size_t* regs = regs_.data();
  std::fill(regs, regs + 2 * (re.group_count + 1), kUnset);
  stack_.clear();
  leading_run_end_ = kUnset;

  uint32_t pc = 0;
  size_t pos = start;
  for (;;) {
    const Inst& op = code[pc];
    switch (op.op) {
      case Op::kByte:
        if (pos < len && s[pos] == op.a) {
          ++pos;
          ++pc;
          continue;
        }
        break;
      case Op::kLiteral:
        if (len - pos >= op.b && std::memcmp(s + pos, re.literals.data() + op.a, op.b) == 0) {
          pos += op.b;
          ++pc;
          continue;
        }
        break;
      case Op::kAny:
        if (pos < len && s[pos] != '\n') {
          pos = in.next(pos);
          ++pc;
          continue;
        }
        break;
      case Op::kClass:
        if (pos < len && in.class_step(re.classes[op.a], pos)) {
          ++pc;
          continue;
        }
        break;
      case Op::kStart:
        if (pos == 0) {
          ++pc;
          continue;
        }
        break;
      case Op::kEnd:
        if (pos == len || (pos + 1 == len && s[pos] == '\n')) {
          ++pc;
          continue;
        }
        break;
      case Op::kTextEnd:
        if (pos == len) {
          ++pc;
          continue;
        }
        break;
      case Op::kBoundary:
        if ((in.word_before(pos) != in.word_at(pos)) == (op.flag != 0)) {
          ++pc;
          continue;
        }
        break;
      case Op::kJump: pc = op.a; continue;
      case Op::kSplit: {
        bool first = true, second = true;
        if (op.c != kNone) {
          const SplitGuard& guard = re.guards[op.c];
          const unsigned next = pos < len ? s[pos] : 256;
          first = guard.first == kNone || re.byte_sets[guard.first].has(next);
          second = guard.second == kNone || re.byte_sets[guard.second].has(next);
        }
        if (first) {
          if (second) PUSH(kChoice, op.b, pos);
          pc = op.a;
          continue;
        }
        if (second) {
          pc = op.b;
          continue;
        }
        break;
      }
      case Op::kGroupOpen:
        if (op.flag)
          WRITE(op.a, pos);
        else
          regs[op.a] = pos;
        ++pc;
        continue;
      case Op::kGroupClose:
        WRITE(2 * op.a, regs[op.b]);
        WRITE(2 * op.a + 1, pos);
        ++pc;
        continue;
      case Op::kRepeatInit:
        WRITE(re.repeats[op.a].count_reg, 0);
        ++pc;
        continue;
      case Op::kRepeatGreedy: {
        const RepeatInfo& r = re.repeats[op.a];
        const size_t count = regs[r.count_reg];
        if (count < r.max) {
          if (count >= r.min) PUSH(kChoice, r.exit_pc, pos);
          pc = r.enter_pc;
          continue;
        }
        if (count >= r.min) {
          pc = r.exit_pc;
          continue;
        }
        break;
      }
      case Op::kRepeatLazy: {
        const RepeatInfo& r = re.repeats[op.a];
        const size_t count = regs[r.count_reg];
        if (count < r.min) {
          if (count < r.max) {
            pc = r.enter_pc;
            continue;
          }
          break;
        }
        if (count < r.max) PUSH(kChoice, r.enter_pc, pos);
        pc = r.exit_pc;
        continue;
      }
      case Op::kRepeatEnter:
        WRITE(re.repeats[op.a].start_reg, pos);
        ++pc;
        continue;
      case Op::kRepeatNext: {
        const RepeatInfo& r = re.repeats[op.a];
        if (pos == regs[r.start_reg]) break;  // an iteration that consumed nothing is refused
        WRITE(r.count_reg, regs[r.count_reg] + 1);
        pc = r.loop_pc;
        continue;
      }
      case Op::kRun: {
        const RunInfo& run = re.runs[op.a];
        size_t p = pos;
        bool ok = true;
        for (uint32_t i = 0; i < run.min && ok; ++i) ok = atom_step(re, run.atom, in, p);
        work_left_ -= static_cast<int64_t>((p - pos) >> 4);
        if (!ok) break;
        const size_t floor = p;
        if (run.greedy) {
          p = extend(re, run.atom, in, p, run.max == kUnbounded ? kEndless : run.max - run.min);
          if (pc == re.leading_run && leading_run_end_ == kUnset) leading_run_end_ = p;
          if (run.next_byte >= 0 && !byte_is(in, p, run.next_byte)) {
            p = last_byte(in, run.next_byte, floor, p);
            if (p == kUnset) break;
          }
          if (p > floor) {
            PUSH(kRunData, 0, floor);
            PUSH(kRunGreedy, pc, p);
          }
        } else {
          size_t budget = run.max == kUnbounded ? kEndless : run.max - run.min;
          if (run.next_byte >= 0) {
            while (ok && !byte_is(in, p, run.next_byte)) {
              ok = budget > 0 && atom_step(re, run.atom, in, p);
              if (budget != kEndless) --budget;
            }
            if (!ok) break;
          }
          if (budget > 0) {
            PUSH(kRunData, 0, budget);
            PUSH(kRunLazy, pc, p);
          }
        }
        work_left_ -= static_cast<int64_t>((p - floor) >> 4);
        pos = p;
        ++pc;
        continue;
      }
      case Op::kBackRef: {
        const size_t from = regs[2 * op.a], to = regs[2 * op.a + 1];
        if (from == kUnset) break;  // a group that took no part matches nothing, not even ""
        const size_t n = to - from;
        work_left_ -= static_cast<int64_t>(n >> 4);
        if (len - pos >= n && std::memcmp(s + pos, s + from, n) == 0) {
          pos += n;
          ++pc;
          continue;
        }
        break;
      }
      case Op::kLookStart:
        PUSH(kLook, pc, pos);
        ++pc;
        continue;
      case Op::kLookEnd: {
        Frame f;
        for (;;) {
          f = stack_.back();
          stack_.pop_back();
          if (f.kind == kUndo) regs[f.index] = f.value;
          if (f.kind == kLook) break;
        }
        pos = f.value;
        if (code[f.index].flag == 0) {
          pc = code[f.index].a;
          continue;
        }
        break;  // a negative lookahead whose body matched
      }
      case Op::kFail: break;
      case Op::kMatch: regs[1] = pos; return RegexOutcome::kMatch;
    }
    if (--work_left_ <= 0) [[unlikely]] {
      const RegexOutcome go_on = checkpoint(start);
      if (go_on != RegexOutcome::kMatch) return go_on;
    }
    if (!backtrack(pc, pos)) return RegexOutcome::kNoMatch;
  }
}

#undef WRITE
#undef PUSH

bool RegexMatcher::backtrack(uint32_t& pc, size_t& pos) {
  const Regex& re = regex_;
  const Subject in{reinterpret_cast<const unsigned char*>(subject_.data()), subject_.size()};
  size_t* regs = regs_.data();
  while (!stack_.empty()) {
    Frame& f = stack_.back();
    switch (f.kind) {
      case kUndo:
        regs[f.index] = f.value;
        stack_.pop_back();
        continue;
      case kChoice:
        pc = f.index;
        pos = f.value;
        stack_.pop_back();
        return true;
      case kLook: {
        const Inst& look = re.code[f.index];
        const size_t at = f.value;
        stack_.pop_back();
        if (look.flag == 0) continue;  // a positive lookahead whose body failed
        pc = look.a;
        pos = at;
        return true;
      }
      case kRunGreedy: {
        const RunInfo& run = re.runs[re.code[f.index].a];
        const size_t floor = stack_[stack_.size() - 2].value;
        size_t p =
            run.next_byte >= 0 ? last_byte(in, run.next_byte, floor, f.value) : step_back(run.atom, in, f.value, floor);
        pc = f.index + 1;
        if (p == kUnset || p == floor) stack_.resize(stack_.size() - 2);
        if (p == kUnset) continue;
        if (p != floor) f.value = p;
        pos = p;
        return true;
      }
      case kRunLazy: {
        const RunInfo& run = re.runs[re.code[f.index].a];
        Frame& data = stack_[stack_.size() - 2];
        size_t p = f.value;
        size_t budget = data.value;
        bool ok = true;
        do {
          ok = budget > 0 && atom_step(re, run.atom, in, p);
          if (budget != kEndless) --budget;
        } while (ok && run.next_byte >= 0 && !byte_is(in, p, run.next_byte));
        pc = f.index + 1;
        if (!ok || budget == 0) stack_.resize(stack_.size() - 2);
        if (!ok) continue;
        if (budget != 0) {
          f.value = p;
          data.value = budget;
        }
        pos = p;
        return true;
      }
      default: stack_.pop_back(); continue;
    }
  }
  return false;
}

}  // namespace tovik
