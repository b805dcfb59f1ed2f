// The pattern parser: recursive descent over the pattern's characters,
// building the syntax tree of regex_program.h. The first error met left to
// right ends the parse.

#include <string>

#include "support/regex/regex_program.h"
#include "support/text/hex_digits.h"
#include "support/text/utf8.h"

namespace tovik::regex_detail {

namespace {

// Turns pattern text into a tree of Node values and a count of capturing groups, or into an error
// text. The pattern is decoded to characters first, and the grammar methods then move one shared
// cursor, pos_, over them: alternation calls sequence, which reads an atom and then its
// quantifier, and a group goes back into alternation for its content. A method that refuses the
// pattern stores a message through fail and its callers return false at once, so that message
// stands. In counted, number and named_item, false only means that the text was something else.
constexpr char32_t kLowSurrogate = 0xD800, kHighSurrogate = 0xDFFF;

bool is_ascii_digit(char32_t c) noexcept { return c >= '0' && c <= '9'; }

Node leaf(NodeKind kind) {
  Node n;
  n.kind = kind;
  return n;
}

Node char_node(char32_t c) {
  Node n = leaf(NodeKind::kChar);
  n.ch = c;
  return n;
}

// Wraps a list of parsed parts: none is an empty sequence, one stands alone.
Node gather(NodeKind kind, std::vector<Node> parts) {
  // A single part is passed up unwrapped, so `(?:a)` and `a` give the same tree. The second branch
  // of `a|` has no parts and becomes a sequence without children.
  if (parts.size() == 1) return std::move(parts[0]);
  Node n = leaf(kind);
  n.children = std::move(parts);
  return n;
}

class Parser {
 public:
  explicit Parser(std::string_view pattern) {
    for (size_t at = 0; at < pattern.size();) chars_.push_back(utf8::decode(pattern, at));
  }

  // group_count is written only on success, but root may already hold a tree when a stray ')'
  // fails the parse. For `a)b` the cursor stops at 1 and the message names character 2, counted in
  // characters, not bytes.
  bool parse(Node& root, uint32_t& group_count, std::string& error) {
    if (!alternation(root)) {
      error = std::move(error_);
      return false;
    }
    if (pos_ < chars_.size()) {
      // Only an unmatched ')' can be left: a sequence stops only at the end, '|' or ')'.
      error = "正则表达式写错了：第 " + std::to_string(pos_ + 1) + " 个字符处多出来一个「" +
              utf8::encode(chars_[pos_]) + "」";
      return false;
    }
    group_count = groups_closed_;
    return true;
  }

 private:
  bool at_end() const noexcept { return pos_ >= chars_.size(); }
  char32_t peek() const noexcept { return chars_[pos_]; }

  bool fail(const std::string& detail) {
    error_ = "正则表达式写错了：" + detail;
    return false;
  }

  // alternation -> sequence ('|' sequence)*
  bool alternation(Node& out) {
    std::vector<Node> branches(1);
    if (!sequence(branches.back())) return false;
    while (!at_end() && peek() == '|') {
      ++pos_;
      branches.emplace_back();
      if (!sequence(branches.back())) return false;
    }
    out = gather(NodeKind::kAlternation, std::move(branches));
    return true;
  }

  // sequence -> (atom quantifier?)*, up to the end, '|' or ')'
  bool sequence(Node& out) {
    std::vector<Node> parts;
    while (!at_end() && peek() != '|' && peek() != ')') {
      Node part;
      if (!atom(part)) return false;
      if (!quantified(part)) return false;
      parts.push_back(std::move(part));
    }
    out = gather(NodeKind::kSequence, std::move(parts));
    return true;
  }

  // atom -> '.' | '^' | '$' | group | class | escape | any other character
  bool atom(Node& out) {
    // sequence has made sure that a character is left and that it is neither '|' nor ')'. A
    // quantifier with nothing before it lands in the default case, so `*a` is a literal star and
    // then an a.
    const char32_t c = chars_[pos_++];
    switch (c) {
      case '.': out = leaf(NodeKind::kAny); return true;
      case '^': out = leaf(NodeKind::kStart); return true;
      case '$': out = leaf(NodeKind::kEnd); return true;
      case '(': return group(out);
      case '[': return char_class(out);
      case '\\': return escape(out);
      default: out = char_node(c); return true;
    }
  }

  // quantifier -> ('*' | '+' | '?' | '{' m '}' | '{' m ',' '}' | '{' m ',' n '}') '?'?
  // A '{' that does not complete a count is no quantifier: it is read again
  // as a literal by the next atom.
  bool quantified(Node& part) {
    if (at_end()) return true;
    uint32_t min, max;
    switch (peek()) {
      case '*': min = 0, max = kUnbounded, ++pos_; break;
      case '+': min = 1, max = kUnbounded, ++pos_; break;
      case '?': min = 0, max = 1, ++pos_; break;
      case '{':
        if (!counted(min, max)) return true;
        break;
      default: return true;
    }
    bool greedy = true;
    if (!at_end() && peek() == '?') {
      greedy = false;
      ++pos_;
    }
    if (!at_end() && (peek() == '*' || peek() == '+' || peek() == '?')) return fail("量词不能连着写两次（比如 `a**`）");
    Node repeat = leaf(NodeKind::kRepeat);
    repeat.min = min;
    repeat.max = max;
    // The meaning of flag depends on the node's kind: greedy here, negated for a lookahead or a
    // class, and \b as against \B for a word boundary.
    repeat.flag = greedy;
    repeat.children.push_back(std::move(part));
    part = std::move(repeat);
    return true;
  }

  // Reads '{' m [',' [n]] '}' at the position; on anything else leaves the
  // position where it was and answers false.
  bool counted(uint32_t& min, uint32_t& max) {
    const size_t start = pos_;
    ++pos_;
    // number may have moved the cursor before it failed, hence the reset. `{,5}` fails here,
    // having no lower count.
    if (!number(min)) {
      pos_ = start;
      return false;
    }
    max = min;
    if (!at_end() && peek() == ',') {
      ++pos_;
      max = kUnbounded;
      if (!at_end() && is_ascii_digit(peek()) && !number(max)) {
        pos_ = start;
        return false;
      }
    }
    if (at_end() || peek() != '}') {
      pos_ = start;
      return false;
    }
    ++pos_;
    return true;
  }

  // One or more ASCII digits that fit in 32 bits.
  bool number(uint32_t& value) {
    if (at_end() || !is_ascii_digit(peek())) return false;
    uint64_t v = 0;
    while (!at_end() && is_ascii_digit(peek())) {
      v = v * 10 + (peek() - '0');
      // Testing after every digit keeps v small enough that the next multiplication cannot
      // overflow 64 bits, however many digits follow.
      if (v > kUnbounded) return false;
      ++pos_;
    }
    value = static_cast<uint32_t>(v);
    return true;
  }

  // group -> '(' ['?:' | '?=' | '?!' | '?P<' name '>'] alternation ')'
  bool group(Node& out) {
    // depth_ counts the groups open at this point, since it goes down again at the ')': `(a)(b)`
    // never gets past 1. The limit bounds the recursion, because group is the only way back into
    // alternation.
    if (++depth_ > kRegexMaxNesting) return fail("括号嵌套太深（最多 " + std::to_string(kRegexMaxNesting) + " 层）");
    enum { kCapture, kPlain, kLook, kNegLook } kind = kCapture;
    if (!at_end() && peek() == '?') {
      ++pos_;
      const char32_t c = at_end() ? U' ' : chars_[pos_++];
      if (c == ':') {
        kind = kPlain;
      } else if (c == '=') {
        kind = kLook;
      } else if (c == '!') {
        kind = kNegLook;
      } else if (c == 'P') {
        // kind stays kCapture, so a named group takes a number like an unnamed one.
        if (at_end() || peek() != '<') return fail("`(?P` 后面要跟 `<名字>`");
        ++pos_;
        while (!at_end() && peek() != '>') ++pos_;  // the name is not kept: groups go by number
        if (at_end()) return fail("组名没有收尾的 `>`");
        ++pos_;
      } else {
        return fail("不支持的分组写法 `(?" + utf8::encode(c) + "`（目前只支持 `(?:`、`(?=`、`(?!`、`(?P<名>`）");
      }
    }
    Node content;
    if (!alternation(content)) return false;
    if (at_end() || peek() != ')') return fail("括号没有配对");
    ++pos_;
    --depth_;
    switch (kind) {
      // The group leaves no node of its own, yet a quantifier after it still covers the whole
      // content: in `(?:ab)*` the repeat's child is the sequence.
      case kPlain: out = std::move(content); break;
      case kLook:
      case kNegLook:
        out = leaf(NodeKind::kLookAhead);
        out.flag = kind == kNegLook;
        out.children.push_back(std::move(content));
        break;
      case kCapture:
        out = leaf(NodeKind::kGroup);
        // Numbers are given as groups close, not as they open: in `((a)b)` the inner group is 1
        // and the outer 2. A back-reference inside a group therefore cannot name that group.
        out.number = ++groups_closed_;
        out.children.push_back(std::move(content));
        break;
    }
    return true;
  }

  static Node named_class(ClassItemKind kind, bool negated) {
    Node n = leaf(NodeKind::kClass);
    n.items.push_back({kind, negated, 0, 0});
    return n;
  }

  static bool named_item(char32_t c, ClassItem& item) {
    switch (c) {
      case 'd': item = {ClassItemKind::kDigit, false, 0, 0}; return true;
      case 'D': item = {ClassItemKind::kDigit, true, 0, 0}; return true;
      case 'w': item = {ClassItemKind::kWord, false, 0, 0}; return true;
      case 'W': item = {ClassItemKind::kWord, true, 0, 0}; return true;
      case 's': item = {ClassItemKind::kSpace, false, 0, 0}; return true;
      case 'S': item = {ClassItemKind::kSpace, true, 0, 0}; return true;
      default: return false;
    }
  }

  // escape -> '\' (A | Z | b | B | d w s D W S | back-reference | simple escape)
  bool escape(Node& out) {
    if (at_end()) return fail("反斜杠后面没有东西");
    const char32_t c = chars_[pos_++];
    ClassItem item{};
    switch (c) {
      case 'A': out = leaf(NodeKind::kTextStart); return true;
      case 'Z': out = leaf(NodeKind::kTextEnd); return true;
      case 'b':
      case 'B':
        out = leaf(NodeKind::kWordBoundary);
        out.flag = c == 'b';
        return true;
      default: break;
    }
    // Has to come before simple_escape, which takes an unknown letter as itself and would turn \d
    // into a plain d.
    if (named_item(c, item)) {
      out = named_class(item.kind, item.negated);
      return true;
    }
    if (c >= '1' && c <= '9') {
      // Digits are taken in while the number still names a closed group.
      uint64_t value = c - '0';
      // With one group closed, `\10` is group 1 and then a literal 0; with ten closed it is group
      // 10. The bound also keeps value within 32 bits for the cast below.
      while (!at_end() && is_ascii_digit(peek()) && value * 10 + (peek() - '0') <= groups_closed_)
        value = value * 10 + (chars_[pos_++] - '0');
      if (value > groups_closed_) return fail("引用了不存在的分组 `\\" + std::to_string(value) + "`");
      out = leaf(NodeKind::kBackRef);
      out.number = static_cast<uint32_t>(value);
      return true;
    }
    char32_t ch = 0;
    if (!simple_escape(c, ch)) return false;
    out = char_node(ch);
    return true;
  }

  // The character after '\' that is none of the special escapes.
  bool simple_escape(char32_t c, char32_t& out) {
    switch (c) {
      case '0': out = 0; return true;  // never octal: \012 is U+0000 then "12"
      case 'a': out = 0x07; return true;
      case 'f': out = 0x0C; return true;
      case 'n': out = 0x0A; return true;
      case 'r': out = 0x0D; return true;
      case 't': out = 0x09; return true;
      case 'v': out = 0x0B; return true;
      case 'x': return hex_escape(2, out);
      case 'u': return hex_escape(4, out);
      default: out = c; return true;
    }
  }

  bool hex_escape(int digits, char32_t& out) {
    char32_t value = 0;
    for (int i = 0; i < digits; ++i) {
      const int d = at_end() ? -1 : hex_digit_value(peek());
      if (d < 0) return fail("十六进制转义位数不够");
      // `\x41` gives 4 * 16 + 1 = 65, the letter A.
      value = value * 16 + static_cast<char32_t>(d);
      ++pos_;
    }
    out = value >= kLowSurrogate && value <= kHighSurrogate ? utf8::kReplacement : value;
    return true;
  }

  // class -> '[' '^'? item (item | item '-' item)* ']'; the first item may be ']'.
  bool char_class(Node& out) {
    out = leaf(NodeKind::kClass);
    if (!at_end() && peek() == '^') {
      out.flag = true;
      ++pos_;
    }
    for (bool first = true;; first = false) {
      if (at_end()) return fail("字符类没有收尾的 `]`");
      if (!first && peek() == ']') {
        ++pos_;
        return true;
      }
      ClassItem item{};
      if (!class_item(item)) return false;
      // A '-' just before the closing ']' is a literal, as is one after a class such as \d: `[a-]`
      // holds a and '-'. The length test also guarantees that the second class_item has a
      // character to read.
      const bool range_follows =
          item.kind == ClassItemKind::kSingle && pos_ + 1 < chars_.size() && peek() == '-' && chars_[pos_ + 1] != ']';
      if (!range_follows) {
        out.items.push_back(item);
        continue;
      }
      ++pos_;
      ClassItem last{};
      if (!class_item(last)) return false;
      if (last.kind == ClassItemKind::kSingle) {
        // The ends are not compared: an inverted range matches nothing.
        out.items.push_back({ClassItemKind::kRange, false, item.lo, last.lo});
      } else {
        // A named class cannot end a range, so `[a-\d]` becomes three items: a, '-' and the
        // digits.
        out.items.push_back(item);
        out.items.push_back({ClassItemKind::kSingle, false, '-', 0});
        out.items.push_back(last);
      }
    }
  }

  bool class_item(ClassItem& item) {
    const char32_t c = chars_[pos_++];
    if (c != '\\') {
      item = {ClassItemKind::kSingle, false, c, 0};
      return true;
    }
    if (at_end()) return fail("反斜杠后面没有东西");
    const char32_t e = chars_[pos_++];
    // The anchors and back-references of escape are not known here, so `[\b]` holds the letter b
    // and `[\1]` the digit 1.
    if (named_item(e, item)) return true;
    char32_t ch = 0;
    if (!simple_escape(e, ch)) return false;
    item = {ClassItemKind::kSingle, false, ch, 0};
    return true;
  }

  std::u32string chars_;
  size_t pos_ = 0;
  uint32_t groups_closed_ = 0;
  int depth_ = 0;
  std::string error_;
};

}  // namespace

bool parse_regex(std::string_view pattern, Node& root, uint32_t& group_count, std::string& error) {
  // Each call needs a new Parser: the cursor, group count and depth start at zero and parse does
  // not reset them.
  return Parser(pattern).parse(root, group_count, error);
}

}  // namespace tovik::regex_detail
