// Short builders for values in the runtime tests.
#pragma once

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "runtime/dict.h"
#include "runtime/objects.h"
#include "runtime/value.h"

namespace tovik::testing {

inline Value I(int64_t n) { return Value::integer(n); }
inline Value Big(i128 n) { return Value::integer(n); }
inline Value F(double d) { return Value::from_double(d); }
inline Value T(std::string_view s) { return Value::text(s); }
inline Value B(bool b) { return Value::boolean(b); }
inline Value N() { return Value::null(); }
// An exact decimal from its text, such as Dec("1.50").
inline Value Dec(std::string_view text) { return make_decimal(*parse_decimal(text)); }
inline Value L(std::initializer_list<Value> items) { return make_list(std::vector<Value>(items)); }

// Entries are handed over in the order written, so a test can rely on it for the printed form.
inline Value D(std::initializer_list<std::pair<Value, Value>> pairs) {
  std::vector<DictEntry> entries;
  for (const auto& [k, v] : pairs) entries.push_back({k, v});
  return dict_value_from_pairs(std::move(entries));
}

// Members go in one by one through add_set_member, which changes the set inside s.
inline Value S(std::initializer_list<Value> members) {
  Value s = make_set();
  for (const Value& m : members) add_set_member(s.as_set(), m);
  return s;
}

// The cast comes first because shifting a plain int by 64 is undefined. Keep n from 0 to 126: 127
// would reach the sign bit.
inline i128 pow2(int n) { return static_cast<i128>(1) << n; }

// Unequal even to itself, so tests need std::isnan and not ==.
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();

// A class named `name` and an instance of it.
inline Value make_class(const std::string& name) {
  auto* cls = new ClassObject();
  cls->name = name;
  // A class gets a table of its own, empty at first, so two test classes share no attributes.
  cls->attributes = Ref<AttributeTable>::make();
  cls->id = next_object_id();
  return Value::object(Tag::Class, cls);
}

// cls must be a class value, since as_class() is read here without a look at the tag.
inline Value make_instance(const Value& cls) {
  auto* inst = new InstanceObject();
  inst->cls = Ref<ClassObject>(&cls.as_class());
  return Value::object(Tag::Instance, inst);
}

// Sets just a name and a fresh id, with no body: meant for tests that show or compare a function,
// not call it.
inline Value make_function(const std::string& name) {
  auto* f = new FunctionObject();
  f->name = name;
  f->id = next_object_id();
  return Value::object(Tag::Function, f);
}

// Opens nothing: path, mode and closed are plain fields here, so the path need not exist.
inline Value make_file(const std::string& path, const std::string& mode, bool closed) {
  auto* f = new FileObject();
  f->path = path;
  f->mode = mode;
  f->closed = closed;
  return Value::object(Tag::File, f);
}

// A list nested `depth` deep around an empty list: [[[...]]].
inline Value nested_lists(int depth) {
  // Depth 0 gives [] and depth 2 gives [[[]]]. Wrapping from the inside out needs no recursion
  // here, however large depth is.
  Value v = make_list();
  for (int i = 0; i < depth; ++i) v = make_list({std::move(v)});
  return v;
}

}  // namespace tovik::testing
