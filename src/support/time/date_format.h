// The %-pattern formatter of dates: a fixed set of strftime-like codes with
// English names, independent of the C library's locale and of its strftime.
//
// Codes: %Y %y %m %d %H %I %M %S %p %a %A %b %h %B %j %u %w %U %W %c %x %X
// and %%. A flag "-", "0" or "_" may stand between "%" and the code; only
// "-" does anything (the two-digit codes drop their padding), and %j, %c, %x
// and %X ignore it. Anything else after "%" is not a code and is copied as
// it stands (without NUL characters); a "%" at the end, or "%" and a flag at
// the end, are copied too. The formatter never fails and keeps no state.
#pragma once

#include <string>
#include <string_view>

#include "support/time/calendar.h"

namespace tovik {

std::string format_datetime_pattern(const DateTime& dt, std::string_view pattern);

}  // namespace tovik
