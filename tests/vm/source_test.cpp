// Whole scripts: source text compiled, written as a document, loaded and run,
// exactly as the runner does it; captured output and errors checked.
#include <gtest/gtest.h>

#include "runtime/display.h"
#include "script_run.h"

namespace tovik::test {
namespace {


TEST(VmSource, Scripts) {
  const ScriptCase cases[] = {
      {"basics", "打印(1 + 2)\nx = [1, 2]\nx.追加(3)\n打印(x, 长度(x))\n", "3\n[1, 2, 3] 3\n"},
      {"closure sees the later value of its cell",
       "函数 造():\n    n = 1\n    函数 读():\n        返回 n\n    n = 5\n    返回 读\n打印(造()())\n", "5\n"},
      {"assignment makes a local",
       "函数 造():\n    n = 0\n    函数 加():\n        n = n + 1\n        返回 n\n    返回 加\n造()()\n",
       "错误 找不到这个名字：名字「n」在赋值之前被用到了"},
      {"inheritance, 初始化 and 超",
       "类 动物:\n    函数 初始化(自己, 名字):\n        自己.名字 = 名字\n    函数 叫(自己):\n        返回 \"……\"\n"
       "    函数 介绍(自己):\n        返回 自己.名字 + \"说\" + 自己.叫()\n"
       "类 狗 继承 动物:\n    函数 初始化(自己, 名字):\n        超().初始化(名字 + \"狗\")\n    函数 叫(自己):\n"
       "        返回 \"汪\"\n打印(狗(\"旺财\").介绍(), 动物(\"某\").介绍())\n",
       "旺财狗说汪 某说……\n"},
      {"inline function", "f = 函数(x): x * 2\n打印(f(4))\n", "8\n"},
      {"defaults and keywords", "函数 f(a, b=10):\n    返回 a - b\n打印(f(1), f(1, 2), f(b=1, a=5))\n", "-9 -1 4\n"},
      {"continue and break through 最终",
       "函数 g():\n    遍历 i 在 范围(5):\n        尝试:\n            如果 i == 1:\n                继续\n"
       "            如果 i == 3:\n                中断\n            打印(\"体\", i)\n        最终:\n"
       "            打印(\"最终\", i)\n    返回 \"完\"\n打印(g())\n",
       "体 0\n最终 0\n最终 1\n体 2\n最终 2\n最终 3\n完\n"},
      {"return through two 最终 parts",
       "函数 h():\n    尝试:\n        尝试:\n            返回 1\n        最终:\n            打印(\"内\")\n    最终:\n"
       "        打印(\"外\")\n打印(h())\n",
       "内\n外\n1\n"},
      {"context manager around a raise",
       "类 资源:\n    函数 进入(自己):\n        打印(\"进入\")\n        返回 自己\n    函数 退出(自己):\n"
       "        打印(\"退出\")\n尝试:\n    用 资源() 为 r:\n        打印(\"里面\")\n        抛出 值错误(\"坏了\")\n"
       "捕获 值错误 为 e:\n    打印(\"接住\", e.消息)\n",
       "进入\n里面\n退出\n接住 坏了\n"},
      {"error in a 文本 method reached through 打印",
       "类 怪:\n    函数 文本(自己):\n        返回 1 / 0\n尝试:\n    打印(怪())\n捕获 除零错误:\n    打印(\"接住\")\n", "接住\n"},
      {"callbacks of list methods",
       "xs = [3, 1, 2]\n打印(xs.映射(函数(x): x * 10))\n打印(xs.排序按(函数(x): -x))\n"
       "函数 坏(x):\n    如果 x == 2:\n        抛出 值错误(\"回调里坏了\")\n    返回 x\n"
       "尝试:\n    xs.映射(坏)\n捕获 值错误 为 e:\n    打印(\"接住\", e.消息)\n",
       "[30, 10, 20]\n[3, 2, 1]\n接住 回调里坏了\n"},
      {"追加 on a list and on an instance",
       "类 袋:\n    函数 初始化(自己):\n        自己.东西 = []\n    函数 追加(自己, x):\n        自己.东西.追加(x)\n"
       "        返回 长度(自己.东西)\nb = 袋()\nxs = []\n打印(b.追加(5), b.追加(6), xs.追加(4), xs)\n",
       "1 2 空 [4]\n"},
      {"追加 on a value without it", "x = 5\nx.追加(1)\n", "错误 类型错误：…"},
      {"loop count truncated", "循环 2.9 次:\n    打印(\"次\")\n", "次\n次\n"},
      {"an error caught around an inner loop leaves it",
       "遍历 i 在 [1, 2]:\n    尝试:\n        遍历 j 在 [1, 2]:\n            抛出 \"x\"\n    捕获:\n"
       "        打印(\"捕获\", i)\n    中断\n打印(\"循环后\")\n",
       "捕获 1\n循环后\n"},
      {"break in a function without a loop",
       "函数 跳():\n    中断\n遍历 i 在 [1]:\n    尝试:\n        跳()\n    捕获 运行期错误 为 e:\n        打印(e.消息)\n",
       "中断/继续没有对应的循环\n"},
      {"break at module level", "中断\n", "错误 运行期错误：中断/继续没有对应的循环"},
      {"raise a text", "抛出 \"自定义\"\n", "错误 异常：自定义"},
      {"unknown name", "打印(没有这个)\n", "错误 找不到这个名字：找不到名字「没有这个」"},
      {"import refused by the engine", "导入 numpy 从 python\n", "错误 运行期错误：Telv 引擎不支持「从 python/本地包」导入「numpy」"},
  };
  for (const ScriptCase& c : cases) {
    std::string got = output_of(c.source);
    std::string want = c.output;
    if (want.size() >= 3 && want.compare(want.size() - 3, 3, "…") == 0) {
      EXPECT_EQ(got.substr(0, want.size() - 3), want.substr(0, want.size() - 3)) << c.name << "\n" << got;
    } else {
      EXPECT_EQ(got, want) << c.name;
    }
  }
}

TEST(VmSource, CallChainOfAnError) {
  ScriptRun r = run_source(
      "函数 a():\n    返回 b()\n函数 b():\n    f = 函数(x): x / 0\n    返回 f(1)\n"
      "类 类甲:\n    函数 方法(自己):\n        返回 a()\n类甲().方法()\n");
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().kind, "除零错误");
  EXPECT_EQ(r.error().line, 4u);
  EXPECT_EQ(r.error().col, 18u);
  // The method frame is not listed; the functions are, outermost first,
  // each with the position of its call.
  ASSERT_EQ(r.error().traceback.size(), 3u);
  EXPECT_EQ(r.error().traceback[0].function, "a");
  EXPECT_EQ(r.error().traceback[0].line, 8u);
  EXPECT_EQ(r.error().traceback[1].function, "b");
  EXPECT_EQ(r.error().traceback[1].line, 2u);
  EXPECT_EQ(r.error().traceback[2].function, "匿名函数");
  EXPECT_EQ(r.error().traceback[2].line, 5u);
}

// An error that no 捕获 clause takes, or that passes a 最终 part, leaves
// the 尝试 as it was raised: position, code and call chain. Raising a
// caught exception again with 抛出 gives the position of the 抛出 and keeps
// the exception's code.
TEST(VmSource, ErrorsPassingThroughATryKeepTheirPlace) {
  const std::string deep = "函数 f(n):\n    返回 f(n + 1)\n";
  struct Case {
    const char* what;
    std::string source;
    const char* out;
    uint32_t line, col;
    const char* code;
    std::vector<std::string> chain;  // the first entries, outermost first
  };
  const Case cases[] = {
      {"a clause that does not match", "尝试：\n    y = 1 / 0\n捕获 类型错误：\n    打印(1)\n", "", 2, 11, "E2001", {}},
      {"a 最终 part", "尝试：\n    y = 1 / 0\n最终：\n    打印('终')\n", "终\n", 2, 11, "E2001", {}},
      {"both, around a call",
       "函数 g():\n    返回 1 / 0\n函数 f():\n    尝试：\n        g()\n    捕获 类型错误：\n        打印(1)\n"
       "尝试：\n    f()\n最终：\n    打印('终')\n",
       "终\n", 2, 10, "E2001", {"f", "g"}},
      {"one 最终 part in each function",
       "函数 g():\n    尝试：\n        返回 1 / 0\n    最终：\n        打印('g')\n"
       "函数 f():\n    尝试：\n        返回 g()\n    最终：\n        打印('f')\n"
       "尝试：\n    f()\n最终：\n    打印('主')\n",
       "g\nf\n主\n", 3, 14, "E2001", {"f", "g"}},
      {"the depth error", deep + "尝试：\n    f(0)\n最终：\n    打印('终')\n", "终\n", 2, 9, "E2000", {"f", "f"}},
      {"an error in a clause body with 最终",
       "尝试：\n    y = 1 / 0\n捕获 异常：\n    x = [1][5]\n最终：\n    打印('终')\n", "终\n", 4, 12, "E2003", {}},
      {"抛出 of the caught exception", "尝试：\n    y = 1 / 0\n捕获 异常 为 e：\n    抛出 e\n", "", 4, 5, "E2001", {}},
      // Raised again from the value, the error's code follows its kind, and 运行期错误 has none.
      {"抛出 of a caught depth error", deep + "尝试：\n    f(0)\n捕获 运行期错误 为 e：\n    抛出 e\n", "", 6, 5, nullptr, {}},
  };
  for (const Case& c : cases) {
    ScriptRun r = run_source(c.source);
    ASSERT_FALSE(r.status.ok()) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.error().line, c.line) << c.what;
    EXPECT_EQ(r.error().col, c.col) << c.what;
    EXPECT_EQ(r.error().code, c.code ? std::optional<std::string>(c.code) : std::nullopt) << c.what;
    ASSERT_GE(r.error().traceback.size(), c.chain.size()) << c.what;
    if (c.chain.empty()) {
      EXPECT_TRUE(r.error().traceback.empty()) << c.what;
    }
    for (size_t i = 0; i < c.chain.size(); ++i) EXPECT_EQ(r.error().traceback[i].function, c.chain[i]) << c.what;
  }
}

TEST(VmSource, DeepRecursionAndTheDepthLimit) {
  const std::string deep = "函数 深(n):\n    如果 n == 0:\n        返回 0\n    返回 深(n - 1) + 1\n";
  EXPECT_EQ(output_of(deep + "打印(深(10000))\n"), "10000\n");
  ScriptRun r = run_source(deep + "深(-1)\n");
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().message, "调用层数太深（超过 100000 层），可能是无限递归");
  EXPECT_EQ(r.error().line, 4u);
  // Constructors that build recursively run in frames too, not on the
  // machine stack.
  EXPECT_EQ(output_of("类 节点:\n    函数 初始化(自己, n):\n        自己.n = n\n        如果 n > 0:\n"
                      "            自己.下 = 节点(n - 1)\nx = 节点(10000)\n打印(x.下.n)\n"),
            "9999\n");
}

// A list literal longer than one chunk of the operand stack: its elements
// are evaluated in written order and the list is the same as one built by
// appending; the chunks leave no trace (the list is a new one each time).
TEST(VmSource, LongListLiterals) {
  std::string literal = "[";
  for (int i = 0; i < 9000; ++i) literal += (i ? ", " : "") + (i % 1000 == 0 ? "记(" + std::to_string(i) + ")" : std::to_string(i));
  literal += "]";
  const std::string script = "顺序 = []\n函数 记(n):\n    顺序.追加(n)\n    返回 n\n"
                             "函数 造():\n    返回 " + literal + "\n"
                             "a = 造()\nb = 造()\n"
                             "打印(长度(a), a == 范围(9000), a 是 b, 顺序[:9])\n";
  EXPECT_EQ(output_of(script), "9000 真 假 [0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000]\n");
}

TEST(VmSource, OutputLimit) {
  ScriptRun r = run_source("当 真:\n    打印(\"一二三四\")\n", 12);
  ASSERT_FALSE(r.status.ok());
  EXPECT_EQ(r.error().message, "输出超过上限（12 字符）");
  EXPECT_EQ(r.out, "一二三四\n一二三四\n");  // nothing after the refused write, not even its line feed
  EXPECT_EQ(r.error().line, 2u);
}

TEST(VmSource, LastValueOfTheFinalExpressionStatement) {
  ScriptRun r = run_source("x = 2\nx * 21\n");
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(value_to_repr_string(r.vm->last_value), "42");
  ScriptRun none = run_source("x = 2\n");
  ASSERT_TRUE(none.status.ok());
  EXPECT_TRUE(none.vm->last_value.is_null());
}

}  // namespace
}  // namespace tovik::test

namespace tovik::test {
namespace {

// An 枚举 member is an instance stored on its own class: a cycle that
// reference counts alone never free. The machine cuts it when it goes away.
TEST(VmSource, ClassCyclesAreCutWhenTheMachineGoes) {
  ScriptRun r = run_source("枚举 颜色：\n    红\n    绿\n令 留 = 颜色\n");
  ASSERT_TRUE(r.status.ok());
  Value cls;
  const auto& names = r.vm->program().names;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == "留") cls = r.vm->globals[i];
  ASSERT_TRUE(cls.is(Tag::Class));
  Ref<ClassObject> held(&cls.as_class());
  cls = Value();
  ASSERT_NE(held->attributes->map.size(), 0u);
  r.vm.reset();
  EXPECT_EQ(held->attributes->map.size(), 0u);
  EXPECT_EQ(held->refcount, 1u);  // only this handle is left
}

}  // namespace
}  // namespace tovik::test
