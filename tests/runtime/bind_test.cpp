/*
 * Checks how the arguments of a call are matched to a function's parameters by
 * bind_call_arguments. Params turns short declarations into the parallel names, kinds and defaults
 * the binder takes, and Call holds the positional and keyword arguments. The local bind helper
 * runs the binder and flattens its values or its error into one string, so the table can state
 * each outcome as text. A last test compares payload ids, which that text cannot show.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/bind.h"
#include "runtime/display.h"
#include "runtime/objects.h"
#include "runtime/test_values.h"

namespace tovik {
namespace {

using namespace tovik::testing;

// A parameter list written the way a script declares it: "a", "b=1",
// "*rest", "**opts" (defaults are integers).
struct Params {
  std::vector<std::string> names;
  std::vector<ParamKind> kinds;
  // Reaches only as far as the last parameter with a default, so it can be shorter than names:
  // "a", "b=1", "*rest" gives three names but two entries, the first of them empty.
  ParamDefaults defaults;
  bool has_defaults = false;

  explicit Params(std::initializer_list<std::string> declared) {
    for (const std::string& d : declared) {
      // The two-star test must come first, because "**opts" also begins with one star and would
      // otherwise become a rest-positional parameter called "*opts".
      if (d.rfind("**", 0) == 0) {
        names.push_back(d.substr(2));
        kinds.push_back(ParamKind::RestKeyword);
      } else if (d.rfind("*", 0) == 0) {
        names.push_back(d.substr(1));
        kinds.push_back(ParamKind::RestPositional);
      } else if (auto eq = d.find('='); eq != std::string::npos) {
        names.push_back(d.substr(0, eq));
        kinds.push_back(ParamKind::Ordinary);
        defaults.resize(names.size());
        // A default of 空 is a real null value, distinct from an empty entry: the "a=空" row binds
        // null, while a plain "a" is reported as missing.
        defaults.back() = d.substr(eq + 1) == "空" ? N() : I(std::stoi(d.substr(eq + 1)));
        has_defaults = true;
      } else {
        names.push_back(d);
        kinds.push_back(ParamKind::Ordinary);
      }
    }
  }
};

// Names and values pair up by index, and the two lists may differ in length, as one row of the
// table does.
struct Call {
  std::vector<Value> positional;
  std::vector<std::string> kw_names;
  std::vector<Value> kw_values;
};

// The bound values shown as "a=1 b=[2]", or the error as "kind: message | hint".
std::string bind(const Params& p, const Call& c) {
  // Without any declared default the binder gets a null pointer and not an empty list, so the rows
  // cover both forms.
  auto r = bind_call_arguments("f", p.names, p.kinds, p.has_defaults ? &p.defaults : nullptr, c.positional,
                               c.kw_names, c.kw_values);
  if (!r.ok()) {
    std::string s = r.error().kind + ": " + r.error().message;
    if (r.error().hint) s += " | " + *r.error().hint;
    return s;
  }
  std::string s;
  // The binder gives one value per parameter in declared order, rest parameters included, so the
  // index also finds the name.
  for (size_t i = 0; i < r.value().size(); ++i) {
    if (i > 0) s += " ";
    s += p.names[i] + "=" + value_to_repr_string(r.value()[i]);
  }
  return s;
}

TEST(Bind, Table) {
  struct Case {
    Params params;
    Call call;
    const char* expected;
  };
  // The count in a "too many" message includes keywords: three positions plus c=4 are reported as
  // 4, and this error comes before the one for the unknown c. The needed count leaves out rest
  // parameters, so "a", "**opts" needs 1.
  const Case cases[] = {
      {Params{"a", "b"}, {{I(1), I(2)}, {}, {}}, "a=1 b=2"},
      {Params{"a", "b"}, {{I(1), I(2), I(3)}, {}, {}}, "类型错误: 函数「f」需要 2 个参数，但传了 3 个"},
      {Params{"a", "b"}, {{I(1), I(2), I(3)}, {"c"}, {I(4)}}, "类型错误: 函数「f」需要 2 个参数，但传了 4 个"},
      {Params{"a", "b=1", "*rest", "**opts"}, {{I(5), I(6), I(7)}, {"x"}, {I(8)}},
       "a=5 b=6 rest=[7] opts={'x': 8}"},
      {Params{"a", "b=1", "*rest", "**opts"}, {{I(5)}, {}, {}}, "a=5 b=1 rest=[] opts={}"},
      {Params{"a", "b"}, {{I(1)}, {"a"}, {I(2)}}, "类型错误: 函数「f」缺少参数：b"},
      {Params{"a"}, {{}, {"z"}, {I(1)}}, "类型错误: 函数「f」没有叫「z」的参数 | 它的参数是：a"},
      {Params{"a", "*rest", "**kw"}, {{}, {"z"}, {I(1)}}, "类型错误: 函数「f」缺少参数：a"},
      {Params{"a", "b", "c"}, {}, "类型错误: 函数「f」缺少参数：a、b、c"},
      {Params{"a=空"}, {}, "a=空"},
      {Params{"a", "b=2", "c=3"}, {{I(1)}, {"c"}, {I(9)}}, "a=1 b=2 c=9"},
      {Params{"a", "b"}, {{}, {"b", "a"}, {I(2), I(1)}}, "a=1 b=2"},
      // A later keyword of the same name wins; so does a keyword over a position.
      {Params{"a"}, {{I(1)}, {"a", "a"}, {I(2), I(3)}}, "a=3"},
      // Keywords naming the rest parameters go to the rest-keyword dict, or are refused.
      {Params{"*rest", "**opts"}, {{I(1)}, {"rest", "opts"}, {I(2), I(3)}}, "rest=[1] opts={'rest': 2, 'opts': 3}"},
      {Params{"a", "*rest"}, {{I(1)}, {"rest"}, {I(2)}},
       "类型错误: 函数「f」没有叫「rest」的参数 | 它的参数是：a、rest"},
      {Params{"a", "**opts"}, {{I(1), I(2)}, {}, {}}, "类型错误: 函数「f」需要 1 个参数，但传了 2 个"},
      {Params{"a", "**opts"}, {{}, {"a", "b"}, {I(1), I(2)}}, "a=1 opts={'b': 2}"},
      // Only as many keywords as there are both names and values.
      {Params{"a"}, {{I(1)}, {"a", "z"}, {I(5)}}, "a=5"},
      {Params{}, {}, ""},
      {Params{}, {{I(1)}, {}, {}}, "类型错误: 函数「f」需要 0 个参数，但传了 1 个"},
  };
  for (const Case& c : cases) {
    // The address difference is the row's index from 0, so a failure names its row.
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(bind(c.params, c.call), c.expected);
  }
}

TEST(Bind, DefaultsAndArgumentsAreSharedNotCloned) {
  Params p{"a", "b=1"};
  Value default_list = L({});
  // Declaring "b=1" made the entry at index 1 exist; the list replaces its integer because a list
  // has an identity to compare.
  p.defaults[1] = default_list;
  Value arg = L({I(1)});
  std::vector<Value> positional = {arg};
  auto r = bind_call_arguments("f", p.names, p.kinds, &p.defaults, positional, {}, {});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()[0].payload_id(), arg.payload_id());
  EXPECT_EQ(r.value()[1].payload_id(), default_list.payload_id());
  // The caller's argument vector still holds its value after the call.
  EXPECT_EQ(positional.size(), 1u);
}

}  // namespace
}  // namespace tovik
