/*
 * Expands a %-pattern into text for one DateTime. format_datetime_pattern copies the literal
 * stretches itself and hands each code character to append_code, which writes the value and
 * returns true, or writes nothing and returns false so that the caller can copy the unknown code
 * unchanged. The values that need arithmetic sit in Fields, built once before the loop and only
 * read after that.
 */
#include "support/time/date_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "support/text/utf8.h"

namespace tovik {

namespace {

// Index 0 is Monday, so the weekday tables take wd_mon; wd_sun counts from Sunday and would pick
// the wrong name.
constexpr std::string_view kWeekdayAbbr[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::string_view kWeekdayFull[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};
constexpr std::string_view kMonthAbbr[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kMonthFull[12] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};

// pad_two sets a minimum width and never cuts: 5 gives "05" but 2026 stays "2026". A 64-bit number
// needs at most 20 characters, so the buffer holds the whole text and len can be used as it is.
void append_number(std::string& out, int64_t n, bool pad_two) {
  char buf[32];
  const int len = std::snprintf(buf, sizeof buf, pad_two ? "%02lld" : "%lld", static_cast<long long>(n));
  out.append(buf, static_cast<size_t>(len));
}

// Everything the codes read, derived once per call.
struct Fields {
  // Borrowed, not copied: the DateTime must outlive this object.
  const DateTime& dt;
  uint32_t wd_mon, wd_sun, hour12, yday;
  int32_t y100;
  std::string_view month_abbr, month_full;

  // Members are initialised in declaration order, so wd_mon has to stay declared before wd_sun,
  // which reads it. hour12 maps 0 to 12, 12 to 12 and 13 to 1: (13 + 11) % 12 + 1. The remainder
  // in the month index keeps it inside the tables.
  explicit Fields(const DateTime& d)
      : dt(d),
        wd_mon(d.weekday % 7),
        wd_sun((wd_mon + 1) % 7),
        hour12((d.hour + 11) % 12 + 1),
        yday(day_of_year(CivilDate{d.year, d.month, d.day})),
        y100(d.year % 100),
        month_abbr(kMonthAbbr[(d.month + 11) % 12]),
        month_full(kMonthFull[(d.month + 11) % 12]) {}
};

// Appends the output of one code; false when `code` is not one.
bool append_code(std::string& out, const Fields& f, char code, bool pad) {
  const DateTime& dt = f.dt;
  char buf[96];
  switch (code) {
    case '%': out += '%'; return true;
    case 'Y': append_number(out, dt.year, false); return true;
    case 'y': append_number(out, f.y100, pad); return true;
    case 'm': append_number(out, dt.month, pad); return true;
    case 'd': append_number(out, dt.day, pad); return true;
    case 'H': append_number(out, dt.hour, pad); return true;
    case 'I': append_number(out, f.hour12, pad); return true;
    case 'M': append_number(out, dt.minute, pad); return true;
    case 'S': append_number(out, dt.second, pad); return true;
    case 'p': out += dt.hour < 12 ? "AM" : "PM"; return true;
    case 'a': out += kWeekdayAbbr[f.wd_mon]; return true;
    case 'A': out += kWeekdayFull[f.wd_mon]; return true;
    case 'b':
    case 'h': out += f.month_abbr; return true;
    case 'B': out += f.month_full; return true;
    case 'j': {
      // yday is 0-based, so 1 January prints as "001".
      const int n = std::snprintf(buf, sizeof buf, "%03u", f.yday + 1);
      out.append(buf, static_cast<size_t>(n));
      return true;
    }
    case 'u': append_number(out, f.wd_mon + 1, false); return true;
    case 'w': append_number(out, f.wd_sun, false); return true;
    // Counts the Sundays up to and including this day. If 1 January is a Thursday, yday 0 and
    // wd_sun 4 give 3 / 7 = 0; on Sunday the 4th, yday 3 and wd_sun 0 give 10 / 7 = 1. Adding 7
    // before subtracting keeps the unsigned value from wrapping. %W does the same with Mondays.
    case 'U': append_number(out, (f.yday + 7 - f.wd_sun) / 7, false); return true;
    case 'W': append_number(out, (f.yday + 7 - f.wd_mon) / 7, false); return true;
    case 'c': {
      out += kWeekdayAbbr[f.wd_mon];
      out += ' ';
      out += f.month_abbr;
      const int n = std::snprintf(buf, sizeof buf, " %2u %02u:%02u:%02u %d", dt.day, dt.hour, dt.minute, dt.second,
                                  dt.year);
      out.append(buf, static_cast<size_t>(n));
      return true;
    }
    case 'x': {
      const int n = std::snprintf(buf, sizeof buf, "%02u/%02u/%02d", dt.month, dt.day, f.y100);
      out.append(buf, static_cast<size_t>(n));
      return true;
    }
    case 'X': {
      const int n = std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", dt.hour, dt.minute, dt.second);
      out.append(buf, static_cast<size_t>(n));
      return true;
    }
    default: return false;
  }
}

bool is_flag(char c) { return c == '-' || c == '0' || c == '_'; }

}  // namespace

std::string format_datetime_pattern(const DateTime& dt, std::string_view pattern) {
  const Fields fields(dt);
  std::string out;
  out.reserve(pattern.size() + 16);
  size_t i = 0;
  const size_t n = pattern.size();
  // At the top of each pass, i is the start of the text not yet handled. For 5 March, "%-m/%d"
  // gives "3", then the literal "/", then "05".
  while (i < n) {
    const size_t percent = pattern.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(pattern.substr(i));
      break;
    }
    out.append(pattern.substr(i, percent - i));
    i = percent + 1;
    if (i == n) {  // a bare "%" at the end
      out += '%';
      break;
    }
    // At most one flag is taken: in "%-0d" the code is "0", which is unknown, so the whole text
    // comes out unchanged.
    const size_t code_at = is_flag(pattern[i]) ? i + 1 : i;
    if (code_at == n) {  // "%" and a flag at the end
      out.append(pattern.substr(percent));
      break;
    }
    const char code = pattern[code_at];
    const bool pad = !(code_at > i && pattern[i] == '-');
    if (append_code(out, fields, code, pad)) {
      i = code_at + 1;
      continue;
    }
    // Not a code: "%", the flag and the whole character, copied as they stand.
    const size_t len = std::min(utf8::sequence_length(static_cast<unsigned char>(code)), n - code_at);
    // len stops at the pattern's end, so a multi-byte character cut short there is not read past
    // the end.
    out.append(pattern.substr(percent, code_at - percent));
    if (code != '\0') out.append(pattern.substr(code_at, len));
    i = code_at + len;
  }
  return out;
}

}  // namespace tovik
