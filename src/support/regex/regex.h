// The regular-expression room (support/regex/): the pattern language, its
// compiler and matcher, and the replacement templates. This header is the
// door every user goes through (regex_template.h for replacements);
// regex_program.h and the regex_*.cpp files are the engine's inside. Its
// rules: a faulty pattern or template is a complete Chinese message, no
// pattern or subject can exhaust the native stack, and a long match stops
// when its run is cancelled.
//
// Regular expressions: the system's own small pattern language, compiled to
// a compact program and run by a backtracking matcher.
//
// The language: literals, `.`, classes `[...]` with ranges and `\d \w \s`
// (and their negations), anchors `^ $ \A \Z \b \B`, capturing, named
// (`(?P<name>...)`, numbered like the others) and non-capturing groups,
// lookaheads `(?=...)` and `(?!...)`, back-references `\1`..., alternation,
// and greedy or lazy repeats `* + ? {m} {m,} {m,n}`. There are no flags. A `{`
// that does not open a well-formed count is a literal. Capturing groups are
// numbered in the order of their closing parentheses, and a back-reference
// can name only a group closed before it. Compile errors are complete
// Chinese messages ("正则表达式写错了：..."); group nesting deeper than
// kRegexMaxNesting is one of them, so no pattern exhausts the native stack.
//
// Matching follows a backtracking engine's priorities exactly: alternatives
// left to right, greedy repeats longest first, lazy ones shortest first; the
// first way that completes wins. An iteration of a repeat that consumed
// nothing is never accepted (so `(a|)+` does not match `b`), a capture undone
// by backtracking is restored to its previous value, a lookahead keeps none of
// its captures, and a back-reference to a group that has not taken part
// fails. `$` matches at the end and before a final line feed; `^` and `\A`
// only at 0. \d is the ASCII digits and the digits of fifteen other scripts;
// \w is Alphabetic, Nd, Nl, No and `_`; \s is White_Space and U+001C..U+001F.
//
// Subjects are UTF-8 texts and the matcher steps a whole character at a time:
// every position it reports is a byte offset on a character boundary.
// (Malformed bytes match as U+FFFD one byte each; results around them are
// unspecified but never unsafe.)
//
// Backtracking state lives on an explicit heap stack, never the native one,
// so a 10 MB subject is fine; a match that would need more than
// kRegexMaxBacktrackFrames saved states ends with RegexOutcome::kTooDeep
// instead of exhausting memory. Time is not bounded (nested repeats can
// backtrack exponentially on a failing subject), but the matcher looks at
// the calling thread's cancel signal (support/cancel.h) every few thousand
// steps and ends with RegexOutcome::kCancelled once it is raised.
//
// Speed: runs of literal characters are compared as byte strings; a repeat
// of one character or class runs as a tight loop that backtracks by stepping
// back, not by saved states; a search skips straight to where a required
// literal prefix, or a byte that can start a match, occurs; alternatives that
// cannot start with the next byte are not tried; a pattern that is a plain
// literal is searched without running the program at all. No attempt is
// made where fewer bytes remain than a match takes, nor past the last place
// where a literal text every match needs begins (so a pattern that needs a
// text the subject lacks fails at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/cancel.h"

namespace tovik {

inline constexpr int kRegexMaxNesting = 200;
inline constexpr size_t kRegexMaxBacktrackFrames = size_t{1} << 25;  // 512 MiB of saved states

class Regex;  // a compiled pattern; immutable, so shareable by any number of matchers
struct RegexDeleter {
  void operator()(const Regex* regex) const noexcept;
};
using RegexPtr = std::unique_ptr<const Regex, RegexDeleter>;

// Compiles a UTF-8 pattern; null with the complete error message in `error`.
RegexPtr compile_regex(std::string_view pattern, std::string& error);

// Capturing groups of the pattern; they are numbered 1..count, 0 is the whole match.
size_t regex_group_count(const Regex& regex) noexcept;

struct RegexSpan {
  static constexpr size_t kUnset = static_cast<size_t>(-1);
  size_t start = kUnset;
  size_t end = kUnset;
  bool matched() const noexcept { return start != kUnset; }
};

enum class RegexOutcome : uint8_t { kMatch, kNoMatch, kTooDeep, kCancelled };

// Runs one compiled pattern over one subject; the regex and the subject must
// outlive it. Its scratch space is reused from attempt to attempt, so one
// matcher per call site and subject is the fast way to find many matches.
class RegexMatcher {
 public:
  // `max_frames` bounds the saved states of one attempt; `cancel`, when
  // given, is looked at while matching (by default the thread's signal).
  RegexMatcher(const Regex& regex, std::string_view subject, size_t max_frames = kRegexMaxBacktrackFrames,
               const CancelSignal* cancel = current_cancel_signal());

  // One anchored attempt at byte offset `pos` (a character boundary).
  RegexOutcome match_at(size_t pos);
  // The first match that starts at or after `from`, trying every position up
  // to the end of the subject inclusive.
  RegexOutcome search(size_t from);
  // The next of all non-overlapping matches, left to right: the first call
  // searches from 0, later ones from the end of the previous match, or one
  // character past it when that match was empty.
  RegexOutcome next();

  // Span of group n of the last match (n ≤ group count); unset when the group
  // did not take part.
  RegexSpan group(size_t n) const noexcept { return {regs_[2 * n], regs_[2 * n + 1]}; }
  std::string_view group_text(size_t n) const noexcept;
  size_t group_count() const noexcept;

  struct Frame {
    uint32_t kind;
    uint32_t index;
    size_t value;
  };

 private:
  // The saved states of an attempt, in a block that grows by realloc: a
  // large block then moves by having its pages mapped anew, where a vector
  // would copy every frame into new pages at each doubling (a group repeated
  // along a long subject saves millions of frames).
  class FrameStack {
   public:
    FrameStack() = default;
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;
    ~FrameStack();
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    void clear() noexcept { size_ = 0; }
    Frame& back() noexcept { return data_[size_ - 1]; }
    Frame& operator[](size_t i) noexcept { return data_[i]; }
    void pop_back() noexcept { --size_; }
    // Drops frames from the top; the stack never grows this way.
    void resize(size_t n) noexcept { size_ = n; }
    void push_back(const Frame& f) {
      if (size_ == capacity_) grow();
      data_[size_++] = f;
    }

   private:
    void grow();
    Frame* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
  };

  RegexOutcome attempt(size_t pos);
  bool backtrack(uint32_t& pc, size_t& pos);
  // Whether an attempt at pos can be ruled out without running it.
  bool cannot_start_at(size_t pos);
  // Every kPollWork units of work: the cancel signal, and (once) the
  // required texts. kCancelled, kNoMatch when the attempt at `start`
  // cannot match after all, else kMatch to go on.
  RegexOutcome checkpoint(size_t start);
  void find_required_bound();

  const Regex& regex_;
  std::string_view subject_;
  FrameStack stack_;
  std::vector<size_t> regs_;
  size_t max_frames_;
  size_t next_from_ = 0;
  size_t leading_run_end_ = 0;  // where the leading run's first pass stopped in the last attempt, or unset
  const CancelSignal* cancel_;
  int64_t work_left_;  // units of work until the next checkpoint
  bool required_known_ = false;
  // The last position at which an attempt can start given the required
  // texts (set once required_known_); below 0 when one is missing.
  int64_t required_bound_ = 0;
};

// A small cache of compiled patterns keyed by pattern text, for callers that
// compile the same few patterns over and over (a loop calling the 正则
// module). Least recently used entries make way for new ones. Not
// thread-safe: keep one per thread.
class RegexCache {
 public:
  static constexpr size_t kCapacity = 32;
  // Patterns longer than this are compiled every time rather than kept.
  static constexpr size_t kMaxPatternBytes = 4096;

  // The compiled pattern, or null with the error message. The pointer is
  // valid until the next call of get (a later call may evict it).
  const Regex* get(std::string_view pattern, std::string& error);

 private:
  struct Entry {
    std::string pattern;
    RegexPtr regex;
    uint64_t last_use = 0;
  };
  std::vector<Entry> entries_;
  RegexPtr uncached_;
  uint64_t clock_ = 0;
};

}  // namespace tovik
