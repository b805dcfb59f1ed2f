// The methods of 文本 values. Texts are immutable: every method answers a
// new value. Where a method expects a piece of text, any value stands by its
// display text (真, 12, 3.0), except for 查找, which wants a text.
#include <optional>
#include <string>
#include <vector>

#include "builtins/method_families.h"
#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/method_table.h"
#include "runtime/objects.h"
#include "runtime/text.h"
#include "support/text/float_parse.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik::methods {

namespace {

std::string_view text_of(const Value& v) { return v.as_text(); }

// Byte offsets of the character boundaries of s, the start and the end
// included: where an empty separator or pattern matches.
std::vector<size_t> char_boundaries(std::string_view s) {
  std::vector<size_t> out;
  out.reserve(s.size() + 1);
  for (size_t pos = 0; pos < s.size();) {
    out.push_back(pos);
    utf8::decode(s, pos);
  }
  out.push_back(s.size());
  return out;
}

RunResult text_split(Host&, Value& self, std::span<const Value> args) {
  const std::string_view s = text_of(self);
  const std::string sep = args.empty() ? std::string() : value_to_display_string(args[0]);
  ValueVector pieces;
  if (sep.empty()) {
    // '' before the first character, each character, '' after the last.
    const std::vector<size_t> cuts = char_boundaries(s);
    pieces.reserve(cuts.size() + 1);
    pieces.push_back(Value::text(""));
    for (size_t i = 0; i + 1 < cuts.size(); ++i) pieces.push_back(one_char_text(s.substr(cuts[i], cuts[i + 1] - cuts[i])));
    pieces.push_back(Value::text(""));
    return make_list(std::move(pieces));
  }
  // Counted first, so the list is made at its length: a script that keeps
  // the fields of many rows holds no spare slots in each.
  size_t count = 1;
  for (size_t hit = 0; (hit = s.find(sep, hit)) != std::string_view::npos; hit += sep.size()) ++count;
  pieces.reserve(count);
  size_t start = 0;
  for (size_t hit; (hit = s.find(sep, start)) != std::string_view::npos; start = hit + sep.size())
    pieces.push_back(Value::text(s.substr(start, hit - start)));
  pieces.push_back(Value::text(s.substr(start)));
  return make_list(std::move(pieces));
}

RunResult text_replace(Host&, Value& self, std::span<const Value> args) {
  const std::string_view s = text_of(self);
  const std::string old_text = value_to_display_string(args[0]);
  const std::string new_text = value_to_display_string(args[1]);
  if (old_text.empty()) {
    const std::vector<size_t> cuts = char_boundaries(s);
    TextBuilder out(s.size() + cuts.size() * new_text.size());
    for (size_t i = 0; i < cuts.size(); ++i) {
      out.append(new_text);
      if (i + 1 < cuts.size()) out.append(s.substr(cuts[i], cuts[i + 1] - cuts[i]));
    }
    return out.take();
  }
  size_t hit = s.find(old_text);
  if (hit == std::string_view::npos) return self;  // nothing to replace: the text itself
  TextBuilder out;
  size_t start = 0;
  for (; hit != std::string_view::npos; start = hit + old_text.size(), hit = s.find(old_text, start)) {
    out.append(s.substr(start, hit - start));
    out.append(new_text);
  }
  out.append(s.substr(start));
  return out.take();
}

RunResult text_find(Host&, Value& self, std::span<const Value> args) {
  if (!args[0].is_text())
    return run_error(ErrorKind::TypeError, "「查找」需要文本参数，得到了「" + value_type_name(args[0]) + "」");
  const std::string_view s = text_of(self);
  const size_t hit = s.find(args[0].as_text());
  if (hit == std::string_view::npos) return Value::integer(int64_t{-1});
  return Value::integer(static_cast<int64_t>(utf8::char_count(s.substr(0, hit))));
}

RunResult text_upper(Host&, Value& self, std::span<const Value>) { return Value::text(utf8_to_upper(text_of(self))); }

RunResult text_lower(Host&, Value& self, std::span<const Value>) { return Value::text(utf8_to_lower(text_of(self))); }

RunResult text_trim(Host&, Value& self, std::span<const Value>) {
  const std::string_view s = text_of(self);
  const std::string_view trimmed = trim_white_space(s);
  if (trimmed.size() == s.size()) return self;
  return Value::text(trimmed);
}

RunResult text_starts_with(Host&, Value& self, std::span<const Value> args) {
  return Value::boolean(text_of(self).starts_with(value_to_display_string(args[0])));
}

RunResult text_ends_with(Host&, Value& self, std::span<const Value> args) {
  return Value::boolean(text_of(self).ends_with(value_to_display_string(args[0])));
}

RunResult text_contains(Host&, Value& self, std::span<const Value> args) {
  return Value::boolean(text_of(self).find(value_to_display_string(args[0])) != std::string_view::npos);
}

RunResult text_to_int(Host&, Value& self, std::span<const Value>) {
  const std::string_view s = text_of(self);
  if (auto n = parse_i128_text(s)) return Value::integer(*n);
  return run_error(ErrorKind::ValueError, "「" + std::string(s) + "」不能转成整数");
}

RunResult text_to_float(Host&, Value& self, std::span<const Value>) {
  if (auto d = parse_float_text(text_of(self))) return Value::from_double(*d);
  return run_error(ErrorKind::ValueError, "不能转成小数");
}

// ORDER: the 文本 row of the method-name table.
constexpr MethodRow kTextRows[] = {
    {"拆分", 0, 1, text_split},         {"替换", 2, 2, text_replace},     {"查找", 1, 1, text_find},
    {"大写", 0, 0, text_upper},         {"小写", 0, 0, text_lower},       {"去空白", 0, 0, text_trim},
    {"开头是", 1, 1, text_starts_with}, {"结尾是", 1, 1, text_ends_with}, {"包含", 1, 1, text_contains},
    {"转整数", 0, 0, text_to_int},      {"转小数", 0, 0, text_to_float},
};
static_assert(rows_follow(kTextRows, method_names::kText));

}  // namespace

std::span<const MethodRow> text_method_rows() { return kTextRows; }

}  // namespace tovik::methods
