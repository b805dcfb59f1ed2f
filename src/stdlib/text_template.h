// The template filler behind 文本.格式化: "{}" fields in a template replaced
// by argument values, each optionally shaped by a format text after a
// colon: [[fill]align][sign][#][0][width][,][.precision][type].
//
// Fields: "{}" takes the next argument of an automatic counter, "{N}" the
// argument N (the counter is left alone); "{{" and "}}" are literal braces;
// a field whose braces never match, or whose argument does not exist, is
// copied to the result as written. A malformed template never fails.
//
// Types: e/E exponent (1.23e3), f/F fixed, % percent, d integer; anything
// else (or none) the value's display text, cut to the precision. Numbers for
// e, f and % are the argument as a 64-bit float (texts, exact decimals and
// other values read as NaN); d writes an integer argument exactly and
// truncates any other number. Every value is right-aligned by default.
//
// Limits: a padded field and the whole result (a template may repeat a
// field, {0}{0}…, as often as it likes) may not pass kMaxTextResultBytes,
// and a precision of the numeric types may not pass kMaxFloatTextPrecision;
// each fails with 值错误 instead of exhausting memory. Every field is
// rendered and measured before any of the result is built, so a result
// past its bound costs only the renderings. Widths and precisions with more
// digits than 64 bits hold read as the largest 64-bit number; an error
// shows them as written.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "runtime/result.h"
#include "runtime/value.h"
#include "support/text/text_layout.h"

namespace tovik {

// `limit` bounds the result; it is lower only in tests.
Result<std::string> format_template(std::string_view tmpl, std::span<const Value> args,
                                    size_t limit = kMaxTextResultBytes);

}  // namespace tovik
