// Output, input and conversions: 打印, 输入, 整数, 小数, 文本, $文本, 类型,
// 序数, 字符, 精确.
//
// Rendering goes through the host (an instance may have its own 文本
// method); messages quote values by their plain display text, which never
// runs script code.
#include <charconv>
#include <string>

#include "builtins/builtin_fns.h"
#include "builtins/native_args.h"
#include "builtins/stdin_reader.h"
#include "runtime/decimal.h"
#include "runtime/display.h"
#include "runtime/objects.h"
#include "runtime/text.h"
#include "support/text/float_parse.h"
#include "support/text/utf8.h"

namespace tovik::builtin {

// Every argument is rendered before anything is written, so if rendering the second one fails, the
// first has not been printed either.
RunResult print(Args args, Host& host) {
  std::vector<std::string> texts;
  texts.reserve(args.size());
  for (const Value& v : args) texts.push_back(TVK_TRY(host.display_for_stdout(v, true)));
  for (size_t i = 0; i < texts.size(); ++i) {
    // The space goes before each text but the first: a and b give "a b", and a call without
    // arguments writes just the newline.
    if (i) host.write_stdout(" ");
    host.write_stdout(texts[i]);
  }
  host.write_stdout("\n");
  return Value::null();
}

// A missing prompt and a null one are treated alike: nothing is shown.
RunResult input(Args args, Host& host) {
  if (!args.empty() && !args[0].is_null()) {
    const std::string prompt = TVK_TRY(host.display_for_stdout(args[0], true));
    if (!prompt.empty()) host.write_stdout(prompt);
  }
  // Has to stand between writing the prompt and reading, so that the prompt is out before the
  // program waits.
  flush_output_before_input();
  std::optional<std::string> line = stdin_withheld() ? std::nullopt : stdin_line_reader().read_line();
  // Withheld input and a line that is not valid UTF-8 are reported just like the end of input. An
  // empty line is not an error and gives an empty text.
  if (!line || !utf8::is_valid(*line)) return run_error(ErrorKind::EndOfInput, "输入已经结束，程序没有更多内容可读了");
  // Drops the whole run of line-end characters, so "abc\r\n" keeps 3 bytes.
  size_t end = line->size();
  while (end > 0 && ((*line)[end - 1] == '\n' || (*line)[end - 1] == '\r')) --end;
  line->resize(end);
  return Value::text(*line);
}

// A text that does not parse is a ValueError, while a kind of value with no conversion, exact
// decimals included, is a TypeError. No float is refused.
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
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    case Tag::Int: return Value::from_double(static_cast<double>(v.as_int()));
    case Tag::Float: return v;
    case Tag::Text:
      if (auto d = parse_float_text(v.as_text())) return Value::from_double(*d);
      return run_error(ErrorKind::ValueError, "「" + std::string(v.as_text()) + "」不能转成小数");
    default: return run_error(ErrorKind::TypeError, "「" + value_to_display_string(v) + "」不能转成小数");
  }
}

namespace {

// What 文本 and an interpolation make of a value: a text is itself (texts
// never change, so sharing one is copying it), an integer its digits,
// written straight into the new text; anything else is rendered.
RunResult text_of(const Value& v, Host& host) {
  if (v.is_text()) return v;
  if (v.is_small_int()) {
    // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot run
    // out of room and its error code needs no check. No terminator is written; the length comes
    // from the end pointer.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, v.as_small_int());
    return make_text(std::string_view(digits, static_cast<size_t>(written.ptr - digits)));
  }
  // Rendering an instance may run its script method, whose error is passed on.
  return Value::text(TVK_TRY(host.display_value(v, true)));
}

}  // namespace

RunResult to_text(Args args, Host& host) { return text_of(args[0], host); }

RunResult interpolate_text(Args args, Host& host) { return text_of(args[0], host); }

RunResult type_name(Args args, Host&) {
  return Value::text(value_type_name(args[0]));
}

RunResult ordinal(Args args, Host&) {
  const Value& v = args[0];
  if (!v.is_text()) return run_error(ErrorKind::TypeError, "「序数」要一个字符，得到了「" + value_type_name(v) + "」");
  const std::string_view s = v.as_text();
  if (s.empty()) return run_error(ErrorKind::ValueError, "「序数」要一个字符，但给的是空文本");
  size_t pos = 0;
  // Decoding moves pos past one code point, so reaching the end proves there was just one. 中 takes
  // 3 bytes and pos becomes 3; for "ab" pos is 1 of 2 and the call is refused. A letter followed
  // by a combining mark counts as two.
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
  // The range is tested at full width, before narrowing: 4294967361 cut to 32 bits would pass as
  // 65, the letter A. Surrogates are refused because UTF-8 has no encoding for them.
  if (n < 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
    return run_error(ErrorKind::ValueError,
                     "码点 " + value_to_display_string(v) + " 超出范围，合法范围是 0 到 1114111");
  return Value::text(utf8::encode(static_cast<char32_t>(n)));
}

RunResult exact(Args args, Host&) {
  // Uses the same conversion that 总和 applies to its items once one of them is an exact decimal.
  return make_decimal(TVK_TRY(value_to_decimal(args[0])));
}

}  // namespace tovik::builtin
