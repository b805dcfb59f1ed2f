#include "stdlib/text_template.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "support/text/float_text.h"
#include "support/text/int_text.h"
#include "support/text/text_layout.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// A field's format text, parsed; every part optional.
struct FieldFormat {
  std::string fill;       // the fill character's bytes, or empty
  char32_t align = 0;     // '<', '=', '>', '^' or 0
  bool plus = false;
  bool zero = false;
  uint64_t width = 0;
  bool thousands = false;
  std::optional<uint64_t> precision;
  char32_t type = 0;      // 0 when none
  // The digits of the width and the precision as written, for errors: a
  // number past 64 bits reads as the largest one but is shown as it stands.
  std::string width_digits;
  std::string precision_digits;
};

bool is_align(char32_t c) { return c == '<' || c == '=' || c == '>' || c == '^'; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// A run of ASCII digits from `i`, saturating at the largest 64-bit number;
// the digits themselves go to `digits`.
uint64_t read_digits(const std::u32string& s, size_t& i, std::string& digits) {
  uint64_t n = 0;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    const uint64_t digit = s[i] - '0';
    digits.push_back(static_cast<char>(s[i]));
    if (n > (UINT64_MAX - digit) / 10)
      n = UINT64_MAX;
    else
      n = n * 10 + digit;
  }
  return n;
}

std::u32string decode_all(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) out.push_back(utf8::decode(s, pos));
  return out;
}

FieldFormat parse_field_format(std::string_view text) {
  const std::u32string s = decode_all(text);
  FieldFormat fmt;
  size_t i = 0;
  if (s.size() >= 2 && is_align(s[1])) {
    fmt.fill = utf8::encode(s[0]);
    fmt.align = s[1];
    i = 2;
  } else if (!s.empty() && is_align(s[0])) {
    fmt.align = s[0];
    i = 1;
  }
  if (i < s.size() && (s[i] == '+' || s[i] == '-' || s[i] == ' ')) fmt.plus = s[i++] == '+';
  if (i < s.size() && s[i] == '#') ++i;
  if (i < s.size() && s[i] == '0') {
    fmt.zero = true;
    ++i;
  }
  if (i < s.size() && is_digit(s[i])) {
    fmt.width = read_digits(s, i, fmt.width_digits);
    if (i == s.size()) return fmt;  // a width at the very end closes the format text
  }
  if (i < s.size() && s[i] == ',') {
    fmt.thousands = true;
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    fmt.precision = read_digits(s, i, fmt.precision_digits);
  }
  if (i < s.size()) fmt.type = s[i];
  return fmt;
}

// The argument a field's name selects: the automatic counter for an empty
// name, else an index ("+" allowed, no "-"); none when there is no such
// argument.
const Value* field_value(std::string_view name, std::span<const Value> args, size_t& counter) {
  if (name.empty()) {
    const size_t index = counter++;
    return index < args.size() ? &args[index] : nullptr;
  }
  std::string_view digits = trim_white_space(name);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return nullptr;
  uint64_t index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return nullptr;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (index > (UINT64_MAX - digit) / 10) return nullptr;
    index = index * 10 + digit;
  }
  return index < args.size() ? &args[index] : nullptr;
}

std::string non_finite_text(double x) {
  if (std::isnan(x)) return "NaN";
  return x > 0 ? "inf" : "-inf";
}

// "1234567" -> "1,234,567" in the integer part of a rendered number; a text
// whose integer part is not plain ASCII digits is left as it is.
std::string group_thousands(const std::string& r) {
  const size_t sign = !r.empty() && r[0] == '-' ? 1 : 0;
  const size_t point = r.find('.', sign);
  const size_t int_end = point == std::string::npos ? r.size() : point;
  const std::string_view digits = std::string_view(r).substr(sign, int_end - sign);
  if (digits.empty()) return r;
  for (char c : digits)
    if (c < '0' || c > '9') return r;
  std::string out = r.substr(0, sign);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  out.append(r, int_end, std::string::npos);
  return out;
}

RunError format_error(std::string_view fmt, std::string_view what, std::string_view digits, std::string_view limit) {
  return run_error(ErrorKind::ValueError, "格式说明「" + std::string(fmt) + "」的" + std::string(what) + " " +
                                              std::string(digits) + " 太大了，" + std::string(limit));
}

bool is_numeric_type(char32_t type) {
  return type == 'e' || type == 'E' || type == 'f' || type == 'F' || type == '%';
}

// The value rendered by the type, before grouping, sign and width.
std::string render_value(const Value& v, const FieldFormat& fmt) {
  // The numeric types' precision, which the caller has bounded.
  const int p = static_cast<int>(std::min<uint64_t>(fmt.precision.value_or(6), kMaxFloatTextPrecision));
  const double x = v.is_int() ? static_cast<double>(v.as_int())
                   : v.is_float() ? v.as_float()
                                  : std::numeric_limits<double>::quiet_NaN();
  switch (fmt.type) {
    case 'e':
    case 'E': {
      std::string r = std::isfinite(x) ? float_to_exponent_string(x, p) : non_finite_text(x);
      if (fmt.type == 'E')
        for (char& c : r)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      return r;
    }
    case 'f':
    case 'F': return std::isfinite(x) ? float_to_fixed_string(x, p) : non_finite_text(x);
    case '%': {
      const double percent = x * 100;
      return (std::isfinite(percent) ? float_to_fixed_string(percent, p) : non_finite_text(percent)) + "%";
    }
    case 'd':
      // An integer is written exactly, not through the float.
      if (v.is_int()) return i128_to_string(v.as_int());
      return i128_to_string(saturating_f64_to_i128(x));
    default: {
      std::string r = value_to_display_string(v);
      if (fmt.precision && *fmt.precision < r.size()) r.resize(utf8::offset_of_char(r, *fmt.precision));
      return r;
    }
  }
}

RunError result_too_large_error() {
  return run_error(ErrorKind::ValueError, "「格式化」的结果太大了，超出了 2 GB 的上限");
}

// One piece of the result: a text as it stands (a stretch of the template,
// an argument's text), or a rendered field to pad to its width.
struct Piece {
  std::string_view text;  // the template's or an argument's bytes, or `owned`
  std::string owned = {};
  uint64_t width = 0;  // padded when wider than the text
  std::string fill = {};
  Align align = Align::Right;
};

// The pieces of the result and its size, known before any of it is built:
// a template whose result would pass its bound costs only its renderings.
struct Plan {
  std::vector<Piece> pieces;
  size_t size = 0;
  size_t limit;

  void add_literal(std::string_view text) {
    if (!pieces.empty() && pieces.back().width == 0 && pieces.back().owned.empty() &&
        pieces.back().text.data() + pieces.back().text.size() == text.data()) {
      pieces.back().text = std::string_view(pieces.back().text.data(), pieces.back().text.size() + text.size());
    } else {
      pieces.push_back(Piece{text});
    }
    size += text.size();
  }

  // Adds a field of `field_size` bytes, unless the result would pass its bound.
  Status add_field(Piece piece, unsigned __int128 field_size) {
    if (size > limit || field_size > limit - size) return result_too_large_error();
    size += static_cast<size_t>(field_size);
    pieces.push_back(std::move(piece));
    return {};
  }
};

Status plan_field(std::string_view content, std::span<const Value> args, size_t& counter, Plan& plan) {
  const size_t colon = content.find(':');
  const std::string_view name = content.substr(0, colon);
  const std::string_view format_text = colon == std::string_view::npos ? std::string_view() : content.substr(colon + 1);
  const Value* value = field_value(name, args, counter);
  if (!value) return plan.add_field(Piece{content}, content.size());
  if (format_text.empty()) {
    if (value->is_text()) return plan.add_field(Piece{value->as_text()}, value->as_text().size());
    Piece piece;
    piece.owned = value_to_display_string(*value);
    const size_t size = piece.owned.size();
    return plan.add_field(std::move(piece), size);
  }
  const FieldFormat fmt = parse_field_format(format_text);
  if (fmt.precision && is_numeric_type(fmt.type) && *fmt.precision > static_cast<uint64_t>(kMaxFloatTextPrecision))
    return format_error(format_text, "精度", fmt.precision_digits, "数字最多保留 65535 位");

  std::string r = render_value(*value, fmt);
  if (fmt.thousands) r = group_thousands(r);
  if (fmt.plus && (r.empty() || (r[0] != '+' && r[0] != '-'))) r.insert(r.begin(), '+');

  Piece piece;
  switch (fmt.align) {
    case '<': piece.align = Align::Left; break;
    case '^': piece.align = Align::Center; break;
    case '=': piece.align = Align::AfterSign; break;
    case '>': piece.align = Align::Right; break;
    default: piece.align = fmt.zero ? Align::AfterSign : Align::Right; break;
  }
  piece.fill = !fmt.fill.empty() ? fmt.fill : fmt.zero ? "0" : " ";
  const unsigned __int128 size = padded_size(r, fmt.width, piece.fill);
  if (size > kMaxTextResultBytes) return format_error(format_text, "宽度", fmt.width_digits, "结果会超出 2 GB 的上限");
  piece.owned = std::move(r);
  piece.width = fmt.width;
  return plan.add_field(std::move(piece), size);
}

// Where each "{" of a template closes: the first "}" after it at which every
// "{" opened since has closed again. One pass with a stack finds them all,
// so a template full of unclosed braces costs no more than a short one.
class BraceMatches {
 public:
  explicit BraceMatches(std::string_view t) {
    std::vector<size_t> open;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '{') {
        open.push_back(opens_.size());
        opens_.push_back(i);
        closes_.push_back(std::string_view::npos);
      } else if (t[i] == '}' && !open.empty()) {
        closes_[open.back()] = i;
        open.pop_back();
      }
    }
  }
  // The closing position for the "{" at `pos`, or npos.
  size_t close_of(size_t pos) const {
    const auto it = std::lower_bound(opens_.begin(), opens_.end(), pos);
    return closes_[static_cast<size_t>(it - opens_.begin())];
  }

 private:
  std::vector<size_t> opens_;   // positions of every "{", ascending
  std::vector<size_t> closes_;  // the matching "}" of each, or npos
};

}  // namespace

Result<std::string> format_template(std::string_view t, std::span<const Value> raw_args, size_t limit) {
  // 空 and 布尔 take part as their texts: {:.2f} of 真 is NaN, like any text.
  std::vector<Value> args;
  args.reserve(raw_args.size());
  for (const Value& v : raw_args)
    args.push_back(v.is_null() || v.is(Tag::Bool) ? Value::text(value_to_display_string(v)) : v);

  const BraceMatches braces(t);
  Plan plan{{}, 0, limit};
  size_t counter = 0;
  size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '{') {
      if (i + 1 < t.size() && t[i + 1] == '{') {
        plan.add_literal(t.substr(i, 1));
        i += 2;
        continue;
      }
      const size_t close = braces.close_of(i);
      if (close == std::string_view::npos) {
        plan.add_literal(t.substr(i, 1));
        ++i;
        continue;
      }
      TVK_CHECK(plan_field(t.substr(i + 1, close - i - 1), args, counter, plan));
      i = close + 1;
    } else if (c == '}') {
      plan.add_literal(t.substr(i, 1));
      i += i + 1 < t.size() && t[i + 1] == '}' ? 2 : 1;
    } else {
      const size_t next = t.find_first_of("{}", i);
      const size_t end = next == std::string_view::npos ? t.size() : next;
      plan.add_literal(t.substr(i, end - i));
      i = end;
    }
  }

  std::string out;
  out.reserve(plan.size);
  for (const Piece& piece : plan.pieces) {
    const std::string_view text = piece.owned.empty() ? piece.text : std::string_view(piece.owned);
    if (piece.width == 0) {
      out.append(text);
    } else {
      append_padded(out, text, piece.width, piece.fill, piece.align);
    }
  }
  return out;
}

}  // namespace tovik
