// The compiled matcher against a direct transcription of the matching rules:
// a recursive matcher over the syntax tree in continuation-passing style,
// where every node tries its ways in priority order and hands the rest of the
// pattern to a continuation. It is slow and recurses per character, which is
// fine for the short subjects here, and it has none of the compiled form's
// shortcuts (runs, merged classes, split guards, search skips), so any
// disagreement on random patterns points at one of them.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/regex/regex.h"
#include "support/regex/regex_program.h"
#include "support/regex_spans.h"
#include "support/text/utf8.h"

namespace tovik {
namespace {

using regex_detail::ClassItem;
using regex_detail::Node;
using regex_detail::NodeKind;

using Span = std::optional<std::pair<size_t, size_t>>;
using Slots = std::vector<Span>;
using Continuation = std::function<bool(size_t, Slots&)>;

// Positions count characters of the decoded subject, not bytes. A node that returns true has
// matched together with all that follows it, and false sends the caller on to its next way.
class ReferenceMatcher {
 public:
  ReferenceMatcher(const Node& root, std::u32string subject) : root_(root), s_(std::move(subject)) {}

  // One anchored attempt: the end and the slots, or nothing.
  std::optional<size_t> match_at(size_t pos, Slots& slots) {
    size_t end = 0;
    // The last continuation accepts any end, so the first way in priority order to get here
    // decides the match, even when a longer one exists.
    const bool ok = node(root_, pos, slots, [&end](size_t p, Slots&) {
      end = p;
      return true;
    });
    return ok ? std::optional<size_t>(end) : std::nullopt;
  }

 private:
  bool word(size_t p) const { return p < s_.size() && regex_detail::is_regex_word(s_[p]); }

  bool node(const Node& n, size_t pos, Slots& slots, const Continuation& k) {
    const size_t len = s_.size();
    switch (n.kind) {
      case NodeKind::kChar: return pos < len && s_[pos] == n.ch && k(pos + 1, slots);
      case NodeKind::kAny: return pos < len && s_[pos] != U'\n' && k(pos + 1, slots);
      case NodeKind::kClass: {
        if (pos >= len) return false;
        bool member = false;
        for (const ClassItem& item : n.items) member = member || item.accepts(s_[pos]);
        // The flag marks a negated class: for [^a] against b, member is false and the flag true,
        // so the character is taken.
        return member != n.flag && k(pos + 1, slots);
      }
      case NodeKind::kStart:
      case NodeKind::kTextStart: return pos == 0 && k(pos, slots);
      // Also holds before a final line feed: in "a\n" both position 1 and position 2 pass.
      case NodeKind::kEnd: return (pos == len || (pos + 1 == len && s_[pos] == U'\n')) && k(pos, slots);
      case NodeKind::kTextEnd: return pos == len && k(pos, slots);
      case NodeKind::kWordBoundary: {
        // In an empty subject both sides are false, so there is no boundary, and only a node whose
        // flag is false matches.
        const bool boundary = (pos > 0 && word(pos - 1)) != word(pos);
        return boundary == n.flag && k(pos, slots);
      }
      case NodeKind::kGroup: {
        const Span saved = slots[n.number];
        const bool ok = node(n.children[0], pos, slots, [&, start = pos](size_t p, Slots& sl) {
          // The slot is filled once the body has ended, since its end is unknown until then, but
          // before the rest runs, which may refer back to it. If the rest fails, the older span
          // returns, so a later way sees no trace of this one.
          const Span before = sl[n.number];
          sl[n.number] = std::make_pair(start, p);
          if (k(p, sl)) return true;
          sl[n.number] = before;
          return false;
        });
        if (!ok) slots[n.number] = saved;
        return ok;
      }
      case NodeKind::kLookAhead: {
        // Captures go into a copy and are dropped: (?=(a))a on "a" leaves group 1 unset. The
        // continuation accepts at once, so a failure of the rest never re-enters the body for
        // another way.
        Slots copy = slots;
        const bool matched = node(n.children[0], pos, copy, [](size_t, Slots&) { return true; });
        return matched != n.flag && k(pos, slots);
      }
      case NodeKind::kBackRef: {
        const Span span = slots[n.number];
        if (!span) return false;
        const size_t count = span->second - span->first;
        if (len - pos < count || s_.compare(pos, count, s_, span->first, count) != 0) return false;
        return k(pos + count, slots);
      }
      case NodeKind::kSequence: return sequence(n, 0, pos, slots, k);
      case NodeKind::kAlternation:
        for (const Node& branch : n.children)
          if (node(branch, pos, slots, k)) return true;
        return false;
      case NodeKind::kRepeat: return repeat(n, pos, 0, slots, k);
    }
    return false;
  }

  // Item i gets a continuation that starts item i + 1. Past the last item the caller's own
  // continuation takes over, so an empty sequence consumes nothing.
  bool sequence(const Node& n, size_t i, size_t pos, Slots& slots, const Continuation& k) {
    if (i == n.children.size()) return k(pos, slots);
    return node(n.children[i], pos, slots, [&, i](size_t p, Slots& sl) { return sequence(n, i + 1, p, sl, k); });
  }

  bool repeat(const Node& n, size_t pos, uint64_t count, Slots& slots, const Continuation& k) {
    const auto iteration = [&, start = pos, count](size_t p, Slots& sl) {
      // An iteration that consumed nothing is refused, which keeps the recursion finite and holds
      // even below the minimum: (a?){2} on "a" uses the character in the first round and fails in
      // the second.
      return p != start && repeat(n, p, count + 1, sl, k);
    };
    // Greedy: another round first, the rest only afterwards and only from min rounds on. With
    // {3,1} the rounds stop at 1, short of 3, so it can never match.
    if (n.flag) {
      if (count < n.max && node(n.children[0], pos, slots, iteration)) return true;
      return count >= n.min && k(pos, slots);
    }
    // Lazy: once min is met the rest goes first, and another round is tried only if that fails.
    if (count < n.min) return count < n.max && node(n.children[0], pos, slots, iteration);
    const bool done = k(pos, slots);
    if (done || count >= n.max) return done;
    return node(n.children[0], pos, slots, iteration);
  }

  // Not owned: the tree must outlive the matcher.
  const Node& root_;
  std::u32string s_;
};

// Find-all by the reference, in the format of the compiled side below.
std::string reference_find_all(const std::string& pattern, const std::string& subject) {
  Node root;
  uint32_t groups = 0;
  std::string error;
  // The prefix is the one find_all_spans uses, so a pattern both sides reject with the same
  // message compares equal.
  if (!regex_detail::parse_regex(pattern, root, groups, error)) return "error: " + error;
  std::u32string chars;
  for (size_t at = 0; at < subject.size();) chars.push_back(utf8::decode(subject, at));
  ReferenceMatcher m(root, chars);
  std::string out;
  for (size_t pos = 0; pos <= chars.size();) {
    Slots slots(groups + 1);
    const std::optional<size_t> end = m.match_at(pos, slots);
    if (!end) {
      ++pos;
      continue;
    }
    slots[0] = std::make_pair(pos, *end);
    out += '[';
    for (size_t g = 0; g <= groups; ++g) {
      if (g > 0) out += ' ';
      out += slots[g] ? std::to_string(slots[g]->first) + "-" + std::to_string(slots[g]->second) : "-";
    }
    out += ']';
    // An empty match moves on by one character, or the loop would not end: b* on "abc" gives 0-0,
    // 1-2, 2-2 and 3-3.
    pos = *end > pos ? *end : pos + 1;
  }
  return out;
}

// Random patterns over the whole language: nested and named captures,
// lookaheads that capture, repeats of bodies that can match empty, counted
// and lazy repeats, back-references, every anchor, classes with ranges and
// named sets, and characters beyond ASCII.
class FullPatternGenerator {
 public:
  // The seed must not be zero: the xorshift step would then give zero for ever.
  explicit FullPatternGenerator(uint64_t seed) : state_(seed) {}

  std::string pattern() {
    closed_ = 0;
    return alternation(0);
  }

  std::string subject() {
    static const char* const kAlphabet[] = {"a", "b", "x", "1", " ", "\n", "é", "中", "٣"};
    std::string s;
    for (size_t n = pick(9); n > 0; --n) s += kAlphabet[pick(9)];
    return s;
  }

 private:
  size_t pick(size_t n) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<size_t>(state_ % n);
  }

  std::string alternation(int depth) {
    std::string p = sequence(depth);
    for (size_t more = pick(4) == 0 ? 1 + pick(2) : 0; more > 0; --more) {
      p += '|';
      p += sequence(depth);
    }
    return p;
  }

  std::string sequence(int depth) {
    std::string p;
    for (size_t n = pick(4); n > 0; --n) p += quantified(depth);
    return p;
  }

  std::string quantified(int depth) {
    std::string p = item(depth);
    if (pick(3) != 0) return p;
    static const char* const kQuantifiers[] = {"*", "+", "?", "{2}", "{1,3}", "{0,2}", "{2,}", "{0}", "{3,1}"};
    p += kQuantifiers[pick(9)];
    if (pick(3) == 0) p += '?';
    return p;
  }

  std::string item(int depth) {
    static const char* const kAtoms[] = {"a",        "b",      "x",     ".",       "[ab]", "[^a]", "\\d",
                                         "\\w",      "\\s",    "[a-c]", "\\W",     "é",    "中",   "[é-中]",
                                         "[\\d\\s]", "[^\\w]", "\\D",   "[a-\\d]", "(?:)", "a|b"};
    static const char* const kAnchors[] = {"^", "$", "\\b", "\\B", "\\A", "\\Z"};
    // From depth 3 on only kinds 0 to 5 come up, none of which calls alternation, so the recursion
    // ends.
    const size_t kind = pick(depth < 3 ? 10 : 6);
    if (kind < 4) return kAtoms[pick(std::size(kAtoms))];
    if (kind == 4) return kAnchors[pick(std::size(kAnchors))];
    if (kind == 5) return closed_ == 0 ? std::string("b") : std::string("\\").append(std::to_string(1 + pick(closed_)));
    // Built before closed_ rises, because groups are numbered by their closing parentheses: a
    // reference inside a group can only name groups closed before it.
    std::string inner = alternation(depth + 1);
    std::string out;
    switch (kind) {
      case 6:
      case 7: {
        out = pick(4) == 0 ? "(?P<n>" : "(";
        ++closed_;
        break;
      }
      case 8: out = pick(2) ? "(?=" : "(?!"; break;
      default: out = "(?:"; break;
    }
    out += inner;
    out += ')';
    return out;
  }

  uint64_t state_;
  size_t closed_ = 0;
};

TEST(RegexReference, RandomPatternsAgreeWithTheRules) {
  FullPatternGenerator gen(0x2545F4914F6CDD1Du);
  int failures = 0;
  // The limit of 20 is looked at between patterns, so one bad pattern can still report all six of
  // its subjects.
  for (int i = 0; i < 3000 && failures < 20; ++i) {
    const std::string p = gen.pattern();
    for (int j = 0; j < 6; ++j) {
      const std::string s = gen.subject();
      const std::string ours = find_all_spans(p, s);
      const std::string reference = reference_find_all(p, s);
      if (ours == reference) continue;
      ++failures;
      ADD_FAILURE() << "pattern " << p << " subject " << testing::PrintToString(s) << "\n  compiled  " << ours
                    << "\n  reference " << reference;
    }
  }
}

}  // namespace
}  // namespace tovik
