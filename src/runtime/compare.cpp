// Comparison, equality, ordering, membership and identity.
#include "runtime/compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "runtime/decimal.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/nest_stack.h"
#include "runtime/objects.h"
#include "support/text/float_text.h"

namespace tovik {

namespace {

// ---- equality ----------------------------------------------------------------------

bool optional_int_equal(const std::optional<i128>& a, const std::optional<i128>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

bool datetimes_equal(const DateTime& a, const DateTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
         a.second == b.second && a.weekday == b.weekday;
}

bool is_container(const Value& v) { return v.is(Tag::List) || v.is(Tag::Dict) || v.is(Tag::Set); }

// A pair of containers of one kind: comparing it nests.
bool nests(const Value& a, const Value& b) { return is_container(a) && a.tag() == b.tag(); }

size_t container_size(const Value& v) {
  switch (v.tag()) {
    case Tag::List: return v.as_list().items.size();
    case Tag::Dict: return v.as_dict().size();
    default: return v.as_set().size();
  }
}

// Equality of two containers of one kind, by an explicit stack of the
// container pairs being compared. Each frame walks the members of its left
// container; a dict entry whose key is a container, and a set member that is
// a container, are looked for in the right side by a scan whose candidates
// are compared on the same stack (stored key on the left, as a lookup does),
// so no kind of nesting uses the machine stack. A pair met again while it is
// open on the path is a cycle and counts as equal there; every other pair
// gets the language's equality.
//
// Shared structures meet the same pair again on other paths (after n rounds
// of `a = [a, a]` there are 2^n paths to one pair), so the walk remembers
// the pairs it found equal and answers them at once when they come again.
// It remembers only pairs whose answer cost some work (a small pair is as
// cheap to compare again as to look up), so a comparison of small nests
// neither fills nor consults the record; and only pairs whose answer did
// not lean on a pair open above them (a cycle through an outer pair): such
// an answer holds only while that pair is open, and a candidate scan may yet
// find that pair unequal.
class EqualWalk {
 public:
  // Compares from member `start` of the left container on; the members
  // before it are known to be equal.
  bool run(const Value& l, const Value& r, size_t start) {
    if (!open(l, r)) return result_;
    stack_.top().i = start;
    while (!stack_.empty()) {
      ++steps_;
      const Value* a = nullptr;
      const Value* b = nullptr;
      if (!advance(stack_.top(), a, b)) {
        close();  // result_ holds the frame's answer
        continue;
      }
      if (nests(*a, *b)) {
        open(*a, *b);
      } else {
        result_ = values_equal(*a, *b);  // no container pair: nothing nests
      }
    }
    return result_;
  }

 private:
  enum class Phase : uint8_t { Next, Scan, Value };

  struct Frame {
    NestKey key;
    const Value* left;
    const Value* right;
    size_t i;    // member (for a dict, place) of the left container
    size_t j;    // candidate (place) in the right container during a scan
    size_t opened_at;  // steps_ when the frame opened
    size_t leans_on;   // the shallowest open pair taken as equal below this frame, or kNotOpen
    Phase phase;
    bool fresh;  // no member compared yet: result_ is not a child's answer
  };

  // Pairs that took at least this many steps are remembered when equal.
  static constexpr size_t kRememberAfter = 64;
  static constexpr size_t kNotOpen = NestStack<Frame>::kNotOpen;

  // Opens a frame for the pair, or settles it at once (result_): equal when
  // it is already open, unequal when the sizes differ. True when opened.
  bool open(const Value& l, const Value& r) {
    const NestKey key{l.object(), r.object()};
    if (const size_t depth = stack_.depth_of(key); depth != kNotOpen) {
      Frame& asking = stack_.top();
      asking.leans_on = std::min(asking.leans_on, depth);
      result_ = true;
      return false;
    }
    if (equal_ && equal_->contains(key)) {
      result_ = true;
      return false;
    }
    if (container_size(l) != container_size(r)) {
      result_ = false;
      return false;
    }
    Frame& f = stack_.push(key);
    f.left = &l;
    f.right = &r;
    f.i = 0;
    f.opened_at = steps_;
    f.leans_on = kNotOpen;
    f.phase = Phase::Next;
    f.fresh = true;
    return true;
  }

  // Ends the top frame, whose answer is in result_.
  void close() {
    const Frame& f = stack_.top();
    const size_t depth = stack_.size() - 1;
    const size_t leans_on = f.leans_on;
    if (result_ && leans_on >= depth && steps_ - f.opened_at >= kRememberAfter) {
      if (!equal_) equal_ = std::make_unique<std::unordered_set<NestKey, NestKeyHash>>();
      equal_->insert(f.key);
    }
    stack_.pop();
    // Whatever answer the frame gave, its parent's leans on the same pairs.
    if (leans_on < depth) {
      Frame& parent = stack_.top();
      parent.leans_on = std::min(parent.leans_on, leans_on);
    }
  }

  // Takes the answer of the frame's last child (in result_) and finds the
  // next pair to compare (true), or ends the frame with its answer in
  // result_ (false).
  bool advance(Frame& f, const Value*& a, const Value*& b) {
    const bool child = !f.fresh;
    f.fresh = false;
    switch (f.left->tag()) {
      case Tag::List: {
        if (child && !result_) return false;
        const auto& x = f.left->as_list().items;
        const auto& y = f.right->as_list().items;
        if (child) ++f.i;
        if (f.i == x.size()) return finish(true);
        a = &x[f.i];
        b = &y[f.i];
        return true;
      }
      case Tag::Dict: return advance_dict(f, child, a, b);
      default: return advance_set(f, child, a, b);
    }
  }

  bool finish(bool answer) {
    result_ = answer;
    return false;
  }

  bool advance_dict(Frame& f, bool child, const Value*& a, const Value*& b) {
    const DictObject& x = f.left->as_dict();
    const DictObject& y = f.right->as_dict();
    if (child) {
      if (f.phase == Phase::Value) {
        if (!result_) return false;
        ++f.i;
        f.phase = Phase::Next;
      } else if (result_) {  // the scan found the key at j
        f.phase = Phase::Value;
        a = &x.at(f.i).value;
        b = &y.at(f.j).value;
        return true;
      } else if ((f.j = y.live_place(f.j + 1)) == y.place_end()) {
        return finish(false);
      }
    }
    if (f.phase == Phase::Next) {
      f.i = x.live_place(f.i);
      if (f.i == x.place_end()) return finish(true);
      const Value& key = x.at(f.i).key;
      if (is_container(key)) {
        f.phase = Phase::Scan;
        f.j = y.live_place(0);
      } else {
        const Value* found = find_dict_slot_at(y, key, f.i);
        if (found == nullptr) return finish(false);
        f.phase = Phase::Value;
        a = &x.at(f.i).value;
        b = found;
        return true;
      }
    }
    // Phase::Scan: sizes are equal and the left has this entry, so y is not empty.
    a = &y.at(f.j).key;
    b = &x.at(f.i).key;
    return true;
  }

  bool advance_set(Frame& f, bool child, const Value*& a, const Value*& b) {
    const auto& x = f.left->as_set().slots;
    const SetObject& other = f.right->as_set();
    const auto& y = other.slots;
    if (child) {
      if (result_) {
        ++f.i;
        f.phase = Phase::Next;
      } else {
        ++f.j;
      }
    }
    if (f.phase == Phase::Next) {
      for (;; ++f.i) {
        while (f.i < x.size() && !x[f.i]) ++f.i;
        if (f.i == x.size()) return finish(true);
        const Value& member = *x[f.i];
        if (is_container(member)) break;
        if (!find_set_member(other, member).found) return finish(false);
      }
      f.phase = Phase::Scan;
      f.j = 0;
    }
    while (f.j < y.size() && !y[f.j]) ++f.j;
    if (f.j == y.size()) return finish(false);
    a = &*y[f.j];
    b = &*x[f.i];
    return true;
  }

  NestStack<Frame> stack_;
  std::unique_ptr<std::unordered_set<NestKey, NestKeyHash>> equal_;  // made on the first pair to remember
  size_t steps_ = 0;
  bool result_ = false;
};

// Most containers hold no containers: their members compare in place here,
// and the walk with its stack starts only at the first member that nests.
bool containers_equal(const Value& l, const Value& r) {
  if (container_size(l) != container_size(r)) return false;
  size_t i = 0;
  switch (l.tag()) {
    case Tag::List: {
      const auto& a = l.as_list().items;
      const auto& b = r.as_list().items;
      for (; i < a.size(); ++i) {
        if (nests(a[i], b[i])) break;
        if (!values_equal(a[i], b[i])) return false;
      }
      if (i == a.size()) return true;
      break;
    }
    case Tag::Dict: {
      const DictObject& x = l.as_dict();
      const DictObject& y = r.as_dict();
      for (i = x.live_place(0); i < x.place_end(); i = x.live_place(i + 1)) {
        const DictEntry& e = x.at(i);
        if (is_container(e.key)) break;
        const Value* b = find_dict_slot_at(y, e.key, i);
        if (b == nullptr) return false;
        if (nests(e.value, *b)) break;
        if (!values_equal(e.value, *b)) return false;
      }
      if (i == x.place_end()) return true;
      break;
    }
    default: {
      const auto& a = l.as_set().slots;
      const SetObject& other = r.as_set();
      for (; i < a.size(); ++i) {
        if (!a[i]) continue;
        if (is_container(*a[i])) break;
        if (!find_set_member(other, *a[i]).found) return false;
      }
      if (i == a.size()) return true;
      break;
    }
  }
  EqualWalk walk;  // not EqualWalk(): that would zero its frame array first
  return walk.run(l, r, i);
}

// A decimal against any other value: the other converts or nothing is equal.
bool decimal_equals(const Decimal& d, const Value& other) {
  Result<Decimal> converted = value_to_decimal(other);
  return converted.ok() && decimal_cmp(d, converted.value()) == 0;
}

// ---- ordering --------------------------------------------------------------------------

template <class T>
int8_t order(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

int8_t order_doubles(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return kNotComparable;
  return order(a, b);
}

// Ordering of two lists, by an explicit stack of the list pairs being
// compared; a pair met again while it is open counts as equal there.
class OrderWalk {
 public:
  // Compares from element `start` on; the elements before it are known to
  // be in order 0.
  int8_t run(const Value& l, const Value& r, size_t start) {
    open(l, r);
    stack_.top().i = start;
    while (!stack_.empty()) {
      Frame& f = stack_.top();
      const auto& x = f.left->as_list().items;
      const auto& y = f.right->as_list().items;
      if (!f.fresh) {
        if (result_ != 0) {
          stack_.pop();
          continue;
        }
        ++f.i;
      }
      f.fresh = false;
      if (f.i == x.size() || f.i == y.size()) {
        result_ = order(x.size(), y.size());
        stack_.pop();
        continue;
      }
      const Value& a = x[f.i];
      const Value& b = y[f.i];
      if (a.is(Tag::List) && b.is(Tag::List)) {
        open(a, b);
      } else {
        result_ = three_way_compare(a, b);  // no list pair: nothing nests here
      }
    }
    return result_;
  }

 private:
  struct Frame {
    NestKey key;
    const Value* left;
    const Value* right;
    size_t i;
    bool fresh;
  };

  void open(const Value& l, const Value& r) {
    const NestKey key{l.object(), r.object()};
    if (stack_.holds(key)) {
      result_ = 0;
      return;
    }
    Frame& f = stack_.push(key);
    f.left = &l;
    f.right = &r;
    f.i = 0;
    f.fresh = true;
  }

  NestStack<Frame> stack_;
  int8_t result_ = 0;
};

// Lists of no lists order in place; the walk starts at the first pair of
// lists.
int8_t lists_order(const Value& l, const Value& r) {
  const auto& a = l.as_list().items;
  const auto& b = r.as_list().items;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i].is(Tag::List) && b[i].is(Tag::List)) {
      OrderWalk walk;
      return walk.run(l, r, i);
    }
    const int8_t c = three_way_compare(a[i], b[i]);
    if (c != 0) return c;
  }
  return order(a.size(), b.size());
}

bool is_number(const Value& v) { return v.is_int() || v.is_float(); }

double to_double(const Value& v) { return v.is_int() ? static_cast<double>(v.as_int()) : v.as_float(); }

// ---- identity ------------------------------------------------------------------------------

bool identity_supported(const Value& v) {
  switch (v.tag()) {
    case Tag::File:
    case Tag::HtmlRaw:
    case Tag::ControlSignal:
    case Tag::BoundMethod:
    case Tag::Cell:
    case Tag::Super:
    case Tag::Exception:
    case Tag::ListIterator:  // a constant run's cursor never gets here (value.h)
    case Tag::KeyIterator: return false;
    case Tag::WalkFunction: return !v.as_walk_function().bound_self;
    default: return true;
  }
}

RunError identity_error(const Value& v) {
  return run_error(ErrorKind::RuntimeError, "Telv 宿主暂不支持对「" + value_to_display_string(v) + "」用「是 / 不是」");
}

IdentityKey text_identity(std::string type_name, std::string text) {
  IdentityKey k;
  k.kind = IdentityKey::Kind::Text;
  k.type_name = std::move(type_name);
  k.text = std::move(text);
  return k;
}

IdentityKey id_identity(uint64_t id) {
  IdentityKey k;
  k.kind = IdentityKey::Kind::Id;
  k.id = id;
  return k;
}

// 是 without building keys for the common cases; the same answers as
// comparing identity_key_of of both sides.
Result<bool> same_identity(const Value& l, const Value& r) {
  if (l.tag() == r.tag()) {
    switch (l.tag()) {
      case Tag::Null: return true;
      case Tag::Bool: return l.as_bool() == r.as_bool();
      case Tag::Int: return l.as_int() == r.as_int();
      case Tag::Float: {
        const double a = l.as_float(), b = r.as_float();
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        return std::memcmp(&a, &b, sizeof a) == 0;
      }
      case Tag::Text: return l.as_text() == r.as_text();
      case Tag::DateTime:
      case Tag::Table:
      case Tag::List:
      case Tag::Dict:
      case Tag::Set:
      case Tag::Instance: return l.object() == r.object();
      default: break;
    }
  }
  if (!identity_supported(l)) return identity_error(l);
  if (!identity_supported(r)) return identity_error(r);
  Result<IdentityKey> a = identity_key_of(l);
  if (!a.ok()) return a.take_error();
  Result<IdentityKey> b = identity_key_of(r);
  if (!b.ok()) return b.take_error();
  return a.value() == b.value();
}

RunError not_comparable_error(const Value& l, const Value& r) {
  return run_error(ErrorKind::TypeError,
                   "不能比较「" + value_to_display_string(l) + "」和「" + value_to_display_string(r) + "」");
}

bool answer(CompareOp op, int c) {
  switch (op) {
    case CompareOp::Eq: return c == 0;
    case CompareOp::Ne: return c != 0;
    case CompareOp::Lt: return c < 0;
    case CompareOp::Gt: return c > 0;
    case CompareOp::Le: return c <= 0;
    default: return c >= 0;
  }
}

// Operators < > <= >= of two doubles: IEEE, so NaN makes every one false.
bool answer_doubles(CompareOp op, double a, double b) {
  switch (op) {
    case CompareOp::Lt: return a < b;
    case CompareOp::Gt: return a > b;
    case CompareOp::Le: return a <= b;
    default: return a >= b;
  }
}

}  // namespace

bool values_equal(const Value& l, const Value& r) {
  const Tag lt = l.tag(), rt = r.tag();
  if (lt == rt) {
    switch (lt) {
      case Tag::Null: return true;
      case Tag::Bool: return l.as_bool() == r.as_bool();
      case Tag::Int:
        if (l.is_small_int() && r.is_small_int()) return l.as_small_int() == r.as_small_int();
        return l.as_int() == r.as_int();
      case Tag::Float: return l.as_float() == r.as_float();
      case Tag::Text: return l.as_text() == r.as_text();
      case Tag::Decimal: return decimal_cmp(l.as_decimal().value, r.as_decimal().value) == 0;
      case Tag::DateTime: return datetimes_equal(l.as_datetime().value, r.as_datetime().value);
      case Tag::Slice: {
        const SliceBounds& a = l.as_slice().bounds;
        const SliceBounds& b = r.as_slice().bounds;
        return optional_int_equal(a.start, b.start) && optional_int_equal(a.stop, b.stop) &&
               optional_int_equal(a.step, b.step);
      }
      case Tag::Table:
      case Tag::Instance: return l.object() == r.object();
      case Tag::List:
      case Tag::Dict:
      case Tag::Set: return containers_equal(l, r);
      default: return false;
    }
  }
  // Mixed kinds, in the order of the rules: booleans with numbers, integers
  // with floats, then decimals with anything.
  if (lt == Tag::Bool && rt == Tag::Int) return r.as_int() == (l.as_bool() ? 1 : 0);
  if (lt == Tag::Int && rt == Tag::Bool) return l.as_int() == (r.as_bool() ? 1 : 0);
  if (lt == Tag::Bool && rt == Tag::Float) return r.as_float() == (l.as_bool() ? 1.0 : 0.0);
  if (lt == Tag::Float && rt == Tag::Bool) return l.as_float() == (r.as_bool() ? 1.0 : 0.0);
  if (lt == Tag::Int && rt == Tag::Float) return static_cast<double>(l.as_int()) == r.as_float();
  if (lt == Tag::Float && rt == Tag::Int) return l.as_float() == static_cast<double>(r.as_int());
  if (lt == Tag::Decimal) return decimal_equals(l.as_decimal().value, r);
  if (rt == Tag::Decimal) return decimal_equals(r.as_decimal().value, l);
  return false;
}

int8_t three_way_compare(const Value& l, const Value& r) {
  const Tag lt = l.tag(), rt = r.tag();
  if (lt == Tag::Int && rt == Tag::Int) {
    if (l.is_small_int() && r.is_small_int()) return order(l.as_small_int(), r.as_small_int());
    return order(l.as_int(), r.as_int());
  }
  if (lt == Tag::Null && rt == Tag::Null) return 0;
  if (lt == Tag::Bool && rt == Tag::Bool) return order(l.as_bool(), r.as_bool());
  if (lt == Tag::Bool && rt == Tag::Int) return order(static_cast<i128>(l.as_bool()), r.as_int());
  if (lt == Tag::Int && rt == Tag::Bool) return order(l.as_int(), static_cast<i128>(r.as_bool()));
  if (is_number(l) && is_number(r)) return order_doubles(to_double(l), to_double(r));
  if (lt == Tag::Text && rt == Tag::Text) {
    const int c = l.as_text().compare(r.as_text());  // bytewise, as unsigned bytes
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (lt == Tag::Decimal || rt == Tag::Decimal) {
    Result<Decimal> a = value_to_decimal(l);
    if (!a.ok()) return kNotComparable;
    Result<Decimal> b = value_to_decimal(r);
    if (!b.ok()) return kNotComparable;
    return static_cast<int8_t>(decimal_cmp(a.value(), b.value()));
  }
  if (lt == Tag::DateTime && rt == Tag::DateTime) {
    const int c = datetime_text(l.as_datetime().value).compare(datetime_text(r.as_datetime().value));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (lt == Tag::List && rt == Tag::List) return lists_order(l, r);
  return values_equal(l, r) ? 0 : kNotComparable;
}

RunResult compare_values(int code, Value left, Value right) {
  // Fast path for the VM: two inline integers under the six ordering codes.
  if (left.is_small_int() && right.is_small_int() && code >= 0 && code <= 5) {
    const int64_t a = left.as_small_int(), b = right.as_small_int();
    return Value::boolean(answer(static_cast<CompareOp>(code), a < b ? -1 : (a > b ? 1 : 0)));
  }
  if (code < 0 || code >= kCompareOpCount) return run_error(ErrorKind::RuntimeError, "不支持的比较");
  const auto op = static_cast<CompareOp>(code);
  if (code <= 5 && (left.is(Tag::Decimal) || right.is(Tag::Decimal))) {
    Result<Decimal> a = value_to_decimal(left);
    if (!a.ok()) return a.take_error();
    Result<Decimal> b = value_to_decimal(right);
    if (!b.ok()) return b.take_error();
    return Value::boolean(answer(op, decimal_cmp(a.value(), b.value())));
  }
  switch (op) {
    case CompareOp::Eq: return Value::boolean(values_equal(left, right));
    case CompareOp::Ne: return Value::boolean(!values_equal(left, right));
    case CompareOp::Lt:
    case CompareOp::Gt:
    case CompareOp::Le:
    case CompareOp::Ge:
      if (left.is_int() && right.is_int()) {
        const i128 a = left.as_int(), b = right.as_int();
        return Value::boolean(answer(op, a < b ? -1 : (a > b ? 1 : 0)));
      }
      if (is_number(left) && is_number(right))
        return Value::boolean(answer_doubles(op, to_double(left), to_double(right)));
      return not_comparable_error(left, right);
    case CompareOp::In:
    case CompareOp::NotIn: {
      Result<bool> found = contains_value(right, left);
      if (!found.ok()) return found.take_error();
      return Value::boolean(found.value() == (op == CompareOp::In));
    }
    case CompareOp::Is:
    case CompareOp::IsNot: {
      Result<bool> same = same_identity(left, right);
      if (!same.ok()) return same.take_error();
      return Value::boolean(same.value() == (op == CompareOp::Is));
    }
  }
  return run_error(ErrorKind::RuntimeError, "不支持的比较");
}

Result<bool> contains_value(const Value& container, const Value& item) {
  switch (container.tag()) {
    case Tag::Text: {
      if (item.is_text()) return container.as_text().find(item.as_text()) != std::string_view::npos;
      const std::string needle = value_to_display_string(item);
      return container.as_text().find(needle) != std::string_view::npos;
    }
    case Tag::List:
      for (const Value& element : container.as_list().items)
        if (values_equal(element, item)) return true;
      return false;
    case Tag::Dict: return dict_has_equal_key(container.as_dict(), item);
    case Tag::Set: return find_set_member(container.as_set(), item).found;
    default:
      return run_error(ErrorKind::TypeError, "「" + value_to_display_string(item) + "」不能在「" +
                                                 value_to_display_string(container) + "」里找");
  }
}

Result<IdentityKey> identity_key_of(const Value& v) {
  switch (v.tag()) {
    case Tag::Null: {
      IdentityKey k;
      k.is_null = true;
      return k;
    }
    case Tag::Bool: {
      IdentityKey k;
      k.flag = v.as_bool();
      return k;
    }
    case Tag::Int: return text_identity("整数", value_to_display_string(v));
    case Tag::Float: return text_identity("小数", float_to_repr_string(v.as_float()));
    case Tag::Text: return text_identity("文本", std::string(v.as_text()));
    case Tag::Decimal: return text_identity("精确小数", decimal_to_string(v.as_decimal().value));
    case Tag::Slice: return text_identity("切片", value_to_display_string(v));
    case Tag::Module: return text_identity("模块", v.as_module().name);
    case Tag::ExceptionType: return text_identity("异常类型", std::string(exception_type_name(v.exception_type_id())));
    case Tag::Function: return id_identity(v.as_function().id);
    case Tag::WalkFunction:
      if (v.as_walk_function().bound_self) return identity_error(v);
      return id_identity(v.as_walk_function().id);
    case Tag::Class: return id_identity(v.as_class().id);
    case Tag::NativeFunction: return id_identity(reinterpret_cast<uintptr_t>(v.native().def->impl));
    case Tag::DateTime:
    case Tag::Table:
    case Tag::List:
    case Tag::Dict:
    case Tag::Set:
    case Tag::Instance: return id_identity(v.payload_id());
    default: return identity_error(v);
  }
}

}  // namespace tovik
