// The 日期 module against Python's datetime over the years 1 to 9999: day
// counts, weekdays, days of the year, week numbers, month and weekday names,
// and day steps. Python writes the table when the test runs; without
// python3 the test skips itself.
#include <stdio.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host_env.h"
#include "runtime/display.h"
#include "runtime/fake_host.h"
#include "runtime/test_values.h"
#include "stdlib/mod.h"

namespace tovik::testing {
namespace {

// Every 17th day of the years 1..9999, and the days around the end of
// February and of the year in every year, each with a pseudo-random step
// that stays within those years. One line per date: the date, the day count
// from 1970-01-01, Monday-first weekday, strftime of "%j %a %b %U %W" (the
// week numbers unpadded, as ours are), the step and the date it reaches.
constexpr const char* kReferenceScript = R"PY(
import datetime, random
rng = random.Random(7)
epoch = datetime.date(1970, 1, 1)
days = set()
first = datetime.date(1, 1, 1).toordinal()
for n in range(first, datetime.date(9999, 12, 31).toordinal() + 1, 17):
    days.add(datetime.date.fromordinal(n))
for y in range(1, 10000):
    for m, dd in ((2, 28), (3, 1), (12, 31), (1, 1)):
        days.add(datetime.date(y, m, dd))
    if y % 4 == 0 and (y % 100 != 0 or y % 400 == 0):
        days.add(datetime.date(y, 2, 29))
out = []
for d in sorted(days):
    delta = rng.randint(-4000000, 4000000)
    try:
        e = d + datetime.timedelta(days=delta)
    except OverflowError:
        delta = 0
        e = d
    out.append("%04d-%02d-%02d\t%d\t%d\t%s\t%d\t%04d-%02d-%02d" % (
        d.year, d.month, d.day, (d - epoch).days, d.weekday(),
        d.strftime("%j %a %b ") + "%d %d" % (int(d.strftime("%U")), int(d.strftime("%W"))),
        delta, e.year, e.month, e.day))
print("\n".join(out))
)PY";

std::string python_table() {
  char path[] = "/tmp/tovik-date-ref-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return "";
  FILE* f = ::fdopen(fd, "w");
  std::fputs(kReferenceScript, f);
  std::fclose(f);
  std::string out = shell_output("python3 " + std::string(path) + " 2>/dev/null");
  ::unlink(path);
  return out;
}

class DateReference : public ::testing::Test {
 protected:
  void SetUp() override {
    RunResult m = load_stdlib_module("日期");
    ASSERT_TRUE(m.ok());
    module_ = m.take();
  }

  // The display text of the result, or "kind: message".
  std::string call(std::string_view name, std::vector<Value> args) {
    const Value* fn = module_.as_module().members.find(name);
    if (!fn) return "no member " + std::string(name);
    RunResult r = host_.call_value(*fn, std::move(args));
    if (!r.ok()) return r.error().kind + ": " + r.error().message;
    return value_to_display_string(r.value());
  }

  Value module_;
  FakeHost host_;
};

TEST_F(DateReference, AgreesWithPythonDatetime) {
  const std::string table = python_table();
  if (table.empty()) GTEST_SKIP() << "python3 is not available";
  static constexpr const char* kWeekdays[] = {"一", "二", "三", "四", "五", "六", "日"};
  const Value epoch = T("1970-01-01");
  const Value pattern = T("%j %a %b %U %W");
  std::istringstream in(table);
  std::string line;
  size_t rows = 0, failures = 0;
  while (std::getline(in, line) && failures < 10) {
    std::istringstream fields(line);
    std::string date, count, weekday, step, reached;
    std::getline(fields, date, '\t');
    std::getline(fields, count, '\t');
    std::getline(fields, weekday, '\t');
    std::string formatted;
    std::getline(fields, formatted, '\t');
    std::getline(fields, step, '\t');
    std::getline(fields, reached, '\t');
    const Value d = T(date);
    const std::string ours = call("相差天数", {d, epoch}) + "\t" + call("星期名", {d}) + "\t" +
                             call("格式化", {d, pattern}) + "\t" + call("加天数", {T(step), d}) + "\t" +
                             call("减天数", {I(-std::stoll(step)), d});
    const std::string theirs =
        count + "\t" + kWeekdays[std::stoi(weekday)] + "\t" + formatted + "\t" + reached + "\t" + reached;
    if (ours != theirs) {
      ++failures;
      ADD_FAILURE() << date << "\n ours:   " << ours << "\n theirs: " << theirs;
    }
    ++rows;
  }
  EXPECT_GT(rows, 200000u);
}

}  // namespace
}  // namespace tovik::testing
