// What a comprehension leaves held on the machine: once it has ended, by
// its loop's end or by an error a handler takes, its list or dict belongs to
// the script alone, as on the walker and in Python. The slot it was built
// in lets go of it at its last read, or when the error leaves it.
#include <gtest/gtest.h>

#include <string>

#include "runtime/native.h"
#include "script_run.h"
#include "test_files.h"
#include "vm_asm.h"

namespace tovik::test {
namespace {

// 引用数(x): how many hold x's payload, the argument on the stack included.
RunResult reference_count(std::span<const Value> args, Host&) {
  return Value::integer(static_cast<int64_t>(args[0].is_heap() ? args[0].object()->refcount : 0));
}
const NativeFunctionDef kReferenceCountRow{"引用数", {"x"}, 1, false, reference_count, ""};
const NativeFunction kReferenceCount{&kReferenceCountRow};

// Compiled, loaded and run as the runner does, with 引用数 bound.
std::string run_counting(const std::string& source) {
  Result<CompiledScript> script = compile_script(source, "测试.tvk");
  if (!script.ok()) return "编译失败：" + script.error().message;
  VmLoad loaded = load_bytecode_json(script.value().document);
  if (!loaded.ok()) return "载入失败：" + loaded.error;
  set_global(*loaded.vm, "引用数", Value::native(&kReferenceCount));
  Status st = run_main_code(*loaded.vm);
  return loaded.vm->out_text + (st.ok() ? "" : "错误 " + st.error().kind + "：" + st.error().message);
}

// Every road into a comprehension and every way out of it. 物 goes into
// each comprehension's result; afterwards only the global and 引用数's
// argument hold it (2) wherever the script no longer holds the result.
// 取(i) gives 物, but fails at i == 2.
TEST(VmComprehensions, TheResultIsHeldOnlyWhereTheScriptKeepsIt) {
  const test::TempDir dir;
  const std::string not_utf8 = dir / "坏.txt";
  test::write_file(not_utf8, "甲\n乙\n\xff\n丁\n");
  const std::string prelude =
      "物 = [0]\n"
      "函数 取(i)：\n    如果 i == 2：\n        抛出 值错误(\"坏\")\n    返回 物\n";
  struct Case {
    const char* name;
    std::string body;
    const char* printed;
  };
  const Case cases[] = {
      // Ending with the loop.
      {"a list in a function", "函数 处理()：\n    长度([物 遍历 i 在 范围(3)])\n    打印(引用数(物))\n处理()\n", "2\n"},
      {"a list bound, then let go",
       "函数 处理()：\n    行 = [物 遍历 i 在 范围(3)]\n    打印(引用数(物))\n    行 = 空\n    打印(引用数(物))\n处理()\n",
       "5\n2\n"},
      {"a dict in a function", "函数 处理()：\n    长度({i: 物 遍历 i 在 范围(3)})\n    打印(引用数(物))\n处理()\n", "2\n"},
      {"at module level", "长度([物 遍历 i 在 范围(3) 如果 i > 0])\n打印(引用数(物))\n", "2\n"},
      {"nested", "函数 处理()：\n    长度([[物 遍历 j 在 范围(2)] 遍历 i 在 范围(3)])\n    打印(引用数(物))\n处理()\n", "2\n"},
      {"run again and again in a loop",
       "遍历 k 在 范围(3)：\n    长度([物 遍历 i 在 范围(k)])\n打印(引用数(物))\n", "2\n"},
      {"the iterable of a loop", "遍历 x 在 [物 遍历 i 在 范围(3)]：\n    长度(x)\nx = 空\n打印(引用数(物))\n", "2\n"},
      {"in a closure",
       "函数 外()：\n    n = 3\n    函数 内()：\n        长度([物 遍历 i 在 范围(n)])\n        打印(引用数(物))\n    内()\n外()\n",
       "2\n"},
      {"in an inline function", "f = 函数(n)：长度([物 遍历 i 在 范围(n)])\nf(3)\n打印(引用数(物))\n", "2\n"},
      // A class keeps each attribute's value in a slot of the body around
      // it too, a display's as a comprehension's: the class and that slot
      // hold it, the comprehension's own slot does not.
      {"a class body's attribute",
       "类 甲：\n    行 = [物 遍历 i 在 范围(3)]\n类 乙：\n    行 = [物, 物, 物]\n"
       "打印(引用数(甲.行) == 引用数(乙.行))\n",
       "真\n"},
      // Ending with an error that a handler takes.
      {"the element fails, caught in the function",
       "函数 处理()：\n    尝试：\n        行 = [取(i) 遍历 i 在 范围(5)]\n    捕获 值错误：\n        打印(引用数(物))\n处理()\n",
       "2\n"},
      {"the condition fails",
       "函数 处理()：\n    尝试：\n        长度([物 遍历 i 在 范围(5) 如果 取(i)])\n    捕获 值错误：\n        打印(引用数(物))\n"
       "处理()\n",
       "2\n"},
      {"the iterator fails",
       "函数 处理()：\n    尝试：\n        长度([物 遍历 行 在 打开(\"" + not_utf8 +
           "\")])\n    捕获 文件错误：\n        打印(引用数(物))\n处理()\n",
       "2\n"},
      {"a dict's value fails at module level",
       "尝试：\n    表 = {i: 取(i) 遍历 i 在 范围(5)}\n捕获 值错误：\n    打印(引用数(物))\n", "2\n"},
      {"the inner element fails, the outer is half built too",
       "函数 处理()：\n    尝试：\n        长度([[取(j) 遍历 j 在 范围(i)] 遍历 i 在 范围(4)])\n    捕获 值错误：\n"
       "        打印(引用数(物))\n处理()\n",
       "2\n"},
      {"caught by the caller",
       "函数 建()：\n    返回 [取(i) 遍历 i 在 范围(5)]\n尝试：\n    建()\n捕获 值错误：\n    打印(引用数(物))\n", "2\n"},
      {"caught, then run again",
       "函数 处理(n)：\n    尝试：\n        返回 [取(i) 遍历 i 在 范围(n)]\n    捕获 值错误：\n        返回 空\n"
       "处理(5)\n行 = 处理(2)\n打印(引用数(物), 长度(行))\n",
       "4 2\n"},
      {"caught by a handler of a loop around it",
       "函数 处理()：\n    遍历 n 在 [5, 1]：\n        尝试：\n            长度([取(i) 遍历 i 在 范围(n)])\n"
       "        捕获 值错误：\n            长度(物)\n    打印(引用数(物))\n处理()\n",
       "2\n"},
      {"uncaught, the run ends", "长度([取(i) 遍历 i 在 范围(5)])\n打印(引用数(物))\n", "错误 值错误：坏"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_counting(prelude + c.body), c.printed) << c.name << "\n" << c.body;
}

// Hand-made documents in the shape of a comprehension whose slot may be
// read again after its last read in the code: the loader proves nothing
// there, and every read finds the list. The loop puts 1 and 2 into the list
// in slot s, which `done`, the loop's exit, reads as a comprehension reads
// its result; each pass through `done` prints it and counts in c.
TEST(VmComprehensions, ASlotThatMayBeReadAgainKeepsItsValue) {
  const std::string write = "  LOAD_CONST 0\n  STORE_FAST c\n  BUILD_LIST 0\n  STORE_FAST s\n";
  const std::string loop =
      "  LOAD_CONST 1\n  LOAD_CONST 2\n  BUILD_LIST 2\n  GET_ITER\ntop:\n  FOR_ITER done\n  STORE_FAST i\n"
      "  LOAD_FAST s\n  LOAD_FAST i\n  LIST_APPEND\n  POP_TOP\n  JUMP top\n";
  const std::string read_print_count =
      "done:\n  LOAD_FAST s\n  STORE_FAST x\n  LOAD_GLOBAL 打印\n  LOAD_FAST x\n  CALL 1\n  POP_TOP\n"
      "  LOAD_FAST c\n  LOAD_CONST 1\n  BIN_OP 0\n  STORE_FAST c\n  LOAD_FAST c\n  LOAD_CONST 2\n  COMPARE 2\n"
      "  POP_JUMP_IF_FALSE end\n";
  struct Case {
    const char* name;
    std::string listing;
  };
  const Case cases[] = {
      {"a jump back to the last read", write + loop + read_print_count + "  JUMP done\nend:\n  HALT\n"},
      {"a loop's break target at the last read",
       write + "  SETUP_LOOP done done\n" + loop + read_print_count + "  BREAK_LOOP\nend:\n  POP_BLOCK\n  HALT\n"},
      {"a handler inside the range",
       write + "  JUMP start\ncaught:\n  POP_TOP\n  JUMP done\nstart:\n" + loop + read_print_count +
           "  SETUP_TRY caught\n  LOAD_CONST \"再来\"\n  THROW\nend:\n  HALT\n"},
      {"a read placed before the write",
       "  JUMP start\nagain:\n  LOAD_FAST s\n  STORE_FAST x\n  LOAD_GLOBAL 打印\n  LOAD_FAST x\n  CALL 1\n"
       "  POP_TOP\n  HALT\nstart:\n" +
           write + loop + read_print_count + "end:\n  JUMP again\n"},
  };
  for (const Case& c : cases) {
    RunOutcome r = run_listing(".code <模块>\n.locals s i x c\n" + c.listing);
    ASSERT_TRUE(r.vm) << c.name;
    EXPECT_TRUE(r.ok()) << c.name << " " << (r.ok() ? "" : r.error().message);
    EXPECT_EQ(r.out(), "[1, 2]\n[1, 2]\n") << c.name;
  }
}

}  // namespace
}  // namespace tovik::test
