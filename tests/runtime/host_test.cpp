/*
 * Runs a FakeHost through the calls that natives make on a host: looking up a method, calling a
 * value, iterating and displaying. Classes get C++ lambdas as methods through define_method, and
 * the calls then go to instances of them. Lookup hands back a bound method and call_value runs it
 * with the receiver in front; iterate and display_value use the same two steps for 迭代 and 文本. Each
 * test makes its own host, since a script function runs only on the host that registered it.
 */
#include <gtest/gtest.h>

#include "runtime/display.h"
#include "runtime/file_io.h"
#include "runtime/host.h"
#include "runtime/iter.h"
#include "runtime/objects.h"
#include "runtime/fake_host.h"
#include "runtime/test_values.h"

namespace tovik {
namespace {

using namespace tovik::testing;

TEST(Host, FindMethodOffersOnlyExitAndCloseOnBuiltinValues) {
  FakeHost host;
  EXPECT_FALSE(host.find_method(L({}), "追加")) << "an ordinary attribute read would succeed";
  EXPECT_FALSE(host.find_method(T("x"), "关闭"));
  EXPECT_FALSE(host.find_method(I(1), "关闭"));

  // A file does offer 关闭, bound to this very file: the equal payload_id shows that the receiver is
  // the same object.
  Value file = make_file("f.txt", "读", false);
  EXPECT_FALSE(host.find_method(file, "退出"));
  auto close = host.find_method(file, "关闭");
  ASSERT_TRUE(close);
  ASSERT_TRUE(close->is(Tag::BoundMethod));
  EXPECT_EQ(close->as_bound_method().method_name, "关闭");
  EXPECT_EQ(close->as_bound_method().receiver.payload_id(), file.payload_id());
  EXPECT_FALSE(host.find_method(file, "读")) << "only 退出 and 关闭 are looked up";

  // A class holding a function 关闭 gives it unbound: that does not count.
  Value cls = make_class("资源");
  // Set in the table directly, not through define_method, so the host has no body for it. That is
  // enough here, because the function is looked up but not called.
  cls.as_class().methods.set("关闭", make_function("关闭"));
  EXPECT_FALSE(host.find_method(cls, "关闭"));
}

TEST(Host, FindMethodOnInstancesAsksTheClassTable) {
  FakeHost host;
  Value cls = make_class("点");
  host.define_method(cls, "走", [](std::span<const Value>) -> RunResult { return N(); });
  Value inst = make_instance(cls);
  inst.as_instance().set_field("跑", I(1));

  auto walk = host.find_method(inst, "走");
  ASSERT_TRUE(walk);
  ASSERT_TRUE(walk->is(Tag::BoundMethod));
  EXPECT_EQ(walk->as_bound_method().receiver.payload_id(), inst.payload_id());
  EXPECT_FALSE(host.find_method(inst, "跑")) << "a field is not a method";
  EXPECT_FALSE(host.find_method(inst, "飞"));
}

TEST(Host, CallValueBindsTheReceiverFirst) {
  FakeHost host;
  Value cls = make_class("计数器");
  host.define_method(cls, "加", [](std::span<const Value> args) -> RunResult {
    // The caller passes one argument, but call_value inserts the receiver before it. So args holds
    // two values, the 41 arrives as args[1], and the result is 42.
    if (args.size() != 2 || !args[0].is(Tag::Instance)) return run_error(ErrorKind::TypeError, "参数不对");
    return Value::integer(args[1].as_int() + 1);
  });
  Value inst = make_instance(cls);
  auto add = host.find_method(inst, "加");
  ASSERT_TRUE(add);
  RunResult r = host.call_value(*add, {I(41)});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().as_int(), 42);

  // Values that are neither functions nor bound methods reach the default branch of call_value.
  // The message shows the value itself, a text without quotes.
  RunResult bad = host.call_value(I(5), {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, "类型错误");
  EXPECT_EQ(bad.error().message, "「5」不能当函数调用");
  EXPECT_EQ(host.call_value(T("f"), {}).error().message, "「f」不能当函数调用");
}

TEST(Host, IterateAsksTheInstanceAndRefusesItself) {
  FakeHost host;
  Value listing = make_class("清单");
  host.define_method(listing, "迭代", [](std::span<const Value>) -> RunResult { return L({I(1), I(2)}); });
  Value loop = make_class("回环");
  // Handing back args[0] returns the receiver. iterate compares its payload_id with that of the
  // iterated value before it makes an iterator.
  host.define_method(loop, "迭代", [](std::span<const Value> args) -> RunResult { return args[0]; });
  Value number = make_class("数");
  host.define_method(number, "迭代", [](std::span<const Value>) -> RunResult { return I(3); });

  RunResult it = host.iterate(make_instance(listing));
  ASSERT_TRUE(it.ok());
  EXPECT_EQ(advance_iterator(it.value()).value()->as_int(), 1);

  RunResult self = host.iterate(make_instance(loop));
  ASSERT_FALSE(self.ok());
  EXPECT_EQ(self.error().kind, "运行期错误");
  EXPECT_EQ(self.error().message, "「迭代()」返回了对象自身，这样遍历会无限循环");

  // The 3 that 迭代 returned goes on to make_iterator, which refuses it, so the message names the 3
  // and not the instance.
  RunResult num = host.iterate(make_instance(number));
  ASSERT_FALSE(num.ok());
  EXPECT_EQ(num.error().message, "「3」不能遍历，遍历需要列表、文本、集合、字典或文件");

  RunResult text = host.iterate(T("ab"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(advance_iterator(text.value()).value()->as_text(), "a");
}

TEST(Host, DisplayValueCallsTextMethodsAtEveryDepth) {
  FakeHost host;
  Value named = make_class("名片");
  host.define_method(named, "文本", [](std::span<const Value>) -> RunResult { return T("张三"); });
  Value wrong = make_class("坏");
  host.define_method(wrong, "文本", [](std::span<const Value>) -> RunResult { return I(1); });
  Value failing = make_class("炸");
  host.define_method(failing, "文本",
                     [](std::span<const Value>) -> RunResult { return run_error(ErrorKind::ValueError, "里面坏了"); });

  Value card = make_instance(named);
  EXPECT_EQ(host.display_value(card, true).value(), "张三");
  // Inside a list a text is shown quoted, but what a 文本 method returns goes in as it is.
  EXPECT_EQ(host.display_value(L({card, T("x")}), true).value(), "[张三, 'x']");
  EXPECT_EQ(host.display_value(T("x"), true).value(), "x");
  EXPECT_EQ(host.display_value(T("x"), false).value(), "'x'");

  // The integer is refused in the hook while the list is being shown, and this one element makes
  // the whole display fail.
  auto bad = host.display_value(L({make_instance(wrong)}), true);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind, "类型错误");
  EXPECT_EQ(bad.error().message, "类「坏」的「文本」方法返回了「整数」，要返回文本");

  // An error raised inside 文本 passes through the display unchanged, with its own kind and message.
  auto inner = host.display_value(make_instance(failing), true);
  ASSERT_FALSE(inner.ok());
  EXPECT_EQ(inner.error().kind, "值错误");
  EXPECT_EQ(inner.error().message, "里面坏了");
}

}  // namespace
}  // namespace tovik
