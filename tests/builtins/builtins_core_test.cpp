// Bits, 检查实参, $造模块, contexts, 断言, 是实例 and 超.
#include "builtin_test_host.h"

namespace tovik::testing {
namespace {

// The ends of the i128 range, -2^127 and 2^127 - 1, where the bit operations are most likely to go
// wrong.
const i128 kMin = kI128Min;
const i128 kMax = kI128Max;

// Negative numbers act as two's complement: -1 has every bit set, so 位与 with it gives kMin back,
// and inverting kMax gives kMin. Booleans and decimals are refused, not converted, even when they
// equal an integer, as 1.0 does.
TEST(Bits, Operations) {
  run_cases({
      {"位与", {I(12), I(10)}, "8"},
      {"位或", {I(12), I(10)}, "14"},
      {"位异或", {I(12), I(10)}, "6"},
      {"位与", {I(-1), Big(kMin)}, "-170141183460469231731687303715884105728"},
      {"位取反", {I(0)}, "-1"},
      {"位取反", {Big(kMax)}, "-170141183460469231731687303715884105728"},
      {"位与", {B(true), I(1)}, "类型错误: 「位与」需要整数，但收到「真」（布尔）"},
      {"位异或", {I(1), F(1.0)}, "类型错误: 「位异或」需要整数，但收到「1.0」（小数）"},
      {"位取反", {I(1), I(2)}, "类型错误: 「位取反」需要 1 个参数，但传了 2 个"},
  });
}

// 左移 is judged by whether the result fits: -1 shifted by 127 is exactly -2^127 and passes, while 1
// shifted by 127 is 2^127, one past the maximum. A count of 128 is refused even for 0, whose
// result would still be 0. Counts up to 1000000 get the range error, and larger ones get a message
// about the count itself. 右移 rounds down, so -5 by 1 gives -3, and counts beyond the width settle
// at 0 or -1.
TEST(Bits, Shifts) {
  const char* overflow = "类型错误: 「左移」的结果超出整数范围（Telv 宿主整数到 i128 就到边界）";
  run_cases({
      {"左移", {I(1), I(10)}, "1024"},
      {"左移", {I(-3), I(2)}, "-12"},
      {"左移", {I(1), I(126)}, "85070591730234615865843651857942052864"},
      {"左移", {I(-1), I(127)}, "-170141183460469231731687303715884105728"},
      {"左移", {I(0), I(127)}, "0"},
      {"左移", {I(1), I(127)}, overflow},
      {"左移", {I(3), I(126)}, overflow},
      {"左移", {I(-3), I(126)}, overflow},
      {"左移", {Big(kMax), I(1)}, overflow},
      {"左移", {I(0), I(128)}, overflow},
      {"左移", {I(1), I(1000000)}, overflow},
      {"左移", {I(1), I(-1)}, "类型错误: 「左移」的位数不能是负数（收到 -1）"},
      {"左移", {I(1), I(1000001)}, "类型错误: 「左移」的位数太大（收到 1000001，上限 1000000）"},
      {"左移", {B(true), I(1)}, "类型错误: 「左移」需要整数，但收到「真」（布尔）"},
      {"右移", {I(-1), I(1000)}, "-1"},
      {"右移", {I(5), I(1000)}, "0"},
      {"右移", {I(-5), I(1)}, "-3"},
      {"右移", {Big(kMin), I(127)}, "-1"},
      {"右移", {I(1024), I(3)}, "128"},
      {"右移", {I(1), I(-1)}, "类型错误: 「右移」的位数不能是负数（收到 -1）"},
  });
}

// The first list is flat, a name followed by its type, so value i belongs to entries 2i and 2i +
// 1. Matching is strict between 整数, 小数 and 布尔, though an exact decimal passes as 小数. 函数 also takes
// classes and exception types. An annotation that names no builtin type, such as 点, accepts
// anything, which is why the integer 1 passes there.
TEST(CheckArgs, AnnotationsAgainstValues) {
  const char* fn = "f";
  Value cls = make_class("点");
  run_cases({
      {"检查实参", {L({T("x"), T("整数")}), L({I(3)}), T(fn)}, "空"},
      {"检查实参", {L({T("x"), T("整数")}), L({F(3.0)}), T(fn)},
       "类型错误: 函数「f」的参数「x」要求是「整数」，但传进来的是「小数」"},
      {"检查实参", {L({T("x"), T("小数")}), L({I(3)}), T(fn)},
       "类型错误: 函数「f」的参数「x」要求是「小数」，但传进来的是「整数」"},
      {"检查实参", {L({T("x"), T("小数")}), L({Dec("1.5")}), T(fn)}, "空"},
      {"检查实参", {L({T("x"), T("整数")}), L({B(true)}), T(fn)},
       "类型错误: 函数「f」的参数「x」要求是「整数」，但传进来的是「布尔」"},
      {"检查实参", {L({T("g"), T("函数")}), L({cls}), T(fn)}, "空"},
      {"检查实参", {L({T("g"), T("函数")}), L({builtin_value("值错误")}), T(fn)}, "空"},
      {"检查实参", {L({T("g"), T("函数")}), L({make_function("h")}), T(fn)}, "空"},
      {"检查实参", {L({T("g"), T("函数")}), L({T("h")}), T(fn)},
       "类型错误: 函数「f」的参数「g」要求是「函数」，但传进来的是「文本」"},
      {"检查实参", {L({T("p"), T("点")}), L({I(1)}), T(fn)}, "空"},
      {"检查实参", {L({T("n"), T("空")}), L({I(0)}), T(fn)},
       "类型错误: 函数「f」的参数「n」要求是「空」，但传进来的是「整数」"},
      // The first refused pair is reported; surplus entries on either side are ignored.
      {"检查实参", {L({T("a"), T("文本"), T("b"), T("列表")}), L({I(1), I(2)}), T(fn)},
       "类型错误: 函数「f」的参数「a」要求是「文本」，但传进来的是「整数」"},
      {"检查实参", {L({T("a"), T("文本"), T("b")}), L({T("x"), I(2)}), T(fn)}, "空"},
      {"检查实参", {L({T("a"), T("文本"), T("b"), T("列表")}), L({T("x")}), T(fn)}, "空"},
      {"检查实参", {T("不是列表"), L({I(1)}), T(fn)}, "空"},
      {"检查实参", {L({}), L({})}, "类型错误: 「检查实参」需要 3 个参数，但传了 2 个"},
  });
}

// Keys are turned into text before they become member names, so the integer 1 and the text "1"
// collide. The later entry wins, and three dictionary entries leave two members. The module name
// is converted the same way, so 7 becomes "7".
TEST(MakeModule, MembersByKeyText) {
  TestHost host;
  RunResult m = call_builtin(host, "$造模块", {T("工具"), D({{I(1), T("甲")}, {T("1"), T("乙")}, {T("x"), I(5)}})});
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m.value().is(Tag::Module));
  const ModuleObject& mod = m.value().as_module();
  EXPECT_EQ(mod.name, "工具");
  ASSERT_EQ(mod.members.size(), 2u);
  EXPECT_EQ(repr(*mod.members.find("1")), "'乙'");
  EXPECT_EQ(repr(*mod.members.find("x")), "5");
  EXPECT_EQ(call_builtin(host, "$造模块", {I(7), D({})}).value().as_module().name, "7");
  // The count error has its own wording here, without the brackets or the number passed that other
  // builtins report.
  run_cases({
      {"$造模块", {T("m")}, "类型错误: $造模块 需要 2 个参数"},
      {"$造模块", {T("m"), L({})}, "类型错误: $造模块 的第二个参数要传字典，得到了「[]」"},
  });
}

TEST(Contexts, EnterAndExit) {
  TestHost host;
  std::vector<std::string> called;
  // A class whose method `name` records its call and answers `result`.
  auto add_method = [&](const Value& cls, const std::string& name, RunResult (*result)()) {
    // The method runs after add_method has returned, so name and result are captured by copy. Only
    // the log is captured by reference, since all the classes write to the same one.
    host.define_method(cls, name, [&called, name, result](std::span<const Value>) -> RunResult {
      called.push_back(name);
      return result();
    });
  };
  // These lambdas must capture nothing and spell out RunResult as their return type, or they would
  // not convert to the function pointer that add_method takes.
  auto resource = []() -> RunResult { return T("资源"); };
  auto nothing = []() -> RunResult { return N(); };
  auto failure = []() -> RunResult { return run_error(ErrorKind::ValueError, "关不上"); };

  Value full_class = make_class("全");
  add_method(full_class, "进入", resource);
  add_method(full_class, "退出", nothing);
  add_method(full_class, "关闭", nothing);
  Value full = make_instance(full_class);
  EXPECT_EQ(outcome(call_builtin(host, "进入上下文", {full})), "'资源'");
  EXPECT_EQ(outcome(call_builtin(host, "退出上下文", {full})), "空");
  EXPECT_EQ(called, (std::vector<std::string>{"进入", "退出"}));  // 退出 wins over 关闭

  // With only 关闭 defined, entering runs no method and hands back the object itself, checked by
  // payload id. The log is cleared first, so its single entry shows that only leaving made a call.
  called.clear();
  Value closer_class = make_class("关");
  add_method(closer_class, "关闭", nothing);
  Value closer = make_instance(closer_class);
  RunResult same = call_builtin(host, "进入上下文", {closer});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same.value().payload_id(), closer.payload_id());
  EXPECT_EQ(outcome(call_builtin(host, "退出上下文", {closer})), "空");
  EXPECT_EQ(called, std::vector<std::string>{"关闭"});

  // An error raised inside 关闭 or 进入 comes out with its kind and message unchanged.
  Value failing_class = make_class("坏");
  add_method(failing_class, "关闭", failure);
  expect_error(call_builtin(host, "退出上下文", {make_instance(failing_class)}), "值错误", "关不上");
  Value failing_enter = make_class("坏进");
  add_method(failing_enter, "进入", failure);
  expect_error(call_builtin(host, "进入上下文", {make_instance(failing_enter)}), "值错误", "关不上");

  expect_error(call_builtin(host, "进入上下文", {I(3)}), "类型错误",
               "「整数」不能当上下文管理器用；它既没有「进入」也没有「退出/关闭」方法");
  expect_error(call_builtin(host, "进入上下文", {make_instance(make_class("点"))}), "类型错误",
               "「点 实例」不能当上下文管理器用；它既没有「进入」也没有「退出/关闭」方法");
  // Leaving is more lenient than entering: a value with neither 退出 nor 关闭 gives 空 where 进入上下文
  // reports an error.
  EXPECT_EQ(outcome(call_builtin(host, "退出上下文", {I(3)})), "空");

  // A file offers 关闭, so it is its own context value.
  Value file = make_file("a.txt", "读", false);
  RunResult entered = call_builtin(host, "进入上下文", {file});
  ASSERT_TRUE(entered.ok());
  EXPECT_EQ(entered.value().payload_id(), file.payload_id());
}

// The condition goes by truth value, so a list holding 0 passes because it is not empty, while an
// empty list fails. A message that is not text is converted, and a default is used when none is
// given.
TEST(Assert, ConditionAndMessage) {
  run_cases({
      {"断言", {I(1)}, "空"},
      {"断言", {L({I(0)})}, "空"},
      {"断言", {I(0)}, "断言错误: 条件不成立"},
      {"断言", {B(false), I(3)}, "断言错误: 3"},
      {"断言", {L({}), T("列表不该空")}, "断言错误: 列表不该空"},
      {"断言", {}, "类型错误: 「断言」需要 1 到 2 个参数，但传了 0 个"},
  });
  TestHost host;
  EXPECT_EQ(call_builtin(host, "断言", {N()}).error().code, "E2008");
}

// Class names play no part: twin is also called 甲 but does not match an instance of base. A first
// argument that is no instance simply gives 假, whereas a second argument that is no class is an
// error, and exception types count as no class.
TEST(Classes, IsInstanceByIdentity) {
  Value base = make_class("甲");
  Value derived = make_derived_class("乙", base);
  Value twin = make_class("甲");  // same name, a different class
  run_cases({
      {"是实例", {make_instance(derived), base}, "真"},
      {"是实例", {make_instance(derived), derived}, "真"},
      {"是实例", {make_instance(base), derived}, "假"},
      {"是实例", {make_instance(base), twin}, "假"},
      {"是实例", {I(1), base}, "假"},
      {"是实例", {make_instance(base), builtin_value("异常")}, "类型错误: 「是实例」的第二个参数要是一个类，但给的是「异常类型」"},
      {"是实例", {I(1), I(2)}, "类型错误: 「是实例」的第二个参数要是一个类，但给的是「整数」"},
  });
}

// The second argument names the class whose method is running, not the class of the instance. For
// the same 丙 object, 丙 leads to base 乙 and 乙 leads to 甲. Starting from the instance's own class
// each time would send an inherited method back to itself.
TEST(Classes, SuperWalksTheClassChain) {
  Value a = make_class("甲");
  Value b = make_derived_class("乙", a);
  Value c = make_derived_class("丙", b);
  Value obj = make_instance(c);
  TestHost host;
  for (const char* name : {"丙", "乙"}) {
    RunResult r = call_builtin(host, "超", {obj, T(name)});
    ASSERT_TRUE(r.ok()) << name;
    ASSERT_TRUE(r.value().is(Tag::Super));
    const SuperObject& s = r.value().as_super();
    EXPECT_EQ(s.class_name, name);
    // Compares addresses, so a copy of the instance would fail even with equal contents.
    EXPECT_EQ(static_cast<const void*>(s.instance.get()), static_cast<const void*>(&obj.as_instance()));
    EXPECT_EQ(s.base->name, std::string(name) == "丙" ? "乙" : "甲");
  }
  run_cases({
      {"超", {obj, T("甲")}, "类型错误: 类「甲」没有基类，用不了「超()」——它用来调基类的方法"},
      {"超", {obj, T("丁")}, "类型错误: 「超()」找不到定义类「丁」——它不在「丙」的继承链上"},
      {"超", {I(1), T("甲")}, "类型错误: 「超()」只能用在自己的方法里（第一参数该是实例，现在拿到的是「整数」）"},
      {"超", {obj}, "类型错误: 「超」需要 2 个参数，但传了 1 个"},
  });
}

// The lookup follows base links from 乙 to 甲 and back to 乙, and 丁 is on neither, so only a limit
// inside 超 can end it. The result must be the ordinary not-found error, not a hang.
TEST(Classes, SuperStopsOnALoopingChain) {
  Value a = make_class("甲");
  Value b = make_derived_class("乙", a);
  // A chain that loops back on itself never ends the walk by itself.
  a.as_class().base = Ref<ClassObject>(&b.as_class());
  TestHost host;
  expect_error(call_builtin(host, "超", {make_instance(b), T("丁")}), "类型错误",
               "「超()」找不到定义类「丁」——它不在「乙」的继承链上");
  a.as_class().base = Ref<ClassObject>();  // break the cycle so both are freed
}

}  // namespace
}  // namespace tovik::testing
