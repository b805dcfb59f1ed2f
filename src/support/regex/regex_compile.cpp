// From syntax tree to program: the character sets, the analyses that drive
// the search shortcuts, code generation, and the pattern cache.
//
// Code generation keeps the matcher's semantics and only picks cheaper
// shapes where they cannot be told apart:
// - an alternation of single characters and plain classes becomes one class
//   (every branch consumes exactly one character and captures nothing, so
//   the later branches could only repeat the first one's failure);
// - a repeat of one character, `.` or a class becomes a kRun, which counts
//   instead of saving a state per iteration;
// - a repeat whose body cannot match the empty text needs no iteration-start
//   check, so `?`, `*` and `+` of it are plain splits and jumps;
// - every other repeat keeps a count and an iteration start in registers;
// - a group whose body makes no choices never needs its pending start
//   restored, since no saved state can lie between its open and its close.

#include <algorithm>

#include "support/regex/regex_program.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik::regex_detail {

// ---- Character sets --------------------------------------------------------

namespace {

// The first code points of the decimal-digit blocks \d accepts beyond ASCII.
constexpr char32_t kDigitBlocks[] = {0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6,
                                     0x0C66, 0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0xFF10};

}  // namespace

bool is_regex_digit(char32_t c) noexcept {
  if (c < 0x80) return c >= '0' && c <= '9';
  for (char32_t first : kDigitBlocks)
    if (c >= first && c <= first + 9) return true;
  return false;
}

bool is_regex_word(char32_t c) noexcept {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return is_alphanumeric(c);
}

bool is_regex_space(char32_t c) noexcept { return is_white_space(c) || (c >= 0x1C && c <= 0x1F); }

bool ClassItem::accepts(char32_t c) const noexcept {
  switch (kind) {
    case ClassItemKind::kSingle: return c == lo;
    case ClassItemKind::kRange: return lo <= c && c <= hi;
    case ClassItemKind::kDigit: return is_regex_digit(c) != negated;
    case ClassItemKind::kWord: return is_regex_word(c) != negated;
    case ClassItemKind::kSpace: return is_regex_space(c) != negated;
  }
  return false;
}

bool CharClass::wide_has(char32_t c) const noexcept {
  bool member = false;
  for (const ClassItem& item : items) {
    if (item.accepts(c)) {
      member = true;
      break;
    }
  }
  return member != negated;
}

namespace {

// Whether an item can accept any character from U+0080 up.
bool accepts_wide(const ClassItem& item) noexcept {
  switch (item.kind) {
    case ClassItemKind::kSingle: return item.lo >= 0x80;
    case ClassItemKind::kRange: return item.lo <= item.hi && item.hi >= 0x80;
    default: return true;  // every named set and every negated one has members beyond ASCII
  }
}

CharClass make_class(const Node& n) {
  CharClass cls;
  cls.negated = n.flag;
  cls.items = n.items;
  for (char32_t c = 0; c < 0x80; ++c) {
    const bool member =
        std::any_of(cls.items.begin(), cls.items.end(), [c](const ClassItem& i) { return i.accepts(c); });
    if (member != cls.negated) cls.ascii[c >> 6] |= uint64_t{1} << (c & 63);
  }
  const bool any_wide = std::any_of(cls.items.begin(), cls.items.end(), accepts_wide);
  if (!any_wide) cls.wide = cls.negated ? CharClass::Wide::kAlways : CharClass::Wide::kNever;
  return cls;
}

// The first byte of the character's UTF-8 form; it grows with the code point.
unsigned lead_byte(char32_t c) noexcept {
  if (c < 0x80) return c;
  if (c < 0x800) return 0xC0 | (c >> 6);
  if (c < 0x10000) return 0xE0 | (c >> 12);
  return 0xF0 | (c >> 18);
}

// The lead bytes of the characters beyond ASCII that a named set accepts.
// Digits come from their fixed blocks; spaces from a scan of the Basic
// Multilingual Plane, done once, with the four-byte leads kept in to be safe;
// \w and the negated sets have members under almost every lead byte.
ByteSet wide_lead_bytes(const ClassItem& item) {
  ByteSet set;
  switch (item.negated ? ClassItemKind::kWord : item.kind) {
    case ClassItemKind::kDigit:
      for (char32_t first : kDigitBlocks) set.add_range(lead_byte(first), lead_byte(first + 9));
      break;
    case ClassItemKind::kSpace: {
      static const ByteSet spaces = [] {
        ByteSet s;
        for (char32_t c = 0x80; c < 0x10000; ++c)
          if (is_regex_space(c)) s.add(lead_byte(c));
        s.add_range(0xF0, 0xF4);
        return s;
      }();
      set = spaces;
      break;
    }
    default: set.add_range(0xC0, 0xFF); break;
  }
  return set;
}

// ---- Analyses --------------------------------------------------------------

// The bytes a match of a node can begin with, and whether it can be empty.
// When `nullable` is set the bytes say nothing (the rest of the pattern may
// supply the first byte). Continuation bytes never appear, so a position
// found by scanning for these bytes is a character boundary.
struct First {
  ByteSet bytes;
  bool nullable = true;
};

void add_class_first(const Node& n, ByteSet& bytes) {
  const CharClass cls = make_class(n);
  for (unsigned c = 0; c < 0x80; ++c)
    if (cls.ascii_has(c)) bytes.add(c);
  if (cls.wide == CharClass::Wide::kNever) return;
  if (cls.negated) {
    bytes.add_range(0xC0, 0xFF);
    return;
  }
  for (const ClassItem& item : cls.items) {
    if (!accepts_wide(item)) continue;
    if (item.kind == ClassItemKind::kSingle || item.kind == ClassItemKind::kRange) {
      const char32_t lo = std::max<char32_t>(item.lo, 0x80);
      const char32_t hi = item.kind == ClassItemKind::kSingle ? item.lo : std::min<char32_t>(item.hi, 0x10FFFF);
      bytes.add_range(lead_byte(lo), lead_byte(hi));
    } else {
      bytes.add_all(wide_lead_bytes(item));
    }
  }
}

bool is_atom(const Node& n) noexcept;

First first_of(const Node& n) {
  First f;
  switch (n.kind) {
    case NodeKind::kChar:
      f.bytes.add(lead_byte(n.ch));
      f.nullable = false;
      break;
    case NodeKind::kAny:
      f.bytes.add_range(0x00, 0x7F);
      f.bytes.bits[0] &= ~(uint64_t{1} << '\n');
      f.bytes.add_range(0xC0, 0xFF);
      f.nullable = false;
      break;
    case NodeKind::kClass:
      add_class_first(n, f.bytes);
      f.nullable = false;
      break;
    case NodeKind::kBackRef:  // captured text starts on a character boundary too
      f.bytes.add_range(0x00, 0x7F);
      f.bytes.add_range(0xC0, 0xFF);
      break;
    case NodeKind::kGroup: return first_of(n.children[0]);
    case NodeKind::kSequence:
      for (const Node& child : n.children) {
        const First c = first_of(child);
        f.bytes.add_all(c.bytes);
        if (!c.nullable) {
          f.nullable = false;
          break;
        }
      }
      break;
    case NodeKind::kAlternation:
      f.nullable = false;
      for (const Node& child : n.children) {
        const First c = first_of(child);
        f.bytes.add_all(c.bytes);
        f.nullable = f.nullable || c.nullable;
      }
      break;
    case NodeKind::kRepeat:
      if (n.min > n.max) {
        f.nullable = false;  // never matches: no byte can start it
      } else if (n.max > 0) {
        f = first_of(n.children[0]);
        f.nullable = f.nullable || n.min == 0;
      }
      break;
    default: break;  // anchors, boundaries and lookaheads consume nothing
  }
  return f;
}

// An alternation whose branches are all single characters or plain classes.
bool is_class_alternation(const Node& n) noexcept {
  if (n.kind != NodeKind::kAlternation) return false;
  return std::all_of(n.children.begin(), n.children.end(), [](const Node& c) {
    return c.kind == NodeKind::kChar || (c.kind == NodeKind::kClass && !c.flag);
  });
}

Node merge_class_alternation(const Node& n) {
  Node cls;
  cls.kind = NodeKind::kClass;
  for (const Node& c : n.children) {
    if (c.kind == NodeKind::kChar)
      cls.items.push_back({ClassItemKind::kSingle, false, c.ch, 0});
    else
      cls.items.insert(cls.items.end(), c.items.begin(), c.items.end());
  }
  return cls;
}

bool is_atom(const Node& n) noexcept {
  return n.kind == NodeKind::kChar || n.kind == NodeKind::kAny || n.kind == NodeKind::kClass || is_class_alternation(n);
}

// Whether matching the node can leave a saved state behind it. A lookahead
// cannot: it removes whatever its body saved before the match goes on.
bool makes_choices(const Node& n) {
  switch (n.kind) {
    case NodeKind::kAlternation: return !is_class_alternation(n);
    case NodeKind::kRepeat: return n.max > 0 && n.min <= n.max;
    case NodeKind::kGroup:
    case NodeKind::kSequence: return std::any_of(n.children.begin(), n.children.end(), makes_choices);
    default: return false;
  }
}

bool anchored_at_start(const Node& n) {
  switch (n.kind) {
    case NodeKind::kStart:
    case NodeKind::kTextStart: return true;
    case NodeKind::kGroup: return anchored_at_start(n.children[0]);
    case NodeKind::kSequence: return !n.children.empty() && anchored_at_start(n.children[0]);
    case NodeKind::kAlternation: return std::all_of(n.children.begin(), n.children.end(), anchored_at_start);
    case NodeKind::kRepeat: return n.min >= 1 && n.min <= n.max && anchored_at_start(n.children[0]);
    default: return false;
  }
}

// Appends the bytes every match of the node starts with; true when the node
// is that literal text and nothing more.
bool literal_prefix(const Node& n, std::string& out) {
  switch (n.kind) {
    case NodeKind::kChar: utf8::append(out, n.ch); return true;
    case NodeKind::kGroup: return literal_prefix(n.children[0], out);
    case NodeKind::kSequence:
      for (const Node& child : n.children)
        if (!literal_prefix(child, out)) return false;
      return true;
    case NodeKind::kRepeat:
      if (n.min >= 1 && n.min <= n.max) literal_prefix(n.children[0], out);
      return false;
    default: return false;
  }
}

bool has_backrefs(const Node& n) {
  return n.kind == NodeKind::kBackRef || std::any_of(n.children.begin(), n.children.end(), has_backrefs);
}

bool is_plain_literal(const Node& n) {
  if (n.kind == NodeKind::kChar) return true;
  return n.kind == NodeKind::kSequence && !n.children.empty() &&
         std::all_of(n.children.begin(), n.children.end(), [](const Node& c) { return c.kind == NodeKind::kChar; });
}

// The fewest bytes any match of the node takes (saturating). A class or `.`
// takes one byte at least (a malformed byte matches as one character); a
// back-reference or a lookahead may take none.
size_t min_match_bytes(const Node& n) {
  constexpr size_t kMany = SIZE_MAX / 2;
  if (is_class_alternation(n)) return 1;  // matched as a class
  switch (n.kind) {
    case NodeKind::kChar: return utf8::encode(n.ch).size();
    case NodeKind::kAny:
    case NodeKind::kClass: return 1;
    case NodeKind::kGroup: return min_match_bytes(n.children[0]);
    case NodeKind::kSequence: {
      size_t total = 0;
      for (const Node& child : n.children) total = std::min(kMany, total + min_match_bytes(child));
      return total;
    }
    case NodeKind::kAlternation: {
      size_t fewest = kMany;
      for (const Node& child : n.children) fewest = std::min(fewest, min_match_bytes(child));
      return fewest;
    }
    case NodeKind::kRepeat: {
      // A repeat whose count cannot be met never matches: any bound holds.
      const size_t body = min_match_bytes(n.children[0]);
      if (n.min == 0 || body == 0) return 0;
      return body > kMany / n.min ? kMany : body * n.min;
    }
    default: return 0;
  }
}

// Adds texts that every match of the node needs in the subject at or after
// the position where the node starts: the runs of literal characters of its
// sequences, in repeats that must run at least once and in positive
// lookaheads. An alternation needs none of its branches' texts for sure.
void required_texts(const Node& n, std::vector<std::string>& out) {
  switch (n.kind) {
    case NodeKind::kChar: out.push_back(utf8::encode(n.ch)); return;
    case NodeKind::kGroup: required_texts(n.children[0], out); return;
    case NodeKind::kLookAhead:
      if (!n.flag) required_texts(n.children[0], out);
      return;
    case NodeKind::kRepeat:
      if (n.min >= 1 && n.min <= n.max) required_texts(n.children[0], out);
      return;
    case NodeKind::kSequence: {
      std::string run;
      for (const Node& child : n.children) {
        if (child.kind == NodeKind::kChar) {
          utf8::append(run, child.ch);
          continue;
        }
        if (!run.empty()) out.push_back(std::move(run));
        run.clear();
        required_texts(child, out);
      }
      if (!run.empty()) out.push_back(std::move(run));
      return;
    }
    default: return;
  }
}

// The few longest required texts, each cut to a length that a search for
// it handles in linear time; a text that another contains is dropped.
std::vector<std::string> choose_required(std::vector<std::string> texts) {
  constexpr size_t kMaxTexts = 4;
  constexpr size_t kMaxTextBytes = 64;
  for (std::string& t : texts) {
    if (t.size() <= kMaxTextBytes) continue;
    size_t cut = kMaxTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    t.resize(cut);
  }
  std::stable_sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::vector<std::string> chosen;
  for (std::string& t : texts) {
    if (t.empty() || chosen.size() == kMaxTexts) continue;
    if (std::any_of(chosen.begin(), chosen.end(), [&](const std::string& c) { return c.find(t) != std::string::npos; }))
      continue;
    chosen.push_back(std::move(t));
  }
  return chosen;
}

// ---- Code generation -------------------------------------------------------

class Compiler {
 public:
  explicit Compiler(Regex& re) : re_(re) {}

  void compile(const Node& root) {
    re_.register_count = 3 * (re_.group_count + 1);
    node(root);
    emit({Op::kMatch});
    find_next_bytes();

    const First f = first_of(root);
    re_.nullable = f.nullable;
    re_.first_bytes = f.bytes;
    re_.anchored = anchored_at_start(root);
    literal_prefix(root, re_.prefix);
    re_.literal_only = re_.group_count == 0 && is_plain_literal(root);
    re_.min_bytes = min_match_bytes(root);
    std::vector<std::string> texts;
    required_texts(root, texts);
    re_.required = choose_required(std::move(texts));
    if (!has_backrefs(root)) {
      uint32_t pc = 0;
      while (re_.code[pc].op == Op::kGroupOpen) ++pc;
      const Inst& first = re_.code[pc];
      if (first.op == Op::kRun && re_.runs[first.a].greedy && re_.runs[first.a].max == kUnbounded) re_.leading_run = pc;
    }
  }

 private:
  uint32_t here() const noexcept { return static_cast<uint32_t>(re_.code.size()); }

  uint32_t emit(Inst inst) {
    re_.code.push_back(inst);
    return here() - 1;
  }

  uint32_t byte_set(const ByteSet& set) {
    re_.byte_sets.push_back(set);
    return static_cast<uint32_t>(re_.byte_sets.size() - 1);
  }

  // A guard index admitting the bytes a node can start with; kNone when it
  // may match empty (anything may follow).
  uint32_t guard_set(const First& f) { return f.nullable ? kNone : byte_set(f.bytes); }

  uint32_t split(uint32_t first, uint32_t second, SplitGuard guard) {
    uint32_t index = kNone;
    if (guard.first != kNone || guard.second != kNone) {
      re_.guards.push_back(guard);
      index = static_cast<uint32_t>(re_.guards.size() - 1);
    }
    return emit({Op::kSplit, 0, first, second, index});
  }

  uint32_t add_class(const Node& n) {
    re_.classes.push_back(make_class(n));
    return static_cast<uint32_t>(re_.classes.size() - 1);
  }

  // Characters as one instruction: a byte, or a byte string in `literals`.
  void literal(std::u32string_view chars) {
    std::string bytes;
    for (char32_t c : chars) utf8::append(bytes, c);
    if (bytes.size() == 1) {
      emit({Op::kByte, 0, static_cast<unsigned char>(bytes[0])});
      return;
    }
    emit({Op::kLiteral, 0, static_cast<uint32_t>(re_.literals.size()), static_cast<uint32_t>(bytes.size())});
    re_.literals += bytes;
  }

  Atom atom(const Node& n) {
    if (is_class_alternation(n)) return atom(merge_class_alternation(n));
    switch (n.kind) {
      case NodeKind::kChar: {
        const std::string bytes = utf8::encode(n.ch);
        if (bytes.size() == 1) return {AtomKind::kByte, static_cast<unsigned char>(bytes[0]), 1};
        const uint32_t at = static_cast<uint32_t>(re_.literals.size());
        re_.literals += bytes;
        return {AtomKind::kLiteral, at, static_cast<uint32_t>(bytes.size())};
      }
      case NodeKind::kAny: return {AtomKind::kAny, 0, 1};
      default: return {AtomKind::kClass, add_class(n), 1};
    }
  }

  void node(const Node& n) {
    switch (n.kind) {
      case NodeKind::kChar: literal(std::u32string(1, n.ch)); break;
      case NodeKind::kAny: emit({Op::kAny}); break;
      case NodeKind::kClass: emit({Op::kClass, 0, add_class(n)}); break;
      case NodeKind::kStart:
      case NodeKind::kTextStart: emit({Op::kStart}); break;
      case NodeKind::kEnd: emit({Op::kEnd}); break;
      case NodeKind::kTextEnd: emit({Op::kTextEnd}); break;
      case NodeKind::kWordBoundary: emit({Op::kBoundary, static_cast<uint8_t>(n.flag)}); break;
      case NodeKind::kBackRef: emit({Op::kBackRef, 0, n.number}); break;
      case NodeKind::kGroup: {
        const uint32_t pending = 2 * (re_.group_count + 1) + n.number;
        emit({Op::kGroupOpen, static_cast<uint8_t>(makes_choices(n.children[0])), pending});
        node(n.children[0]);
        emit({Op::kGroupClose, 0, n.number, pending});
        break;
      }
      case NodeKind::kLookAhead: {
        const uint32_t start = emit({Op::kLookStart, static_cast<uint8_t>(n.flag)});
        node(n.children[0]);
        emit({Op::kLookEnd});
        re_.code[start].a = here();
        break;
      }
      case NodeKind::kSequence: sequence(n); break;
      case NodeKind::kAlternation: alternation(n); break;
      case NodeKind::kRepeat: repeat(n); break;
    }
  }

  void sequence(const Node& n) {
    for (size_t i = 0; i < n.children.size();) {
      std::u32string chars;
      while (i < n.children.size() && n.children[i].kind == NodeKind::kChar) chars.push_back(n.children[i++].ch);
      if (!chars.empty())
        literal(chars);
      else
        node(n.children[i++]);
    }
  }

  void alternation(const Node& n) {
    if (is_class_alternation(n)) {
      node(merge_class_alternation(n));
      return;
    }
    // rest[i]: what the branches from i on can start with.
    const size_t count = n.children.size();
    std::vector<First> branch(count), rest(count);
    for (size_t i = count; i-- > 0;) {
      branch[i] = first_of(n.children[i]);
      rest[i] = branch[i];
      if (i + 1 < count) {
        rest[i].bytes.add_all(rest[i + 1].bytes);
        rest[i].nullable = rest[i].nullable || rest[i + 1].nullable;
      }
    }
    std::vector<uint32_t> exits;
    for (size_t i = 0; i + 1 < count; ++i) {
      const uint32_t at = split(here() + 1, 0, {guard_set(branch[i]), guard_set(rest[i + 1])});
      node(n.children[i]);
      exits.push_back(emit({Op::kJump}));
      re_.code[at].b = here();
    }
    node(n.children.back());
    for (uint32_t at : exits) re_.code[at].a = here();
  }

  void repeat(const Node& n) {
    const Node& body = n.children[0];
    const bool greedy = n.flag;
    if (n.min > n.max) {
      emit({Op::kFail});  // the count can never be both reached and kept to
      return;
    }
    if (n.max == 0) return;  // zero iterations: the body never runs
    if (is_atom(body)) {
      re_.runs.push_back({atom(body), n.min, n.max, greedy});
      emit({Op::kRun, 0, static_cast<uint32_t>(re_.runs.size() - 1)});
      return;
    }
    const First body_first = first_of(body);
    if (!body_first.nullable && n.min == 1 && n.max == 1) {
      node(body);
      return;
    }
    if (!body_first.nullable && n.min <= 1 && (n.max == 1 || n.max == kUnbounded)) {
      simple_loop(n, body_first);
      return;
    }
    const uint32_t r = static_cast<uint32_t>(re_.repeats.size());
    RepeatInfo info{n.min, n.max, re_.register_count, re_.register_count + 1, 0, 0, 0};
    re_.register_count += 2;
    re_.repeats.push_back(info);
    emit({Op::kRepeatInit, 0, r});
    info.loop_pc = emit({greedy ? Op::kRepeatGreedy : Op::kRepeatLazy, 0, r});
    info.enter_pc = emit({Op::kRepeatEnter, 0, r});
    node(body);
    emit({Op::kRepeatNext, 0, r});
    info.exit_pc = here();
    re_.repeats[r] = info;
  }

  // ?, * and + of a body that always consumes: no count and no check of
  // empty iterations are needed.
  void simple_loop(const Node& n, const First& body_first) {
    const Node& body = n.children[0];
    const bool greedy = n.flag;
    const uint32_t body_guard = byte_set(body_first.bytes);
    if (n.min == 1) {
      const uint32_t top = here();
      node(body);
      if (greedy)
        split(top, here() + 1, {body_guard, kNone});
      else
        split(here() + 1, top, {kNone, body_guard});
      return;
    }
    const uint32_t at = greedy ? split(here() + 1, 0, {body_guard, kNone}) : split(0, here() + 1, {kNone, body_guard});
    node(body);
    if (n.max == kUnbounded) emit({Op::kJump, 0, at});
    (greedy ? re_.code[at].b : re_.code[at].a) = here();
  }

  // A run followed (through jumps, group marks and into a positive
  // lookahead) by a literal can skip, while backtracking, every position
  // where that literal's first byte is not next.
  void find_next_bytes() {
    for (uint32_t pc = 0; pc < here(); ++pc) {
      if (re_.code[pc].op != Op::kRun) continue;
      uint32_t at = pc + 1;
      for (uint32_t steps = 0; steps < here(); ++steps) {
        const Inst& in = re_.code[at];
        if (in.op == Op::kJump) {
          at = in.a;
        } else if (in.op == Op::kGroupOpen || in.op == Op::kGroupClose || (in.op == Op::kLookStart && in.flag == 0)) {
          ++at;  // consumes nothing, or (a positive lookahead's body) must match right here too
        } else {
          RunInfo& run = re_.runs[re_.code[pc].a];
          if (in.op == Op::kByte) run.next_byte = static_cast<int>(in.a);
          if (in.op == Op::kLiteral) run.next_byte = static_cast<unsigned char>(re_.literals[in.a]);
          break;
        }
      }
    }
  }

  Regex& re_;
};

}  // namespace

}  // namespace tovik::regex_detail

namespace tovik {

void RegexDeleter::operator()(const Regex* regex) const noexcept { delete regex; }

RegexPtr compile_regex(std::string_view pattern, std::string& error) {
  regex_detail::Node root;
  auto re = std::make_unique<Regex>();
  if (!regex_detail::parse_regex(pattern, root, re->group_count, error)) return nullptr;
  regex_detail::Compiler(*re).compile(root);
  return RegexPtr(re.release());
}

size_t regex_group_count(const Regex& regex) noexcept { return regex.group_count; }

const Regex* RegexCache::get(std::string_view pattern, std::string& error) {
  ++clock_;
  for (Entry& e : entries_) {
    if (e.pattern == pattern) {
      e.last_use = clock_;
      return e.regex.get();
    }
  }
  RegexPtr re = compile_regex(pattern, error);
  if (re == nullptr) return nullptr;
  if (pattern.size() > kMaxPatternBytes) {
    uncached_ = std::move(re);
    return uncached_.get();
  }
  if (entries_.size() < kCapacity) {
    entries_.push_back({std::string(pattern), std::move(re), clock_});
    return entries_.back().regex.get();
  }
  Entry& oldest = *std::min_element(entries_.begin(), entries_.end(),
                                    [](const Entry& a, const Entry& b) { return a.last_use < b.last_use; });
  oldest = {std::string(pattern), std::move(re), clock_};
  return oldest.regex.get();
}

}  // namespace tovik
