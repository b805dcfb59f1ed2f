// Display and repr text of values.
//
// Both renderers write into one growing text rather than joining the texts
// of the elements, and keep the containers they are inside of on a stack: a
// container met again while it is open, or met below kMaxDisplayDepth open
// containers, is written as its marker ("[...]" for a list, "{...}" for a
// dict or set), so self-holding and very deep structures render in bounded
// native stack.
#include "runtime/display.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/decimal.h"
#include "runtime/errors.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "support/float_text.h"
#include "support/int_text.h"
#include "support/stack_guard.h"

namespace tovik {

namespace {

void append_int(std::string& out, const Value& v) {
  if (v.is_small_int()) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v.as_small_int());
    out.append(buf, res.ptr);
    return;
  }
  append_i128(out, v.as_int());
}

// The exact decimal digits of an integral double's magnitude (at most 309).
std::string integral_digits(double magnitude) {
  char buf[32];
  if (magnitude < 9223372036854775808.0) {  // 2^63: exact in an unsigned 64-bit integer
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<uint64_t>(magnitude));
    return std::string(buf, res.ptr);
  }
  // magnitude = mantissa × 2^exp with exp ≥ 11; multiply out in base 10^9.
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  int exp = static_cast<int>((bits >> 52) & 0x7ff) - 1075;
  std::vector<uint32_t> limbs = {static_cast<uint32_t>(mantissa % 1000000000),
                                 static_cast<uint32_t>(mantissa / 1000000000)};
  while (exp > 0) {
    const int step = exp < 32 ? exp : 32;
    exp -= step;
    uint64_t carry = 0;
    for (auto& limb : limbs) {
      const uint64_t x = (static_cast<uint64_t>(limb) << step) + carry;
      limb = static_cast<uint32_t>(x % 1000000000);
      carry = x / 1000000000;
    }
    while (carry) {
      limbs.push_back(static_cast<uint32_t>(carry % 1000000000));
      carry /= 1000000000;
    }
  }
  while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
  std::string out = std::to_string(limbs.back());
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%09u", limbs[i]);
    out += buf;
  }
  return out;
}

void append_slice_part(std::string& out, const std::optional<i128>& part) {
  if (part) {
    append_i128(out, *part);
  } else {
    out += "空";
  }
}

void append_exception(std::string& out, const ExceptionObject& ex) {
  if (!ex.code) {
    out += "错误（";
    out += ex.kind;
    out += "）：";
    out += ex.message;
    return;
  }
  const std::string_view title = error_title_for_kind(ex.kind);
  out += "错误 ";
  out += *ex.code;
  out += "：";
  out += title;
  if (!ex.message.empty() && ex.message != title) {
    out += "（";
    out += ex.message;
    out += "）";
  }
}

// Display text of every value that is not a list, dict, set or instance
// (those need the container stack or the hook).
void append_scalar(std::string& out, const Value& v, bool repr) {
  switch (v.tag()) {
    case Tag::Null: out += "空"; return;
    case Tag::Bool: out += v.as_bool() ? "真" : "假"; return;
    case Tag::Int: append_int(out, v); return;
    case Tag::Float: out += float_to_display_string(v.as_float()); return;
    case Tag::Text:
      if (repr) out += '\'';
      out += v.as_text();
      if (repr) out += '\'';
      return;
    case Tag::Decimal: out += decimal_to_string(v.as_decimal().value); return;
    case Tag::DateTime: append_datetime_text(out, v.as_datetime().value); return;
    case Tag::Slice: {
      const SliceBounds& b = v.as_slice().bounds;
      out += "切片(";
      append_slice_part(out, b.start);
      out += ", ";
      append_slice_part(out, b.stop);
      out += ", ";
      append_slice_part(out, b.step);
      out += ")";
      return;
    }
    case Tag::Table: {
      const TableObject& t = v.as_table();
      out += "<表格 " + std::to_string(t.rows.size()) + " 行 x " + std::to_string(t.header.size()) + " 列>";
      return;
    }
    case Tag::File: {
      const FileObject& f = v.as_file();
      out += "<文件 ";
      out += f.path;
      out += "（";
      out += f.closed ? std::string_view("已关闭") : std::string_view(f.mode);
      out += "）>";
      return;
    }
    case Tag::Function: out += "<函数 " + v.as_function().name + ">"; return;
    case Tag::WalkFunction: {
      const WalkFunctionObject& f = v.as_walk_function();
      out += f.bound_self ? "<方法>" : "<函数 " + f.name + ">";
      return;
    }
    case Tag::Class: out += "<类 " + v.as_class().name + ">"; return;
    case Tag::Instance: out += "<" + v.as_instance().cls->name + " 实例>"; return;
    case Tag::Module: out += "<模块 " + v.as_module().name + ">"; return;
    case Tag::NativeFunction:
      out += "<内建 ";
      out += v.native().qualified_name();
      out += ">";
      return;
    case Tag::ExceptionType:
      out += "<异常类型 ";
      out += exception_type_name(v.exception_type_id());
      out += ">";
      return;
    case Tag::HtmlRaw: out += v.as_text(); return;
    case Tag::ControlSignal: out += v.control_signal() == ControlSignal::Break ? "中断" : "继续"; return;
    case Tag::BoundMethod: out += "<方法>"; return;
    case Tag::Cell: out += "<单元>"; return;
    case Tag::Super: out += "<超 " + v.as_super().class_name + ">"; return;
    case Tag::Exception: append_exception(out, v.as_exception()); return;
    case Tag::ListIterator:
    case Tag::KeyIterator: out += "<迭代器>"; return;
    case Tag::List:
    case Tag::Dict:
    case Tag::Set: return;  // rendered by the callers
  }
}

bool is_container(const Value& v) { return v.is(Tag::List) || v.is(Tag::Dict) || v.is(Tag::Set); }

// The containers currently open in one rendering.
class OpenStack {
 public:
  // Opens v, or writes its marker and answers false when v is already open or
  // the nesting is too deep.
  bool enter(std::string& out, const Value& v) {
    const Object* obj = v.object();
    bool cut = open_.size() >= static_cast<size_t>(kMaxDisplayDepth) || !stack_headroom(kValueRecursionReserve);
    for (size_t i = 0; !cut && i < open_.size(); ++i) cut = open_[i] == obj;
    if (cut) {
      out += v.is(Tag::List) ? "[...]" : "{...}";
      return false;
    }
    open_.push_back(obj);
    return true;
  }
  void leave() { open_.pop_back(); }

 private:
  std::vector<const Object*> open_;
};

void render(std::string& out, OpenStack& open, const Value& v, bool repr) {
  if (!is_container(v)) {
    append_scalar(out, v, repr);
    return;
  }
  if (!open.enter(out, v)) return;
  switch (v.tag()) {
    case Tag::List: {
      out += '[';
      bool first = true;
      for (const Value& item : v.as_list().items) {
        if (!first) out += ", ";
        first = false;
        render(out, open, item, true);
      }
      out += ']';
      break;
    }
    case Tag::Dict: {
      out += '{';
      bool first = true;
      for (const DictEntry& e : v.as_dict().entries) {
        if (!first) out += ", ";
        first = false;
        render(out, open, e.key, true);
        out += ": ";
        render(out, open, e.value, true);
      }
      out += '}';
      break;
    }
    default: {  // set
      const SetObject& s = v.as_set();
      if (s.size() == 0) {
        out += "集合()";
        break;
      }
      out += '{';
      bool first = true;
      for (const auto& slot : s.slots) {
        if (!slot) continue;
        if (!first) out += ", ";
        first = false;
        render(out, open, *slot, true);
      }
      out += '}';
      break;
    }
  }
  open.leave();
}

// The hook may run user code that changes any container, so each container's
// elements are copied before the first of them is rendered.
Status render_with_hook(std::string& out, OpenStack& open, const Value& v, bool plain, TextHook& hook) {
  if (v.is(Tag::Instance)) {
    auto text = hook.instance_text(v);
    if (!text.ok()) return text.take_error();
    if (text.value()) {
      out += *text.value();
    } else {
      append_scalar(out, v, false);
    }
    return {};
  }
  if (!is_container(v)) {
    append_scalar(out, v, !plain);
    return {};
  }
  if (!open.enter(out, v)) return {};
  std::vector<Value> items;  // for a dict: key, value, key, value, ...
  if (v.is(Tag::List)) {
    items = v.as_list().items;
  } else if (v.is(Tag::Dict)) {
    const auto& entries = v.as_dict().entries;
    items.reserve(entries.size() * 2);
    for (const DictEntry& e : entries) {
      items.push_back(e.key);
      items.push_back(e.value);
    }
  } else {
    items = set_members(v.as_set());
  }
  Status status;
  if (v.is(Tag::Set) && items.empty()) {
    out += "集合()";
  } else {
    const bool dict = v.is(Tag::Dict);
    out += v.is(Tag::List) ? '[' : '{';
    for (size_t i = 0; i < items.size() && status.ok(); ++i) {
      if (i > 0) out += dict && i % 2 == 1 ? ": " : ", ";
      status = render_with_hook(out, open, items[i], false, hook);
    }
    out += v.is(Tag::List) ? ']' : '}';
  }
  open.leave();
  return status;
}

}  // namespace

std::string float_to_display_string(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  if (d != std::trunc(d)) return float_to_positional_string(d);
  std::string out = std::signbit(d) ? "-" : "";
  out += integral_digits(std::fabs(d));
  out += ".0";
  return out;
}

std::string value_to_display_string(const Value& v) {
  std::string out;
  if (!is_container(v)) {
    append_scalar(out, v, false);
    return out;
  }
  OpenStack open;
  render(out, open, v, false);
  return out;
}

std::string value_to_repr_string(const Value& v) {
  std::string out;
  if (!is_container(v)) {
    append_scalar(out, v, true);
    return out;
  }
  OpenStack open;
  render(out, open, v, true);
  return out;
}

Result<std::string> value_to_display_string_with_hook(const Value& v, bool plain, TextHook& hook) {
  std::string out;
  OpenStack open;
  Status status = render_with_hook(out, open, v, plain, hook);
  if (!status.ok()) return status.take_error();
  return out;
}

std::vector<std::string> values_to_display_strings(std::span<const Value> values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const Value& v : values) out.push_back(value_to_display_string(v));
  return out;
}

}  // namespace tovik
