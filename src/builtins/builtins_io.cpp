// Output, input and conversions: 打印, 输入, 整数, 小数, 文本, $文本, 类型,
// 序数, 字符, 精确.
//
// Rendering goes through the host (an instance may have its own 文本
// method); messages quote values by their plain display text, which never
// runs script code.
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "builtins/builtin_fns.h"
#include "builtins/native_args.h"
#include "builtins/stdin_reader.h"
#include "runtime/decimal.h"
#include "runtime/display.h"
#include "runtime/objects.h"
#include "support/utf8.h"

namespace tovik::builtin {

namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal floating-point literal: [sign] (digits [. [digits]] | . digits)
// [(e|E) [sign] digits], or inf, infinity, nan in any letter case after an
// optional sign. Nothing else, no blanks. Too large magnitudes give
// infinity, too small ones zero.
std::optional<double> parse_float_text(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  const std::string_view body = text.substr(pos);
  if (ascii_equal_ignoring_case(body, "inf") || ascii_equal_ignoring_case(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (ascii_equal_ignoring_case(body, "nan"))
    return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();

  const size_t int_begin = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  const size_t int_digits = pos - int_begin;
  size_t frac_begin = pos, frac_digits = 0;
  if (pos < text.size() && text[pos] == '.') {
    frac_begin = ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    frac_digits = pos - frac_begin;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  // The exponent, saturated far beyond any double's range.
  int64_t exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool exp_negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) exp_negative = text[pos++] == '-';
    const size_t exp_begin = pos;
    while (pos < text.size() && is_digit(text[pos])) {
      if (exponent < 1000000000) exponent = exponent * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == exp_begin) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (pos != text.size()) return std::nullopt;

  // from_chars reads the same shape without the plus sign and does not
  // depend on the locale.
  const std::string_view number = text.substr(int_begin);
  double value = 0;
  const auto res = std::from_chars(number.data(), number.data() + number.size(), value);
  if (res.ec == std::errc::result_out_of_range) {
    // Out of range either way: the position of the first significant digit
    // tells which.
    int64_t adjusted = 0;
    bool found = false;
    for (size_t i = 0; i < int_digits && !found; ++i)
      if (text[int_begin + i] != '0') {
        adjusted = static_cast<int64_t>(int_digits - i - 1);
        found = true;
      }
    for (size_t j = 0; j < frac_digits && !found; ++j)
      if (text[frac_begin + j] != '0') {
        adjusted = -static_cast<int64_t>(j + 1);
        found = true;
      }
    value = (found && adjusted + exponent >= 0) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (res.ec != std::errc() || res.ptr != number.data() + number.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

RunResult print(Args args, Host& host) {
  std::vector<std::string> texts;
  texts.reserve(args.size());
  for (const Value& v : args) texts.push_back(TVK_TRY(host.display_value(v, true)));
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) host.write_stdout(" ");
    host.write_stdout(texts[i]);
  }
  host.write_stdout("\n");
  return Value::null();
}

RunResult input(Args args, Host& host) {
  if (!args.empty() && !args[0].is_null()) {
    const std::string prompt = TVK_TRY(host.display_value(args[0], true));
    if (!prompt.empty()) host.write_stdout(prompt);
  }
  flush_output_before_input();
  std::optional<std::string> line = stdin_line_reader().read_line();
  if (!line || !utf8::is_valid(*line)) return run_error(ErrorKind::EndOfInput, "输入已经结束，程序没有更多内容可读了");
  size_t end = line->size();
  while (end > 0 && ((*line)[end - 1] == '\n' || (*line)[end - 1] == '\r')) --end;
  line->resize(end);
  return Value::text(std::move(*line));
}

RunResult to_int(Args args, Host&) {
  const Value& v = args[0];
  switch (v.tag()) {
    case Tag::Bool: return Value::integer(v.as_bool() ? 1 : 0);
    case Tag::Int: return v;
    case Tag::Float: return Value::integer(saturating_f64_to_i128(v.as_float()));
    case Tag::Text:
      if (auto n = parse_i128_text(v.as_text())) return Value::integer(*n);
      return run_error(ErrorKind::ValueError, "「" + std::string(v.as_text()) + "」不能转成整数");
    default: return run_error(ErrorKind::TypeError, "「" + value_to_display_string(v) + "」不能转成整数");
  }
}

RunResult to_float(Args args, Host&) {
  const Value& v = args[0];
  switch (v.tag()) {
    case Tag::Bool: return Value::from_double(v.as_bool() ? 1.0 : 0.0);
    case Tag::Int: return Value::from_double(static_cast<double>(v.as_int()));
    case Tag::Float: return v;
    case Tag::Text:
      if (auto d = parse_float_text(v.as_text())) return Value::from_double(*d);
      return run_error(ErrorKind::ValueError, "「" + std::string(v.as_text()) + "」不能转成小数");
    default: return run_error(ErrorKind::TypeError, "「" + value_to_display_string(v) + "」不能转成小数");
  }
}

RunResult to_text(Args args, Host& host) {
  return Value::text(TVK_TRY(host.display_value(args[0], true)));
}

RunResult interpolate_text(Args args, Host& host) {
  if (args[0].is_text()) return args[0];
  return Value::text(TVK_TRY(host.display_value(args[0], true)));
}

RunResult type_name(Args args, Host&) {
  return Value::text(value_type_name(args[0]));
}

RunResult ordinal(Args args, Host&) {
  const Value& v = args[0];
  if (!v.is_text()) return run_error(ErrorKind::TypeError, "「序数」要一个字符，得到了「" + value_type_name(v) + "」");
  const std::string_view s = v.as_text();
  if (s.empty()) return run_error(ErrorKind::ValueError, "「序数」要一个字符，但给的是空文本");
  size_t pos = 0;
  const char32_t c = utf8::decode(s, pos);
  if (pos == s.size()) return Value::integer(static_cast<int64_t>(c));
  return run_error(ErrorKind::ValueError, "「序数」要**正好一个**字符，但给的是 " +
                                              std::to_string(utf8::char_count(s)) + " 个：「" + std::string(s) + "」");
}

RunResult character(Args args, Host&) {
  const Value& v = args[0];
  if (!v.is_int())
    return run_error(ErrorKind::TypeError, "「字符」要一个整数码点，得到了「" + value_type_name(v) + "」");
  const i128 n = v.as_int();
  if (n < 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
    return run_error(ErrorKind::ValueError,
                     "码点 " + value_to_display_string(v) + " 超出范围，合法范围是 0 到 1114111");
  return Value::text(utf8::encode(static_cast<char32_t>(n)));
}

RunResult exact(Args args, Host&) {
  return make_decimal(TVK_TRY(value_to_decimal(args[0])));
}

}  // namespace tovik::builtin
