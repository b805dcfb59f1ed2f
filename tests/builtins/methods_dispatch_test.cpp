// Dispatch: exactly the names of the method-name table reach a method, the
// argument count is checked first, and everything else is 方法调用未实现.
#include <gtest/gtest.h>

#include "method_calls.h"
#include "runtime/method_table.h"

namespace tovik::testing {
namespace {

// Gives a small receiver for each kind with a case here. A kind the table gains without a case
// would be tried on N() instead, on which even 包含 is not implemented.
Value receiver_of(Tag tag) {
  switch (tag) {
    case Tag::Text: return T("x");
    case Tag::Decimal: return Dec("1.5");
    case Tag::List: return L({});
    case Tag::Dict: return D({});
    case Tag::Set: return S({});
    case Tag::File: return make_file("p.txt", "读", true);
    default: return N();
  }
}

TEST(MethodDispatch, EveryTableNameReachesItsMethod) {
  size_t total = 0;
  for (const BuiltinMethodList& row : builtin_method_table) {
    for (std::string_view name : row.names) {
      ++total;
      // No arguments are passed, so a method that needs some answers with an arity error. That
      // still proves the name was found, and only the not-implemented text fails the test.
      const std::string got = outcome_of(name, receiver_of(row.receiver));
      EXPECT_EQ(got.find("方法调用未实现"), std::string::npos) << row.label << "." << name << ": " << got;
    }
  }
  // Pins the table's size, so a shortened table cannot pass merely by giving the loops less to
  // check.
  EXPECT_EQ(total, 56u);
}

TEST(MethodDispatch, NamesOutsideTheKindsListAreNotImplemented) {
  struct Case {
    Value receiver;
    std::string_view name;
  };
  // Names that exist for another kind, receivers without methods, the empty name, and 大写 with a
  // trailing space, which shows that names are matched without trimming.
  const Case cases[] = {
      {T("x"), "追加"},       {L({}), "大写"},  {D({}), "添加"},    {S({}), "获取"},
      {Dec("1"), "大写"},     {make_file("p", "读", false), "进入"}, {make_file("p", "读", false), "退出"},
      {I(1), "转文本"},       {F(1.5), "舍入"}, {N(), "包含"},      {T("x"), ""},
      {T("x"), "大写 "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_of(c.name, c.receiver), "类型错误: 「" + std::string(c.name) + "」方法调用未实现") << c.name;
  }
}

TEST(MethodDispatch, ArityIsCheckedBeforeArguments) {
  EXPECT_EQ(outcome_of("追加", L({})), "类型错误: 方法「追加」需要 1 个参数，但传了 0 个");
  EXPECT_EQ(outcome_of("弹出", L({I(1)}), {I(0), I(1)}), "类型错误: 方法「弹出」需要 0 到 1 个参数，但传了 2 个");
  EXPECT_EQ(outcome_of("大写", T("a"), {I(1)}), "类型错误: 方法「大写」需要 0 个参数，但传了 1 个");
  EXPECT_EQ(outcome_of("舍入", Dec("1"), {I(1), I(2)}), "类型错误: 方法「舍入」需要 0 到 1 个参数，但传了 2 个");
  // A wrong kind of argument would fail too, but the count speaks first.
  EXPECT_EQ(outcome_of("插入", L({}), {T("a")}), "类型错误: 方法「插入」需要 2 个参数，但传了 1 个");
}

}  // namespace
}  // namespace tovik::testing
