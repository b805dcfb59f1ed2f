#include "support/json/json.h"

#include "support/text/float_parse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <iterator>
#include <new>
#include <type_traits>

#include "support/text/code_point_escapes.h"
#include "support/text/hex_digits.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

// ---- The value ------------------------------------------------------------

JsonKey::JsonKey(std::string_view s) {
  if (s.size() < kTag) {
    std::memcpy(raw_, s.data(), s.size());
    std::memset(raw_ + s.size(), 0, kTag - s.size());
    raw_[kTag] = static_cast<unsigned char>(s.size());
    return;
  }
  char* block = new char[s.size()];
  std::memcpy(block, s.data(), s.size());
  std::memcpy(raw_, &block, sizeof block);
  uint64_t size = s.size();
  for (size_t i = 0; i < 7; ++i) raw_[8 + i] = static_cast<unsigned char>(size >> (8 * i));
  raw_[kTag] = kHeap;
}

JsonKey::JsonKey(JsonKey&& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof raw_);
  other.raw_[kTag] = 0;
}

JsonKey& JsonKey::operator=(const JsonKey& other) {
  if (this != &other) *this = JsonKey(other.view());
  return *this;
}

JsonKey& JsonKey::operator=(JsonKey&& other) noexcept {
  if (this != &other) {
    if (raw_[kTag] == kHeap) release();
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.raw_[kTag] = 0;
  }
  return *this;
}

std::string_view JsonKey::view() const noexcept {
  if (raw_[kTag] != kHeap) return {reinterpret_cast<const char*>(raw_), raw_[kTag]};
  const char* block;
  std::memcpy(&block, raw_, sizeof block);
  uint64_t size = 0;
  for (size_t i = 0; i < 7; ++i) size |= static_cast<uint64_t>(raw_[8 + i]) << (8 * i);
  return {block, static_cast<size_t>(size)};
}

void JsonKey::release() noexcept {
  char* block;
  std::memcpy(&block, raw_, sizeof block);
  delete[] block;
  raw_[kTag] = 0;
}

// Exact-size blocks for strings, arrays and objects, and the one place that
// fills a payload from them.
struct JsonAccess {
  static Json str(const char* data, size_t size) {
    Json j;
    j.kind_ = Json::Kind::Str;
    if (size <= Json::kShortString) {
      if (size > 0) std::memcpy(j.u_.chars, data, size);
      j.short_ = static_cast<uint8_t>(size + 1);
      return j;
    }
    char* block = new char[size];
    std::memcpy(block, data, size);
    j.u_.s = {block, size};
    return j;
  }

  // Moves the n elements at first into a new block.
  static Json arr(Json* first, size_t n) {
    Json j;
    Json* block = nullptr;
    if (n > 0) {
      block = static_cast<Json*>(::operator new(n * sizeof(Json)));
      for (size_t i = 0; i < n; ++i) new (block + i) Json(std::move(first[i]));
    }
    j.u_.a = {block, n};
    j.kind_ = Json::Kind::Arr;
    return j;
  }

  // Moves the n members at first, already sorted and unique, into a new block.
  static Json obj(JsonMember* first, size_t n) {
    Json j;
    JsonMember* block = nullptr;
    if (n > 0) {
      block = static_cast<JsonMember*>(::operator new(n * sizeof(JsonMember)));
      for (size_t i = 0; i < n; ++i) new (block + i) JsonMember(std::move(first[i]));
    }
    j.u_.o = {block, n};
    j.kind_ = Json::Kind::Obj;
    return j;
  }
};

namespace {

bool key_less(const JsonMember& a, const JsonMember& b) noexcept { return a.key.view() < b.key.view(); }

// Sorts members by key bytes (std::string compares as unsigned bytes); of
// equal keys the one that came last wins. Returns the count kept.
size_t sort_members(JsonMember* first, size_t n) {
  bool sorted = true;
  for (size_t i = 1; i < n && sorted; ++i) sorted = key_less(first[i - 1], first[i]);
  if (sorted) return n;
  std::stable_sort(first, first + n, key_less);
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i + 1 < n && first[i + 1].key.view() == first[i].key.view()) continue;
    if (out != i) first[out] = std::move(first[i]);
    ++out;
  }
  return out;
}

}  // namespace

Json Json::boolean(bool b) noexcept {
  Json j;
  j.kind_ = Kind::Bool;
  j.u_.b = b;
  return j;
}

Json Json::integer(__int128 n) noexcept {
  Json j;
  j.kind_ = Kind::Int;
  std::memcpy(j.u_.i, &n, sizeof n);
  return j;
}

__int128 Json::as_int() const noexcept {
  __int128 n;
  std::memcpy(&n, u_.i, sizeof n);
  return n;
}

Json Json::number(double d) noexcept {
  Json j;
  j.kind_ = Kind::Float;
  j.u_.f = d;
  return j;
}

Json Json::string(std::string_view s) { return JsonAccess::str(s.data(), s.size()); }

Json Json::array(std::vector<Json>&& items) { return JsonAccess::arr(items.data(), items.size()); }

Json Json::object(std::vector<JsonMember>&& members) {
  size_t n = sort_members(members.data(), members.size());
  return JsonAccess::obj(members.data(), n);
}

namespace {

bool has_block(const Json& j) noexcept {
  return (j.is_arr() && !j.as_arr().empty()) || (j.is_obj() && !j.as_obj().empty());
}

// The member whose value v is.
JsonMember* member_of(Json* v) noexcept {
  static_assert(std::is_standard_layout_v<JsonMember>);
  return reinterpret_cast<JsonMember*>(reinterpret_cast<char*>(v) - offsetof(JsonMember, value));
}

}  // namespace

// Frees the blocks of a tree of any depth without recursing and without
// allocating (a destructor must work when memory has run out). The elements
// of a block are freed from its end; before going down into the block of an
// element, the element, whose payload is no longer needed, keeps the way
// back up: the element above it and its own place (pointer reversal).
void Json::release() noexcept {
  if (kind_ == Kind::Str) {
    if (!short_) delete[] u_.s.data;
    short_ = 0;
    kind_ = Kind::Null;
    return;
  }
  if (kind_ != Kind::Arr && kind_ != Kind::Obj) return;
  // The block being freed: its kind, where it is, and how many of its
  // elements are left.
  bool object = kind_ == Kind::Obj;
  void* block = object ? static_cast<void*>(u_.o.data) : static_cast<void*>(u_.a.data);
  size_t left = object ? u_.o.size : u_.a.size;
  Json* up = nullptr;  // the element whose block this is; none at the top
  kind_ = Kind::Null;
  for (;;) {
    while (left > 0) {
      --left;
      Json& element = object ? static_cast<JsonMember*>(block)[left].value : static_cast<Json*>(block)[left];
      if (has_block(element)) {
        const bool inner_object = element.kind_ == Kind::Obj;
        void* inner = inner_object ? static_cast<void*>(element.u_.o.data) : static_cast<void*>(element.u_.a.data);
        const size_t inner_size = inner_object ? element.u_.o.size : element.u_.a.size;
        element.kind_ = object ? Kind::Obj : Kind::Arr;  // now the kind of the block it stands in
        element.u_.way = {up, left};
        up = &element;
        object = inner_object;
        block = inner;
        left = inner_size;
        continue;
      }
      if (element.kind_ == Kind::Str && !element.short_) delete[] element.u_.s.data;
      if (object) static_cast<JsonMember*>(block)[left].key.~JsonKey();
    }
    ::operator delete(block);
    if (up == nullptr) return;
    // Back up to the element whose block is now freed.
    Json& element = *up;
    object = element.kind_ == Kind::Obj;
    left = element.u_.way.index;
    up = element.u_.way.up;
    element.kind_ = Kind::Null;
    block = object ? static_cast<void*>(member_of(&element) - left) : static_cast<void*>(&element - left);
    if (object) static_cast<JsonMember*>(block)[left].key.~JsonKey();
  }
}

namespace {

// A scalar or string copied; an array or object as a block of as many
// null elements (members with empty keys), to be filled.
Json shallow_clone(const Json& j) {
  switch (j.kind()) {
    case Json::Kind::Str: return Json::string(j.as_str());
    case Json::Kind::Arr: {
      std::vector<Json> blank(j.as_arr().size());
      return Json::array(std::move(blank));
    }
    case Json::Kind::Obj: {
      std::vector<JsonMember> blank(j.as_obj().size());
      return JsonAccess::obj(blank.data(), blank.size());
    }
    case Json::Kind::Null: return Json();
    case Json::Kind::Bool: return Json::boolean(j.as_bool());
    case Json::Kind::Int: return Json::integer(j.as_int());
    case Json::Kind::Float: return Json::number(j.as_float());
  }
  return Json();
}

}  // namespace

// Depth first on a list of the blocks being filled, not on the machine stack.
// The copy is whole at every step (unfilled places are null), so an
// allocation that fails part way frees it as it stands.
Json Json::clone() const {
  Json root = shallow_clone(*this);
  if (!has_block(*this)) return root;
  struct Filling {
    const Json* from;
    Json* to;
    size_t next;
  };
  std::vector<Filling> open{{this, &root, 0}};
  while (!open.empty()) {
    Filling& f = open.back();
    const bool object = f.from->is_obj();
    const size_t size = object ? f.from->as_obj().size() : f.from->as_arr().size();
    if (f.next == size) {
      open.pop_back();
      continue;
    }
    const size_t at = f.next++;
    const Json* from;
    Json* to;
    if (object) {
      const JsonMember& m = f.from->as_obj()[at];
      JsonMember& copy = f.to->as_obj()[at];
      copy.key = m.key;
      from = &m.value;
      to = &copy.value;
    } else {
      from = &f.from->as_arr()[at];
      to = &f.to->as_arr()[at];
    }
    *to = shallow_clone(*from);
    if (has_block(*from)) open.push_back({from, to, 0});
  }
  return root;
}

const Json* Json::find(std::string_view key) const noexcept {
  if (kind_ != Kind::Obj) return nullptr;
  const JsonMember* first = u_.o.data;
  const JsonMember* last = first + u_.o.size;
  const JsonMember* it = std::lower_bound(
      first, last, key, [](const JsonMember& m, std::string_view k) { return m.key.view() < k; });
  if (it == last || it->key.view() != key) return nullptr;
  return &it->value;
}

Json* Json::find(std::string_view key) noexcept {
  return const_cast<Json*>(static_cast<const Json*>(this)->find(key));
}

JsonEscapedChar json_unicode_escape(char32_t unit, std::string_view after) noexcept {
  if (unit < 0xD800 || unit > 0xDFFF) return {unit, 0};
  if (unit <= 0xDBFF && after.size() >= 6 && after[0] == '\\' && after[1] == 'u') {
    char32_t low = 0;
    for (size_t i = 2; i < 6; ++i) {
      const int v = hex_digit_value(after[i]);
      if (v < 0) return {utf8::kReplacement, 0};
      low = (low << 4) | static_cast<char32_t>(v);
    }
    if (low >= 0xDC00 && low <= 0xDFFF) return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), 6};
  }
  return {utf8::kReplacement, 0};
}

// ---- The reader -----------------------------------------------------------
//
// One pass over the bytes without backtracking. Each step returns false
// after storing the message in the cursor; the first failure ends the whole
// read.

namespace {

struct JsonCursor {
  std::string_view text;
  size_t pos = 0;
  bool non_finite = false;  // NaN, Infinity and -Infinity read as floats
  size_t max_depth = kJsonMaxDepth;
  // Whether a step found the end of the text where a byte could have
  // changed what it did. A failure without it comes from the bytes read
  // alone, so every text that begins with them fails alike.
  bool saw_end = false;
  const JsonPlace* place = nullptr;  // where a message names its byte; null: pos itself
  std::string error;
  // Elements and members of the containers being read, innermost on top.
  // Each container takes its own off the top in one exact-size allocation,
  // so arrays and objects do not grow step by step.
  std::vector<Json> items;
  std::vector<JsonMember> members;
  std::string buffer;  // the string value being read
};

bool fail(JsonCursor& c, std::string message) {
  c.error = std::move(message);
  return false;
}

// The byte a message names.
size_t shown_place(const JsonCursor& c, size_t pos) { return c.place && *c.place ? (*c.place)(pos) : pos; }

bool fail_at(JsonCursor& c, const char* before, size_t pos, const char* after) {
  std::string m = before;
  m += std::to_string(shown_place(c, pos));
  m += after;
  return fail(c, std::move(m));
}

// "第 {} 字节处有非法字符 {}": the character that begins at the byte, as
// it is written. A byte that begins no character (a stray continuation
// byte, a lead byte whose sequence is cut or broken: a text that is not
// UTF-8) is named as a byte, \xHH, as a C0 control or DEL is (\x00,
// \x1B); any other character a terminal would act on or turn the line
// around by, or that would show nothing at the end of the message (a C1
// control, a bidirectional control or mark, a byte-order mark, U+200B,
// U+00A0: is_unseen_when_named), is named by its code point, \uHHHH, or
// \UHHHHHHHH beyond U+FFFF.
bool fail_illegal_char(JsonCursor& c) {
  std::string m = "第 " + std::to_string(shown_place(c, c.pos)) + " 字节处有非法字符 ";
  size_t end = c.pos;
  utf8::decode(c.text, end);
  const std::string_view here = c.text.substr(c.pos, end - c.pos);
  const auto byte = static_cast<unsigned char>(here[0]);
  if (byte >= 0x80 && !utf8::is_valid(here)) {
    m += "\\x";
    m += kUpperHexDigits[byte >> 4];
    m += kUpperHexDigits[byte & 15];
  } else {
    append_escaped_text(m, here, is_unseen_when_named, {.byte_escapes_below = 0x80});
  }
  return fail(c, std::move(m));
}

inline void skip_ws(JsonCursor& c) noexcept {
  const char* s = c.text.data();
  size_t n = c.text.size(), p = c.pos;
  while (p < n && (s[p] == ' ' || s[p] == '\n' || s[p] == '\r' || s[p] == '\t')) ++p;
  if (p == n) c.saw_end = true;
  c.pos = p;
}

// Whether the word stands `offset` bytes past the position. A text that
// ends inside the word, matching it so far, has seen its end.
inline bool at(JsonCursor& c, std::string_view word, size_t offset = 0) noexcept {
  const std::string_view here = c.text.substr(c.pos + offset, word.size());
  if (here == word) return true;
  if (here.size() < word.size() && word.starts_with(here)) c.saw_end = true;
  return false;
}

inline bool is_digit(char ch) noexcept { return ch >= '0' && ch <= '9'; }

bool expect_json_literal(JsonCursor& c, std::string_view word, Json value, Json& out) {
  if (!at(c, word)) return fail_at(c, "第 ", c.pos, " 字节处解析失败");
  c.pos += word.size();
  out = std::move(value);
  return true;
}

// Scans the longest run that fits a number (an optional '-', digits, one
// point before any exponent, one exponent marker with an optional sign) and
// converts it: a point or exponent makes a double, otherwise a 128-bit integer.
bool parse_json_number(JsonCursor& c, Json& out) {
  const char* s = c.text.data();
  size_t n = c.text.size(), start = c.pos, p = c.pos;
  bool negative = false, point = false, exponent = false;
  if (s[p] == '-') {
    negative = true;
    ++p;
  }
  while (p < n) {
    char ch = s[p];
    if (is_digit(ch)) {
      ++p;
    } else if (ch == '.' && !point && !exponent) {
      point = true;
      ++p;
    } else if ((ch == 'e' || ch == 'E') && !exponent) {
      exponent = true;
      ++p;
      if (p < n && (s[p] == '+' || s[p] == '-')) ++p;
    } else {
      break;
    }
  }
  if (p == n) c.saw_end = true;
  c.pos = p;
  std::string_view slice(s + start, p - start);

  if (point || exponent) {
    // Shape: mantissa with at least one digit on either side of the point,
    // then an exponent with at least one digit.
    size_t i = negative ? 1 : 0, int_digits = 0, frac_digits = 0;
    while (i < slice.size() && is_digit(slice[i])) ++i, ++int_digits;
    if (i < slice.size() && slice[i] == '.') {
      ++i;
      while (i < slice.size() && is_digit(slice[i])) ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return fail(c, "非法浮点");
    if (i < slice.size()) {  // the exponent marker
      ++i;
      if (i < slice.size() && (slice[i] == '+' || slice[i] == '-')) ++i;
      size_t exp_digits = 0;
      while (i < slice.size() && is_digit(slice[i])) ++i, ++exp_digits;
      if (exp_digits == 0) return fail(c, "非法浮点");
    }
    double d = 0;
    auto [end, ec] = std::from_chars(slice.data(), slice.data() + slice.size(), d, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
      d = out_of_range_literal(slice);
    } else if (ec != std::errc() || end != slice.data() + slice.size()) {
      return fail(c, "非法浮点");
    }
    out = Json::number(d);
    return true;
  }

  // Integer: accumulate the magnitude, which may reach 2^127 for a negative.
  // The first 18 digits cannot overflow 64 bits; 128-bit steps come after.
  size_t i = negative ? 1 : 0;
  if (i == slice.size()) return fail(c, "非法整数");
  using u128 = unsigned __int128;
  const u128 limit = (static_cast<u128>(1) << 127) - (negative ? 0 : 1);
  const u128 limit_tens = limit / 10;
  const unsigned limit_units = static_cast<unsigned>(limit % 10);
  uint64_t small = 0;
  size_t small_end = std::min(slice.size(), i + 18);
  for (; i < small_end; ++i) small = small * 10 + static_cast<uint64_t>(slice[i] - '0');
  u128 magnitude = small;
  for (; i < slice.size(); ++i) {
    unsigned digit = static_cast<unsigned>(slice[i] - '0');
    if (magnitude > limit_tens || (magnitude == limit_tens && digit > limit_units)) return fail(c, "非法整数");
    magnitude = magnitude * 10 + digit;
  }
  // -(m - 1) - 1 reaches -2^127 without overflowing on the way.
  __int128 value = !negative        ? static_cast<__int128>(magnitude)
                   : magnitude == 0 ? 0
                                    : -static_cast<__int128>(magnitude - 1) - 1;
  out = Json::integer(value);
  return true;
}

// The position is at the opening quote. Runs of plain bytes are appended in
// one piece, so a string without escapes costs one allocation at most.
bool parse_json_string(JsonCursor& c, std::string& out) {
  const char* s = c.text.data();
  size_t n = c.text.size(), p = c.pos + 1, run = p;
  out.clear();
  while (p < n) {
    unsigned char b = static_cast<unsigned char>(s[p]);
    if (b == '"') {
      out.append(s + run, p - run);
      c.pos = p + 1;
      return true;
    }
    if (b == '\\') {
      out.append(s + run, p - run);
      ++p;
      if (p >= n) {
        c.saw_end = true;
        return fail(c, "转义未完成");
      }
      char e = s[p++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '/': out.push_back('/'); break;
        case '\\': out.push_back('\\'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (n - p < 4) {
            c.saw_end = true;
            return fail(c, "转义未完成");
          }
          char32_t cp = 0;
          for (int k = 0; k < 4; ++k) {
            int v = hex_digit_value(s[p + k]);
            if (v < 0) return fail(c, "非法 unicode 转义");
            cp = (cp << 4) | static_cast<char32_t>(v);
          }
          p += 4;
          // A pair's low half cut short by the end is read on its own next,
          // where the end is seen.
          const JsonEscapedChar escaped = json_unicode_escape(cp, std::string_view(s + p, n - p));
          utf8::append(out, escaped.ch);
          p += escaped.taken;
          break;
        }
        default: return fail(c, "非法转义字符");
      }
      run = p;
      continue;
    }
    if (b < 0x80) {
      ++p;
      continue;
    }
    // Length from the lead byte; a stray continuation byte or 0xF8 and
    // above counts one byte and is refused as such.
    size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (len == 1) return fail(c, "非法 UTF-8");
    if (len > n - p) {
      c.saw_end = true;
      return fail(c, "字符串 UTF-8 截断");
    }
    if (!utf8::is_valid(std::string_view(s + p, len))) return fail(c, "非法 UTF-8");
    p += len;
  }
  c.saw_end = true;
  return fail(c, "字符串未闭合");
}

// A value that is not an array or object; the position is at its first
// byte, past any whitespace.
bool parse_json_scalar(JsonCursor& c, Json& out) {
  switch (c.text[c.pos]) {
    case '"': {
      if (!parse_json_string(c, c.buffer)) return false;
      out = JsonAccess::str(c.buffer.data(), c.buffer.size());
      return true;
    }
    case 't': return expect_json_literal(c, "true", Json::boolean(true), out);
    case 'f': return expect_json_literal(c, "false", Json::boolean(false), out);
    case 'n': return expect_json_literal(c, "null", Json(), out);
    // The bytecode document's spellings of non-finite floats, read only
    // where asked for; anywhere else, and any other word beginning with these
    // letters, they are illegal characters.
    case 'N':
      if (!c.non_finite || !at(c, "NaN")) return fail_illegal_char(c);
      c.pos += 3;
      out = Json::number(std::numeric_limits<double>::quiet_NaN());
      return true;
    case 'I':
      if (!c.non_finite || !at(c, "Infinity")) return fail_illegal_char(c);
      c.pos += 8;
      out = Json::number(std::numeric_limits<double>::infinity());
      return true;
    case '-':
      if (c.non_finite && at(c, "Infinity", 1)) {
        c.pos += 9;
        out = Json::number(-std::numeric_limits<double>::infinity());
        return true;
      }
      return parse_json_number(c, out);
    default:
      if (is_digit(c.text[c.pos])) return parse_json_number(c, out);
      return fail_illegal_char(c);
  }
}

// A member's key and the colon after it, at the position where the key
// should start; the member goes on the cursor's list, its value to come.
bool parse_json_member_key(JsonCursor& c) {
  skip_ws(c);
  if (c.pos >= c.text.size()) return fail(c, "字符串未闭合");
  if (c.text[c.pos] != '"') return fail_illegal_char(c);
  if (!parse_json_string(c, c.buffer)) return false;
  JsonKey key(c.buffer);
  skip_ws(c);
  if (c.pos >= c.text.size() || c.text[c.pos] != ':') return fail_at(c, "第 ", c.pos, " 字节处缺冒号");
  ++c.pos;
  c.members.push_back({std::move(key), Json()});
  return true;
}

// One value with everything inside it. The arrays and objects being read
// wait on a list rather than on the machine stack, so the depth a text may
// have does not hang on `ulimit -s` (a server reads its messages on
// whatever stack it has): only the reader's depth limit bounds it. The json module's
// reader (stdlib/json_codec.cpp) is built the same way, with its own
// messages and values.
bool parse_json_value(JsonCursor& c, Json& out) {
  struct Open {
    bool object;
    size_t base;  // where its elements or members start on the cursor's lists
  };
  std::vector<Open> open;
  for (;;) {
    // A value starts here: a scalar, an empty array or object, or the first
    // element or member of a new one.
    skip_ws(c);
    if (c.pos >= c.text.size()) return fail(c, "意外到达输入末尾");
    Json value;
    const char first = c.text[c.pos];
    if (first == '[' || first == '{') {
      if (open.size() + 1 > c.max_depth) {
        return fail_at(c, "第 ", c.pos, (" 字节处嵌套超过 " + std::to_string(c.max_depth) + " 层").c_str());
      }
      const bool object = first == '{';
      ++c.pos;
      skip_ws(c);
      if (c.pos < c.text.size() && c.text[c.pos] == (object ? '}' : ']')) {
        ++c.pos;
        value = object ? JsonAccess::obj(nullptr, 0) : JsonAccess::arr(nullptr, 0);
      } else {
        open.push_back({object, object ? c.members.size() : c.items.size()});
        if (object && !parse_json_member_key(c)) return false;
        continue;
      }
    } else if (!parse_json_scalar(c, value)) {
      return false;
    }
    // The value goes into the innermost open array or object, which may end
    // after it, and so on outwards; a comma leads to the next value.
    for (;;) {
      if (open.empty()) {
        out = std::move(value);
        return true;
      }
      const Open top = open.back();
      if (top.object) {
        c.members.back().value = std::move(value);
      } else {
        c.items.push_back(std::move(value));
      }
      skip_ws(c);
      if (c.pos < c.text.size() && c.text[c.pos] == ',') {
        ++c.pos;
        if (top.object && !parse_json_member_key(c)) return false;
        break;
      }
      if (c.pos >= c.text.size() || c.text[c.pos] != (top.object ? '}' : ']')) {
        return fail_at(c, "第 ", c.pos, top.object ? " 字节处对象未闭合" : " 字节处数组未闭合");
      }
      ++c.pos;
      if (top.object) {
        size_t kept = sort_members(c.members.data() + top.base, c.members.size() - top.base);
        value = JsonAccess::obj(c.members.data() + top.base, kept);
        c.members.resize(top.base);
      } else {
        value = JsonAccess::arr(c.items.data() + top.base, c.items.size() - top.base);
        c.items.resize(top.base);
      }
      open.pop_back();
    }
  }
}

// The whole text as one value; on a failure the cursor stays where reading
// stopped.
bool parse_json_text(JsonCursor& c, Json& value) {
  if (!parse_json_value(c, value)) return false;
  skip_ws(c);
  if (c.pos != c.text.size()) return fail_at(c, "第 ", c.pos, " 字节处有多余内容");
  return true;
}

}  // namespace

JsonParseResult parse_json(std::string_view text, JsonNonFinite non_finite, const JsonPlace& place,
                           size_t max_depth) {
  JsonCursor c;
  c.text = text;
  c.place = &place;
  c.non_finite = non_finite == JsonNonFinite::Accept;
  c.max_depth = max_depth;
  // A text of n bytes holds fewer than n / 2 + 1 elements, so reserving that
  // (capped: untouched capacity costs address space only) spares the
  // element stack its step-by-step growth on large documents.
  c.items.reserve(std::min<size_t>(text.size() / 2 + 1, size_t{1} << 20));
  Json value;
  if (!parse_json_text(c, value)) return JsonParseResult::failure(std::move(c.error));
  return JsonParseResult(std::move(value));
}

namespace {

// Every step of the reader that found the end of the text says so
// (JsonCursor::saw_end): there a longer text could have gone on, or failed
// otherwise ("转义未完成" becomes "非法 unicode 转义" once the four bytes of
// a \u escape are there). A failure that no step met the end on was decided
// by the bytes read, the same for every text that begins with them. A text
// that ends in a NUL or a U+FFFD outside a string always fails so, however
// far back the failure lies (a word cut by it, "tr", fails at its first
// byte); inside a string either is a character of it, which a longer text
// may close.
bool reading_stops_at_final_char(std::string_view text, bool non_finite) {
  if (!text.ends_with('\0') && !text.ends_with(utf8::kReplacementBytes)) return false;
  JsonCursor c;
  c.text = text;
  c.non_finite = non_finite;
  Json value;
  return !parse_json_text(c, value) && !c.saw_end;
}

}  // namespace

bool json_reading_stops_at_final_char(std::string_view text) { return reading_stops_at_final_char(text, false); }

bool json_reading_with_non_finite_stops_at_final_char(std::string_view text) {
  return reading_stops_at_final_char(text, true);
}

}  // namespace tovik
