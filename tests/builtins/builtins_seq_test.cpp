// 长度, 范围, 带下标, 配对, 反转, 集合, 最大, 最小 and 总和.
#include "builtin_test_host.h"

namespace tovik::testing {
namespace {

// Instances whose 迭代 gives [1, 2, 3], fails, or gives the instance itself.
class SeqBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    Value counting = make_class("数数");
    // A plain list is enough as the answer of 迭代; the builtins that accept such an instance walk
    // that list.
    host.define_method(counting, "迭代", [](std::span<const Value>) -> RunResult { return L({I(1), I(2), I(3)}); });
    counter = make_instance(counting);
    Value failing = make_class("坏");
    host.define_method(failing, "迭代", [](std::span<const Value>) -> RunResult {
      return run_error(ErrorKind::ValueError, "迭代坏了");
    });
    broken = make_instance(failing);
    Value looping = make_class("自己");
    // The receiver arrives as args[0], so this 迭代 answers with the very object being walked.
    host.define_method(looping, "迭代", [](std::span<const Value> args) -> RunResult { return args[0]; });
    self_iter = make_instance(looping);
  }
  // Passes the fixture's host along, since the three 迭代 methods are defined there.
  void run(std::initializer_list<BuiltinCase> cases) { run_cases(host, cases); }

  TestHost host;
  Value counter, broken, self_iter;
};

// Text is measured in characters, so 你好 is 2 although it takes six bytes in UTF-8. An instance is
// measured by running its 迭代, whose own error comes through unchanged; an instance without that
// method has no length.
TEST_F(SeqBuiltins, LengthOfEveryKind) {
  Value set = S({I(1), I(2), I(3)});
  // Three members went in and one is taken out, so 长度 has to give 2, the members still present.
  remove_set_member(set.as_set(), I(2));
  run({
      {"长度", {T("你好")}, "2"},
      {"长度", {T("")}, "0"},
      {"长度", {L({I(1), I(2)})}, "2"},
      {"长度", {D({{I(1), I(2)}})}, "1"},
      {"长度", {set}, "2"},
      {"长度", {counter}, "3"},
      {"长度", {broken}, "值错误: 迭代坏了"},
      {"长度", {self_iter}, "运行期错误: 「迭代()」返回了对象自身，这样遍历会无限循环"},
      {"长度", {I(5)}, "类型错误: 没有长度"},
      {"长度", {make_instance(make_class("点"))}, "类型错误: 没有长度"},
      {"长度", {}, "类型错误: 「长度」需要 1 个参数，但传了 0 个"},
  });
}

// The end is left out and a single argument is the end, counted from 0. A step of 0 or one that
// leads away from the end gives an empty list, not an error. Booleans do not pass as integers
// here, although 整数 converts them.
TEST_F(SeqBuiltins, RangeCases) {
  run({
      {"范围", {I(5)}, "[0, 1, 2, 3, 4]"},
      {"范围", {I(2), I(5)}, "[2, 3, 4]"},
      {"范围", {I(5), I(0), I(-2)}, "[5, 3, 1]"},
      {"范围", {I(0), I(10), I(3)}, "[0, 3, 6, 9]"},
      {"范围", {I(0), I(5), I(0)}, "[]"},
      {"范围", {I(5), I(0)}, "[]"},
      {"范围", {I(-3)}, "[]"},
      {"范围", {F(1.0)}, "类型错误: 需要整数"},
      {"范围", {B(true)}, "类型错误: 需要整数"},
      {"范围", {I(1), I(2), F(1.0)}, "类型错误: 需要整数"},
      {"范围", {}, "类型错误: 「范围」最多接受 3 个参数"},
      {"范围", {I(1), I(2), I(3), I(4)}, "类型错误: 「范围」最多接受 3 个参数"},
  });
}

TEST_F(SeqBuiltins, RangeStopsAtTheIntegerLimitsAndRefusesHugeLists) {
  // C++ has no literals of 128 bits, so the cases are built from the two limits.
  const i128 max = kI128Max, min = kI128Min;
  // From min = -2^127 with step 2^127 - 1 the values are -1 and then 2^127 - 2; a further step
  // would pass the limit, so three items come out. The cap of 134217728 is 2^27 and applies to the
  // number of items, not to the distance: 0 to 10^12 by -1 has none and is allowed. From min to
  // max there are 2^128 - 1 items, more than a signed 128-bit count can hold.
  run({
      // Steps that would pass the limits end the sequence instead of wrapping.
      {"范围", {Big(max - 2), Big(max), I(5)}, "[170141183460469231731687303715884105725]"},
      {"范围", {Big(max - 1), Big(max)}, "[170141183460469231731687303715884105726]"},
      {"范围", {Big(min + 1), Big(min), Big(min)}, "[-170141183460469231731687303715884105727]"},
      {"范围", {Big(min), Big(max), Big(max)},
       "[-170141183460469231731687303715884105728, -1, 170141183460469231731687303715884105726]"},
      {"范围", {Big(max), Big(min), Big(min)}, "[170141183460469231731687303715884105727, -1]"},
      {"范围", {Big(min), Big(max)},
       "值错误: 「范围」的结果有 340282366920938463463374607431768211455 项，超出了 134217728 项的上限"},
      {"范围", {I(134217729)}, "值错误: 「范围」的结果有 134217729 项，超出了 134217728 项的上限"},
      {"范围", {I(0), I(1000000000000), I(-1)}, "[]"},
  });
}

// The contents are checked before the start index: 3 with 1.5 complains about the 3. With the
// largest integer as start, 'a' could still be numbered but 'b' would need one more, so the call
// fails instead of wrapping. A dict gives its keys.
TEST_F(SeqBuiltins, EnumerateCases) {
  run({
      {"带下标", {L({T("a"), T("b")}), I(1)}, "[[1, 'a'], [2, 'b']]"},
      {"带下标", {T("好的")}, "[[0, '好'], [1, '的']]"},
      {"带下标", {D({{T("k"), I(1)}, {T("j"), I(2)}})}, "[[0, 'k'], [1, 'j']]"},
      {"带下标", {counter, I(-1)}, "[[-1, 1], [0, 2], [1, 3]]"},
      {"带下标", {L({})}, "[]"},
      {"带下标", {L({T("a")}), F(1.5)}, "类型错误: 需要整数"},
      {"带下标", {I(3), F(1.5)}, "类型错误: 「3」不能当「带下标」的内容用"},
      {"带下标", {broken}, "值错误: 迭代坏了"},
      {"带下标", {}, "类型错误: 「带下标」需要 1 到 2 个参数，例如 带下标(列表)"},
      {"带下标", {L({}), I(0), I(0)}, "类型错误: 「带下标」需要 1 到 2 个参数，例如 带下标(列表)"},
      {"带下标", {L({T("a"), T("b")}), Big(kI128Max)},
       "值错误: 整数运算结果太大，超出了 Telv 宿主能表示的范围（约 1.7e38）"},
  });
}

// The shortest argument sets the length, so one empty list empties the result. A single argument
// still gives lists, of one item each.
TEST_F(SeqBuiltins, ZipCases) {
  run({
      {"配对", {L({I(1), I(2), I(3)}), T("xy")}, "[[1, 'x'], [2, 'y']]"},
      {"配对", {L({I(1)}), L({})}, "[]"},
      {"配对", {S({I(1), I(2)})}, "[[1], [2]]"},
      {"配对", {counter, D({{T("a"), I(0)}})}, "[[1, 'a']]"},
      {"配对", {L({I(1)}), I(5)}, "类型错误: 「5」不能当「配对」的内容用"},
      {"配对", {L({I(1)}), broken}, "值错误: 迭代坏了"},
      {"配对", {}, "类型错误: 「配对」至少要给一个可迭代对象"},
  });
}

TEST_F(SeqBuiltins, ReverseTextsAndLists) {
  // The list is kept in a variable so that the check after the cases can show that 反转 built a new
  // list and left this one alone.
  Value list = L({I(1), I(2), I(3)});
  run({
      {"反转", {T("a你b")}, "'b你a'"},
      {"反转", {T("")}, "''"},
      {"反转", {list}, "[3, 2, 1]"},
      {"反转", {I(5)}, "类型错误: 「反转」需要列表或文本"},
      {"反转", {}, "类型错误: 「反转」需要 1 个参数，但传了 0 个"},
  });
  EXPECT_EQ(value_to_repr_string(list), "[1, 2, 3]");
}

TEST_F(SeqBuiltins, SetBuiltinCases) {
  // 1, 1.0 and 真 count as the same member, and the first one seen is kept, hence {1, 2} from four
  // values.
  run({
      {"集合", {}, "集合()"},
      {"集合", {T("aba")}, "{'a', 'b'}"},
      {"集合", {L({I(1), F(1.0), B(true), I(2)})}, "{1, 2}"},
      {"集合", {D({{T("k"), I(1)}})}, "{'k'}"},
      {"集合", {I(5)}, "类型错误: 「5」不能当集合的初始内容用，需要列表、文本、集合或字典"},
      {"集合", {L({L({})})}, "类型错误: 「[]」不能放进集合"},
      {"集合", {L({I(1)}), L({I(2)})}, "类型错误: 「集合」最多接受 1 个参数，但传了 2 个"},
  });
}

TEST_F(SeqBuiltins, ExtremesCases) {
  // A single collection is searched for its extreme, but a single text is one value: "bca" comes
  // back whole, not as 'c'. With two or more arguments the arguments themselves are compared, so
  // [1] and [2] give [2]. A dict is judged by its keys. An empty list fails with a different kind
  // of error in 最大 than in 最小.
  run({
      {"最大", {I(3), I(1), I(2)}, "3"},
      {"最小", {I(3), I(1), I(2)}, "1"},
      {"最大", {L({I(1), I(5), I(2)})}, "5"},
      {"最小", {S({I(4), I(2)})}, "2"},
      {"最大", {D({{T("b"), I(0)}, {T("a"), I(0)}})}, "'b'"},
      {"最大", {counter}, "3"},
      {"最大", {T("bca")}, "'bca'"},
      {"最小", {I(7)}, "7"},
      {"最大", {L({I(1)}), L({I(2)})}, "[2]"},
      // Ties and incomparable pairs: 最大 takes the later value, 最小 keeps the earlier.
      {"最大", {I(1), F(1.0)}, "1.0"},
      {"最小", {I(1), F(1.0)}, "1"},
      {"最大", {I(1), T("a")}, "'a'"},
      {"最小", {I(1), T("a")}, "1"},
      {"最大", {L({})}, "类型错误: 「最大」不能求最大值，需要一个非空列表或若干数字"},
      {"最小", {L({})}, "值错误: 空序列"},
      {"最大", {}, "类型错误: 「最大」至少要 1 个参数，但传了 0 个"},
      {"最小", {}, "类型错误: 「最小」至少要 1 个参数，但传了 0 个"},
      {"最小", {broken}, "值错误: 迭代坏了"},
  });
}

TEST_F(SeqBuiltins, SumCases) {
  // An exact decimal among the items changes the rules: 0.5, 0.1 and the text "2" add up to 2.6,
  // while a text without a decimal beside it is refused. Once a float has joined, the sum is a
  // float and no longer overflows: the largest integer plus 1.0 plus 1 rounds to 2^127. Unlike 长度
  // and 最大, 总和 does not run an instance's 迭代.
  run({
      {"总和", {L({})}, "0"},
      {"总和", {L({I(1), I(2), I(3)})}, "6"},
      {"总和", {L({I(1), F(2.5)})}, "3.5"},
      {"总和", {L({F(0.5), I(2)})}, "2.5"},
      {"总和", {L({I(1), Dec("0.1")})}, "1.1"},
      {"总和", {L({F(0.5), Dec("0.1"), T("2")})}, "2.6"},
      {"总和", {L({Dec("0.1"), N()})}, "类型错误: 不能把「空」转成精确小数"},
      {"总和", {S({I(1), I(2)})}, "3"},
      {"总和", {L({B(true)})}, "类型错误: 「真」不能求和，需要一个全是数字的列表"},
      {"总和", {L({I(1), T("2")})}, "类型错误: 「2」不能求和，需要一个全是数字的列表"},
      {"总和", {T("12")}, "类型错误: 「1」不能求和，需要一个全是数字的列表"},
      {"总和", {L({Big(kI128Max), I(1)})}, "值错误: 整数运算结果太大，超出了 Telv 宿主能表示的范围（约 1.7e38）"},
      {"总和", {L({Big(kI128Max), F(1.0), I(1)})}, "170141183460469231731687303715884105728.0"},
      {"总和", {counter}, "类型错误: 「<数数 实例>」不能当总和的参数用，需要列表、文本、集合或字典"},
      {"总和", {}, "类型错误: 「总和」需要 1 个参数，但传了 0 个"},
  });
}

}  // namespace
}  // namespace tovik::testing
