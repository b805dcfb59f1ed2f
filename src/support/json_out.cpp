/*
 * Holds the tagged union behind a written JSON value and turns such values into text. The kind tag
 * says which union member is alive: factories start from Null, fill in the payload and set the
 * tag, and moving, copying and destroying all switch on it. One-line and canonical text share a
 * walk steered by a flag, while indented text has a walk of its own. Both walks append to one
 * string passed down the tree and use the same quoter for keys and strings.
 */
#include "support/json_out.h"
#include "support/int_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "support/float_text.h"
#include "support/hex_digits.h"
#include "support/json.h"

namespace tovik {

// ---- The value ------------------------------------------------------------

JsonOut JsonOut::string(std::string s) noexcept {
  JsonOut j;
  // Placement new, because no string lives in the union while the value is Null; assigning to s_
  // would use an object never constructed.
  new (&j.s_) std::string(std::move(s));
  j.kind_ = Kind::Str;
  return j;
}

JsonOut JsonOut::integer(int64_t n) noexcept {
  JsonOut j;
  j.kind_ = Kind::Int;
  j.n_ = n;
  return j;
}

JsonOut JsonOut::big_int(__int128 n) noexcept {
  JsonOut j;
  j.kind_ = Kind::BigInt;
  // Goes through memcpy because big_ is aligned to 8 bytes only, less than direct access to an
  // __int128 may assume.
  std::memcpy(j.big_, &n, sizeof n);
  return j;
}

__int128 JsonOut::as_big_int() const noexcept {
  __int128 n;
  std::memcpy(&n, big_, sizeof n);
  return n;
}

JsonOut JsonOut::number(double d) noexcept {
  JsonOut j;
  j.kind_ = Kind::Float;
  j.f_ = d;
  return j;
}

JsonOut JsonOut::boolean(bool b) noexcept {
  JsonOut j;
  j.kind_ = Kind::Bool;
  j.b_ = b;
  return j;
}

JsonOut JsonOut::array(Array items) noexcept {
  JsonOut j;
  new (&j.a_) Array(std::move(items));
  j.kind_ = Kind::Arr;
  return j;
}

JsonOut JsonOut::object(Object members) noexcept {
  JsonOut j;
  new (&j.o_) Object(std::move(members));
  j.kind_ = Kind::Obj;
  return j;
}

// The kind must already be Obj: o_ is used unchecked, and under another kind those bytes belong to
// a different payload.
void JsonOut::add(std::string key, JsonOut value) { o_.push_back({std::move(key), std::move(value)}); }

// Ends the payload's life and leaves a Null, so a second call does nothing and a new payload can
// be constructed in the same storage. Freeing a vector destroys its elements, which come back here
// through their own destructors.
void JsonOut::destroy() noexcept {
  switch (kind_) {
    case Kind::Str: s_.~basic_string(); break;
    case Kind::Arr: a_.~Array(); break;
    case Kind::Obj: o_.~Object(); break;
    default: break;
  }
  kind_ = Kind::Null;
}

// *this must hold no live payload, since the placement news overwrite the union without freeing
// anything; callers start from Null or call destroy() first.
void JsonOut::move_from(JsonOut& other) noexcept {
  switch (other.kind_) {
    case Kind::Null: break;
    case Kind::Bool: b_ = other.b_; break;
    case Kind::Int: n_ = other.n_; break;
    case Kind::BigInt: big_[0] = other.big_[0]; big_[1] = other.big_[1]; break;
    case Kind::Float: f_ = other.f_; break;
    case Kind::Str: new (&s_) std::string(std::move(other.s_)); break;
    case Kind::Arr: new (&a_) Array(std::move(other.a_)); break;
    case Kind::Obj: new (&o_) Object(std::move(other.o_)); break;
  }
  kind_ = other.kind_;
  // A moved-from string or vector still needs its destructor; this runs it and leaves other Null
  // rather than empty.
  other.destroy();
}

// Needs a payload-free *this, as move_from does. Copying a vector copies each element through the
// copy constructor, so the whole subtree is duplicated.
void JsonOut::copy_from(const JsonOut& other) {
  switch (other.kind_) {
    case Kind::Null: break;
    case Kind::Bool: b_ = other.b_; break;
    case Kind::Int: n_ = other.n_; break;
    case Kind::BigInt: big_[0] = other.big_[0]; big_[1] = other.big_[1]; break;
    case Kind::Float: f_ = other.f_; break;
    case Kind::Str: new (&s_) std::string(other.s_); break;
    case Kind::Arr: new (&a_) Array(other.a_); break;
    case Kind::Obj: new (&o_) Object(other.o_); break;
  }
  kind_ = other.kind_;
}

JsonOut::JsonOut(const JsonOut& other) : kind_(Kind::Null) { copy_from(other); }

// The copy is complete before anything is freed, so if an allocation throws, *this keeps its old
// value.
JsonOut& JsonOut::operator=(const JsonOut& other) {
  if (this != &other) {
    JsonOut copy(other);  // other may live inside *this
    destroy();
    move_from(copy);
  }
  return *this;
}

JsonOut::JsonOut(JsonOut&& other) noexcept : kind_(Kind::Null) { move_from(other); }

// For v = std::move(v.as_arr()[0]), the element first moves into taken, then destroy() frees the
// array it stood in, and taken moves into v.
JsonOut& JsonOut::operator=(JsonOut&& other) noexcept {
  if (this != &other) {
    JsonOut taken(std::move(other));  // other may live inside *this
    destroy();
    move_from(taken);
  }
  return *this;
}

JsonOut::~JsonOut() { destroy(); }

JsonOut json_out_object_from_pairs(std::initializer_list<JsonOutPair> pairs) {
  JsonOut::Object members;
  members.reserve(pairs.size());
  for (const JsonOutPair& p : pairs) members.push_back({std::string(p.key), std::move(p.value)});
  return JsonOut::object(std::move(members));
}

JsonOut json_to_json_out(Json&& value) {
  switch (value.kind()) {
    case Json::Kind::Null: return JsonOut::null();
    case Json::Kind::Bool: return JsonOut::boolean(value.as_bool());
    case Json::Kind::Int: return JsonOut::big_int(value.as_int());
    case Json::Kind::Float: return JsonOut::number(value.as_float());
    case Json::Kind::Str: return JsonOut::string(std::string(value.as_str()));
    case Json::Kind::Arr: {
      JsonOut::Array items;
      items.reserve(value.as_arr().size());
      for (Json& item : value.as_arr()) items.push_back(json_to_json_out(std::move(item)));
      return JsonOut::array(std::move(items));
    }
    case Json::Kind::Obj: {
      JsonOut::Object members;
      members.reserve(value.as_obj().size());
      for (JsonMember& m : value.as_obj()) members.push_back({std::string(m.key.view()), json_to_json_out(std::move(m.value))});
      return JsonOut::object(std::move(members));
    }
  }
  return JsonOut::null();
}

// ---- The writers ----------------------------------------------------------

namespace {

void append_float(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  out += float_to_repr_string(d);
}

void append_scalar(std::string& out, const JsonOut& v) {
  switch (v.kind()) {
    case JsonOut::Kind::Null: out += "null"; break;
    case JsonOut::Kind::Str: append_quoted_json_string(out, v.as_str()); break;
    // Widened to 128 bits, so a number has the same text whether it is held as Int or BigInt.
    case JsonOut::Kind::Int: append_i128(out, v.as_int()); break;
    case JsonOut::Kind::BigInt: append_i128(out, v.as_big_int()); break;
    case JsonOut::Kind::Float: append_float(out, v.as_float()); break;
    case JsonOut::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    // Both walks handle containers before they fall back to this function, so nothing is written
    // for them here.
    case JsonOut::Kind::Arr:
    case JsonOut::Kind::Obj: break;
  }
}

// The one-line text; `canonical` sorts every object's members by the bytes
// of their keys and writes floats in repr form even when not finite.
void append_text(std::string& out, const JsonOut& v, bool canonical) {
  switch (v.kind()) {
    case JsonOut::Kind::Float:
      // A float that is not finite skips the null of append_float, so it is not confused with a
      // real null in canonical text.
      if (canonical) out += float_to_repr_string(v.as_float());
      else append_float(out, v.as_float());
      break;
    case JsonOut::Kind::Arr: {
      out.push_back('[');
      bool first = true;
      for (const JsonOut& item : v.as_arr()) {
        if (!first) out += ", ";
        first = false;
        append_text(out, item, canonical);
      }
      out.push_back(']');
      break;
    }
    case JsonOut::Kind::Obj: {
      out.push_back('{');
      bool first = true;
      // Shared by both member orders; first is captured by reference, so the separator comes out
      // right whichever loop runs.
      auto member = [&](const JsonOutMember& m) {
        if (!first) out += ", ";
        first = false;
        append_quoted_json_string(out, m.key);
        out += ": ";
        append_text(out, m.value, canonical);
      };
      if (!canonical) {
        for (const JsonOutMember& m : v.as_obj()) member(m);
      } else {
        // Pointers are sorted instead of members, which leaves the const value untouched and
        // copies no subtree. Keys b, a, b are written a, b, b, with the two b members in their
        // original order.
        std::vector<const JsonOutMember*> sorted;
        sorted.reserve(v.as_obj().size());
        for (const JsonOutMember& m : v.as_obj()) sorted.push_back(&m);
        // std::string compares its bytes as unsigned chars: UTF-8 byte
        // order, a common prefix putting the shorter key first.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const JsonOutMember* a, const JsonOutMember* b) { return a->key < b->key; });
        for (const JsonOutMember* m : sorted) member(*m);
      }
      out.push_back('}');
      break;
    }
    default: append_scalar(out, v); break;
  }
}

void append_indent(std::string& out, size_t depth) { out.append(2 * depth, ' '); }

}  // namespace

void canonical_json_text(const JsonOut& value, std::string& out) { append_text(out, value, true); }

// Copies each stretch without escapes in one append. For the three bytes a"b, the quote at i = 1
// flushes a, sets run to 2 and adds its escape; the append after the loop then copies b.
void append_quoted_json_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  size_t run = 0;  // start of the bytes not yet copied
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // characters, so UTF-8 text would be escaped.
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b != '"' && b != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        // Only bytes below 0x20 get here, so two hex digits are enough: 0x1F gives 1 and f after
        // the fixed 00.
        char esc[6] = {'\\', 'u', '0', '0', kLowerHexDigits[b >> 4], kLowerHexDigits[b & 0xF]};
        out.append(esc, sizeof esc);
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::string quote_json_string(std::string_view text) {
  std::string out;
  append_quoted_json_string(out, text);
  return out;
}

std::string json_out_to_text(const JsonOut& value) {
  std::string out;
  append_text(out, value, false);
  return out;
}

// The first line is not indented, because the caller has already placed it, perhaps right after a
// key. depth applies to the closing bracket, and depth + 1 to the children: at depth 1, children
// get four blanks and the bracket two.
void json_out_to_pretty_text(const JsonOut& value, size_t depth, std::string& out) {
  switch (value.kind()) {
    case JsonOut::Kind::Arr: {
      const JsonOut::Array& items = value.as_arr();
      // Without this case an empty array would be split over two lines, as the break before the
      // closing bracket is written regardless of the loop.
      if (items.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      for (size_t i = 0; i < items.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        append_indent(out, depth + 1);
        json_out_to_pretty_text(items[i], depth + 1, out);
      }
      out.push_back('\n');
      append_indent(out, depth);
      out.push_back(']');
      return;
    }
    case JsonOut::Kind::Obj: {
      const JsonOut::Object& members = value.as_obj();
      if (members.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      for (size_t i = 0; i < members.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        append_indent(out, depth + 1);
        append_quoted_json_string(out, members[i].key);
        out += ": ";
        json_out_to_pretty_text(members[i].value, depth + 1, out);
      }
      out.push_back('\n');
      append_indent(out, depth);
      out.push_back('}');
      return;
    }
    default: append_scalar(out, value); return;
  }
}

}  // namespace tovik
