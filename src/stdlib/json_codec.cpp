#include "stdlib/json_codec.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/errors.h"
#include "runtime/objects.h"
#include "runtime/text.h"
#include "support/json/json.h"
#include "support/json/json_out.h"
#include "support/text/float_parse.h"
#include "support/text/float_text.h"
#include "support/text/hex_digits.h"
#include "support/text/int_text.h"
#include "support/text/utf8.h"
#include "support/time/calendar.h"

namespace tovik {

namespace {

// ---- writing ----------------------------------------------------------------

class JsonWriter {
 public:
  JsonWriter(bool pretty, size_t indent, TextBuilder& out) : pretty_(pretty), indent_(indent), out_(out) {}

  // How many characters the bytes written hold: every byte but those that
  // continue a character, which only the quoted strings bring.
  size_t chars() const noexcept { return out_.size() - continuing_; }

  // Nesting is followed on a list of open containers rather than by
  // recursion, so the depth a value may have does not hang on the machine
  // stack (`ulimit -s`): only kJsonValueMaxDepth bounds it.
  Status write(const Value& v, size_t level) {
    if (!is_open_container(v)) {
      write_leaf(v);  // a single level at most: within the bound
      return {};
    }
    struct Frame {
      const Value* container;
      size_t next;  // the item or the dict's place to write next
      bool first;
    };
    std::vector<Frame> frames;
    TVK_CHECK(open(v));
    frames.push_back({&v, 0, true});
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const size_t at = level + frames.size() - 1;
      const Value& container = *frame.container;
      const bool dict = container.is(Tag::Dict);
      if (dict) frame.next = container.as_dict().live_place(frame.next);
      const size_t size = dict ? container.as_dict().place_end() : container.as_list().items.size();
      if (frame.next == size) {
        closing(at, dict ? '}' : ']');
        frames.pop_back();
        continue;
      }
      separator(frame.first, at);
      frame.first = false;
      const Value* item;
      if (dict) {
        const DictEntry& entry = container.as_dict().at(frame.next);
        write_key(entry.key);
        out_.append(": ");
        item = &entry.value;
      } else {
        item = &container.as_list().items[frame.next];
      }
      ++frame.next;
      if (is_open_container(*item)) {
        TVK_CHECK(open(*item));
        frames.push_back({item, 0, true});
      } else {
        // An empty list or dict is a level of its own to the reader too.
        if (item->is(Tag::List) || item->is(Tag::Dict)) TVK_CHECK(within_bound());
        write_leaf(*item);
      }
    }
    return {};
  }

 private:
  // A list or dict with something in it: written between brackets on
  // lines of its own.
  static bool is_open_container(const Value& v) {
    if (v.is(Tag::List)) return !v.as_list().items.empty();
    if (v.is(Tag::Dict)) return !v.as_dict().empty();
    return false;
  }

  // Anything else, empty lists and dicts included.
  void write_leaf(const Value& v) {
    switch (v.tag()) {
      case Tag::Null: out_.append("null"); return;
      case Tag::Bool: out_.append(v.as_bool() ? "true" : "false"); return;
      case Tag::Int: {
        char digits[kI128TextMax];
        out_.append(i128_text(v.as_int(), digits));
        return;
      }
      case Tag::Float: out_.append(float_to_json_text(v.as_float())); return;
      case Tag::Text: quoted(v.as_text()); return;
      case Tag::Decimal: quoted(decimal_to_string(v.as_decimal().value)); return;
      case Tag::DateTime: quoted(datetime_text(v.as_datetime().value)); return;
      case Tag::List: out_.append("[]"); return;
      case Tag::Dict: out_.append("{}"); return;
      default: quoted(value_to_display_string(v)); return;
    }
  }

  // Whether one more list or dict, inside those open now, stays within the
  // bound. The reader counts every bracket that opens, an empty list's or
  // dict's too, and refuses a text deeper than the bound: the writer
  // refuses what the reader would, so whatever it writes reads back.
  Status within_bound() const {
    if (open_.size() >= kJsonValueMaxDepth)
      return run_error(ErrorKind::ValueError,
                       "要转成 JSON 的值嵌套超过 " + std::to_string(kJsonValueMaxDepth) + " 层，没法写出来");
    return {};
  }

  // Refuses a container already being written (it contains itself) and
  // nesting beyond the bound; otherwise marks it open until `closing` and
  // writes its opening bracket.
  Status open(const Value& container) {
    const Object* obj = container.object();
    for (const Object* o : open_)
      if (o == obj)
        return run_error(ErrorKind::ValueError,
                         "要转成 JSON 的" + value_type_name(container) + "包含了它自己，没法写出来");
    TVK_CHECK(within_bound());
    open_.push_back(obj);
    out_.push_back(container.is(Tag::Dict) ? '{' : '[');
    return {};
  }

  void separator(bool first, size_t level) {
    if (!first) out_.append(pretty_ ? "," : ", ");
    if (pretty_) new_line(level + 1);
  }

  void closing(size_t level, char bracket) {
    if (pretty_) new_line(level);
    out_.push_back(bracket);
    open_.pop_back();
  }

  void new_line(size_t level) {
    const size_t blanks = indent_ * level;
    char* at = out_.extend(1 + blanks);
    *at = '\n';
    std::memset(at + 1, ' ', blanks);
  }

  void quoted(std::string_view s) {
    append_quoted_json_string(out_, s);
    continuing_ += s.size() - utf8::char_count(s);
  }

  void write_key(const Value& key) {
    switch (key.tag()) {
      case Tag::Text: quoted(key.as_text()); return;
      case Tag::Null: out_.append("\"null\""); return;
      case Tag::Bool: out_.append(key.as_bool() ? "\"true\"" : "\"false\""); return;
      case Tag::Int: {
        char digits[kI128TextMax];
        out_.push_back('"');
        out_.append(i128_text(key.as_int(), digits));
        out_.push_back('"');
        return;
      }
      case Tag::Float: quoted(float_to_json_text(key.as_float())); return;
      default: quoted(value_to_display_string(key)); return;
    }
  }

  bool pretty_;
  size_t indent_;
  TextBuilder& out_;
  size_t continuing_ = 0;  // bytes written that continue a character
  std::vector<const Object*> open_;
};

// ---- reading ----------------------------------------------------------------

constexpr std::string_view kNotJson = "不是有效的 JSON 文本：";

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The key texts of one document: the objects of a document mostly repeat
// the same few keys (its records' fields), so each distinct key is one text
// that every object holding it shares, as the header of a CSV file is, and
// a document of many records holds its keys once rather than in every
// record (a dict that hashes a key finds the hash noted in the shared
// text too). An open-addressing table of the texts, at most half full; it
// stops taking new keys at kMaxKeys (a document whose keys are mostly
// distinct, an object keyed by ids, would gain nothing from it) and goes on
// sharing those it has.
class KeyTexts {
 public:
  Value text(std::string_view key) {
    if (slots_.empty()) slots_.resize(kFirstSlots);
    const size_t mask = slots_.size() - 1;
    for (size_t at = std::hash<std::string_view>()(key) & mask;; at = (at + 1) & mask) {
      Value& slot = slots_[at];
      if (slot.is_null()) {
        if (used_ >= kMaxKeys) return Value::text(key);
        slot = Value::text(key);
        Value shared = slot;
        if (++used_ * 2 > slots_.size()) grow();
        return shared;
      }
      if (slot.as_text() == key) return slot;
    }
  }

 private:
  static constexpr size_t kFirstSlots = 32;
  static constexpr size_t kMaxKeys = 4096;

  void grow() {
    std::vector<Value> old(slots_.size() * 2);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (Value& key : old) {
      if (key.is_null()) continue;
      size_t at = std::hash<std::string_view>()(key.as_text()) & mask;
      while (!slots_[at].is_null()) at = (at + 1) & mask;
      slots_[at] = std::move(key);
    }
  }

  std::vector<Value> slots_;  // empty, or a power of two long
  size_t used_ = 0;
};

class JsonTextReader {
 public:
  explicit JsonTextReader(std::string_view text) : text_(text) {}

  RunResult read_document() {
    Value v = TVK_TRY(read_nested());
    skip_space();
    if (pos_ < text_.size()) return run_error(ErrorKind::ValueError, std::string(kNotJson) + "末尾有多余内容");
    return v;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void skip_space() {
    while (!at_end() && is_json_space(peek())) ++pos_;
  }

  // The positioned error: `byte_pos` is the byte offset of the character
  // meant (the text's length for "after the end"), shown counted in
  // characters from 1.
  RunError syntax_error(std::string_view reason, size_t byte_pos) const {
    const size_t chars = utf8::char_count(text_.substr(0, std::min(byte_pos, text_.size())));
    return run_error(ErrorKind::ValueError, std::string(kNotJson) + std::string(reason) + "（第 " +
                                                std::to_string(chars + 1) + " 个字符附近）");
  }

  // One value with everything inside it. Arrays and objects being read
  // wait on a list rather than on the machine stack, so the depth a text
  // may have does not hang on `ulimit -s`: only kJsonValueMaxDepth bounds
  // it.
  RunResult read_nested() {
    struct Open {
      bool object;
      ValueVector items;             // of an array
      std::vector<DictEntry> entries;  // of an object
      Value key;                     // of the entry whose value comes next
    };
    std::vector<Open> open;
    for (;;) {
      // A value starts here: a scalar, an empty array or object, or the
      // first item or entry of a new one.
      skip_space();
      if (at_end()) return syntax_error("内容不完整", pos_);
      Value value;
      const char c = peek();
      if (c == '[' || c == '{') {
        TVK_CHECK(enter());
        ++pos_;
        skip_space();
        if (!at_end() && peek() == (c == '[' ? ']' : '}')) {
          ++pos_;
          --depth_;
          value = c == '[' ? make_list() : make_dict();
        } else {
          open.push_back({c == '{', {}, {}, {}});
          if (c == '{') open.back().key = TVK_TRY(read_key());
          continue;
        }
      } else {
        value = TVK_TRY(read_scalar());
      }
      // The value goes into the innermost open array or object, which may
      // end after it, and so on outwards; a comma leads to the next value.
      for (;;) {
        if (open.empty()) return value;
        Open& top = open.back();
        if (top.object)
          top.entries.push_back({std::move(top.key), std::move(value)});
        else
          top.items.push_back(std::move(value));
        skip_space();
        if (at_end())
          return syntax_error(top.object ? "对象没有收尾的 }" : "数组没有收尾的 ]", text_.size());
        if (peek() == ',') {
          ++pos_;
          if (top.object) top.key = TVK_TRY(read_key());
          break;
        }
        if (peek() != (top.object ? '}' : ']'))
          return syntax_error(top.object ? "对象里应该是 , 或 }" : "数组里应该是 , 或 ]", pos_);
        ++pos_;
        --depth_;
        // A repeated key keeps its first place and takes its last value.
        value = top.object ? dict_value_from_pairs(std::move(top.entries)) : make_list(std::move(top.items));
        open.pop_back();
      }
    }
  }

  // The key of an object's entry and the colon after it.
  Result<Value> read_key() {
    skip_space();
    if (at_end() || peek() != '"') return syntax_error("对象的键要用双引号包起来", pos_);
    Value key = keys_.text(TVK_TRY(read_string()));
    skip_space();
    if (at_end() || peek() != ':') return syntax_error("键后面要跟一个冒号", pos_);
    ++pos_;
    return key;
  }

  // A value other than an array or object; pos_ is at its first character.
  RunResult read_scalar() {
    switch (peek()) {
      case '"': return Value::text(TVK_TRY(read_string()));
      case 't': return read_word("true", Value::boolean(true));
      case 'f': return read_word("false", Value::boolean(false));
      case 'n': return read_word("null", Value::null());
      case 'N': return read_word("NaN", Value::from_double(std::numeric_limits<double>::quiet_NaN()));
      case 'I': return read_word("Infinity", Value::from_double(std::numeric_limits<double>::infinity()));
      case '-':
        if (text_.substr(pos_).starts_with("-Infinity")) {
          pos_ += 9;
          return Value::from_double(-std::numeric_limits<double>::infinity());
        }
        return read_number();
      default: return read_number();
    }
  }

  RunResult read_word(std::string_view word, Value value) {
    if (!text_.substr(pos_).starts_with(word)) return syntax_error("认不出这个字面量", pos_);
    pos_ += word.size();
    return value;
  }

  RunResult read_number() {
    const size_t start = pos_;
    bool fractional = false;
    if (peek() == '-') ++pos_;
    while (!at_end()) {
      const char c = peek();
      if (is_digit(c)) {
        ++pos_;
      } else if (c == '.') {
        fractional = true;
        ++pos_;
      } else if (c == 'e' || c == 'E') {
        fractional = true;
        ++pos_;
        if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      } else {
        break;
      }
    }
    if (pos_ == start) return syntax_error("这里应该是一个值", start);
    const std::string_view number = text_.substr(start, pos_ - start);
    if (fractional) {
      if (std::optional<double> d = parse_float_text(number)) return Value::from_double(*d);
      return unreadable_number(number);
    }
    // Digits only now, after an optional minus sign.
    const bool negative = number[0] == '-';
    const std::string_view digits = number.substr(negative ? 1 : 0);
    if (digits.empty()) return unreadable_number(number);  // a lone minus sign
    const std::optional<i128> n = parse_i128_text(number);
    if (!n)
      return run_error(ErrorKind::ValueError,
                       "整数「" + std::string(number) + "」超出 Telv 宿主能表示的范围（约 1.7e38）");
    return Value::integer(*n);
  }

  static RunError unreadable_number(std::string_view number) {
    return run_error(ErrorKind::ValueError, std::string(kNotJson) + "数字「" + std::string(number) + "」读不出来");
  }

  Status enter() {
    if (++depth_ > kJsonValueMaxDepth)
      return syntax_error("嵌套超过 " + std::to_string(kJsonValueMaxDepth) + " 层", pos_);
    return {};
  }

  // The four hex digits after \u; pos_ is just after the u. The escape is
  // cut short when fewer than four characters are left, counted as the
  // message's place counts them: "\u1中" has five bytes left but three
  // characters.
  Result<uint32_t> read_hex4() {
    size_t left = 0;
    for (size_t at = pos_; left < 4 && at < text_.size(); ++left) utf8::decode(text_, at);
    if (left < 4) return syntax_error("转义不完整", pos_);
    uint32_t unit = 0;
    for (size_t i = 0; i < 4; ++i) {
      const int h = hex_digit_value(text_[pos_ + i]);
      if (h < 0) return run_error(ErrorKind::ValueError, std::string(kNotJson) + "\\u 后面要是四位十六进制");
      unit = unit * 16 + static_cast<uint32_t>(h);
    }
    pos_ += 4;
    return unit;
  }

  // A string's characters: a view of the text itself where the string has
  // no escapes, else of the reader's own buffer (good until the next string).
  Result<std::string_view> read_string() {
    ++pos_;  // the opening quotation mark
    size_t run = pos_;
    while (run < text_.size() && text_[run] != '"' && text_[run] != '\\') ++run;
    if (run < text_.size() && text_[run] == '"') {
      const std::string_view plain = text_.substr(pos_, run - pos_);
      pos_ = run + 1;
      return plain;
    }
    std::string& out = escaped_;
    out.clear();
    for (;;) {
      // Copy the plain run up to the next quotation mark or backslash.
      while (run < text_.size() && text_[run] != '"' && text_[run] != '\\') ++run;
      out.append(text_.substr(pos_, run - pos_));
      pos_ = run;
      if (at_end()) return syntax_error("字符串没有收尾的引号", text_.size());
      if (peek() == '"') {
        ++pos_;
        return std::string_view(out);
      }
      // A backslash.
      const size_t backslash = pos_;
      ++pos_;
      if (at_end()) return syntax_error("字符串没有收尾的引号", text_.size());
      const char e = peek();
      ++pos_;
      switch (e) {
        case '"': out += '"'; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          // A surrogate pair is one character, a half alone U+FFFD, as
          // every JSON text is read; the low half of a pair is ASCII, so
          // the bytes it takes are its characters. One cut short is read on
          // its own next, and read_hex4 says so.
          const uint32_t unit = TVK_TRY(read_hex4());
          const JsonEscapedChar escaped = json_unicode_escape(unit, text_.substr(pos_));
          utf8::append(out, escaped.ch);
          pos_ += escaped.taken;
          break;
        }
        default: {
          // Positioned two characters after the backslash.
          size_t after = backslash + 1;
          utf8::decode(text_, after);
          return syntax_error("认不出这个转义", after);
        }
      }
      run = pos_;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t depth_ = 0;
  std::string escaped_;  // the characters of the latest string that had escapes
  KeyTexts keys_;
};

}  // namespace

RunResult value_to_json_text(const Value& value, bool pretty, size_t indent, size_t level) {
  TextBuilder out;
  JsonWriter writer(pretty, indent, out);
  TVK_CHECK(writer.write(value, level));
  return out.take_counted(writer.chars());
}

RunResult json_text_to_value(std::string_view text) { return JsonTextReader(text).read_document(); }

std::string float_to_json_text(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
  return float_to_repr_string(x);
}

}  // namespace tovik
