/*
 * Pins down the builtin table from three sides: the order and kind of its rows, the sorted list of
 * public names, and the independence of each built copy. Position counts as much as name here,
 * because one test overwrites a row by index and then reads the same index in a second table.
 */
#include "builtins/builtin_table.h"

#include "builtin_test_host.h"

namespace tovik::testing {
namespace {

TEST(BuiltinTable, FunctionsThenExceptionClassesInRegistrationOrder) {
  const std::vector<BuiltinEntry> table = build_builtin_table();
  ASSERT_EQ(table.size(), 42u);
  std::string order;
  for (const BuiltinEntry& e : table) {
    if (!order.empty()) order += " ";
    order += e.name;
    if (e.value.is(Tag::NativeFunction)) {
      EXPECT_EQ(e.value.native().qualified_name(), e.name);
    } else {
      ASSERT_TRUE(e.value.is(Tag::ExceptionType)) << e.name;
      EXPECT_EQ(exception_type_name(e.value.exception_type_id()), e.name);
    }
  }
  EXPECT_EQ(order,
            "打印 输入 整数 小数 文本 $文本 长度 范围 带下标 配对 最大 最小 总和 类型 位与 位或 位异或 位取反 左移 右移 "
            "检查实参 反转 序数 字符 精确 集合 打开 $造模块 进入上下文 退出上下文 "
            "异常 运行期错误 类型错误 值错误 索引错误 键错误 除零错误 文件错误 断言错误 断言 是实例 超");
}

TEST(BuiltinTable, PublicNamesLeaveOutHiddenOnesAndExceptionClasses) {
  const std::vector<std::string> names = list_builtin_names();
  std::string joined;
  for (const std::string& n : names) joined += n + " ";
  // The 42 rows less nine exception classes and three hidden names ($文本, 检查实参, $造模块) leave 30.
  // 检查实参 is hidden without a $ prefix. The loop puts a space after each name, hence the trailing
  // one.
  EXPECT_EQ(joined,
            "位与 位取反 位异或 位或 反转 右移 字符 小数 左移 带下标 序数 总和 打印 打开 整数 文本 断言 是实例 最大 最小 "
            "类型 精确 范围 超 输入 进入上下文 退出上下文 配对 长度 集合 ");
}

TEST(BuiltinTable, EveryCallGivesAFreshTable) {
  std::vector<BuiltinEntry> first = build_builtin_table();
  first[6].value = I(0);  // a program assigning to 长度 changes only its own copy
  const std::vector<BuiltinEntry> second = build_builtin_table();
  EXPECT_EQ(second[6].name, "长度");
  EXPECT_TRUE(second[6].value.is(Tag::NativeFunction));
  TestHost host;
  EXPECT_EQ(repr(call_builtin(host, "类型", {builtin_value("值错误")})), "'异常类型'");
  EXPECT_EQ(repr(call_builtin(host, "类型", {builtin_value("类型")})), "'内建函数'");
}

}  // namespace
}  // namespace tovik::testing
