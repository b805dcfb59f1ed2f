// The JSON room (support/json/): the one reader every JSON text the tool
// reads goes through (this header), the reading of a message too large to
// hold that keeps only its id and method and reads as this reader does
// (json_head_scan.h), the values its messages and documents are written
// from with their two writers (json_out.h), and the quoting of the table
// dumps (dump_json.h). Its rules: reading is strict about structure and
// bounded in depth, and nothing here recurses on the nesting, so no input,
// however deep or hostile, exhausts the stack.
//
// JSON values as read, and the reader.
//
// Every JSON text the system reads (bytecode documents, protocol messages,
// package manifests, syntax trees given to the tree walker) goes through
// parse_json and comes out as one Json tree or one error message that names
// the byte offset where reading stopped. The reader is strict about structure
// and lenient about numbers: leading zeros (007), "1." and "-.5" are
// numbers; a number with neither point nor exponent is a 128-bit integer, any
// other a double (correctly rounded, out-of-range magnitudes become an
// infinity or zero). Whitespace is exactly space, tab, LF and CR: a
// byte-order mark is not skipped. Control characters inside strings are
// taken as they are. A character beyond U+FFFF may come raw or as the two
// \u escapes of its surrogate pair, as many writers send it; a surrogate
// half without its partner reads as U+FFFD (json_unicode_escape), so no
// text is refused for its escapes' halves. The bare tokens NaN, Infinity
// and -Infinity are no JSON and are refused like any other illegal
// character, except by the reader of the bytecode document, which writes
// them for non-finite float constants (JsonNonFinite::Accept).
//
// Arrays and objects may nest at most kJsonMaxDepth deep (or as deep as a
// reader whose documents nest deeper asks for), so hostile input ends in an
// error. Neither reading nor freeing, copying (clone) nor turning
// a value into a JsonOut recurses on the nesting: a tree of any depth, read
// or built, is handled on a stack as small as `ulimit -s 128` gives.
//
// A Json owns its whole tree and is move-only (clone() copies on purpose).
// It is 24 bytes: a tag and a 16-byte payload. Strings of up to 16 bytes
// live in the payload itself; longer strings, arrays and objects are
// exact-size heap blocks (pointer and length), so a parsed tree holds no
// spare capacity and a move is a plain copy of the payload. Objects are
// members sorted by key bytes (unsigned, a prefix first) with unique keys,
// looked up by binary search. The read side is not grown in place: build a
// std::vector and hand it to Json::array / Json::object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/outcome.h"

namespace tovik {

inline constexpr int kJsonMaxDepth = 1000;

struct JsonMember;

class Json {
 public:
  // Variant order is fixed.
  enum class Kind : uint8_t { Null, Bool, Int, Float, Str, Arr, Obj };

  Json() noexcept : kind_(Kind::Null), short_(0), u_{.i = {0, 0}} {}
  static Json null() noexcept { return Json(); }
  static Json boolean(bool b) noexcept;
  static Json integer(__int128 n) noexcept;
  static Json number(double d) noexcept;
  static Json string(std::string_view s);
  static Json array(std::vector<Json>&& items);
  // Sorts the members by key; of several members with one key the last wins.
  static Json object(std::vector<JsonMember>&& members);

  Json(Json&& other) noexcept : kind_(other.kind_), short_(other.short_), u_(other.u_) {
    other.kind_ = Kind::Null;
  }
  Json& operator=(Json&& other) noexcept {
    // other may live inside this tree: take it before releasing.
    Kind k = other.kind_;
    uint8_t sh = other.short_;
    Payload p = other.u_;
    other.kind_ = Kind::Null;
    if (kind_ >= Kind::Str) release();
    kind_ = k;
    short_ = sh;
    u_ = p;
    return *this;
  }
  Json(const Json&) = delete;
  Json& operator=(const Json&) = delete;
  ~Json() { if (kind_ >= Kind::Str) release(); }

  Json clone() const;

  Kind kind() const noexcept { return kind_; }
  bool is_null() const noexcept { return kind_ == Kind::Null; }
  bool is_bool() const noexcept { return kind_ == Kind::Bool; }
  bool is_int() const noexcept { return kind_ == Kind::Int; }
  bool is_float() const noexcept { return kind_ == Kind::Float; }
  bool is_str() const noexcept { return kind_ == Kind::Str; }
  bool is_arr() const noexcept { return kind_ == Kind::Arr; }
  bool is_obj() const noexcept { return kind_ == Kind::Obj; }

  // Accessors require the matching kind.
  bool as_bool() const noexcept { return u_.b; }
  __int128 as_int() const noexcept;
  double as_float() const noexcept { return u_.f; }
  std::string_view as_str() const noexcept {
    return short_ ? std::string_view(u_.chars, short_ - 1u) : std::string_view(u_.s.data, u_.s.size);
  }
  std::span<const Json> as_arr() const noexcept { return {u_.a.data, u_.a.size}; }
  // Elements may be changed or moved out.
  std::span<Json> as_arr() noexcept { return {u_.a.data, u_.a.size}; }
  std::span<const JsonMember> as_obj() const noexcept;
  // Values may be changed or moved out; keys must stay as they are.
  std::span<JsonMember> as_obj() noexcept;

  // Member lookup (binary search); nullptr when absent or not an object.
  const Json* find(std::string_view key) const noexcept;
  Json* find(std::string_view key) noexcept;

 private:
  friend struct JsonAccess;
  void release() noexcept;

  static constexpr size_t kShortString = 16;

  Kind kind_;
  uint8_t short_;  // a string held in the payload: its length + 1; else 0
  union Payload {
    bool b;
    char chars[kShortString];
    uint64_t i[2];  // two halves, so the payload needs only 8-byte alignment
    double f;
    struct { char* data; size_t size; } s;
    struct { Json* data; size_t size; } a;
    struct { JsonMember* data; size_t size; } o;
    // While release() frees the block below this element: the element
    // above it, and its own place in the block it stands in.
    struct { Json* up; size_t index; } way;
  } u_;
};

// An owned member key in 16 bytes: up to 15 bytes inline, longer keys in an
// exact-size heap block. Read it through view() (or as a string_view).
class JsonKey {
 public:
  JsonKey() noexcept : raw_{} {}
  JsonKey(std::string_view s);
  JsonKey(const char* s) : JsonKey(std::string_view(s)) {}
  JsonKey(const std::string& s) : JsonKey(std::string_view(s)) {}
  JsonKey(const JsonKey& other) : JsonKey(other.view()) {}
  JsonKey(JsonKey&& other) noexcept;
  JsonKey& operator=(const JsonKey& other);
  JsonKey& operator=(JsonKey&& other) noexcept;
  ~JsonKey() { if (raw_[kTag] == kHeap) release(); }

  std::string_view view() const noexcept;
  operator std::string_view() const noexcept { return view(); }
  friend bool operator==(const JsonKey& a, std::string_view b) noexcept { return a.view() == b; }

 private:
  static constexpr size_t kTag = 15;          // inline length, or kHeap
  static constexpr unsigned char kHeap = 0xFF;
  void release() noexcept;
  unsigned char raw_[16];  // heap form: the pointer, then the size in 7 bytes
};

struct JsonMember {
  JsonKey key;
  Json value;
};

static_assert(sizeof(Json) == 24);
static_assert(sizeof(JsonMember) == 40);

inline std::span<const JsonMember> Json::as_obj() const noexcept { return {u_.o.data, u_.o.size}; }
inline std::span<JsonMember> Json::as_obj() noexcept { return {u_.o.data, u_.o.size}; }

// get_json_field: the member named key (byte-equal) of an object, without a
// copy; nullptr when value is not an object or has no such member.
inline const Json* get_json_field(const Json& value, std::string_view key) noexcept {
  return value.find(key);
}

// A Json or the reader's error message (plain text, no error code).
using JsonParseResult = Outcome<Json>;

// Whether the bare tokens NaN, Infinity and -Infinity read as floats.
enum class JsonNonFinite : uint8_t { Refuse, Accept };

// Where a message names a byte: given the text's own offset, the offset to
// show, in what the text was made from (standard input's bytes, say, where
// each run of bytes that was not UTF-8 reads as U+FFFD's three).
using JsonPlace = std::function<size_t(size_t)>;

// Reads the whole text as one JSON value; anything but whitespace after it is
// an error. A message names its byte through `place` where one is given.
// Arrays and objects nest at most `max_depth` deep.
JsonParseResult parse_json(std::string_view text, JsonNonFinite non_finite = JsonNonFinite::Refuse,
                           const JsonPlace& place = {}, size_t max_depth = kJsonMaxDepth);

// The character of a \u escape in a JSON string, as every reader of JSON
// text takes it (this one and the json module's, stdlib/json_codec.cpp).
// `unit` is the code unit the escape's four digits name and `after` the
// text that follows them. A high surrogate half followed there by the \u
// escape of a low half names, with it, the one character of the pair, and
// the six bytes of that escape are taken too; any other surrogate half
// (a low one, or a high one followed by anything else) names U+FFFD alone,
// and what follows it is read on its own (`\ud83d\u0041` is U+FFFD, A).
// Any other unit is the character it names.
struct JsonEscapedChar {
  char32_t ch;
  size_t taken;  // the bytes of `after` taken with it: 0, or 6 for a pair
};
JsonEscapedChar json_unicode_escape(char32_t unit, std::string_view after) noexcept;

// Whether reading the text, which ends in a NUL or a U+FFFD (what standard
// input's bytes that are not UTF-8 read as), fails whatever follows it:
// then reading every text that begins with it fails with the same message,
// wherever the failure lies (a word such as "tr" cut by it, a number,
// anything before it that stands outside a string). Inside a string it is a
// character, which a longer text may close; inside a \u escape it settles
// once the escape's four bytes are there. A reader of a document that may
// not end (a device, a pipe) stops reading there, as source readers do
// where the tokenizer stops (io/io.h). The second form reads as JsonNonFinite::Accept does, for the
// bytecode document: a text that fails at a NaN or an Infinity without it
// may read on with it.
bool json_reading_stops_at_final_char(std::string_view text);
bool json_reading_with_non_finite_stops_at_final_char(std::string_view text);

}  // namespace tovik
