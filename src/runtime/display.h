// Display and repr text of values. The display text is what 打印 writes and
// what messages quote; the repr text differs only in putting texts in single
// quotes, and is how elements show inside containers and in the REPL echo.
//
// A container that holds itself is shown with the marker "[...]" or "{...}"
// where the inner occurrence would be; nesting of any other depth is shown
// in full, without using the machine stack per level.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

// The executor's way of rendering an instance through its 文本 method: the
// text, none when the class has no such method, or the method's error.
class TextHook {
 public:
  virtual ~TextHook() = default;
  virtual Result<std::optional<std::string>> instance_text(const Value& instance) = 0;
};

std::string value_to_display_string(const Value& v);

// The display text of a value, borrowed rather than copied when the value
// is a text (a library function reading a 10 MB text argument need not copy
// it). The value must outlive this object.
class DisplayText {
 public:
  explicit DisplayText(const Value& v)
      : owned_(v.is_text() ? std::string() : value_to_display_string(v)),
        view_(v.is_text() ? v.as_text() : std::string_view(owned_)) {}
  DisplayText(const DisplayText&) = delete;
  DisplayText& operator=(const DisplayText&) = delete;

  std::string_view view() const noexcept { return view_; }
  operator std::string_view() const noexcept { return view_; }

 private:
  std::string owned_;
  std::string_view view_;
};

std::string value_to_repr_string(const Value& v);
// With a budget, rendering stops once the text certainly holds more than
// that many characters, and the text is cut short there: output that must
// stay under a cap is refused without the whole text being built (a shared
// nest can display as gigabytes). Without one the text is whole.
Result<std::string> value_to_display_string_with_hook(const Value& v, bool plain, TextHook& hook,
                                                      std::optional<uint64_t> char_budget = std::nullopt);
std::vector<std::string> values_to_display_strings(std::span<const Value> values);

// The display text of a float: integral values exactly with ".0", others in
// the shortest round-trip digits, positional, never with an exponent.
std::string float_to_display_string(double d);

}  // namespace tovik
