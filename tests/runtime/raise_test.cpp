/*
 * Checks how script values and run errors turn into each other, and how a catch clause picks what
 * it takes. A raised operand becomes a RunError through run_error_from_raised_value, and
 * exception_value_from_error turns an error back into a value. On the raise path the code is
 * worked out again from the kind, so a round trip can change it. catch_clause_matches compares a
 * caught value with an exception type and returns an error when the clause is something else.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/errors.h"
#include "runtime/objects.h"
#include "runtime/result.h"
#include "runtime/value.h"
#include "test_values.h"

namespace tovik {
namespace {

// The bare exception type as a value, which serves both as a raise operand and as a catch clause.
Value type(ErrorKind id) { return Value::exception_type(id); }

TEST(Raise, OperandDecidesKindMessageAndCode) {
  struct Case {
    Value operand;
    std::string kind, message;
    // Empty means the error must carry no code at all, as for 运行期错误.
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {Value::text("出错了"), "异常", "出错了", "E2009"},
      {Value::integer(5), "异常", "5", "E2009"},
      {make_list({Value::text("a"), Value::integer(1), Value()}), "异常", "['a', 1, 空]", "E2009"},
      {type(ErrorKind::TypeError), "类型错误", "", "E2002"},
      {type(ErrorKind::RuntimeError), "运行期错误", "", std::nullopt},
      {type(ErrorKind::Exception), "异常", "", "E2009"},
      {make_exception("值错误", "坏值", "E2005"), "值错误", "坏值", "E2005"},
      // The code stored in the exception is not consulted: it follows the kind.
      {make_exception("运行期错误", "超时了", "E2000"), "运行期错误", "超时了", std::nullopt},
      {make_exception("找不到这个名字", "m", std::nullopt), "找不到这个名字", "m", "E0301"},
  };
  for (const Case& c : cases) {
    RunError e = run_error_from_raised_value(c.operand);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.code, c.code) << c.kind;
    // An operand brings no position or advice with it, so these optionals must be unset; a line of
    // 0 would fail here too.
    EXPECT_FALSE(e.line || e.col || e.span || e.hint || e.fix);
    EXPECT_TRUE(e.traceback.empty());
  }
}

TEST(Raise, InstanceShowsItsPlaceholderWithoutCallingTheScript) {
  // Inside tovik, testing names tovik::testing, the value builders, and not the GoogleTest
  // namespace.
  Value cls = testing::make_class("点");
  RunError e = run_error_from_raised_value(testing::make_instance(cls));
  EXPECT_EQ(e.kind, "异常");
  EXPECT_EQ(e.message, "<点 实例>");
  EXPECT_EQ(e.code, "E2009");
}

TEST(Raise, ReRaisingAGenericErrorLosesItsCode) {
  Value caught = exception_value_from_error(run_error_generic("线程没有结果"));
  EXPECT_EQ(caught.as_exception().code, "E2000");  // kept while it is a value
  // The kind 运行期错误 maps to no code, so E2000 is gone after the second raise while kind and message
  // survive.
  RunError again = run_error_from_raised_value(caught);
  EXPECT_EQ(again.kind, "运行期错误");
  EXPECT_EQ(again.message, "线程没有结果");
  EXPECT_EQ(again.code, std::nullopt);
}

TEST(Raise, ExceptionValueCopiesKindMessageAndCode) {
  RunError e = run_error_with_hint(ErrorKind::KeyError, "k", "h");
  e.line = 3;
  Value v = exception_value_from_error(e);
  ASSERT_TRUE(v.is(Tag::Exception));
  EXPECT_EQ(v.as_exception().kind, "键错误");
  EXPECT_EQ(v.as_exception().message, "k");
  EXPECT_EQ(v.as_exception().code, "E2004");
  // A kind outside the built-in ones has no code, and the value must show that as empty, not as a
  // default.
  EXPECT_EQ(exception_value_from_error(run_error_of_kind("自定义", "")).as_exception().code, std::nullopt);
}

TEST(Catch, ClauseMatchesByTheKindHierarchy) {
  using Id = ErrorKind;
  struct Case {
    Value caught;
    // The type named by the clause. A 键错误 matches itself, RuntimeError and Exception, but not its
    // sibling ValueError; 找不到这个名字 sits under Exception alone.
    Id clause;
    bool want;
  };
  const Case cases[] = {
      {make_exception("键错误", "", "E2004"), Id::RuntimeError, true},
      {make_exception("键错误", "", "E2004"), Id::Exception, true},
      {make_exception("键错误", "", "E2004"), Id::KeyError, true},
      {make_exception("键错误", "", "E2004"), Id::ValueError, false},
      {make_exception("运行期错误", "", std::nullopt), Id::RuntimeError, true},
      {make_exception("运行期错误", "", std::nullopt), Id::TypeError, false},
      {make_exception("异常", "", "E2009"), Id::RuntimeError, false},
      {make_exception("找不到这个名字", "", "E0301"), Id::RuntimeError, false},
      {make_exception("找不到这个名字", "", "E0301"), Id::Exception, true},
      {make_exception("这里少了冒号「：」", "", "E0203"), Id::Exception, true},
      {make_exception("这个东西不能调用", "", "E2006"), Id::TypeError, false},
      {type(Id::ZeroDivision), Id::RuntimeError, true},
      {type(Id::ZeroDivision), Id::FileError, false},
      {type(Id::AssertionError), Id::AssertionError, true},
      // Only exceptions and exception types are caught, even by 异常.
      {Value::text("出错了"), Id::Exception, false},
      {Value::integer(1), Id::RuntimeError, false},
  };
  for (const Case& c : cases) {
    Result<bool> r = catch_clause_matches(c.caught, type(c.clause));
    // A clause that does not match is a normal answer of false, not an error.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), c.want) << value_type_name(c.caught) << " / " << exception_type_name(c.clause);
  }
}

TEST(Catch, ClauseMustNameAnExceptionType) {
  const std::pair<Value, std::string> cases[] = {
      {Value::text("值错误"), "文本"},
      {Value::integer(1), "整数"},
      {Value(), "空"},
  };
  // The text 值错误 spells the very kind being caught and is still refused: the clause must be a type
  // value, not its name.
  for (const auto& [clause, type_name] : cases) {
    Result<bool> r = catch_clause_matches(make_exception("值错误", "", "E2005"), clause);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, "类型错误");
    EXPECT_EQ(r.error().code, "E2002");
    EXPECT_EQ(r.error().message, "「捕获」后面只能写异常类型（比如 类型错误、值错误），不能写" + type_name);
  }
}

}  // namespace
}  // namespace tovik
