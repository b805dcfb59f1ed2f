/*
 * Turns the text of a bytecode document into a Program, or into the text that refuses it. The JSON
 * tree is read from the top: format tag, version, constants, name tables, then code objects. Small
 * list readers map a missing or mistyped member to an empty list, while the constant reader can
 * refuse the document. Code objects are first collected in a raw form with 64-bit integers, and
 * verification runs last, over the filled tables and those raw codes together. The first check
 * that fails ends the load with its message.
 */
#include "vm/loader.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "contract/bytecode_format.h"
#include "support/json/json.h"
#include "support/text/float_text.h"
#include "support/text/int_text.h"
#include "vm/verify.h"

namespace tovik {
namespace {

// Must be asked before an i128 is cast to int64_t, since the cast would silently drop the high
// bits.
bool fits_int64(i128 v) { return v >= INT64_MIN && v <= INT64_MAX; }

// An optional sign and one or more decimal digits, nothing else, within the
// range of the integer type whose magnitude limits are given.
template <class Int>
std::optional<Int> parse_decimal(std::string_view s, u128 max_positive) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Catches the empty text and a lone sign, which the digit loop would otherwise pass as 0.
  if (i == s.size()) return std::nullopt;
  // Two's complement has one more negative value than positive ones, so the magnitude limit grows
  // by one after a minus sign.
  const u128 limit = max_positive + (negative ? 1 : 0);
  u128 mag = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    unsigned digit = static_cast<unsigned>(s[i] - '0');
    // Tests mag * 10 + digit <= limit without computing a product that could overflow. For int64_t
    // with mag 922337203685477580, a digit 7 passes; a digit 8 is refused without a sign, because
    // (limit - 8) / 10 ends in 579, and passes after a minus sign.
    if (mag > (limit - digit) / 10) return std::nullopt;
    mag = mag * 10 + digit;
  }
  if (!negative) return static_cast<Int>(mag);
  // -(m - 1) - 1 reaches the minimum without overflowing on the way.
  return mag == 0 ? Int{0} : static_cast<Int>(-static_cast<Int>(mag - 1) - 1);
}

// The reader's debug form of a text: in quotes, with escapes.
void append_debug_text(std::string& out, std::string_view text) {
  out += "Str(\"";
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and fall below 0x20. As unsigned
    // they reach the default branch and are copied unchanged, so multi-byte characters stay whole.
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
          out += "}";
        } else {
          out.push_back(ch);
        }
    }
  }
  out += "\")";
}

// The reader's debug form of a value, used in the integer-range message:
// the variant name, then the payload in parentheses, texts in quotes. The
// arrays and objects being written wait on a list, not on the machine
// stack: the value may be nested as deep as the reader takes.
void append_debug(std::string& out, const Json& value) {
  // A container begun but not yet closed, with the index of its next element. The pointer borrows
  // from the value being written, which must outlive the call.
  struct Open {
    const Json* container;
    size_t next;
  };
  std::vector<Open> open;
  const Json* v = &value;
  // Each round writes one value, or the opening of one container, then picks the next. For [1,
  // {"a": "b"}] the rounds write "Arr([" then "Int(1)", then ", Obj({" and the key, then Str("b");
  // the last round closes both containers, giving Arr([Int(1), Obj({Str("a"): Str("b")})]).
  for (;;) {
    switch (v->kind()) {
      case Json::Kind::Null: out += "Null"; break;
      case Json::Kind::Bool: out += v->as_bool() ? "Bool(true)" : "Bool(false)"; break;
      case Json::Kind::Int:
        out += "Int(";
        append_i128(out, v->as_int());
        out += ")";
        break;
      case Json::Kind::Float: {
        double d = v->as_float();
        out += "Float(";
        // NaN and the infinities are spelled here, so float_to_repr_string receives finite numbers
        // only.
        out += std::isnan(d) ? std::string("NaN") : std::isinf(d) ? std::string(d > 0 ? "inf" : "-inf") : float_to_repr_string(d);
        out += ")";
        break;
      }
      case Json::Kind::Str: append_debug_text(out, v->as_str()); break;
      case Json::Kind::Arr:
      case Json::Kind::Obj:
        out += v->is_arr() ? "Arr([" : "Obj({";
        open.push_back({v, 0});
        break;
    }
    // The next element of the innermost open container, closing those
    // that are done.
    v = nullptr;
    // Several containers may end at the same point, so closing repeats until one has an element
    // left or none is open.
    while (v == nullptr && !open.empty()) {
      Open& o = open.back();
      const bool object = o.container->is_obj();
      if (o.next == (object ? o.container->as_obj().size() : o.container->as_arr().size())) {
        out += object ? "})" : "])";
        open.pop_back();
        continue;
      }
      if (o.next > 0) out += ", ";
      if (object) {
        const JsonMember& m = o.container->as_obj()[o.next];
        append_debug_text(out, m.key.view());
        out += ": ";
        v = &m.value;
      } else {
        v = &o.container->as_arr()[o.next];
      }
      // Advanced before the element is written: if that element is a container, pushing it may
      // reallocate the list and invalidate o.
      ++o.next;
    }
    // No next element means that all containers are closed. A top-level scalar, which opens none,
    // returns here in the first round.
    if (v == nullptr) return;
  }
}

// Skipped elements leave no gap, so later ones move down: ["a", 1, "b"] gives "a" at 0 and "b" at
// 1.
std::vector<std::string> json_string_list(const Json* v) {
  std::vector<std::string> out;
  if (!v || !v->is_arr()) return out;
  out.reserve(v->as_arr().size());
  for (const Json& item : v->as_arr()) {
    if (item.is_str()) out.emplace_back(item.as_str());
  }
  return out;
}

std::vector<int64_t> json_int_list(const Json* v) {
  std::vector<int64_t> out;
  if (!v || !v->is_arr()) return out;
  out.reserve(v->as_arr().size());
  for (const Json& item : v->as_arr()) {
    if (item.is_int() && fits_int64(item.as_int())) out.push_back(static_cast<int64_t>(item.as_int()));
  }
  return out;
}

// Keeps one entry per element: an element that is not a list becomes an empty list, so the indices
// of later entries do not shift.
std::vector<std::vector<std::string>> json_string_list_list(const Json* v) {
  std::vector<std::vector<std::string>> out;
  if (!v || !v->is_arr()) return out;
  out.reserve(v->as_arr().size());
  for (const Json& item : v->as_arr()) out.push_back(json_string_list(&item));
  return out;
}

// Members whose key is a decimal integer and whose value is a text, in the
// object's (sorted key text) order.
std::vector<std::pair<int64_t, std::string>> json_int_keyed_texts(const Json* v) {
  std::vector<std::pair<int64_t, std::string>> out;
  if (!v || !v->is_obj()) return out;
  for (const JsonMember& m : v->as_obj()) {
    if (!m.value.is_str()) continue;
    // Different keys can give the same slot, as "+1" and "1" do; both pairs are kept, in the
    // object's order.
    auto slot = parse_decimal<int64_t>(m.key.view(), static_cast<u128>(INT64_MAX));
    if (slot) out.emplace_back(*slot, std::string(m.value.as_str()));
  }
  return out;
}

// One constant, or the refusal text.
std::optional<std::string> load_constant(const Json& c, std::vector<Value>& consts) {
  // On success exactly one value is appended, and on refusal none, so a constant's index in the
  // pool equals its position in the document.
  const Json* t = get_json_field(c, "t");
  if (!t || !t->is_str()) return "未知常量类型 ";
  std::string_view kind = t->as_str();
  const Json* v = get_json_field(c, "v");
  if (kind == "none") {
    consts.push_back(Value::null());
  } else if (kind == "true" || kind == "false") {
    consts.push_back(Value::boolean(kind == "true"));
  } else if (kind == "int") {
    if (!v) return "整数常量缺 v 字段";
    std::optional<i128> n;
    if (v->is_int()) {
      n = v->as_int();
    } else if (v->is_str()) {
      n = parse_decimal<i128>(v->as_str(), static_cast<u128>(kI128Max));
    }
    // Reached with no number when v is a text that is not a decimal or is beyond i128, and also
    // when v is of another JSON type, such as a float.
    if (!n) {
      std::string message = "整数常量超出范围（Telv 宿主支持到 i128）：";
      append_debug(message, *v);
      return message;
    }
    consts.push_back(Value::integer(*n));
  } else if (kind == "float") {
    // A missing or mistyped v leaves 0.0. An integer is accepted too, rounded if a double cannot
    // hold it exactly.
    double d = 0.0;
    if (v && v->is_float()) d = v->as_float();
    else if (v && v->is_int()) d = static_cast<double>(v->as_int());
    consts.push_back(Value::from_double(d));
  } else if (kind == "str") {
    consts.push_back(v && v->is_str() ? Value::text(v->as_str()) : Value::text(std::string()));
  } else {
    return "未知常量类型 " + std::string(kind);
  }
  return std::nullopt;
}

RawCode load_code(const Json& c) {
  RawCode code;
  const Json* name = get_json_field(c, "name");
  code.name = name && name->is_str() ? std::string(name->as_str()) : std::string("<模块>");
  code.params = json_string_list(get_json_field(c, "params"));
  code.param_local = json_int_list(get_json_field(c, "param_local"));
  code.param_kind = json_int_list(get_json_field(c, "param_kind"));
  code.param_cell = json_int_list(get_json_field(c, "param_cell"));
  code.local_names = json_string_list(get_json_field(c, "local_names"));
  code.cellvars = json_string_list(get_json_field(c, "cellvars"));
  code.freevars = json_string_list(get_json_field(c, "freevars"));
  code.local_hints = json_int_keyed_texts(get_json_field(c, "local_hints"));
  const Json* nlocals = get_json_field(c, "nlocals");
  // A value that is absent, not an integer or beyond int64_t leaves the default of RawCode in
  // place.
  if (nlocals && nlocals->is_int() && fits_int64(nlocals->as_int())) code.nlocals = static_cast<int64_t>(nlocals->as_int());
  // Six integers per instruction; a short final group is dropped. Elements
  // that are not integers are skipped before grouping.
  std::vector<int64_t> flat = json_int_list(get_json_field(c, "instrs"));
  code.instrs.reserve(flat.size() / 6);
  // With 13 integers, i takes 0 and 6 and two instructions result; at 12 the test 18 <= 13 fails
  // and the last integer is dropped.
  for (size_t i = 0; i + 6 <= flat.size(); i += 6) {
    code.instrs.push_back({flat[i], flat[i + 1], flat[i + 2], flat[i + 3], flat[i + 4], flat[i + 5]});
  }
  return code;
}

}  // namespace

LoadResult load_bytecode_program(std::string_view document) {
  // The document spells non-finite float constants as bare NaN and Infinity.
  JsonParseResult parsed = parse_json(document, JsonNonFinite::Accept);
  if (!parsed) return LoadResult::failure(parsed.error());
  const Json& root = parsed.value();

  const Json* format = get_json_field(root, "format");
  if (!format || !format->is_str() || format->as_str() != kBytecodeFormat) {
    return LoadResult::failure("不是青简字节码格式");
  }
  const Json* version = get_json_field(root, "version");
  if (!version || !version->is_int() || version->as_int() != kBytecodeVersion) {
    return LoadResult::failure("字节码版本不兼容（本引擎需要 " + std::to_string(kBytecodeVersion) + "）");
  }
  const Json* payload = get_json_field(root, "payload");
  if (!payload) return LoadResult::failure("缺少 payload");
  const Json* consts = get_json_field(*payload, "consts");
  if (!consts || !consts->is_arr()) return LoadResult::failure("常量池格式错误");

  Ref<Program> program = Ref<Program>::make();
  program->consts.reserve(consts->as_arr().size());
  for (const Json& c : consts->as_arr()) {
    if (auto err = load_constant(c, program->consts)) return LoadResult::failure(std::move(*err));
  }
  // Holds are taken once the whole pool has loaded. Non-heap constants are passed over, so indices
  // into const_holds do not match those into consts.
  for (const Value& c : program->consts)
    if (c.is_heap()) program->const_holds.push_back(c);
  program->names = json_string_list(get_json_field(*payload, "names"));
  program->kw_names = json_string_list_list(get_json_field(*payload, "kw_names"));

  const Json* codes = get_json_field(*payload, "codes");
  if (!codes || !codes->is_arr()) return LoadResult::failure("codes 缺失");
  std::vector<RawCode> raw_codes;
  raw_codes.reserve(codes->as_arr().size());
  for (const Json& c : codes->as_arr()) raw_codes.push_back(load_code(c));

  const Json* main = get_json_field(*payload, "main");
  // Anything but an integer within int64_t selects code 0; whether the index names a code object
  // is left to verification.
  int64_t main_index = main && main->is_int() && fits_int64(main->as_int()) ? static_cast<int64_t>(main->as_int()) : 0;
  const Json* filename = get_json_field(*payload, "filename");
  program->filename = filename && filename->is_str() ? std::string(filename->as_str()) : std::string("<输入>");

  // Comes after the constants, names and kw_names are filled, because the program is passed along
  // with the raw codes. On refusal the message is returned and the local reference drops the
  // partly built program.
  if (auto err = verify_program(*program, std::move(raw_codes), main_index)) return LoadResult::failure(std::move(*err));
  return LoadResult::success(std::move(program));
}

}  // namespace tovik
