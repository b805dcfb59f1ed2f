// Display and repr text of values.
//
// Both renderers write into one growing text rather than joining the texts
// of the elements, and walk nested containers on an explicit stack: a
// container met again while it is open holds itself and is written as its
// marker ("[...]" for a list, "{...}" for a dict or set); any other nesting,
// however deep, is written in full.
#include "runtime/display.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/decimal.h"
#include "runtime/errors.h"
#include "runtime/native.h"
#include "runtime/nest_stack.h"
#include "runtime/objects.h"
#include "support/text/float_text.h"
#include "support/text/int_text.h"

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
    case Tag::ListIterator:  // a constant run's cursor never gets here (value.h)
    case Tag::KeyIterator: out += "<迭代器>"; return;
    case Tag::List:
    case Tag::Dict:
    case Tag::Set: return;  // rendered by the callers
  }
}

bool is_container(const Value& v) { return v.is(Tag::List) || v.is(Tag::Dict) || v.is(Tag::Set); }

// Rendering keeps the containers it is inside of on an explicit stack, so
// nesting costs heap memory rather than machine stack. A frame walks the
// members of its container: for a dict, `i` counts keys and values in turn
// (even: the key of entry i/2, odd: its value).
struct RenderFrame {
  NestKey key;
  const Value* container;
  size_t i;
  bool first;  // no member written yet (a set skips its empty slots)
};

// Opens a container: writes its opening, or the whole of an empty set, or
// its marker when it is already open on the path (it holds itself).
void open_container(std::string& out, NestStack<RenderFrame>& stack, const Value& v) {
  const NestKey key{v.object(), nullptr};
  if (stack.holds(key)) {
    out += v.is(Tag::List) ? "[...]" : "{...}";
    return;
  }
  if (v.is(Tag::Set) && v.as_set().size() == 0) {
    out += "集合()";
    return;
  }
  out += v.is(Tag::List) ? '[' : '{';
  RenderFrame& f = stack.push(key);
  f.container = &v;
  f.i = 0;
  f.first = true;
}

// The next member of the frame's container, or null when it is done.
const Value* next_member(RenderFrame& f) {
  const Value& c = *f.container;
  switch (c.tag()) {
    case Tag::List: {
      const auto& items = c.as_list().items;
      return f.i < items.size() ? &items[f.i++] : nullptr;
    }
    case Tag::Dict: {
      // f.i counts twice the place, and one more at the place's value.
      const DictObject& d = c.as_dict();
      if (f.i % 2 == 0) f.i = 2 * d.live_place(f.i / 2);
      if (f.i / 2 >= d.place_end()) return nullptr;
      const DictEntry& e = d.at(f.i / 2);
      return f.i++ % 2 == 0 ? &e.key : &e.value;
    }
    default: {
      const auto& slots = c.as_set().slots;
      while (f.i < slots.size() && !slots[f.i]) ++f.i;
      return f.i < slots.size() ? &*slots[f.i++] : nullptr;
    }
  }
}

void render(std::string& out, const Value& root, bool repr) {
  if (!is_container(root)) {
    append_scalar(out, root, repr);
    return;
  }
  NestStack<RenderFrame> stack;
  open_container(out, stack, root);
  while (!stack.empty()) {
    RenderFrame& f = stack.top();
    const bool dict = f.container->is(Tag::Dict);
    const bool value_next = dict && f.i % 2 == 1;
    const Value* member = next_member(f);
    if (!member) {
      out += f.container->is(Tag::List) ? ']' : '}';
      stack.pop();
      continue;
    }
    if (value_next) {
      out += ": ";
    } else if (!f.first) {
      out += ", ";
    }
    f.first = false;
    if (is_container(*member)) {
      open_container(out, stack, *member);
    } else {
      append_scalar(out, *member, true);
    }
  }
}

// The hook may run user code that changes any container, so a frame holds
// a copy of its container's members (for a dict: key, value, key, value, ...)
// taken before the first of them is rendered.
struct HookFrame {
  NestKey key;
  std::vector<Value> items;
  size_t i;
  char close;
  bool dict;
};

void open_hooked(std::string& out, NestStack<HookFrame>& stack, const Value& v) {
  const NestKey key{v.object(), nullptr};
  if (stack.holds(key)) {
    out += v.is(Tag::List) ? "[...]" : "{...}";
    return;
  }
  std::vector<Value> items;
  if (v.is(Tag::List)) {
    items = v.as_list().items.to_vector();
  } else if (v.is(Tag::Dict)) {
    const DictObject& d = v.as_dict();
    items.reserve(d.size() * 2);
    for (const DictEntry& e : d.entries()) {
      items.push_back(e.key);
      items.push_back(e.value);
    }
  } else {
    items = set_members(v.as_set());
    if (items.empty()) {
      out += "集合()";
      return;
    }
  }
  const bool list = v.is(Tag::List);
  out += list ? '[' : '{';
  HookFrame& f = stack.push(key);
  f.items = std::move(items);
  f.i = 0;
  f.close = list ? ']' : '}';
  f.dict = v.is(Tag::Dict);
}

// A text appended whole, or cut at a character boundary once it would take
// `out` past `byte_limit`.
void append_within(std::string& out, std::string_view text, size_t byte_limit) {
  if (out.size() + text.size() <= byte_limit) {
    out += text;
    return;
  }
  size_t cut = byte_limit >= out.size() ? byte_limit - out.size() + 1 : 0;
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  out.append(text.substr(0, cut));
}

// Renders until `out` holds more than `byte_limit` bytes, then stops.
Status render_with_hook(std::string& out, const Value& root, bool plain, TextHook& hook, size_t byte_limit) {
  auto leaf = [&](const Value& v, bool as_plain) -> Status {
    if (v.is(Tag::Instance)) {
      auto text = hook.instance_text(v);
      if (!text.ok()) return text.take_error();
      if (text.value()) {
        append_within(out, *text.value(), byte_limit);
      } else {
        append_scalar(out, v, false);
      }
      return {};
    }
    // A text is the one scalar that can be long; the others take a few bytes.
    if (v.is_text()) {
      if (!as_plain) out += '\'';
      append_within(out, v.as_text(), byte_limit);
      if (!as_plain) out += '\'';
      return {};
    }
    append_scalar(out, v, !as_plain);
    return {};
  };
  if (!is_container(root)) return leaf(root, plain);
  NestStack<HookFrame> stack;
  open_hooked(out, stack, root);
  while (!stack.empty()) {
    if (out.size() > byte_limit) return {};
    HookFrame& f = stack.top();
    if (f.i == f.items.size()) {
      out += f.close;
      stack.pop();
      continue;
    }
    if (f.i > 0) out += f.dict && f.i % 2 == 1 ? ": " : ", ";
    const Value& member = f.items[f.i++];
    if (is_container(member)) {
      // The frame's copy keeps member alive while its own frame is open.
      open_hooked(out, stack, member);
    } else {
      Status status = leaf(member, false);
      if (!status.ok()) return status;
    }
  }
  return {};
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
  render(out, v, false);
  return out;
}

std::string value_to_repr_string(const Value& v) {
  std::string out;
  if (!is_container(v)) {
    append_scalar(out, v, true);
    return out;
  }
  render(out, v, true);
  return out;
}

Result<std::string> value_to_display_string_with_hook(const Value& v, bool plain, TextHook& hook,
                                                      std::optional<uint64_t> char_budget) {
  // UTF-8 takes at most 4 bytes a character, so a text past 4 × budget
  // bytes holds more than the budget's characters.
  const size_t byte_limit =
      char_budget && *char_budget < SIZE_MAX / 4 - 4 ? static_cast<size_t>(*char_budget) * 4 + 4 : SIZE_MAX;
  std::string out;
  Status status = render_with_hook(out, v, plain, hook, byte_limit);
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
