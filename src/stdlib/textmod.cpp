// The 文本 module: joining, padding and alignment, repetition, counting,
// character classes, case, prefixes and suffixes, splitting, truncation and
// the template filler (stdlib/text_template.h).
//
// Every text argument is the display text of whatever value is passed
// (centring 123 centres the text 123); lengths and widths count characters.
// Character classes and case come from the Unicode tables of
// support/text/unicode.h; only 是数字 has a fixed digit set of its own. Widths
// and counts from scripts are bounded, and so are results built from many
// pieces: a result past 2 GB is a 值错误.
#include <optional>
#include <string>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/arith.h"
#include "runtime/display.h"
#include "runtime/exec_errors.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/text.h"
#include "stdlib/modules.h"
#include "stdlib/sequence_natives.h"
#include "stdlib/text_template.h"
#include "support/cancel.h"
#include "support/text/int_text.h"
#include "support/text/text_layout.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// A width of the padding functions: a negative one counts as 0, one beyond
// 64 bits as the largest (which no padding can reach anyway).
Result<uint64_t> pad_width(const Value& v) {
  const i128 w = TVK_TRY(native_arg_to_i128(v));
  if (w < 0) return uint64_t{0};
  if (w > static_cast<i128>(UINT64_MAX)) return UINT64_MAX;
  return static_cast<uint64_t>(w);
}

RunError too_wide_error(std::string_view name, const Value& width) {
  return run_error(ErrorKind::ValueError, "「" + std::string(name) + "」的宽度 " + value_to_display_string(width) +
                                              " 太大了，结果会超出 2 GB 的上限");
}

RunResult padded(std::string_view name, std::string_view text, const Value& width_arg, uint64_t width,
                 std::string_view fill, Align align) {
  std::optional<std::string> out = pad_to_width(text, width, fill, align);
  if (!out) return too_wide_error(name, width_arg);
  return Value::text(*out);
}

// The fill argument of 居中, 左对齐 and 右对齐: a display text of exactly one
// character.
Result<std::string> parse_fill_char(const Value& v) {
  std::string fill = value_to_display_string(v);
  if (fill.empty() || utf8::char_count(fill) != 1)
    return run_error(ErrorKind::TypeError, "填充字符必须恰好是一个字符");
  return fill;
}

RunResult align_text(std::span<const Value> args, std::string_view name, Align align) {
  const DisplayText text(args[0]);
  const uint64_t width = TVK_TRY(pad_width(args[1]));
  const std::string fill = args.size() > 2 ? TVK_TRY(parse_fill_char(args[2])) : std::string(" ");
  return padded(name, text.view(), args[1], width, fill, align);
}

RunResult text_join(std::span<const Value> args, Host&) {
  // A list is read where it stands: showing an item runs no script code, and
  // millions of pieces copied out of it (and dropped again) would cost more
  // than the joining.
  const ItemsInPlace in_place = TVK_TRY(ItemsInPlace::of(args[0]));
  const std::span<const Value> items = in_place.view();
  const std::string sep = args.size() > 1 ? value_to_display_string(args[1]) : std::string();
  std::vector<std::string> shown;  // display texts of the items that are not texts
  // Millions of items take a while to show and copy: the run's cancellation
  // is looked at on the way. Many items with a long separator could ask for
  // far more than the arguments hold: the size is known before anything is
  // built.
  CancelPoll poll(1024);
  u128 total = items.empty() ? 0 : static_cast<u128>(items.size() - 1) * sep.size();
  for (const Value& item : items) {
    if (poll.cancelled()) return cancelled_error();
    if (item.is_text()) {
      total += item.as_text().size();
    } else {
      shown.push_back(value_to_display_string(item));
      total += shown.back().size();
    }
  }
  if (total > kMaxTextResultBytes)
    return run_error(ErrorKind::ValueError, "「拼接」的结果太大了，超出了 2 GB 的上限");
  TextBuilder out(static_cast<size_t>(total));
  size_t next_shown = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (poll.cancelled()) return cancelled_error();
    if (i) out.append(sep);
    out.append(items[i].is_text() ? items[i].as_text() : std::string_view(shown[next_shown++]));
  }
  return out.take();
}

RunResult text_center(std::span<const Value> args, Host&) { return align_text(args, "居中", Align::CenterByWidth); }
RunResult text_ljust(std::span<const Value> args, Host&) { return align_text(args, "左对齐", Align::Left); }
RunResult text_rjust(std::span<const Value> args, Host&) { return align_text(args, "右对齐", Align::Right); }

RunResult text_zfill(std::span<const Value> args, Host&) {
  const DisplayText text(args[0]);
  const uint64_t width = TVK_TRY(pad_width(args[1]));
  return padded("补零", text.view(), args[1], width, "0", Align::AfterSign);
}

RunResult text_repeat(std::span<const Value> args, Host&) {
  const DisplayText text(args[0]);
  const i128 count = TVK_TRY(native_arg_to_i128(args[1]));
  return repeat_text(text.view(), count);
}

RunResult text_count(std::span<const Value> args, Host&) {
  const DisplayText text(args[0]);
  const DisplayText sub(args[1]);
  const std::string_view s = text.view(), needle = sub.view();
  if (needle.empty()) return Value::integer(static_cast<int64_t>(utf8::char_count(s) + 1));
  int64_t n = 0;
  for (size_t at = s.find(needle); at != std::string_view::npos; at = s.find(needle, at + needle.size())) ++n;
  return Value::integer(n);
}

// The characters 是数字 accepts: ASCII and other decimal digits, super- and
// subscripts, circled and full-width digits. A fixed set rather than a
// Unicode property, so that no update of the tables changes what it says.
struct CodeRange {
  char32_t first, last;
};
constexpr CodeRange kDigitRanges[] = {
    {0x0030, 0x0039}, {0x00B2, 0x00B3}, {0x00B9, 0x00B9}, {0x0660, 0x0669}, {0x06F0, 0x06F9},
    {0x0966, 0x096F}, {0x09E6, 0x09EF}, {0x0A66, 0x0A6F}, {0x0AE6, 0x0AEF}, {0x0B66, 0x0B6F},
    {0x0BE6, 0x0BEF}, {0x0C66, 0x0C6F}, {0x0CE6, 0x0CEF}, {0x0D66, 0x0D6F}, {0x0E50, 0x0E59},
    {0x0ED0, 0x0ED9}, {0x0F20, 0x0F29}, {0x1040, 0x1049}, {0x17E0, 0x17E9}, {0x1810, 0x1819},
    {0x2070, 0x2079}, {0x2080, 0x2089}, {0x2460, 0x2473}, {0x24EA, 0x24EA}, {0x2776, 0x2793},
    {0xFF10, 0xFF19}, {0x1D7CE, 0x1D7FF},
};

constexpr size_t digit_count() {
  size_t n = 0;
  for (const CodeRange& r : kDigitRanges) n += r.last - r.first + 1;
  return n;
}
static_assert(digit_count() == 314);

bool is_listed_digit(char32_t c) {
  for (const CodeRange& r : kDigitRanges)
    if (c >= r.first && c <= r.last) return true;
  return false;
}

bool is_space_char(char32_t c) { return is_white_space(c) || (c >= 0x1C && c <= 0x1F); }

// 真 when the text is not empty and every character passes.
template <class Pred>
RunResult all_chars(const Value& arg, Pred pred) {
  const DisplayText text(arg);
  const std::string_view s = text.view();
  if (s.empty()) return Value::boolean(false);
  for (size_t pos = 0; pos < s.size();)
    if (!pred(utf8::decode(s, pos))) return Value::boolean(false);
  return Value::boolean(true);
}

// 是大写 (want_upper) or 是小写: a character of the other case answers 假 at
// once; uncased characters are skipped; 真 needs one character of the case.
RunResult cased_as(const Value& arg, bool want_upper) {
  const DisplayText text(arg);
  const std::string_view s = text.view();
  bool seen = false;
  for (size_t pos = 0; pos < s.size();) {
    const char32_t c = utf8::decode(s, pos);
    if (want_upper ? is_lowercase(c) : is_uppercase(c)) return Value::boolean(false);
    if (want_upper ? is_uppercase(c) : is_lowercase(c)) seen = true;
  }
  return Value::boolean(seen);
}

RunResult text_is_digit(std::span<const Value> args, Host&) { return all_chars(args[0], is_listed_digit); }
RunResult text_is_alpha(std::span<const Value> args, Host&) { return all_chars(args[0], is_alphabetic); }
RunResult text_is_space(std::span<const Value> args, Host&) { return all_chars(args[0], is_space_char); }
RunResult text_is_upper(std::span<const Value> args, Host&) { return cased_as(args[0], true); }
RunResult text_is_lower(std::span<const Value> args, Host&) { return cased_as(args[0], false); }

RunResult text_capitalize(std::span<const Value> args, Host&) {
  const DisplayText text(args[0]);
  const std::string_view s = text.view();
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    const bool first = pos == 0;
    const char32_t c = utf8::decode(s, pos);
    if (first)
      append_upper(out, c);
    else
      append_lower(out, c);
  }
  return Value::text(out);
}

RunResult text_remove_prefix(std::span<const Value> args, Host&) {
  const DisplayText text(args[0]), prefix(args[1]);
  std::string_view s = text.view();
  if (s.starts_with(prefix.view())) s.remove_prefix(prefix.view().size());
  return Value::text(s);
}

RunResult text_remove_suffix(std::span<const Value> args, Host&) {
  const DisplayText text(args[0]), suffix(args[1]);
  std::string_view s = text.view();
  if (s.ends_with(suffix.view())) s.remove_suffix(suffix.view().size());
  return Value::text(s);
}

RunResult text_format(std::span<const Value> args, Host&) {
  const DisplayText tmpl(args[0]);
  return Value::text(TVK_TRY(format_template(tmpl.view(), args.subspan(1))));
}

RunResult text_partition(std::span<const Value> args, Host&) {
  const DisplayText text(args[0]), sep(args[1]);
  const std::string_view s = text.view();
  const size_t at = sep.view().empty() ? std::string_view::npos : s.find(sep.view());
  if (at == std::string_view::npos) return make_list({Value::text(s), Value::text(""), Value::text("")});
  return make_list({Value::text(s.substr(0, at)), Value::text(sep.view()), Value::text(s.substr(at + sep.view().size()))});
}

RunResult text_split_lines(std::span<const Value> args, Host&) {
  const DisplayText text(args[0]);
  return text_lines_list(text.view());
}

RunResult text_fill(std::span<const Value> args, Host&) {
  const DisplayText text(args[0]);
  const uint64_t width = TVK_TRY(pad_width(args[1]));
  const std::string fill = args.size() > 2 ? value_to_display_string(args[2]) : std::string(" ");
  if (fill.empty() || utf8::char_count(fill) != 1)
    return run_error(ErrorKind::TypeError, "「填充」的填充字符要传一个字符");
  return padded("填充", text.view(), args[1], width, fill, Align::Center);
}

RunResult text_truncate(std::span<const Value> args, Host&) {
  const DisplayText text(args[0]);
  const i128 width = TVK_TRY(native_arg_to_i128(args[1]));
  if (width < 0)
    return run_error(ErrorKind::TypeError, "「截断」的宽度不能是负数，得到了 " + value_to_display_string(args[1]));
  const std::string ellipsis = args.size() > 2 ? value_to_display_string(args[2]) : std::string("\u2026");
  const std::string_view s = text.view();
  const size_t n = utf8::char_count(s);
  if (static_cast<i128>(n) <= width) return Value::text(s);
  const size_t w = static_cast<size_t>(width);  // below n, so it fits
  const size_t e = utf8::char_count(ellipsis);
  if (e < w) return Value::text(std::string(s.substr(0, utf8::offset_of_char(s, w - e))) + ellipsis);
  return Value::text(std::string_view(ellipsis).substr(0, utf8::offset_of_char(ellipsis, w)));
}

// 截断 comes before 填充, as the documentation of the library lists them.
constexpr NativeFunctionDef kTextFunctions[] = {
    {"拼接", {"序列", "分隔符"}, 1, false, text_join, "把序列里的各项接成一个文本，中间夹着分隔符：拼接([1, 2], \"-\") → 1-2。"},
    {"居中", {"文本", "宽度", "填充"}, 2, false, text_center, "把文本放在指定宽度的正中，两边补填充字符（默认空格）。"},
    {"左对齐", {"文本", "宽度", "填充"}, 2, false, text_ljust, "在文本右边补填充字符（默认空格），补到指定宽度。"},
    {"右对齐", {"文本", "宽度", "填充"}, 2, false, text_rjust, "在文本左边补填充字符（默认空格），补到指定宽度。"},
    {"补零", {"文本", "宽度"}, 2, false, text_zfill, "在左边补 0 到指定宽度，正负号留在最前：补零(-7, 4) → -007。"},
    {"重复", {"文本", "次数"}, 2, false, text_repeat, "把文本重复若干次；次数不大于 0 时得到空文本。"},
    {"计数", {"文本", "子串"}, 2, false, text_count, "数子串在文本里出现了几次（不重叠）：计数(\"aaaa\", \"aa\") → 2。"},
    {"是数字", {"文本"}, 1, false, text_is_digit, "文本非空且每个字符都是数字（含全角数字）时为真；正负号和小数点不算。"},
    {"是字母", {"文本"}, 1, false, text_is_alpha, "文本非空且每个字符都是字母时为真；汉字也算字母。"},
    {"是空白", {"文本"}, 1, false, text_is_space, "文本非空且全是空白字符（空格、制表、换行、全角空格等）时为真。"},
    {"是大写", {"文本"}, 1, false, text_is_upper, "文本里有大写字母且没有小写字母时为真：是大写(\"ABC 123\") → 真。"},
    {"是小写", {"文本"}, 1, false, text_is_lower, "文本里有小写字母且没有大写字母时为真：是小写(\"abc1\") → 真。"},
    {"首字母大写", {"文本"}, 1, false, text_capitalize, "第一个字符转大写、其余转小写：hELLO → Hello。"},
    {"去前缀", {"文本", "前缀"}, 2, false, text_remove_prefix, "文本以前缀开头就去掉这一个前缀，否则原样返回。"},
    {"去后缀", {"文本", "后缀"}, 2, false, text_remove_suffix, "文本以后缀结尾就去掉这一个后缀，否则原样返回。"},
    {"格式化", {"模板"}, 1, true, text_format, "把 {} 占位符依次替换成参数：格式化(\"{}今年{}岁\", \"小明\", 12)。"},
    {"切成三段", {"文本", "分隔符"}, 2, false, text_partition, "在分隔符第一次出现处切开，得到 [前面, 分隔符, 后面]：a=b=c → [a, =, b=c]。"},
    {"按行拆分", {"文本"}, 1, false, text_split_lines, "按换行把文本拆成行的列表，行尾的换行符不保留。"},
    {"截断", {"文本", "宽度", "省略号"}, 2, false, text_truncate, "文本超过宽度就截短并以省略号（默认 …）结尾：截断(\"你好世界\", 3) → 你好…。"},
    {"填充", {"文本", "宽度", "填充字符"}, 2, false, text_fill, "把文本居中补到指定宽度，多出的一个填充字符放在右边。"},
};
static_assert(native_rows_well_formed(kTextFunctions));

}  // namespace

const NativeModule kTextModule{"文本", NativeFamily::Library, kTextFunctions};

}  // namespace tovik
