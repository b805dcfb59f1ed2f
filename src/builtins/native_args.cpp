/*
 * Turns script values into the C++ arguments that natives work on: item vectors, doubles, 128-bit
 * integers and shift counts. The library family converts freely, taking booleans as 0 and 1 and
 * reading integers out of texts, while the builtin integer helpers accept integers alone and put
 * the builtin's name in their messages. Refusals come back as error results for the caller to pass
 * on. The collection helpers return vectors of their own, so later changes to the source container
 * do not alter the items already gathered.
 */
#include "builtins/native_args.h"

#include <cmath>
#include <string>

#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/iter.h"
#include "runtime/objects.h"
#include "runtime/text.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

std::vector<Value> text_chars(std::string_view s) {
  std::vector<Value> out;
  out.reserve(utf8::char_count(s));  // a slot for each character, not each byte
  for (size_t pos = 0; pos < s.size();) {
    const size_t start = pos;
    // decode moves pos past the character it reads, so the bytes from start up to pos are its
    // whole encoding: "a中" gives slices of one and three bytes.
    utf8::decode(s, pos);
    out.push_back(one_char_text(s.substr(start, pos - start)));
  }
  return out;
}

// An instance's cls can be null, so it is tested before the method lookup goes through it.
bool has_iter_method(const Value& v) {
  return v.is(Tag::Instance) && v.as_instance().cls && v.as_instance().cls->methods.find("迭代") != nullptr;
}

}  // namespace

// ---- library family ---------------------------------------------------------

Result<std::vector<Value>> native_arg_to_items(const Value& v) {
  switch (v.tag()) {
    case Tag::Text: return text_chars(v.as_text());
    case Tag::List: return v.as_list().items.to_vector();
    case Tag::Dict: {
      std::vector<Value> keys;
      keys.reserve(v.as_dict().size());
      // Only the keys are taken, in the order entries() yields them.
      for (const DictEntry& e : v.as_dict().entries()) keys.push_back(e.key);
      return keys;
    }
    case Tag::Set: return set_members(v.as_set());
    default:
      return run_error(ErrorKind::TypeError,
                       "「" + value_to_display_string(v) + "」不能当序列用，需要列表、文本、集合或字典");
  }
}

Result<double> native_arg_to_f64(const Value& v) {
  switch (v.tag()) {
    case Tag::Bool: return v.as_bool() ? 1.0 : 0.0;
    // Beyond 2^53 a double cannot hold every integer, so the result may be rounded: 2^53 + 1
    // becomes 2^53.
    case Tag::Int: return static_cast<double>(v.as_int());
    case Tag::Float: return v.as_float();
    default: return run_error(ErrorKind::TypeError, "需要一个数字，但得到了「" + value_to_display_string(v) + "」");
  }
}

std::optional<i128> parse_i128_text(std::string_view text) noexcept {
  size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // Catches the empty text and a lone sign alike, since neither has a digit to read.
  if (pos == text.size()) return std::nullopt;
  // Accumulate toward the sign so that the smallest integer parses too.
  i128 value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (__builtin_mul_overflow(value, 10, &value)) return std::nullopt;
    // For "-12" the value goes 0, -1, -10, -12. Each step is checked, so a number out of range
    // gives no value instead of wrapping.
    if (negative ? __builtin_sub_overflow(value, digit, &value) : __builtin_add_overflow(value, digit, &value))
      return std::nullopt;
  }
  return value;
}

// Drops the fraction toward zero (-2.7 gives -2) and clamps what does not fit, because casting an
// out-of-range double or a NaN to an integer is undefined behaviour.
i128 saturating_f64_to_i128(double d) noexcept {
  if (std::isnan(d)) return 0;
  constexpr double kTwo127 = 170141183460469231731687303715884105728.0;  // 2^127
  // The largest i128, 2^127 - 1, has no exact double, so the upper test compares with 2^127 and
  // includes it. -2^127 is exact and fits, hence the strict test below.
  if (d >= kTwo127) return kI128Max;
  if (d < -kTwo127) return kI128Min;
  return static_cast<i128>(d);
}

Result<i128> native_arg_to_i128(const Value& v) {
  switch (v.tag()) {
    case Tag::Bool: return static_cast<i128>(v.as_bool() ? 1 : 0);
    case Tag::Int: return v.as_int();
    case Tag::Float: return saturating_f64_to_i128(v.as_float());
    case Tag::Text: {
      // The parser accepts no white space, so it is trimmed here: " 42 " gives 42, while "4 2" and
      // "3.5" are a 值错误, not the 类型错误 that unsupported kinds get.
      if (auto n = parse_i128_text(trim_white_space(v.as_text()))) return *n;
      return run_error(ErrorKind::ValueError, "「" + std::string(v.as_text()) + "」不能转成整数");
    }
    default: return run_error(ErrorKind::TypeError, "需要一个整数，但得到了「" + value_to_display_string(v) + "」");
  }
}

// ---- builtin family ---------------------------------------------------------

Result<i128> builtin_arg_to_int(const Value& v, std::string_view name) {
  if (v.is_int()) return v.as_int();
  return run_error(ErrorKind::TypeError, "「" + std::string(name) + "」需要整数，但收到「" +
                                             value_to_display_string(v) + "」（" + value_type_name(v) + "）");
}

Result<int64_t> builtin_shift_count(const Value& v, std::string_view name) {
  const i128 n = TVK_TRY(builtin_arg_to_int(v, name));
  if (n < 0)
    return run_error(ErrorKind::TypeError,
                     "「" + std::string(name) + "」的位数不能是负数（收到 " + value_to_display_string(v) + "）");
  // The message spells the limit out, so a change to kMaxShiftCount must be made there too. Past
  // both tests n lies between 0 and that limit, and the narrowing below loses nothing.
  if (n > kMaxShiftCount)
    return run_error(ErrorKind::TypeError, "「" + std::string(name) + "」的位数太大（收到 " +
                                               value_to_display_string(v) + "，上限 1000000）");
  return static_cast<int64_t>(n);
}

Result<std::vector<Value>> drain_iterable(const Value& v, Host& host) {
  const Value it = TVK_TRY(host.iterate(v));
  std::vector<Value> items;
  while (true) {
    // The end is an empty optional, distinct from an item that is the script's null. An error part
    // way drops the items gathered so far and is returned instead.
    std::optional<Value> item = TVK_TRY(advance_iterator(it));
    if (!item) break;
    items.push_back(std::move(*item));
  }
  return items;
}

// An empty optional means the arguments are to be used as they stand; a present but empty vector
// means the single argument was an empty collection. Callers must keep the two apart.
Result<std::optional<std::vector<Value>>> collect_single_argument_items(std::span<const Value> args, size_t count,
                                                                        Host& host) {
  using Items = std::optional<std::vector<Value>>;
  if (count != 1 || args.empty()) return Items();
  const Value& v = args[0];
  switch (v.tag()) {
    case Tag::List: return Items(v.as_list().items.to_vector());
    case Tag::Dict:
    case Tag::Set: return Items(TVK_TRY(native_arg_to_items(v)));
    case Tag::Instance:
      if (has_iter_method(v)) return Items(TVK_TRY(drain_iterable(v, host)));
      return Items();
    // A text lands here and stays one value, although native_arg_to_items would split it into
    // characters.
    default: return Items();
  }
}

}  // namespace tovik
