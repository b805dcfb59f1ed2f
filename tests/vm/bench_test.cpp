// Micro-benchmarks of the instruction loop, disabled in normal test runs.
// Run them with (see bench/README.md):
//   ./build/release/tests/vm_tests --gtest_also_run_disabled_tests --gtest_filter='VmBench.*'
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "runtime/display.h"
#include "vm_asm.h"

namespace tovik::test {
namespace {

void time_listing(const char* label, const std::string& listing, const char* expected) {
  auto vm = load_listing(listing);
  ASSERT_TRUE(vm);
  auto start = std::chrono::steady_clock::now();
  Status st = run_main_code(*vm);
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(st.ok()) << st.error().message;
  EXPECT_EQ(value_to_repr_string(vm->last_value), expected);
  std::printf("%-28s %9.1f ms\n", label, ms);
}

// 函数 斐波那契(n): 如果 n < 2: 返回 n / 返回 斐波那契(n-1) + 斐波那契(n-2)
TEST(VmBench, DISABLED_RecursiveFibonacci) {
  time_listing("fib(30)", R"(
.code <模块>
  MAKE_FUNCTION fib 0 0
  STORE_GLOBAL fib
  LOAD_GLOBAL fib
  LOAD_CONST 30
  CALL 1
  STORE_LAST
  HALT
.code fib
.locals n
.params n
  LOAD_FAST n
  LOAD_CONST 2
  COMPARE 2
  POP_JUMP_IF_FALSE rec
  LOAD_FAST n
  RETURN
rec:
  LOAD_GLOBAL fib
  LOAD_FAST n
  LOAD_CONST 1
  BIN_OP 1
  CALL 1
  LOAD_GLOBAL fib
  LOAD_FAST n
  LOAD_CONST 2
  BIN_OP 1
  CALL 1
  BIN_OP 0
  RETURN
)", "832040");
}

// i = 0; s = 0; 当 i < 20000000: s = s + i; i = i + 1
TEST(VmBench, DISABLED_CountingLoop) {
  time_listing("counting loop 2e7", R"(
.code <模块>
.locals i s
  LOAD_CONST 0
  STORE_FAST i
  LOAD_CONST 0
  STORE_FAST s
top:
  LOAD_FAST i
  LOAD_CONST 20000000
  COMPARE 2
  POP_JUMP_IF_FALSE done
  LOAD_FAST s
  LOAD_FAST i
  BIN_OP 0
  STORE_FAST s
  LOAD_FAST i
  LOAD_CONST 1
  BIN_OP 0
  STORE_FAST i
  JUMP top
done:
  LOAD_FAST s
  STORE_LAST
  HALT
)", "199999990000000");
}

// xs = []; 循环 2000000 次: xs.追加(1); 遍历 x 在 xs: s = s + x
TEST(VmBench, DISABLED_ListAppendAndIterate) {
  time_listing("append + iterate 2e6", R"(
.code <模块>
.locals n xs x s
  BUILD_LIST 0
  STORE_FAST xs
  LOAD_CONST 2000000
  LOOP_SETUP n
top:
  LOAD_FAST n
  LOAD_CONST 0
  COMPARE 3
  POP_JUMP_IF_FALSE filled
  LOAD_FAST n
  LOAD_CONST 1
  BIN_OP 1
  STORE_FAST n
  LOAD_FAST xs
  LOAD_FAST n
  LIST_APPEND
  POP_TOP
  JUMP top
filled:
  LOAD_CONST 0
  STORE_FAST s
  LOAD_FAST xs
  GET_ITER
walk:
  FOR_ITER done
  STORE_FAST x
  LOAD_FAST s
  LOAD_FAST x
  BIN_OP 0
  STORE_FAST s
  JUMP walk
done:
  LOAD_FAST s
  STORE_LAST
  HALT
)", "1999999000000");
}

}  // namespace
}  // namespace tovik::test
