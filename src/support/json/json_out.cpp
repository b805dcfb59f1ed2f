#include "support/json/json_out.h"
#include "support/text/int_text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "support/json/json.h"
#include "support/text/float_text.h"

namespace tovik {

// ---- The value ------------------------------------------------------------

JsonOut JsonOut::string(std::string s) noexcept {
  JsonOut j;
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

void JsonOut::add(std::string key, JsonOut value) { o_.push_back({std::move(key), std::move(value)}); }

namespace {

bool has_elements(const JsonOut& v) noexcept {
  return (v.kind() == JsonOut::Kind::Arr && !v.as_arr().empty()) ||
         (v.kind() == JsonOut::Kind::Obj && !v.as_obj().empty());
}

// Whether no element of v has elements of its own (so that what v holds is
// one level deep at most).
bool is_flat(const JsonOut& v) noexcept {
  if (v.kind() == JsonOut::Kind::Arr) return std::none_of(v.as_arr().begin(), v.as_arr().end(), has_elements);
  if (v.kind() == JsonOut::Kind::Obj)
    return std::none_of(v.as_obj().begin(), v.as_obj().end(), [](const JsonOutMember& m) { return has_elements(m.value); });
  return true;
}

}  // namespace

// An array or object none of whose elements has elements of its own is
// freed by its vector, one level down at most; any other by free_tree.
void JsonOut::destroy() noexcept {
  switch (kind_) {
    case Kind::Str: s_.~basic_string(); break;
    case Kind::Arr:
      if (is_flat(*this)) a_.~Array();
      else free_tree();
      break;
    case Kind::Obj:
      if (is_flat(*this)) o_.~Object();
      else free_tree();
      break;
    default: break;
  }
  kind_ = Kind::Null;
}

// Frees a tree of any depth without recursing and without allocating (a
// destructor must work when memory has run out). The elements of a vector
// are freed from its end, those without elements of their own together;
// before going down into the vector of an element that has one, the
// element takes the vector it stands in and the element above it, and gives
// them back once its own vector is freed (pointer reversal).
void JsonOut::free_tree() noexcept {
  // The vector being freed: one of the two, the other empty.
  Array items;
  Object members;
  bool object = kind_ == Kind::Obj;
  if (object) {
    members = std::move(o_);
    o_.~Object();
  } else {
    items = std::move(a_);
    a_.~Array();
  }
  kind_ = Kind::Null;
  JsonOut* up = nullptr;
  for (;;) {
    // Free the elements after the last one with a vector of its own.
    size_t k = object ? members.size() : items.size();
    if (object) {
      while (k > 0 && !has_elements(members[k - 1].value)) --k;
      members.erase(members.begin() + static_cast<ptrdiff_t>(k), members.end());
    } else {
      while (k > 0 && !has_elements(items[k - 1])) --k;
      items.erase(items.begin() + static_cast<ptrdiff_t>(k), items.end());
    }
    if (k > 0) {
      // Down into that element's vector; the element keeps this one.
      JsonOut* last = object ? &members.back().value : &items.back();
      const bool inner_object = last->kind_ == Kind::Obj;
      Array inner_items;
      Object inner_members;
      if (inner_object) {
        inner_members = std::move(last->o_);
        last->o_.~Object();
      } else {
        inner_items = std::move(last->a_);
        last->a_.~Array();
      }
      if (object) {
        new (&last->parked_members_) ParkedMembers{std::move(members), up};
        last->kind_ = Kind::Obj;
      } else {
        new (&last->parked_items_) ParkedItems{std::move(items), up};
        last->kind_ = Kind::Arr;
      }
      up = last;
      object = inner_object;
      items = std::move(inner_items);
      members = std::move(inner_members);
      continue;
    }
    if (up == nullptr) break;
    // This vector is empty: back up to the element that holds the one
    // above, which ends there.
    JsonOut* element = up;
    object = element->kind_ == Kind::Obj;
    if (object) {
      up = element->parked_members_.up;
      members = std::move(element->parked_members_.members);
      element->parked_members_.~ParkedMembers();
      Array().swap(items);
    } else {
      up = element->parked_items_.up;
      items = std::move(element->parked_items_.items);
      element->parked_items_.~ParkedItems();
      Object().swap(members);
    }
    element->kind_ = Kind::Null;
    if (object) members.pop_back();
    else items.pop_back();
  }
}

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
  other.destroy();
}

namespace {

// An empty array or object with room for `n` elements.
JsonOut array_with_room(size_t n) {
  JsonOut::Array items;
  items.reserve(n);
  return JsonOut::array(std::move(items));
}
JsonOut object_with_room(size_t n) {
  JsonOut::Object members;
  members.reserve(n);
  return JsonOut::object(std::move(members));
}

// A scalar or string copied; an array or object empty, with room for the
// elements of `v`.
JsonOut shallow_copy(const JsonOut& v) {
  switch (v.kind()) {
    case JsonOut::Kind::Null: return JsonOut::null();
    case JsonOut::Kind::Str: return JsonOut::string(v.as_str());
    case JsonOut::Kind::Int: return JsonOut::integer(v.as_int());
    case JsonOut::Kind::BigInt: return JsonOut::big_int(v.as_big_int());
    case JsonOut::Kind::Float: return JsonOut::number(v.as_float());
    case JsonOut::Kind::Bool: return JsonOut::boolean(v.as_bool());
    case JsonOut::Kind::Arr: return array_with_room(v.as_arr().size());
    case JsonOut::Kind::Obj: return object_with_room(v.as_obj().size());
  }
  return JsonOut::null();
}

// Builds a tree depth first on a list of the containers being filled
// rather than on the machine stack. `element(from, at, to)` appends to the
// container `to` the counterpart of element `at` of `from` (an empty
// container, reserved to its final size, if it has elements of its own)
// and gives that element's source if it is to be filled in turn, or
// nullptr. As every container is reserved to its final size first, the
// places of its elements never move.
template <typename Source, typename Element>
JsonOut build_depth_first(JsonOut root, const Source* source, size_t (*size_of)(const Source&), Element element) {
  struct Filling {
    const Source* from;
    JsonOut* to;
    size_t next;
  };
  std::vector<Filling> open{{source, &root, 0}};
  while (!open.empty()) {
    Filling& f = open.back();
    if (f.next == size_of(*f.from)) {
      open.pop_back();
      continue;
    }
    JsonOut* to = f.to;
    const Source* inner = element(*f.from, f.next++, *to);
    if (inner == nullptr) continue;
    JsonOut* made = to->kind() == JsonOut::Kind::Obj ? &to->as_obj().back().value : &to->as_arr().back();
    open.push_back({inner, made, 0});
  }
  return root;
}

size_t elements_of(const JsonOut& v) {
  return v.kind() == JsonOut::Kind::Obj ? v.as_obj().size() : v.kind() == JsonOut::Kind::Arr ? v.as_arr().size() : 0;
}

}  // namespace

// A value one level deep at most is copied as it stands (its vector copies
// its elements, which copy nothing deeper); a deeper one depth first, the
// values on its bottom level copied whole.
JsonOut::JsonOut(const JsonOut& other) : kind_(Kind::Null) {
  if (is_flat(other)) {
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
    return;
  }
  JsonOut copy = build_depth_first(shallow_copy(other), &other, elements_of,
                                   [](const JsonOut& from, size_t at, JsonOut& to) -> const JsonOut* {
                                     const bool object = from.kind() == Kind::Obj;
                                     const JsonOut& item = object ? from.as_obj()[at].value : from.as_arr()[at];
                                     if (is_flat(item)) {
                                       if (object) to.as_obj().emplace_back(from.as_obj()[at].key, item);
                                       else to.as_arr().emplace_back(item);
                                       return nullptr;
                                     }
                                     if (object) to.as_obj().emplace_back(from.as_obj()[at].key, shallow_copy(item));
                                     else to.as_arr().push_back(shallow_copy(item));
                                     return &item;
                                   });
  move_from(copy);
}

JsonOut& JsonOut::operator=(const JsonOut& other) {
  if (this != &other) {
    JsonOut copy(other);  // other may live inside *this
    destroy();
    move_from(copy);
  }
  return *this;
}

JsonOut::JsonOut(JsonOut&& other) noexcept : kind_(Kind::Null) { move_from(other); }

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

namespace {

// A value read by parse_json as a JsonOut: scalars and strings whole, an
// array or object empty with room for its elements.
JsonOut shallow_json_out(const Json& value) {
  switch (value.kind()) {
    case Json::Kind::Null: return JsonOut::null();
    case Json::Kind::Bool: return JsonOut::boolean(value.as_bool());
    case Json::Kind::Int: {
      const __int128 n = value.as_int();
      if (n >= INT64_MIN && n <= INT64_MAX) return JsonOut::integer(static_cast<int64_t>(n));
      return JsonOut::big_int(n);
    }
    case Json::Kind::Float: return JsonOut::number(value.as_float());
    case Json::Kind::Str: return JsonOut::string(std::string(value.as_str()));
    case Json::Kind::Arr: return array_with_room(value.as_arr().size());
    case Json::Kind::Obj: return object_with_room(value.as_obj().size());
  }
  return JsonOut::null();
}

size_t elements_of_read(const Json& v) {
  return v.is_obj() ? v.as_obj().size() : v.is_arr() ? v.as_arr().size() : 0;
}

bool is_flat_read(const Json& v) {
  auto leaf = [](const Json& e) { return elements_of_read(e) == 0; };
  if (v.is_arr()) return std::all_of(v.as_arr().begin(), v.as_arr().end(), leaf);
  if (v.is_obj())
    return std::all_of(v.as_obj().begin(), v.as_obj().end(), [&leaf](const JsonMember& m) { return leaf(m.value); });
  return true;
}

// A value one level deep at most, whole.
JsonOut flat_json_out(const Json& value) {
  JsonOut out = shallow_json_out(value);
  if (value.is_arr()) {
    for (const Json& item : value.as_arr()) out.as_arr().push_back(shallow_json_out(item));
  } else if (value.is_obj()) {
    for (const JsonMember& m : value.as_obj()) out.as_obj().emplace_back(std::string(m.key.view()), shallow_json_out(m.value));
  }
  return out;
}

}  // namespace

// A value one level deep at most is converted in one loop; a deeper one
// depth first, the values on its bottom level converted whole.
JsonOut json_to_json_out(const Json& value) {
  if (is_flat_read(value)) return flat_json_out(value);
  return build_depth_first(shallow_json_out(value), &value, elements_of_read,
                           [](const Json& from, size_t at, JsonOut& to) -> const Json* {
                             const Json& item = from.is_obj() ? from.as_obj()[at].value : from.as_arr()[at];
                             const bool flat = is_flat_read(item);
                             JsonOut converted = flat ? flat_json_out(item) : shallow_json_out(item);
                             if (from.is_obj()) to.as_obj().emplace_back(std::string(from.as_obj()[at].key.view()), std::move(converted));
                             else to.as_arr().push_back(std::move(converted));
                             return flat ? nullptr : &item;
                           });
}

JsonOut json_to_json_out(Json&& value) {
  const Json taken = std::move(value);
  return json_to_json_out(taken);
}

// ---- The writers ----------------------------------------------------------

namespace {

void append_float(std::string& out, double d, NonFiniteOut non_finite) {
  if (!std::isfinite(d)) {
    if (non_finite == NonFiniteOut::OverflowingNumber && !std::isnan(d)) out += d > 0 ? "1e999" : "-1e999";
    else out += "null";
    return;
  }
  out += float_to_repr_string(d);
}

void append_scalar(std::string& out, const JsonOut& v) {
  switch (v.kind()) {
    case JsonOut::Kind::Null: out += "null"; break;
    case JsonOut::Kind::Str: append_quoted_json_string(out, v.as_str()); break;
    case JsonOut::Kind::Int: append_i128(out, v.as_int()); break;
    case JsonOut::Kind::BigInt: append_i128(out, v.as_big_int()); break;
    case JsonOut::Kind::Float: append_float(out, v.as_float(), NonFiniteOut::Null); break;
    case JsonOut::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case JsonOut::Kind::Arr:
    case JsonOut::Kind::Obj: break;
  }
}

void append_indent(std::string& out, size_t depth) { out.append(2 * depth, ' '); }

// The text of a value, pretty (one element per line, two blanks of indent
// per level, starting at level `depth`) or on one line (", " and ": ");
// `canonical` sorts every object's members by the bytes of their keys and
// writes floats in repr form even when not finite. Open arrays and objects
// wait on a list, not on the machine stack.
void append_text(std::string& out, const JsonOut& value, bool canonical, bool pretty, size_t depth,
                 NonFiniteOut non_finite = NonFiniteOut::Null) {
  struct Open {
    const JsonOut* container;
    size_t next;
    std::vector<const JsonOutMember*> sorted;  // of a canonical object
  };
  std::vector<Open> open;
  const JsonOut* v = &value;
  for (;;) {
    // Write v, or open it.
    switch (v->kind()) {
      case JsonOut::Kind::Float:
        if (canonical) out += float_to_repr_string(v->as_float());
        else append_float(out, v->as_float(), non_finite);
        break;
      case JsonOut::Kind::Arr:
      case JsonOut::Kind::Obj: {
        const bool object = v->kind() == JsonOut::Kind::Obj;
        if (object ? v->as_obj().empty() : v->as_arr().empty()) {
          out += object ? "{}" : "[]";
          break;
        }
        out.push_back(object ? '{' : '[');
        Open o{v, 0, {}};
        if (object && canonical) {
          o.sorted.reserve(v->as_obj().size());
          for (const JsonOutMember& m : v->as_obj()) o.sorted.push_back(&m);
          // std::string compares its bytes as unsigned chars: UTF-8 byte
          // order, a common prefix putting the shorter key first.
          std::stable_sort(o.sorted.begin(), o.sorted.end(),
                           [](const JsonOutMember* a, const JsonOutMember* b) { return a->key < b->key; });
        }
        open.push_back(std::move(o));
        break;
      }
      default: append_scalar(out, *v); break;
    }
    // The next element of the innermost open container, closing those
    // that are done.
    v = nullptr;
    while (v == nullptr && !open.empty()) {
      Open& o = open.back();
      const bool object = o.container->kind() == JsonOut::Kind::Obj;
      const size_t size = object ? o.container->as_obj().size() : o.container->as_arr().size();
      const size_t level = depth + open.size();  // of the elements
      if (o.next == size) {
        if (pretty) {
          out.push_back('\n');
          append_indent(out, level - 1);
        }
        out.push_back(object ? '}' : ']');
        open.pop_back();
        continue;
      }
      if (pretty) {
        out += o.next == 0 ? "\n" : ",\n";
        append_indent(out, level);
      } else if (o.next > 0) {
        out += ", ";
      }
      if (object) {
        const JsonOutMember& m = canonical ? *o.sorted[o.next] : o.container->as_obj()[o.next];
        append_quoted_json_string(out, m.key);
        out += ": ";
        v = &m.value;
      } else {
        v = &o.container->as_arr()[o.next];
      }
      ++o.next;
    }
    if (v == nullptr) return;
  }
}

}  // namespace

void canonical_json_text(const JsonOut& value, std::string& out) { append_text(out, value, true, false, 0); }

std::string quote_json_string(std::string_view text) {
  std::string out;
  append_quoted_json_string(out, text);
  return out;
}

std::string json_out_to_text(const JsonOut& value, NonFiniteOut non_finite) {
  std::string out;
  append_text(out, value, false, false, 0, non_finite);
  return out;
}

void json_out_to_pretty_text(const JsonOut& value, size_t depth, std::string& out) {
  append_text(out, value, false, true, depth);
}

}  // namespace tovik
