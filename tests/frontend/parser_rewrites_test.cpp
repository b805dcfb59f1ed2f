// The constructs the parser rewrites into ordinary statements: 用, 枚举,
// 匹配, 遍历 over several names and the 超() call in methods.
#include <gtest/gtest.h>

#include "ast_compact.h"
#include "frontend/parse/parser.h"

namespace tovik {
namespace {

using testing::parse_compact;

TEST(ParserRewrites, WithStatement) {
  EXPECT_EQ(parse_compact("用 打开(\"a.txt\") 为 f：\n    打印(f)", true),
            "Assign@1:1(target=Name@1:1:__用_1__, op='=', value=Call@1:5(func=Name@1:3:打开, args=[Str@1:6:'a.txt'], keywords=[])) ; "
            "Assign@1:1(target=Name@1:17:f, op='=', value=Call@1:1(func=Name@1:1:进入上下文, args=[Name@1:1:__用_1__], keywords=[])) ; "
            "Try@1:1(body=[ExprStmt@2:5(expr=Call@2:7(func=Name@2:5:打印, args=[Name@2:8:f], keywords=[]))], handlers=[], "
            "finalbody=[ExprStmt@1:1(expr=Call@1:1(func=Name@1:1:退出上下文, args=[Name@1:1:__用_1__], keywords=[]))])");

  // Numbers are given once a statement's block is complete: in sequence 1
  // then 2, nested the inner one first.
  const std::string seq = parse_compact("用 a 为 b：\n    :\n用 c 为 d：\n    :");
  EXPECT_NE(seq.find("Assign(target=Name:__用_1__, op='=', value=Name:a)"), std::string::npos) << seq;
  EXPECT_NE(seq.find("Assign(target=Name:__用_2__, op='=', value=Name:c)"), std::string::npos) << seq;
  const std::string nested = parse_compact("用 a 为 b：\n    用 c 为 d：\n        :");
  EXPECT_EQ(nested.find("Assign(target=Name:__用_2__, op='=', value=Name:a)"), 0u) << nested;
  EXPECT_NE(nested.find("Assign(target=Name:__用_1__, op='=', value=Name:c)"), std::string::npos) << nested;
  // Every parse counts from 1 again.
  EXPECT_EQ(parse_compact("用 a 为 b：\n    :").find("Assign(target=Name:__用_1__"), 0u);
}

TEST(ParserRewrites, Enumeration) {
  const std::string methods =
      "ClassDef@1:1(name='方向', base=None, body=[FuncDef@1:4(name='初始化', params=['自身', '名字', '值'], "
      "body=[Assign@1:4(target=Attr@1:4(obj=Name@1:4:自身, attr='名字'), op='=', value=Name@1:4:名字), "
      "Assign@1:4(target=Attr@1:4(obj=Name@1:4:自身, attr='值'), op='=', value=Name@1:4:值)], defaults=[], annotations=[], "
      "param_kind=[], returns=None), FuncDef@1:4(name='文本', params=['自身'], body=[Return@1:4(value=BinOp@1:4("
      "left=Str@1:4:'方向.', op='+', right=Attr@1:4(obj=Name@1:4:自身, attr='名字')))], defaults=[], annotations=[], "
      "param_kind=[], returns=None)])";
  EXPECT_EQ(parse_compact("枚举 方向：\n    上\n    下 左\n", true),
            methods +
                " ; Assign@2:5(target=Attr@2:5(obj=Name@1:1:方向, attr='上'), op='=', value=Call@2:5(func=Name@1:1:方向, "
                "args=[Str@2:5:'上', Num@2:5:1], keywords=[]))"
                " ; Assign@3:5(target=Attr@3:5(obj=Name@1:1:方向, attr='下'), op='=', value=Call@3:5(func=Name@1:1:方向, "
                "args=[Str@3:5:'下', Num@3:5:2], keywords=[]))"
                " ; Assign@3:7(target=Attr@3:7(obj=Name@1:1:方向, attr='左'), op='=', value=Call@3:7(func=Name@1:1:方向, "
                "args=[Str@3:7:'左', Num@3:7:3], keywords=[]))"
                " ; Assign@1:1(target=Attr@1:1(obj=Name@1:1:方向, attr='全部'), op='=', value=List@1:1(elements=["
                "Attr@2:5(obj=Name@1:1:方向, attr='上'), Attr@3:5(obj=Name@1:1:方向, attr='下'), Attr@3:7(obj=Name@1:1:方向, attr='左')]))");

  // Automatic values continue from the last integer literal, past 64 bits
  // as digit text.
  struct Case {
    const char* members;
    const char* second_value;
  };
  for (const Case& c : {Case{"红 = 10\n    绿", "Num:11"}, Case{"红 = 9223372036854775807\n    绿", "Num:9223372036854775808"},
                        Case{"红 = 99999999999999999999\n    绿", "Num:100000000000000000000"},
                        Case{"红 = \"红色\"\n    绿 = 2", "Num:2"}}) {
    const std::string tree = parse_compact(std::string("枚举 颜色：\n    ") + c.members);
    EXPECT_NE(tree.find(std::string("args=[Str:'绿', ") + c.second_value + "]"), std::string::npos) << tree;
  }
  // Numbering stops at the largest integer; a negative literal (the least
  // integer is one) numbers nothing after it, as -1 does not.
  EXPECT_TRUE(parse_compact("枚举 颜色：\n    红 = 170141183460469231731687303715884105726\n    绿\n    蓝")
                  .starts_with("error E0107 4:5 成员「蓝」自动编号得到的「170141183460469231731687303715884105728」"));
  for (const char* first : {"-170141183460469231731687303715884105728", "-1"})
    EXPECT_TRUE(parse_compact(std::string("枚举 颜色：\n    红 = ") + first + "\n    绿").starts_with("error E0201 3:5 成员「绿」要写值"))
        << first;
  EXPECT_EQ(increment_decimal_text("129"), "130");
  EXPECT_EQ(increment_decimal_text("999"), "1000");
  EXPECT_EQ(increment_decimal_text(""), "1");
}

TEST(ParserRewrites, Match) {
  EXPECT_EQ(parse_compact("匹配 x：\n    情形 1：\n        a\n    情形 2, 3：\n        b\n    情形 其他：\n        c"),
            "Assign(target=Name:__匹配_1__, op='=', value=Name:x) ; If(branches=[[Compare(left=Name:__匹配_1__, ops=['=='], "
            "comparators=[Num:1]), [ExprStmt(expr=Name:a)]], [BoolOp(op='或', values=[Compare(left=Name:__匹配_1__, ops=['=='], "
            "comparators=[Num:2]), Compare(left=Name:__匹配_1__, ops=['=='], comparators=[Num:3])]), [ExprStmt(expr=Name:b)]]], "
            "orelse=[ExprStmt(expr=Name:c)])");
  // Guards; guarded defaults may stand anywhere; no default gives no orelse.
  EXPECT_EQ(parse_compact("匹配 x：\n    情形 90 如果 有加分：\n        a\n    情形 如果 x > 3：\n        b\n    情形 其他 如果 y：\n        c"),
            "Assign(target=Name:__匹配_1__, op='=', value=Name:x) ; If(branches=[[BoolOp(op='与', values=[Compare(left=Name:__匹配_1__, "
            "ops=['=='], comparators=[Num:90]), Name:有加分]), [ExprStmt(expr=Name:a)]], [Compare(left=Name:x, ops=['>'], "
            "comparators=[Num:3]), [ExprStmt(expr=Name:b)]], [Name:y, [ExprStmt(expr=Name:c)]]], orelse=None)");
  // A lone default leaves its statements after the assignment.
  EXPECT_EQ(parse_compact("匹配 x：\n    情形 _：\n        a\n        b"),
            "Assign(target=Name:__匹配_1__, op='=', value=Name:x) ; ExprStmt(expr=Name:a) ; ExprStmt(expr=Name:b)");
  // 其他 followed by anything else is an ordinary value.
  EXPECT_NE(parse_compact("匹配 x：\n    情形 其他 + 1：\n        a").find("comparators=[BinOp(left=Name:其他, op='+', right=Num:1)]"),
            std::string::npos);
  // Nested: the inner statement is numbered first. Tests sit at 情形.
  const std::string nested = parse_compact("匹配 x：\n    情形 1：\n        匹配 y：\n            情形 2：\n                :", true);
  EXPECT_EQ(nested.find("Assign@1:1(target=Name@1:1:__匹配_2__"), 0u) << nested;
  EXPECT_NE(nested.find("Compare@4:13(left=Name@4:13:__匹配_1__"), std::string::npos) << nested;
  // A block that ends at the end of the text without a DEDENT.
  EXPECT_EQ(parse_compact("匹配 x：\n    情形 1：\n        :").substr(0, 6), "Assign");
}

TEST(ParserRewrites, ForOverSeveralNames) {
  EXPECT_EQ(parse_compact("\n\n\n遍历 甲, 乙 在 对：\n    打印(甲)", true),
            "For@4:1(target=Name@4:1:__遍历项_4_1__, iter=Name@4:11:对, body=[Assign@4:1(target=TargetList@4:1(names=[Name@4:4:甲, "
            "Name@4:7:乙], star_index=None), op='=', value=Name@4:1:__遍历项_4_1__), ExprStmt@5:5(expr=Call@5:7(func=Name@5:5:打印, "
            "args=[Name@5:8:甲], keywords=[]))])");
  EXPECT_NE(parse_compact("遍历 甲, *乙 在 列表：\n    :").find("names=[Name:甲, Name:乙], star_index=1"), std::string::npos);
}

TEST(ParserRewrites, SuperInMethods) {
  EXPECT_EQ(parse_compact("类 乙 继承 甲：\n    函数 初始化(自身)：\n        超().初始化()", true),
            "ClassDef@1:1(name='乙', base='甲', body=[FuncDef@2:5(name='初始化', params=['自身'], body=[ExprStmt@3:9(expr="
            "Call@3:16(func=Attr@3:12(obj=Call@3:10(func=Name!@3:9:超, args=[Name@3:9:自身, Str@3:9:'乙'], keywords=[]), "
            "attr='初始化'), args=[], keywords=[]))], defaults=[None], annotations=[None], param_kind=[0], returns=None)])");
  // A function nested in a method takes the method's first parameter; a
  // class nested in a method keeps its own name.
  const std::string nested = parse_compact(
      "类 乙 继承 甲：\n    函数 f(我)：\n        函数 g()：\n            返回 超()\n        类 丙 继承 乙：\n"
      "            函数 h(它)：\n                返回 超()");
  EXPECT_NE(nested.find("Return(value=Call(func=Name!:超, args=[Name:我, Str:'乙']"), std::string::npos) << nested;
  EXPECT_NE(nested.find("Return(value=Call(func=Name!:超, args=[Name:它, Str:'丙']"), std::string::npos) << nested;
  // Lambdas in methods are rewritten too.
  EXPECT_NE(parse_compact("类 乙：\n    函数 f(自身)：\n        返回 函数()：超()").find("Name!:超"), std::string::npos);
}

}  // namespace
}  // namespace tovik
