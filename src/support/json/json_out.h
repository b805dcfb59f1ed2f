// JSON values as written, and the two writers.
//
// Every JSON message or document the system writes (protocol messages, run
// result documents, error lines, the language description, package
// manifests) is built as a JsonOut and turned into text by json_out_to_text
// (one line: ", " between elements and members, ": " after keys) or
// json_out_to_pretty_text (two blanks of indent per level). Objects keep
// their members in the order they were added; nothing keeps keys unique and
// there is no lookup by key: a JsonOut is only ever written.
//
// Floats are written in repr form (1.0, 0.5, 1e-05). A NaN or an infinity
// has no JSON spelling, so both writers write null for it: the text stays
// readable by every JSON reader. A document whose reader must get an
// infinity back (the syntax tree's, where 1e400 is a literal) asks the
// one-line writer for NonFiniteOut::OverflowingNumber: an infinity is then
// the number 1e999 (or -1e999), valid JSON that every reader of doubles,
// parse_json included, reads as that infinity. (The bytecode document,
// which has its own writer, keeps its NaN/Infinity tokens.)
//
// No part of a JsonOut recurses on the nesting: building, copying, freeing
// and writing a tree of any depth work on a stack as small as `ulimit -s
// 128` gives (a server echoes an id as deep as its reader takes).
//
// quote_json_string is the one string quoter of these writers: `"` and `\`
// are escaped, \b \t \n \f \r stand for their characters, other characters
// below U+0020 become \u00xx in lower-case hex, everything else (U+007F,
// all non-ASCII, the slash) is copied as its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/text/hex_digits.h"

namespace tovik {

class Json;
struct JsonOutMember;

class JsonOut {
 public:
  // Variant order is fixed.
  enum class Kind : uint8_t { Null, Str, Int, BigInt, Float, Bool, Arr, Obj };
  using Array = std::vector<JsonOut>;
  using Object = std::vector<JsonOutMember>;  // in insertion order

  JsonOut() noexcept : kind_(Kind::Null) {}
  static JsonOut null() noexcept { return JsonOut(); }
  static JsonOut string(std::string s) noexcept;
  static JsonOut integer(int64_t n) noexcept;
  static JsonOut big_int(__int128 n) noexcept;
  static JsonOut number(double d) noexcept;
  static JsonOut boolean(bool b) noexcept;
  static JsonOut array(Array items = {}) noexcept;
  static JsonOut object(Object members = {}) noexcept;

  JsonOut(const JsonOut& other);
  JsonOut& operator=(const JsonOut& other);
  JsonOut(JsonOut&& other) noexcept;
  JsonOut& operator=(JsonOut&& other) noexcept;
  ~JsonOut();

  Kind kind() const noexcept { return kind_; }

  // Accessors require the matching kind.
  const std::string& as_str() const noexcept { return s_; }
  int64_t as_int() const noexcept { return n_; }
  __int128 as_big_int() const noexcept;
  double as_float() const noexcept { return f_; }
  bool as_bool() const noexcept { return b_; }
  const Array& as_arr() const noexcept { return a_; }
  Array& as_arr() noexcept { return a_; }
  const Object& as_obj() const noexcept { return o_; }
  Object& as_obj() noexcept { return o_; }

  // Builders: append an element to an array, a member to an object.
  void push_back(JsonOut item) { a_.push_back(std::move(item)); }
  void add(std::string key, JsonOut value);

 private:
  void destroy() noexcept;
  // destroy() of an array or object with an element that has elements.
  void free_tree() noexcept;
  void move_from(JsonOut& other) noexcept;

  // While destroy() frees a tree: an element whose vector is being freed
  // holds the vector it stands in and the element above it.
  struct ParkedItems {
    Array items;
    JsonOut* up;
  };
  struct ParkedMembers {
    Object members;
    JsonOut* up;
  };

  Kind kind_;
  union {
    bool b_;
    int64_t n_;
    uint64_t big_[2];  // two halves, so the payload needs only 8-byte alignment
    double f_;
    std::string s_;
    Array a_;
    Object o_;
    ParkedItems parked_items_;
    ParkedMembers parked_members_;
  };
};

struct JsonOutMember {
  std::string key;
  JsonOut value;
};

// One (key, value) of json_out_object_from_pairs. The value is mutable so
// that it can be moved out of the initializer list instead of copied.
struct JsonOutPair {
  std::string_view key;
  mutable JsonOut value;
};

// The builder behind written objects: json_out_object_from_pairs({{"id", ...},
// {"result", ...}}) gives an object with those members in that order, each
// key copied and each value moved in. Duplicates are not checked.
JsonOut json_out_object_from_pairs(std::initializer_list<JsonOutPair> pairs);

// A value read by parse_json, for echoing: integers within 64 bits become
// Int and larger ones BigInt, object members come in the reader's key order.
JsonOut json_to_json_out(const Json& value);
// The same; the value is consumed.
JsonOut json_to_json_out(Json&& value);

// How a float that is not finite is written (see the top): null, or an
// infinity as a number past the doubles (a NaN is null either way).
enum class NonFiniteOut : uint8_t { Null, OverflowingNumber };

// One-line text, no trailing newline.
std::string json_out_to_text(const JsonOut& value, NonFiniteOut non_finite = NonFiniteOut::Null);

// Appends the indented text of value, which stands at nesting level depth
// (0 for a whole document), to out. No trailing newline.
void json_out_to_pretty_text(const JsonOut& value, size_t depth, std::string& out);

// Appends the canonical one-line text of value to out: as json_out_to_text,
// but every object's members sorted by the bytes of their keys (stable, so
// repeated keys keep their order) and floats in repr form even when they are
// not finite. Two values with the same members in different orders have the
// same canonical text, which is what a fingerprint of a document hashes.
void canonical_json_text(const JsonOut& value, std::string& out);

// The JSON string literal of a text, quotation marks included.
std::string quote_json_string(std::string_view text);
// The same, appended to out: a std::string, or any other builder of bytes
// with append(std::string_view) and push_back(char) that grows by itself
// (the json module writes straight into the text it gives).
template <class Out>
void append_quoted_json_string(Out& out, std::string_view text) {
  out.push_back('"');
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b != '"' && b != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (b) {
      case '"': out.append(std::string_view("\\\"")); break;
      case '\\': out.append(std::string_view("\\\\")); break;
      case '\b': out.append(std::string_view("\\b")); break;
      case '\t': out.append(std::string_view("\\t")); break;
      case '\n': out.append(std::string_view("\\n")); break;
      case '\f': out.append(std::string_view("\\f")); break;
      case '\r': out.append(std::string_view("\\r")); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kLowerHexDigits[b >> 4], kLowerHexDigits[b & 0xF]};
        out.append(std::string_view(esc, sizeof esc));
      }
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

}  // namespace tovik
