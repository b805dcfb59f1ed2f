// Syntax diagnostics: code, position, message and hint of each, the fixes
// of the English-word answers, and the spans where they matter.
#include <gtest/gtest.h>

#include "frontend/parse/parse.h"

namespace tovik {
namespace {

// The hints are compared character for character, line breaks and blanks included. Those that
// several rows expect are kept here once, so a change of wording in the parser needs one change
// here.
constexpr const char* kBlockHint = "例如：\n如果 真：\n    打印(1)";
// Expected for a stray 情形 outside 匹配 as well as for mistakes inside a 匹配 block.
constexpr const char* kMatchHint =
    "写法是：\n匹配 分数：\n    情形 90：\n        打印(\"优秀\")\n    情形 80, 85：\n        打印(\"良好\")\n    情形 其他：\n"
    "        打印(\"继续努力\")\n\n「情形」后面可以写多个值（逗号分隔，命中任一个即可）、\n可以加守卫（`情形 90 如果 有加分：`），\n"
    "「情形 其他」是兜底，要放在最后。";
constexpr const char* kEnumHint =
    "写法是：\n枚举 颜色：\n    红 = 1\n    绿 = 2\n\n成员也可以不写值，让它自动接着编号：\n枚举 方向：\n    上\n    下\n    左\n    右\n\n"
    "用的时候写 `颜色.红`；取名字和值用 `颜色.红.名字` / `颜色.红.值`；\n遍历所有成员用 `遍历 c 在 颜色.全部：`。";
// For a 捕获 in the wrong place. A 尝试 with no clause at all has a similar hint of its own, with 异常
// instead of 值错误, written out in its row.
constexpr const char* kClauseHint = "写法是：\n尝试：\n    …\n捕获 值错误 为 e：\n    …";
// The four class-body hints go by the kind of offence: kH1 for assignments other than 名字 = 值, kH2
// for a bare 通过, kH3 for an expression statement such as a call, kH4 for other statements such as
// 如果 or a nested 类.
constexpr const char* kH1 =
    "类变量要在类体里用一次性的「=」声明：\n类 甲：\n    计数 = 0          # 类变量\n    函数 加(自身)：    # 方法\n    甲.计数 += 1   # 改类变量写在方法里";
constexpr const char* kH2 =
    "空类用「单独一行冒号」占位：\n类 空类：\n    :\n\n（青简没有 Python 的 `pass`；`通过` 在别的地方也只是个名字，写了会报「找不到这个名字」。）";
constexpr const char* kH3 =
    "类体里只放声明，不放会执行的东西：\n类 甲：\n    计数 = 0\n    函数 打招呼(自身)：\n        打印(\"你好\")   # 想执行就写进方法里\n\n"
    "想在类上写说明文字，请用注释（# 开头）。";
constexpr const char* kH4 =
    "类体里只放两样东西：\n\n类 甲：\n    计数 = 0                # 1. 类变量（名字 = 值）\n    函数 打招呼(自身)：      # 2. 方法（函数）\n"
    "        打印(\"你好\")\n\n空类写一个单独的冒号占位：\n类 空类：\n    :";

struct Diag {
  const char* source;
  const char* code;
  uint32_t line, col;
  const char* message;
  const char* hint;  // nullptr: no hint
};

// Compares code, position, message and hint, but neither span nor fix; tests that need those fetch
// the error through error_of.
void check(std::initializer_list<Diag> cases) {
  for (const Diag& d : cases) {
    auto r = parse_source(d.source, "<测试>");
    // A source that parses is recorded as a failure and skipped, because there is no error to read
    // from it; the remaining rows still run.
    if (r) {
      ADD_FAILURE() << "parsed: " << d.source;
      continue;
    }
    const SyntaxError& e = r.error();
    EXPECT_EQ(e.code(), d.code) << d.source;
    EXPECT_EQ(e.line, d.line) << d.source;
    EXPECT_EQ(e.col, d.col) << d.source;
    EXPECT_EQ(e.message, d.message) << d.source;
    // Both sides turn a missing hint into the same marker, so a nullptr row demands that there is
    // no hint, rather than leaving it unchecked.
    EXPECT_EQ(e.hint.value_or("<none>"), d.hint ? d.hint : "<none>") << d.source;
  }
}

// Returns a copy, since the parse result ends with this function. If the source parses, the
// failure is recorded and an empty error is returned, so the caller's checks go on without reading
// an absent error.
SyntaxError error_of(std::string_view source) {
  auto r = parse_source(source, "<测试>");
  EXPECT_FALSE(r) << source;
  return r ? SyntaxError{} : r.error();
}

using Span = std::optional<std::pair<uint32_t, uint32_t>>;
// For a word both ends are inclusive: in f(a and b) the word and covers columns 5 to 7.
Span span(uint32_t a, uint32_t b) { return std::make_pair(a, b); }

// A statement that is complete but followed by more on its line is reported at the first token
// left over: column 7 for the second 打印, column 2 for the comma in 甲, 乙. A clause word without its
// opening statement gets a dedicated message for 情形 and 捕获, while 否则 gets the general one.
TEST(ParserErrors, StatementsAndBlocks) {
  check({
      {"打印(1) 打印(2)", "E0201", 1, 7, "这一行没写完，但下一行已经开始了——是不是少了个符号？", nullptr},
      {"甲 = 1 乙 = 2", "E0201", 1, 7, "这一行没写完，但下一行已经开始了——是不是少了个符号？", nullptr},
      {"甲, 乙", "E0201", 1, 2, "这一行没写完，但下一行已经开始了——是不是少了个符号？", nullptr},
      {"甲.乙, 丙 = 1, 2", "E0201", 1, 4, "这一行没写完，但下一行已经开始了——是不是少了个符号？", nullptr},
      {"甲.次 = 1", "E0201", 1, 5, "这一行没写完，但下一行已经开始了——是不是少了个符号？", nullptr},
      {"甲 = 乙 = 1", "E0201", 1, 7, "这一行没写完，但下一行已经开始了——是不是少了个符号？", nullptr},
      {"x = a 非 在 b", "E0201", 1, 7, "这一行没写完，但下一行已经开始了——是不是少了个符号？", nullptr},
      {"如果 真： 打印(1)", "E0202", 1, 7, "冒号后面必须换行，然后缩进写代码块", kBlockHint},
      {"如果 真：\n打印(1)", "E0202", 2, 1, "这个语句需要一个代码块：换行后缩进，或写一个冒号表示空块", kBlockHint},
      {"如果 真\n    1", "E0203", 1, 1, "「如果」后面要跟冒号「：」，然后换行缩进写代码块", nullptr},
      {"`插值`", "E0201", 1, 1, "不知道怎么写这句话：「插值字符串」", nullptr},
      {"{1: 2}", "E0201", 1, 1, "不知道怎么写这句话：符号「{」", nullptr},
      {"*甲, 乙 = 列表", "E0201", 1, 1, "不知道怎么写这句话：符号「*」", nullptr},
      {"  甲", "E0201", 1, 1, "不知道怎么写这句话：「2」", nullptr},
      {"否则：\n    :", "E0201", 1, 1, "不能以关键字「否则」开头写这句话", nullptr},
      {"新建 点()", "E0201", 1, 1, "不能以关键字「新建」开头写这句话", nullptr},
      {"情形 1：\n    :", "E0201", 1, 1, "「情形」只能写在「匹配」的代码块里", kMatchHint},
      {"捕获：\n    :", "E0201", 1, 1, "「捕获」必须跟在「尝试」的代码块后面", kClauseHint},
      {"尝试：\n    甲\n最终：\n    乙\n捕获：\n    丙", "E0201", 5, 1, "「捕获」必须跟在「尝试」的代码块后面", kClauseHint},
      {"如果 甲：\n    1\n否则：\n    2\n否则：\n    3", "E0201", 5, 1, "不能以关键字「否则」开头写这句话", nullptr},
  });
}

// E0205 is for input that ends inside a bracket, and it points at the innermost one still open: in
// f(1, (2 that is column 6, not 2. If another token stands where the closer should be, the code is
// E0201 at that token.
TEST(ParserErrors, Brackets) {
  check({
      {"f(1, (2", "E0205", 1, 6, "这里需要「)」，但已经到文件末尾了", "给这里这个「(」补上对应的「)」。"},
      {"x = [1, (2)", "E0205", 1, 5, "这里需要「]」，但已经到文件末尾了", "给这里这个「[」补上对应的「]」。"},
      {"x = (1, 2)", "E0201", 1, 7, "这里需要「)」，但看到了「,」", nullptr},
      {"x = {1: 2", "E0205", 1, 5, "这里需要「}」，但已经到文件末尾了", "给这里这个「{」补上对应的「}」。"},
      {"x = {1 2}", "E0201", 1, 8, "这里需要「}」，但看到了「2」", nullptr},
      {"x = {1: 2, 3}", "E0201", 1, 13, "这里需要「:」，但看到了「}」", nullptr},
  });
  // English operator words where a bracket is demanded get a fix.
  SyntaxError e = error_of("f(a and b)");
  EXPECT_EQ(e.message, "「and」是英文运算符，青简用中文——你是不是想写「与」？");
  EXPECT_EQ(e.hint, "把「and」换成「与」即可");
  // A one-word fix has no end position; replacing the marked word is enough.
  EXPECT_EQ(e.fix, (Fix{"and", "与"}));
  EXPECT_EQ(e.span, span(5, 7));
  e = error_of("f(a not in b)");
  EXPECT_EQ(e.message, "「not in」是英文写法，青简用中文——你是不是想写「不在」？");
  // The extra pair is the line and last column of the second word: in ends at column 10, while the
  // span stops at column 7, after not.
  EXPECT_EQ(e.fix, (Fix{"not in", "不在", std::make_pair(1u, 10u)}));
  EXPECT_EQ(e.col, 5u);
  EXPECT_EQ(e.span, span(5, 7));
}

// A two-word Python operator is replaced whole, wherever it stands: its fix
// ends with the second word (on a later line inside brackets), while the
// error marks the first.
TEST(ParserErrors, TwoWordOperators) {
  struct Case {
    const char* source;
    uint32_t col, last;  // the first word's columns
    Fix fix;
  };
  for (const Case& c : {
           Case{"x = 1 not in b", 7, 9, Fix{"not in", "不在", std::make_pair(1u, 12u)}},
           Case{"1 not in b", 3, 5, Fix{"not in", "不在", std::make_pair(1u, 8u)}},
           Case{"x = a is not b", 7, 8, Fix{"is not", "不是", std::make_pair(1u, 12u)}},
           Case{"x = [1 not  in b]", 8, 10, Fix{"not in", "不在", std::make_pair(1u, 14u)}},
           Case{"x = {a is\n  not b}", 8, 9, Fix{"is not", "不是", std::make_pair(2u, 5u)}},
           Case{"x = {1: a is not b}", 11, 12, Fix{"is not", "不是", std::make_pair(1u, 16u)}},
           Case{"x = `{f(1 not in b)}`", 11, 13, Fix{"not in", "不在", std::make_pair(1u, 16u)}},
           // Not a pair: the one word.
           Case{"x = 1 not b", 7, 9, Fix{"not", "非"}},
           Case{"x = 1 in b", 7, 8, Fix{"in", "在"}},
       }) {
    // The interpolated row needs no special handling: its columns count from the start of the
    // file's line, not from the start of the part.
    SyntaxError e = error_of(c.source);
    EXPECT_EQ(e.code(), "E0201") << c.source;
    EXPECT_EQ(e.col, c.col) << c.source;
    EXPECT_EQ(e.span, span(c.col, c.last)) << c.source;
    EXPECT_EQ(e.fix, c.fix) << c.source;
    // The message is built from the row's own fix, so wording and replacement cannot drift apart.
    EXPECT_EQ(e.message, "「" + c.fix.old_text + "」是英文写法，青简用中文——你是不是想写「" + c.fix.new_text + "」？")
        << c.source;
  }
}

TEST(ParserErrors, PythonWords) {
  // A row without a fix stands for a word that has no counterpart to put in its place, as with
  // del; it must then be absent from the error as well.
  struct Case {
    const char* source;
    uint32_t col;
    const char* message;
    const char* hint;
    std::optional<Fix> fix;
  };
  for (const Case& c : {
           Case{"True = 1", 1, "「True」是英文写法，青简用中文——你是不是想写「真」？", "把「True」换成「真」即可", Fix{"True", "真"}},
           Case{"x = None", 5, "「None」是英文写法，青简用中文——你是不是想写「空」？", "把「None」换成「空」即可", Fix{"None", "空"}},
           Case{"elif x", 1, "「elif」是英文关键字，青简用中文——你是不是想写「否则如果」？", "把英文关键字换成对应的中文关键字即可。\n例如：elif → 否则如果",
                Fix{"elif", "否则如果"}},
           Case{"del x", 1, "「del」是 Python 的写法，青简里没有这个关键字", "青简没有 del，变量不需要手动删除", std::nullopt},
           Case{"print(1)", 1, "「print」是 Python 的内建函数，青简里叫「打印」", "把 print(…) 改成 打印(…)", Fix{"print", "打印"}},
           Case{"x = len(y)", 5, "「len」是 Python 的内建函数，青简里叫「长度」", "把 len(…) 改成 长度(…)", Fix{"len", "长度"}},
           Case{"x = 1 and 2", 7, "「and」是英文写法，青简用中文——你是不是想写「与」？", "把「and」换成「与」即可", Fix{"and", "与"}},
       }) {
    SyntaxError e = error_of(c.source);
    EXPECT_EQ(e.code(), "E0201") << c.source;
    EXPECT_EQ(e.col, c.col) << c.source;
    EXPECT_EQ(e.message, c.message) << c.source;
    EXPECT_EQ(e.hint, c.hint) << c.source;
    EXPECT_EQ(e.fix, c.fix) << c.source;
  }
}

// A single target takes one value, so 甲 = 1, 2 stops at the comma in column 6. Where the end of
// the line is found instead of a value, the error is placed at the line's first token: 甲, 乙 = 1,
// 2, gives 1:1.
TEST(ParserErrors, Assignments) {
  check({
      {"令 *甲, 乙 = 列表", "E0201", 1, 3, "「令」后面不能直接写「*」——星号解包至少要有一个固定名字",
       "写成 令 甲, *余 = 列表（星号放中间或末尾），或只收集全部：令 余 = 列表"},
      {"令 甲, **乙 = 字典", "E0201", 1, 6, "解包赋值里只能用「*」收集剩下的，「**」是收集关键字用的", nullptr},
      {"令 甲, *乙, *丙 = x", "E0201", 1, 10, "解包赋值里只能有一个「*」", nullptr},
      {"甲, *乙, *丙 = x", "E0201", 1, 8, "解包赋值里只能有一个「*」", nullptr},
      {"令 甲, 乙 += 1", "E0201", 1, 8, "多赋值（解包）只能用「=」，不能用复合赋值", nullptr},
      {"令 甲.乙 = 1", "E0201", 1, 4, "这里需要一个赋值符号（=、+= 等），但看到了「.」", nullptr},
      {"令 = 1", "E0204", 1, 3, "这里需要一个变量名", nullptr},
      {"令 甲, = 1", "E0204", 1, 6, "这里需要一个变量名", nullptr},
      {"甲 = 1, 2", "E0201", 1, 6, "这一行没写完，但下一行已经开始了——是不是少了个符号？", nullptr},
      {"甲, 乙 = 1, 2,", "E0201", 1, 1, "这里需要一个值，但看到了「\n」", nullptr},
  });
}

// Positions depend on when the rule is checked. A missing default is noticed after the parameter
// has been read, so f(a=1, b) reports column 12, the closing bracket. An ordinary parameter after
// *a is reported at the star, column 6, and a default on *a at the name, column 7.
TEST(ParserErrors, Functions) {
  check({
      {"函数 f(,)：\n    :", "E0204", 1, 6, "这里需要一个参数名", nullptr},
      {"函数 f(a=1, b)：\n    :", "E0201", 1, 12, "参数「b」没有默认值，但它排在有默认值的参数后面——有默认值的参数要放在最后", nullptr},
      {"函数 f(*a, *b)：\n    :", "E0201", 1, 10, "「*参数」只能有一个，而且要写在「**选项」前面", nullptr},
      {"函数 f(**k, *a)：\n    :", "E0201", 1, 11, "「*参数」只能有一个，而且要写在「**选项」前面", nullptr},
      {"函数 f(**k, **m)：\n    :", "E0201", 1, 11, "「**选项」只能有一个", nullptr},
      {"函数 f(**k, a)：\n    :", "E0201", 1, 11, "「**选项」必须是最后一个参数", nullptr},
      {"函数 f(*a, b)：\n    :", "E0201", 1, 6, "「*参数」后面不能再有普通参数——多余的位置实参都归它收了",
       "要传更多参数请用关键字，或把普通参数写在「*参数」前面"},
      {"函数 f(*)：\n    :", "E0204", 1, 7, "这里需要一个参数名", nullptr},
      {"函数 f(*a=1)：\n    :", "E0201", 1, 7, "「*a」是收集参数，不能有默认值", "它没收到东西时自然是空列表/空字典"},
      {"函数 f(**k: 字典)：\n    :", "E0201", 1, 8, "「**k」是收集参数，不能写类型标注", "它收进来的元素类型不固定；要检查请在函数体里用 断言"},
      {"函数 f(x: )：\n    :", "E0204", 1, 9, "这里需要一个类型名", nullptr},
      {"函数 f() -> ：\n    :", "E0204", 1, 11, "这里需要一个返回类型", nullptr},
      {"函数 f()\n    :", "E0203", 1, 1, "「函数」后面要跟冒号「：」，然后换行缩进写代码块", nullptr},
      {"x = 函数(x)：", "E0201", 1, 5, "匿名函数要写成一行：「函数(参数)：表达式」", "需要多行代码块请用「函数 名字(参数)：」定义具名函数"},
      {"x = 函数(x)：\n    返回 x", "E0201", 1, 5, "匿名函数要写成一行：「函数(参数)：表达式」", "需要多行代码块请用「函数 名字(参数)：」定义具名函数"},
      {"函数(x)：x", "E0204", 1, 3, "这里需要一个函数名", nullptr},
      {"x = 函数 g(x)：x", "E0201", 1, 8, "这里需要「(」，但看到了「g」", nullptr},
  });
}

// The source of an import is case-sensitive: python is accepted as a word, Python is not. A
// keyword such as 为 cannot serve as a source name. 捕获 takes no bracketed list of types, so the
// bracket in column 4 is where the colon is missed.
TEST(ParserErrors, ReturnRaiseImportTryWith) {
  check({
      {"抛出", "E0201", 1, 1, "「抛出」后面要写一个值（比如 抛出 值错误(\"说明\")）", nullptr},
      {"如果 x：\n    抛出\n打印(1)", "E0201", 2, 5, "「抛出」后面要写一个值（比如 抛出 值错误(\"说明\")）", nullptr},
      {"返回 1,", "E0201", 1, 1, "这里需要一个值，但看到了「\n」", nullptr},
      {"导入 网页 从 Python", "E0201", 1, 9, "只能「从 python」或「从 本地包」导入，看到了「Python」", nullptr},
      {"导入 从 python", "E0204", 1, 4, "这里需要一个模块名", nullptr},
      {"导入 网页 从 为", "E0204", 1, 9, "这里需要一个来源", nullptr},
      {"导入 网页 为 1", "E0204", 1, 9, "这里需要一个别名", nullptr},
      {"尝试：\n    甲", "E0201", 1, 1, "「尝试」后面至少要有一个「捕获」或一个「最终」", "写法是：\n尝试：\n    …\n捕获 异常 为 e：\n    …"},
      {"尝试：\n    甲\n捕获 (值错误, 类型错误)：\n    :", "E0203", 3, 4, "「捕获」后面要跟冒号「：」，然后换行缩进写代码块", nullptr},
      {"尝试：\n    甲\n捕获 为：\n    :", "E0204", 3, 5, "这里需要一个异常变量的名字", nullptr},
      {"用 打开(\"a.txt\")：\n    :", "E0201", 1, 14, "「用」后面要用「为」接一个名字", "写法是：\n用 打开(\"数据.txt\") 为 f：\n    内容 = f.读()"},
      {"用 x 为：\n    :", "E0204", 1, 6, "这里需要一个名字", nullptr},
      {"用 x 为 y\n    :", "E0203", 1, 1, "「用」后面要跟冒号「：」，然后换行缩进写代码块", nullptr},
      {"用 x 为 a.b：\n    :", "E0203", 1, 8, "「用」后面要跟冒号「：」，然后换行缩进写代码块", nullptr},
  });
}

// A member without a value continues the numbering only after a plain integer. A string, 1.0 and
// also -1 break it, and the error is placed at the member that lacks a value. 情形 其他 may have
// others after it while parsing goes on; the order is checked at the end, so the error stands at
// 6:1, the token after the whole 匹配.
TEST(ParserErrors, EnumAndMatch) {
  check({
      {"枚举 颜色：红", "E0202", 1, 7, "「枚举」后面必须换行，然后缩进写成员", kEnumHint},
      {"枚举 季节：\n春", "E0202", 2, 1, "「枚举」需要一个代码块：换行缩进，写「成员 = 值」", kEnumHint},
      {"枚举 颜色：\n    红 = \"红色\"\n    绿", "E0201", 3, 5, "成员「绿」要写值",
       "上一个成员的值不是整数，没法自动编号，所以这里要写成「名字 = 值」"},
      {"枚举 颜色：\n    红 = -1\n    绿", "E0201", 3, 5, "成员「绿」要写值",
       "上一个成员的值不是整数，没法自动编号，所以这里要写成「名字 = 值」"},
      {"枚举 颜色：\n    红 = 1.0\n    绿", "E0201", 3, 5, "成员「绿」要写值",
       "上一个成员的值不是整数，没法自动编号，所以这里要写成「名字 = 值」"},
      {"枚举 方向：\n    上, 下", "E0204", 2, 6, "这里需要一个成员名", nullptr},
      {"枚举 ：", "E0204", 1, 4, "这里需要一个枚举名", nullptr},
      {"匹配 x：1", "E0202", 1, 6, "「匹配」后面必须换行，然后缩进写「情形」", kMatchHint},
      {"匹配 x：\n情形 1：\n    :", "E0202", 2, 1, "「匹配」的代码块里要写「情形」", kMatchHint},
      {"匹配 x：\n    打印(1)", "E0201", 2, 5, "「匹配」的代码块里只能写「情形」，但看到了名字「打印」", kMatchHint},
      {"匹配 x：\n    情形 其他：\n        a\n    情形 1：\n        b\n打印(1)", "E0201", 6, 1,
       "「情形 其他」要放在最后一条（它把剩下的情况全接住）", kMatchHint},
      {"匹配 x：\n    情形 1, ：\n        a", "E0201", 2, 11, "这里需要一个值，但看到了符号「:」", nullptr},
      {"匹配 x：\n    情形 1\n        a", "E0203", 2, 5, "「情形」后面要跟冒号「：」，然后换行缩进写代码块", nullptr},
  });
}

// A conditional expression needs its 否则. At the end of the line the error goes to the line's first
// token, 1:1, and not to 如果. Call arguments cannot be unpacked, so the star in f(*a) is where a
// value was expected.
TEST(ParserErrors, Expressions) {
  check({
      {"x = 甲 如果 条件", "E0201", 1, 1, "条件表达式少了「否则」",
       "写法是「甲 如果 条件 否则 乙」——例如：令 等级 = \"成年\" 如果 年龄 >= 18 否则 \"未成年\""},
      {"x = ()", "E0201", 1, 6, "这里需要一个值，但看到了符号「)」", nullptr},
      {"x = a.(b)", "E0204", 1, 7, "这里需要一个属性名", nullptr},
      {"x = 新建 1", "E0204", 1, 8, "这里需要一个类名", nullptr},
      {"x = 如果", "E0201", 1, 5, "表达式里不能直接用关键字「如果」", nullptr},
      {"x = f(*a)", "E0201", 1, 7, "这里需要一个值，但看到了符号「*」", nullptr},
      {"x = [1 遍历 在 xs]", "E0204", 1, 11, "这里需要一个循环变量名", nullptr},
      {"x = [1 遍历 a xs]", "E0201", 1, 13, "这里需要关键字「在」，但看到了「xs」", nullptr},
  });
  // A missing 否则 is placed at the token found instead, with its span.
  EXPECT_EQ(error_of("x = 甲 如果 条件 那么 乙").span, span(13, 14));
}

// Class-body rows reach the check as whole statements: an unpacking assignment gets the same
// message as an attribute target, and the last two rows name the refused statement by its node
// kind, If or ClassDef. In 遍历 the first target has to be a plain name, so a leading star fails at
// column 4.
TEST(ParserErrors, CompoundAndClasses) {
  check({
      {"遍历 甲, *乙, *丙 在 列表：\n    :", "E0201", 1, 11, "解包遍历里只能有一个「*」", nullptr},
      {"遍历 *甲, 乙 在 x：\n    :", "E0204", 1, 4, "这里需要一个循环变量名", nullptr},
      {"遍历 甲 列表：\n    :", "E0201", 1, 6, "这里需要关键字「在」，但看到了「列表」", nullptr},
      {"循环 3 次\n    :", "E0203", 1, 1, "「循环」后面要跟冒号「：」，然后换行缩进写代码块", nullptr},
      {"类 ：\n    :", "E0204", 1, 3, "这里需要一个类名", nullptr},
      {"类 甲 继承：\n    :", "E0204", 1, 7, "这里需要一个基类名", nullptr},
      {"类 甲：\n    计数 += 1", "E0201", 2, 5, "类体里不能用「计数 +=」——类变量只能在类体里用一次性的「名字 = 值」声明", kH1},
      {"类 甲：\n    甲.乙 = 1", "E0201", 2, 5, "类体里不能对下标或属性赋值，只能用「名字 = 值」定义类变量", kH1},
      {"类 甲：\n    甲, 乙 = 1, 2", "E0201", 2, 5, "类体里不能对下标或属性赋值，只能用「名字 = 值」定义类变量", kH1},
      {"类 甲：\n    打印(1)", "E0201", 2, 5, "类体里不能写「表达式语句」（比如调用函数）", kH3},
      {"类 甲：\n    通过", "E0201", 2, 5, "类体里不能写「通过」——它不是关键字，只是个普通名字", kH2},
      {"类 甲：\n    如果 真：\n        :", "E0201", 2, 5, "类体里只能写方法（函数）、类变量（名字 = 值）或空类占位（:），不能写「If」", kH4},
      {"类 甲：\n    类 乙：\n        :", "E0201", 2, 5, "类体里只能写方法（函数）、类变量（名字 = 值）或空类占位（:），不能写「ClassDef」", kH4},
  });
  // Class-body offences span (col, col + 1).
  EXPECT_EQ(error_of("类 甲：\n    打印(1)").span, span(5, 6));
}

// Being inside a class is not enough: 超 is refused as a class variable's value, and 超(自身) is
// refused even in a proper method because it takes no written arguments. A method without
// parameters has its own message and no hint, since there is no instance to work with.
TEST(ParserErrors, SuperOutsideMethods) {
  const char* misuse = "「超()」只能在类的方法里用（用它调基类的同名方法）";
  const char* hint = "写法：在方法里写 超().方法名(参数)——例如 超().初始化(名字)";
  check({
      {"超().初始化(名字)", "E0201", 1, 1, misuse, hint},
      {"类 甲：\n    函数 f(自身)：\n        超(自身).f()", "E0201", 3, 9, misuse, hint},
      {"类 甲：\n    x = 超", "E0201", 2, 9, misuse, hint},
      {"函数 f(自身)：\n    超().f()", "E0201", 2, 5, misuse, hint},
      {"类 甲：\n    函数 静态()：\n        超().f()", "E0201", 3, 9,
       "「超()」要写在方法里（方法的第一个参数是「自身」），现在这个方法没有参数，取不到实例", nullptr},
  });
  EXPECT_EQ(error_of("超().初始化(名字)").span, span(1, 1));
  EXPECT_EQ(error_of("类 甲：\n    函数 静态()：\n        超().f()").span, span(9, 9));
  // A lexical error wins over a misplaced 超.
  EXPECT_EQ(error_of("超()\n甲 = ;").code(), "E0105");
}

TEST(ParserErrors, InsideInterpolation) {
  // Errors inside {…} are placed where the part stands in the file.
  SyntaxError e = error_of("甲 = 1\n打印(`值：{甲 +}`)");
  EXPECT_EQ(e.code(), "E0201");
  EXPECT_EQ(e.message, "这里需要一个值，但看到了「\n」");
  EXPECT_EQ(e.line, 2u);
  EXPECT_EQ(e.col, 11u);  // the closing brace
  e = error_of("\n\nx = `{甲 ;}`");
  EXPECT_EQ(e.code(), "E0105");
  // The two empty lines before the string count, and the column is that of the semicolon in the
  // whole line: the backtick is 5, the brace 6, 甲 7 and the semicolon 9.
  EXPECT_EQ(e.line, 3u);
  EXPECT_EQ(e.col, 9u);
  e = error_of("x = `a{ 如果}`");
  EXPECT_EQ(e.message, "表达式里不能直接用关键字「如果」");
  EXPECT_EQ(e.col, 9u);
  // The blank after the brace is counted too, so 如果 is at 9 and 10.
  EXPECT_EQ(e.span, span(9, 10));
  e = error_of("x = `{ 如果甲 }`");
  EXPECT_EQ(e.code(), "E0106");
  EXPECT_EQ(e.col, 8u);
  EXPECT_EQ(e.span, span(8, 9));
  // Two expressions in one pair of braces are refused, not half dropped.
  e = error_of("x = `{甲 乙}`");
  EXPECT_EQ(e.code(), "E0201");
  EXPECT_EQ(e.message, "插值「{…}」里只能写一个表达式，但后面还有名字「乙」");
  EXPECT_EQ(e.col, 9u);
  EXPECT_TRUE(e.hint);
  // And in a text nested in a part, at any depth.
  struct Nested {
    const char* source;
    const char* code;
    uint32_t line, col;
    Span span;
  };
  // Offsets add up over the levels: in `{`{甲 ;}`}` after "x = " the inner brace is column 8 and
  // the semicolon 11. The emoji row shows that a character outside the 16-bit range still counts
  // as one column. The E0107 rows hold integers beyond signed 128 bits; the negative one is one
  // below the minimum, and its span starts at the minus sign, 9 to 48.
  for (const Nested& c : {Nested{"x = `{`{甲 ;}`}`", "E0105", 1, 11, std::nullopt},
                          Nested{"\nx = `😀{`{ 如果甲 }`}`", "E0106", 2, 11, span(11, 12)},
                          Nested{"x = `{`{`{甲 乙}`}`}`", "E0201", 1, 13, span(13, 13)},
                          Nested{"x = `{ `{999999999999999999999999999999999999999}`}`", "E0107", 1, 10, span(10, 48)},
                          Nested{"x = `{`{-170141183460469231731687303715884105729}`}`", "E0107", 1, 9, span(9, 48)},
                          Nested{"x = `{`{甲 +}`}`", "E0201", 1, 12, span(12, 12)},
                          // A byte-order mark is no blank here, as anywhere but at a file's start.
                          Nested{"x = `{`{\uFEFF甲}`}`", "E0105", 1, 9, std::nullopt}}) {
    e = error_of(c.source);
    EXPECT_EQ(e.code(), c.code) << c.source;
    // Line and column are compared as one pair, so a mismatch prints the full position, with the
    // message next to it.
    EXPECT_EQ(std::make_pair(e.line, e.col), std::make_pair(c.line, c.col)) << c.source << " " << e.message;
    EXPECT_EQ(e.span, c.span) << c.source;
  }
}

}  // namespace
}  // namespace tovik
