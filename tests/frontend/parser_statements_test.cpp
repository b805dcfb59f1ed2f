// Statements to trees: blocks, assignments, functions, 返回/抛出/导入/尝试 and
// the compound statements, as compact tree dumps.
#include <gtest/gtest.h>

#include "ast_compact.h"

namespace tovik {
namespace {

using testing::parse_compact;

// A program text and the dump it must give. Several statements are joined by " ; " and a program
// without statements dumps as the empty string. Where parsing fails, the dump is an error line
// with code, position and message, as in 甲[1, [2]] = 3, refused at 1:4.
struct Case {
  const char* source;
  const char* tree;
};

// With positions off the dump holds the bare tree, so a case pins structure without caring about
// columns. With positions on, node names carry @line:col, as in Pass@2:5.
void check_cases(std::initializer_list<Case> cases, bool positions = false) {
  // Whole strings are compared, so a renamed or reordered field in the dump breaks these cases.
  // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed source tells which
  // one failed.
  for (const Case& c : cases) EXPECT_EQ(parse_compact(c.source, positions), c.tree) << c.source;
}

// A block with nothing to do is still not empty: a lone colon, ASCII or full-width, yields a Pass
// node. Blank lines and comments yield no node at all.
TEST(ParserStatements, BlocksAndLoneColons) {
  check_cases({
      {"", ""},
      {"\n\n# 注释\n   \n", ""},
      {":", "Pass"},
      {"：", "Pass"},
      {": 打印(1)", "Pass ; ExprStmt(expr=Call(func=Name:打印, args=[Num:1], keywords=[]))"},
      {"中断\n继续", "Break ; Continue"},
      {"如果 真：\n    打印(1)\n", "If(branches=[[Num:True, [ExprStmt(expr=Call(func=Name:打印, args=[Num:1], keywords=[]))]]], orelse=None)"},
      // The end of input closes blocks that were never closed.
      {"如果 甲：\n    如果 乙：\n        中断", "If(branches=[[Name:甲, [If(branches=[[Name:乙, [Break]]], orelse=None)]]], orelse=None)"},
  });
  // A lone colon on the next line is the whole block: at the same
  // indentation the Pass sits at the token after it, indented at the colon.
  check_cases({
      {"如果 真：\n:\n", "If@1:1(branches=[[Num@1:4:True, [Pass@2:1]]], orelse=None)"},
      {"如果 真：\n    :\n", "If@1:1(branches=[[Num@1:4:True, [Pass@2:5]]], orelse=None)"},
  }, true);
}

// Covers both sides of the choice between assignment and expression statement. Attributes,
// subscripts and slices are valid targets, and a compound operator is kept in op rather than
// expanded into a BinOp.
TEST(ParserStatements, Assignments) {
  // Several names on the left become a TargetList, whose star_index is the zero-based place of the
  // starred name: 甲, *乙, 丙 gives 1, and no star gives None. Several values on the right become one
  // List. The parser does not match their counts, so three names against four values is fine here.
  // Cases such as 甲 == 1, -甲 and [1][0] must stay expressions.
  check_cases({
      {"令 甲 = 1", "Assign(target=Name:甲, op='=', value=Num:1)"},
      {"甲 = 1", "Assign(target=Name:甲, op='=', value=Num:1)"},
      {"令 甲 += 1", "Assign(target=Name:甲, op='+=', value=Num:1)"},
      {"甲.乙 //= 2", "Assign(target=Attr(obj=Name:甲, attr='乙'), op='//=', value=Num:2)"},
      {"表[i][j] **= 0", "Assign(target=Subscript(obj=Subscript(obj=Name:表, index=Name:i), index=Name:j), op='**=', value=Num:0)"},
      // The lookahead sees an assignment; the subscript then refuses the comma.
      {"甲[1, [2]] = 3", "error E0201 1:4 这里需要「]」，但看到了「,」"},
      {"甲[1:3] = 列表", "Assign(target=Subscript(obj=Name:甲, index=Slice(start=Num:1, stop=Num:3, step=None)), op='=', value=Name:列表)"},
      {"令 甲, *乙 = 列表", "Assign(target=TargetList(names=[Name:甲, Name:乙], star_index=1), op='=', value=Name:列表)"},
      {"令 甲, 乙 = 1, 2", "Assign(target=TargetList(names=[Name:甲, Name:乙], star_index=None), op='=', value=List(elements=[Num:1, Num:2]))"},
      {"甲, *乙, 丙 = 1, 2, 3, 4", "Assign(target=TargetList(names=[Name:甲, Name:乙, Name:丙], star_index=1), op='=', value=List(elements=[Num:1, Num:2, Num:3, Num:4]))"},
      {"甲, 乙 = 乙, 甲", "Assign(target=TargetList(names=[Name:甲, Name:乙], star_index=None), op='=', value=List(elements=[Name:乙, Name:甲]))"},
      {"甲 == 1", "ExprStmt(expr=Compare(left=Name:甲, ops=['=='], comparators=[Num:1]))"},
      {"(1 + 2)", "ExprStmt(expr=BinOp(left=Num:1, op='+', right=Num:2))"},
      {"-甲", "ExprStmt(expr=UnaryOp(op='-', operand=Name:甲))"},
      {"[1][0]", "ExprStmt(expr=Subscript(obj=List(elements=[Num:1]), index=Num:0))"},
      {"\"文字\".长度()", "ExprStmt(expr=Call(func=Attr(obj=Str:'文字', attr='长度'), args=[], keywords=[]))"},
      {"非 甲", "ExprStmt(expr=UnaryOp(op='非', operand=Name:甲))"},
      {"len = 3", "Assign(target=Name:len, op='=', value=Num:3)"},
  });
  // 令 and the plain form differ only in position; the unpacking target
  // sits at its first name, the value list at its first comma.
  check_cases({
      {"令 甲 = 1", "Assign@1:1(target=Name@1:3:甲, op='=', value=Num@1:7:1)"},
      {"x\n甲, 乙 = 1, 2", "ExprStmt@1:1(expr=Name@1:1:x) ; Assign@2:1(target=TargetList@2:1(names=[Name@2:1:甲, Name@2:4:乙], star_index=None), op='=', value=List@2:9(elements=[Num@2:8:1, Num@2:11:2]))"},
  }, true);
}

// The lists params, defaults, annotations and param_kind run in parallel, one entry per parameter,
// with None where a default or annotation is absent. In param_kind 0 is a plain parameter, 1 a *
// parameter and 2 a ** parameter, so (a, b=1, *rest, **opts) gives [0, 0, 1, 2].
TEST(ParserStatements, FunctionDefinitions) {
  // A trailing comma adds no parameter, and the repeated name in f(a, a) goes through the parser
  // without an error. Dotted annotations and return types are kept as joined text, not as Attr
  // nodes. An inline function becomes a Lambda whose single expression is wrapped in a Return, so
  // its body is a statement list like that of a FuncDef.
  check_cases({
      {"函数 问候()：\n    返回", "FuncDef(name='问候', params=[], body=[Return(value=None)], defaults=[], annotations=[], param_kind=[], returns=None)"},
      {"函数 f(a, b,)：\n    :", "FuncDef(name='f', params=['a', 'b'], body=[Pass], defaults=[None, None], annotations=[None, None], param_kind=[0, 0], returns=None)"},
      {"函数 f(a, b=1, *rest, **opts)：\n    :", "FuncDef(name='f', params=['a', 'b', 'rest', 'opts'], body=[Pass], defaults=[None, Num:1, None, None], annotations=[None, None, None, None], param_kind=[0, 0, 1, 2], returns=None)"},
      {"函数 f(a=1, *rest)：\n    :", "FuncDef(name='f', params=['a', 'rest'], body=[Pass], defaults=[Num:1, None], annotations=[None, None], param_kind=[0, 1], returns=None)"},
      {"函数 f(a, a)：\n    :", "FuncDef(name='f', params=['a', 'a'], body=[Pass], defaults=[None, None], annotations=[None, None], param_kind=[0, 0], returns=None)"},
      {"函数 f(x: 模块.类型, y: 整数 = 2) -> 甲.乙：\n    :", "FuncDef(name='f', params=['x', 'y'], body=[Pass], defaults=[None, Num:2], annotations=['模块.类型', '整数'], param_kind=[0, 0], returns='甲.乙')"},
      {"甲 = 函数(x)：x * 2", "Assign(target=Name:甲, op='=', value=Lambda(params=['x'], body=[Return(value=BinOp(left=Name:x, op='*', right=Num:2))], defaults=[None], annotations=[None], param_kind=[0], name='匿名函数'))"},
      {"甲 = 函数()：1", "Assign(target=Name:甲, op='=', value=Lambda(params=[], body=[Return(value=Num:1)], defaults=[], annotations=[], param_kind=[], name='匿名函数'))"},
  });
  // The inline function's Return sits at its expression.
  check_cases({{"甲 = 函数(x)：x * 2", "Assign@1:1(target=Name@1:1:甲, op='=', value=Lambda@1:5(params=['x'], body=[Return@1:13(value=BinOp@1:13(left=Name@1:11:x, op='*', right=Num@1:15:2))], defaults=[None], annotations=[None], param_kind=[0], name='匿名函数'))"}},
              true);
}

// Optional parts that are left out show up as None or an empty list, so each node keeps the same
// fields whatever the source spells out.
TEST(ParserStatements, ReturnRaiseImportTry) {
  // The word after 从 sets a flag instead of being stored: python sets from_python, 本地包 sets
  // from_local, and a plain import leaves both false. Handlers keep source order, and type and
  // name are independent: 捕获 为 e has a name without a type, 捕获 模块.错误 a type without a name.
  check_cases({
      {"返回", "Return(value=None)"},
      {"返回 1", "Return(value=Num:1)"},
      {"返回 1, 2, 3", "Return(value=List(elements=[Num:1, Num:2, Num:3]))"},
      {"抛出 值错误(\"坏了\")", "Raise(value=Call(func=Name:值错误, args=[Str:'坏了'], keywords=[]))"},
      {"导入 数学", "Import(name='数学', from_python=False, from_local=False, alias=None)"},
      {"导入 数学 为 数", "Import(name='数学', from_python=False, from_local=False, alias='数')"},
      {"导入 网页 从 python 为 网", "Import(name='网页', from_python=True, from_local=False, alias='网')"},
      {"导入 工具 从 本地包", "Import(name='工具', from_python=False, from_local=True, alias=None)"},
      {"尝试：\n    甲\n最终：\n    乙", "Try(body=[ExprStmt(expr=Name:甲)], handlers=[], finalbody=[ExprStmt(expr=Name:乙)])"},
      {"尝试：\n    甲\n捕获：\n    乙\n捕获 为 e：\n    丙\n捕获 值错误 为 e：\n    丁\n捕获 模块.错误：\n    :\n最终：\n    戊",
       "Try(body=[ExprStmt(expr=Name:甲)], handlers=[ExceptHandler(type=None, name=None, body=[ExprStmt(expr=Name:乙)]), "
       "ExceptHandler(type=None, name='e', body=[ExprStmt(expr=Name:丙)]), ExceptHandler(type=Name:值错误, name='e', "
       "body=[ExprStmt(expr=Name:丁)]), ExceptHandler(type=Attr(obj=Name:模块, attr='错误'), name=None, body=[Pass])], "
       "finalbody=[ExprStmt(expr=Name:戊)])"},
  });
  // The list of returned values sits at the statement itself, 1:1, unlike the value list of an
  // assignment, which sits at its first comma.
  check_cases({{"返回 1, 2", "Return@1:1(value=List@1:1(elements=[Num@1:4:1, Num@1:7:2]))"}}, true);
}

// Compound statements hold their blocks as statement lists, so a method is simply a FuncDef inside
// the body of its ClassDef.
TEST(ParserStatements, CompoundStatements) {
  // 否则 如果 and 否则如果 give the same tree: each adds a test and block pair to the one If, with no
  // nested If in orelse. The 次 after a loop count is optional and leaves no trace. A class base is
  // stored as text, where a caught type is an expression node.
  check_cases({
      {"如果 甲：\n    1\n否则 如果 乙：\n    2\n否则如果 丙：\n    3\n否则：\n    4",
       "If(branches=[[Name:甲, [ExprStmt(expr=Num:1)]], [Name:乙, [ExprStmt(expr=Num:2)]], [Name:丙, [ExprStmt(expr=Num:3)]]], orelse=[ExprStmt(expr=Num:4)])"},
      {"当 甲 < 3：\n    甲 += 1", "While(test=Compare(left=Name:甲, ops=['<'], comparators=[Num:3]), body=[Assign(target=Name:甲, op='+=', value=Num:1)])"},
      {"循环 3 次：\n    :", "Loop(times=Num:3, body=[Pass])"},
      {"循环 3：\n    :", "Loop(times=Num:3, body=[Pass])"},
      {"遍历 甲 在 列表：\n    打印(甲)", "For(target=Name:甲, iter=Name:列表, body=[ExprStmt(expr=Call(func=Name:打印, args=[Name:甲], keywords=[]))])"},
      {"类 空类：\n    :", "ClassDef(name='空类', base=None, body=[Pass])"},
      {"类 点 继承 基：\n    计数 = 0\n    函数 初始化(自身, x)：\n        自身.x = x",
       "ClassDef(name='点', base='基', body=[Assign(target=Name:计数, op='=', value=Num:0), FuncDef(name='初始化', params=['自身', 'x'], "
       "body=[Assign(target=Attr(obj=Name:自身, attr='x'), op='=', value=Name:x)], defaults=[None, None], annotations=[None, None], param_kind=[0, 0], returns=None)])"},
  });
}

}  // namespace
}  // namespace tovik
