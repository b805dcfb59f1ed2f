#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "contract/opcodes.h"
#include "frontend/bytecode/bytecode.h"
#include "frontend/bytecode/serialize.h"
#include "pipeline/script.h"
#include "support/json/json.h"
#include "vm/loader.h"
#include "vm/program.h"
#include "small_stack.h"

namespace tovik {
namespace {

Instruction ins(Op op, int64_t a = 0, int64_t b = 0, int64_t c = 0, int64_t line = 1, int64_t col = 1) {
  Instruction i;
  i.op = static_cast<int64_t>(op);
  i.a = a;
  i.b = b;
  i.c = c;
  i.line = line;
  i.col = col;
  return i;
}

// A document around a payload written by hand.
std::string doc(const std::string& payload) {
  return R"({"format":"tovik-bytecode","version":3,"payload":)" + payload + "}";
}

// A payload with the given constants and one code object that just halts.
std::string doc_with_consts(const std::string& consts) {
  return doc(R"({"consts":)" + consts + R"(,"codes":[{"instrs":[0,0,0,0,1,1]}]})");
}

std::string load_error(const std::string& document) {
  LoadResult r = load_bytecode_program(document);
  return r.ok() ? "(loaded)" : r.error();
}

Ref<Program> load_ok(const std::string& document) {
  LoadResult r = load_bytecode_program(document);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.take();
}

// Shaped like compiler output: a module that defines f with one default,
// runs a 遍历 loop, a 尝试 with a catch-all clause and a 最终 part around a
// keyword call, and imports a module; f holds a closure over its parameter
// b, a 当 loop with a break, and the stack shuffles; the closure reads b.
BytecodeProgram sample_program() {
  BytecodeProgram p;
  p.consts = {Constant::none(),
              Constant::of_int(1),
              Constant::of_int(2),
              Constant::of_str("hi"),
              Constant::of_float(2.5),
              Constant::of_big_int("123456789012345678901234567890"),
              Constant::of_bool(true),
              Constant::of_float(std::nan("")),
              Constant::of_int(-9007199254740993),
              Constant::of_bool(false),
              Constant::of_float(-std::numeric_limits<double>::infinity())};
  p.names = {"打印", "f", "x", "i", "键", "数学", "a", "b", "rest"};
  p.kw_names = {{"键"}};

  CodeObject module;
  module.name = "<模块>";
  module.instrs = {
      ins(Op::LOAD_CONST, 1),           // 0
      ins(Op::MAKE_FUNCTION, 1, 0, 1),  // 1
      ins(Op::STORE_GLOBAL, 1),         // 2
      ins(Op::LOAD_CONST, 1),           // 3
      ins(Op::LOAD_CONST, 2),           // 4
      ins(Op::BUILD_LIST, 2),           // 5
      ins(Op::GET_ITER),                // 6
      ins(Op::SETUP_LOOP, 8, 13),       // 7
      ins(Op::FOR_ITER, 11),            // 8  TOP
      ins(Op::STORE_GLOBAL, 2),         // 9
      ins(Op::JUMP, 8),                 // 10
      ins(Op::POP_BLOCK),               // 11 DONE
      ins(Op::JUMP, 15),                // 12
      ins(Op::POP_TOP),                 // 13 BREAK
      ins(Op::POP_BLOCK),               // 14
      ins(Op::SETUP_TRY, 23, 31),       // 15
      ins(Op::LOAD_GLOBAL, 1),          // 16
      ins(Op::LOAD_GLOBAL, 2),          // 17
      ins(Op::LOAD_CONST, 1),           // 18
      ins(Op::CALL, 1, 0, 0, 5, 3),     // 19
      ins(Op::STORE_LAST),              // 20
      ins(Op::POP_TRY),                 // 21
      ins(Op::JUMP, 31),                // 22
      ins(Op::CHECK_SIGNAL, 28),        // 23 HANDLERS
      ins(Op::POP_TOP),                 // 24
      ins(Op::SETUP_TRY, 29, 31),       // 25
      ins(Op::POP_TRY),                 // 26
      ins(Op::JUMP, 31),                // 27
      ins(Op::THROW),                   // 28 RETHROW
      ins(Op::CHECK_SIGNAL, 28),        // 29 STUB
      ins(Op::THROW),                   // 30
      ins(Op::END_FINALLY),             // 31 FINALLY
      ins(Op::IMPORT, 5, 0, -1),        // 32
      ins(Op::STORE_GLOBAL, 5),         // 33
      ins(Op::HALT),                    // 34
  };

  CodeObject f;
  f.name = "f";
  f.params = {"a", "b", "rest"};
  f.param_idx = {6, 7, 8};
  f.param_local = {0, -1, 1};
  f.param_cell = {-1, 0, -1};
  f.param_kind = {0, 0, 1};
  f.nlocals = 3;
  f.local_names = {"a", "rest", "y"};
  f.cellvars = {"b"};
  f.firstlineno = 2;
  f.local_hints = {{2, "外层也有一个叫「y」的变量"}, {10, "十"}};
  f.instrs = {
      ins(Op::LOAD_CELL, 0, 0, 0, 3, 5),  // 0
      ins(Op::MAKE_FUNCTION, 2, 1, 0),    // 1
      ins(Op::STORE_FAST, 2),             // 2
      ins(Op::SETUP_LOOP, 4, 10),         // 3
      ins(Op::LOAD_FAST, 0),              // 4 TOP
      ins(Op::LOAD_DEREF, 0),             // 5
      ins(Op::COMPARE, 2),                // 6
      ins(Op::POP_JUMP_IF_FALSE, 10),     // 7
      ins(Op::BREAK_LOOP),                // 8
      ins(Op::JUMP, 4),                   // 9 (never reached)
      ins(Op::POP_BLOCK),                 // 10 EXIT
      ins(Op::LOAD_FAST, 2),              // 11
      ins(Op::LOAD_CONST, 1),             // 12
      ins(Op::DUP_TWO),                   // 13
      ins(Op::ROT_THREE),                 // 14
      ins(Op::BUILD_DICT, 1),             // 15
      ins(Op::BUILD_SLICE, 5),            // 16
      ins(Op::UNPACK, 2, 1),              // 17
      ins(Op::BUILD_LIST, 3),             // 18
      ins(Op::RETURN, 0, 0, 0, 9, 4000),  // 19
  };

  CodeObject closure;
  closure.name = "匿名函数";
  closure.freevars = {"b"};
  closure.instrs = {ins(Op::LOAD_DEREF, 0), ins(Op::RETURN)};

  p.codes = {module, f, closure};
  p.main = 0;
  p.filename = "样例.qj";
  return p;
}

TEST(LoaderErrors, TheRefusalTableByteForByte) {
  struct Case {
    std::string document;
    std::string expected;
  };
  const std::string halt_code = R"("codes":[{"instrs":[0,0,0,0,1,1]}])";
  std::vector<Case> cases = {
      {"[]", "不是青简字节码格式"},
      {"{}", "不是青简字节码格式"},
      {R"({"format":1,"version":3})", "不是青简字节码格式"},
      {R"({"format":"tovik-bytecodes","version":3})", "不是青简字节码格式"},
      {R"({"format":"tovik-bytecode"})", "字节码版本不兼容（本引擎需要 3）"},
      {R"({"format":"tovik-bytecode","version":3.0})", "字节码版本不兼容（本引擎需要 3）"},
      {R"({"format":"tovik-bytecode","version":"3"})", "字节码版本不兼容（本引擎需要 3）"},
      {R"({"format":"tovik-bytecode","version":2})", "字节码版本不兼容（本引擎需要 3）"},
      {R"({"format":"tovik-bytecode","version":3})", "缺少 payload"},
      {doc("1"), "常量池格式错误"},
      {doc("{}"), "常量池格式错误"},
      {doc(R"({"consts":{},)" + halt_code + "}"), "常量池格式错误"},
      {doc_with_consts("[1]"), "未知常量类型 "},
      {doc_with_consts("[{}]"), "未知常量类型 "},
      {doc_with_consts(R"([{"t":1}])"), "未知常量类型 "},
      {doc_with_consts(R"([{"t":"complex"}])"), "未知常量类型 complex"},
      {doc_with_consts(R"([{"t":"int"}])"), "整数常量缺 v 字段"},
      {doc_with_consts(R"([{"t":"int","v":"-1701411834604692317316873037158841057280"}])"),
       R"(整数常量超出范围（Telv 宿主支持到 i128）：Str("-1701411834604692317316873037158841057280"))"},
      {doc_with_consts(R"([{"t":"int","v":"170141183460469231731687303715884105728"}])"),
       R"(整数常量超出范围（Telv 宿主支持到 i128）：Str("170141183460469231731687303715884105728"))"},
      {doc_with_consts(R"([{"t":"int","v":"12a"}])"), R"(整数常量超出范围（Telv 宿主支持到 i128）：Str("12a"))"},
      {doc_with_consts(R"([{"t":"int","v":""}])"), R"(整数常量超出范围（Telv 宿主支持到 i128）：Str(""))"},
      {doc_with_consts(R"([{"t":"int","v":" 1"}])"), R"(整数常量超出范围（Telv 宿主支持到 i128）：Str(" 1"))"},
      {doc_with_consts(R"([{"t":"int","v":"-"}])"), R"(整数常量超出范围（Telv 宿主支持到 i128）：Str("-"))"},
      {doc_with_consts(R"([{"t":"int","v":1.5}])"), "整数常量超出范围（Telv 宿主支持到 i128）：Float(1.5)"},
      {doc_with_consts(R"([{"t":"int","v":null}])"), "整数常量超出范围（Telv 宿主支持到 i128）：Null"},
      {doc_with_consts(R"([{"t":"int","v":true}])"), "整数常量超出范围（Telv 宿主支持到 i128）：Bool(true)"},
      {doc_with_consts(R"([{"t":"int","v":[1,"a\"b"]}])"),
       R"(整数常量超出范围（Telv 宿主支持到 i128）：Arr([Int(1), Str("a\"b")]))"},
      {doc_with_consts(R"([{"t":"int","v":{"b":[[], -2.5],"a\n":{}}}])"),
       R"(整数常量超出范围（Telv 宿主支持到 i128）：Obj({Str("a\n"): Obj({}), Str("b"): Arr([Arr([]), Float(-2.5)])}))"},
      // The first failing constant ends the load.
      {doc_with_consts(R"([{"t":"none"},{"t":"bad"},{"t":"int"}])"), "未知常量类型 bad"},
      {doc(R"({"consts":[{"t":"bad"}]})"), "未知常量类型 bad"},
      {doc(R"({"consts":[]})"), "codes 缺失"},
      {doc(R"({"consts":[],"codes":{}})"), "codes 缺失"},
  };
  for (const Case& c : cases) EXPECT_EQ(load_error(c.document), c.expected) << c.document;

  // Text that is not JSON gives the reader's own message.
  for (std::string text : {"", "{", "{\"format\":", "nul"}) {
    EXPECT_EQ(load_error(text), parse_json(text).error()) << text;
  }
}

// The message shows a constant nested as deep as the reader takes whole,
// on a stack as small as `ulimit -s 128` gives.
TEST(LoaderErrors, ADeepConstantIsShownOnASmallStack) {
  const int depth = kJsonMaxDepth - 4;  // inside the document, its payload, the list and the constant
  const std::string document =
      doc_with_consts(R"([{"t":"int","v":)" + std::string(depth, '[') + std::string(depth, ']') + "}]");
  std::string message;
  test::run_on_small_stack(size_t{128} << 10, [&] { message = load_error(document); });
  std::string shown;
  for (int i = 0; i < depth; ++i) shown += "Arr([";
  for (int i = 0; i < depth; ++i) shown += "])";
  EXPECT_EQ(message, "整数常量超出范围（Telv 宿主支持到 i128）：" + shown);
}

TEST(LoaderConstants, ValuesOfEveryKind) {
  Ref<Program> p = load_ok(doc_with_consts(
      R"([{"t":"none","v":5},{"t":"true"},{"t":"false"},)"
      R"({"t":"int","v":"-170141183460469231731687303715884105728"},{"t":"int","v":"+42"},)"
      R"({"t":"int","v":1267650600228229401496703205376},{"t":"int","v":-3},)"
      R"({"t":"float","v":2},{"t":"float"},{"t":"float","v":"1.5"},)"
      R"({"t":"float","v":NaN},{"t":"float","v":Infinity},{"t":"float","v":-Infinity},)"
      R"({"t":"str","v":"名字"},{"t":"str"},{"t":"str","v":7}])"));
  const std::vector<Value>& c = p->consts;
  ASSERT_EQ(c.size(), 16u);
  EXPECT_TRUE(c[0].is_null());
  EXPECT_TRUE(c[1].is(Tag::Bool) && c[1].as_bool());
  EXPECT_TRUE(c[2].is(Tag::Bool) && !c[2].as_bool());
  EXPECT_TRUE(c[3].is_int() && c[3].as_int() == kI128Min);
  EXPECT_TRUE(c[4].is_int() && c[4].as_int() == 42);
  EXPECT_TRUE(c[5].is_int() && c[5].as_int() == static_cast<i128>(1) << 100);
  EXPECT_TRUE(c[6].is_small_int() && c[6].as_small_int() == -3);
  EXPECT_TRUE(c[7].is_float() && c[7].as_float() == 2.0);
  EXPECT_TRUE(c[8].is_float() && c[8].as_float() == 0.0);
  EXPECT_TRUE(c[9].is_float() && c[9].as_float() == 0.0);
  EXPECT_TRUE(c[10].is_float() && std::isnan(c[10].as_float()));
  EXPECT_TRUE(c[11].is_float() && c[11].as_float() == std::numeric_limits<double>::infinity());
  EXPECT_TRUE(c[12].is_float() && c[12].as_float() == -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(c[13].is_text() && c[13].as_text() == "名字");
  EXPECT_TRUE(c[14].is_text() && c[14].as_text().empty());
  EXPECT_TRUE(c[15].is_text() && c[15].as_text().empty());
}

TEST(LoaderLenience, DefaultsSkippedElementsAndIgnoredMembers) {
  // No checksum, no opcode_names, no filename, main or code name; stray
  // elements in lists; 13 integers of instrs give two instructions.
  Ref<Program> p = load_ok(doc(
      R"({"consts":[{"t":"none"}],"names":["a",1,"b",null],"kw_names":[["k",2],5,[]],)"
      R"("codes":[{"instrs":[1,0,0,0,1,1,21,0,0,0,1,1,99],"param_idx":"ignored","firstlineno":"x",)"
      R"("local_hints":{"2":"a","10":"b","x":"c","3":4,"+7":"p","99999999999999999999":"big"}},)"
      R"({"name":"","instrs":[0,0,0,0,1,1]}]})"));
  EXPECT_EQ(p->names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p->kw_names, (std::vector<std::vector<std::string>>{{"k"}, {}, {}}));
  EXPECT_EQ(p->filename, "<输入>");
  EXPECT_EQ(p->main, 0u);
  ASSERT_EQ(p->codes.size(), 2u);
  EXPECT_EQ(p->codes[0].name, "<模块>");
  EXPECT_EQ(p->codes[1].name, "");
  ASSERT_EQ(p->codes[0].instrs.size(), 2u);
  EXPECT_EQ(p->codes[0].instrs[1].op, Op::RETURN);
  // Pairs in the key order of the object: "10" sorts before "2".
  std::vector<std::pair<int64_t, std::string>> hints = {{7, "p"}, {10, "b"}, {2, "a"}};
  EXPECT_EQ(p->codes[0].local_hints, hints);

  // A wrong checksum changes nothing.
  std::string good = serialize_bytecode(sample_program());
  size_t at = good.find("\"checksum\":\"") + 12;
  std::string bad = good;
  bad.replace(at, 64, std::string(64, '0'));
  EXPECT_TRUE(load_bytecode_program(bad).ok());
}

TEST(LoaderRoundTrip, WrittenProgramLoadsFieldForField) {
  const BytecodeProgram source = sample_program();
  Ref<Program> p = load_ok(serialize_bytecode(source));

  EXPECT_EQ(p->filename, "样例.qj");
  EXPECT_EQ(p->main, 0u);
  EXPECT_EQ(p->names, source.names);
  EXPECT_EQ(p->kw_names, source.kw_names);
  ASSERT_EQ(p->consts.size(), source.consts.size());
  EXPECT_TRUE(p->consts[0].is_null());
  EXPECT_EQ(p->consts[1].as_int(), 1);
  EXPECT_EQ(p->consts[3].as_text(), "hi");
  EXPECT_EQ(p->consts[4].as_float(), 2.5);
  EXPECT_TRUE(p->consts[5].is_int() && p->consts[5].is_heap());
  EXPECT_TRUE(p->consts[5].as_int() == static_cast<i128>(123456789012345678ULL) * 1000000000000ULL + 901234567890ULL);
  EXPECT_TRUE(p->consts[6].as_bool());
  EXPECT_TRUE(std::isnan(p->consts[7].as_float()));
  EXPECT_EQ(p->consts[8].as_int(), -9007199254740993);
  EXPECT_FALSE(p->consts[9].as_bool());
  EXPECT_EQ(p->consts[10].as_float(), -std::numeric_limits<double>::infinity());

  ASSERT_EQ(p->codes.size(), source.codes.size());
  const std::vector<uint32_t> max_stack = {3, 4, 1};
  for (size_t i = 0; i < source.codes.size(); ++i) {
    const CodeObject& want = source.codes[i];
    const Code& got = p->codes[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.params, want.params);
    EXPECT_EQ(std::vector<int64_t>(got.param_local.begin(), got.param_local.end()), want.param_local);
    EXPECT_EQ(std::vector<int64_t>(got.param_cell.begin(), got.param_cell.end()), want.param_cell);
    EXPECT_EQ(std::vector<int64_t>(got.param_kind.begin(), got.param_kind.end()), want.param_kind);
    EXPECT_EQ(got.nlocals, static_cast<int32_t>(want.nlocals));
    EXPECT_EQ(got.local_names, want.local_names);
    EXPECT_EQ(got.cellvars, want.cellvars);
    EXPECT_EQ(got.freevars, want.freevars);
    EXPECT_EQ(got.ncells(), want.cellvars.size() + want.freevars.size());
    // Hints come back in key-text order.
    std::vector<std::pair<int64_t, std::string>> hints(want.local_hints.begin(), want.local_hints.end());
    if (i == 1) std::swap(hints[0], hints[1]);
    EXPECT_EQ(got.local_hints, hints);
    ASSERT_EQ(got.instrs.size(), want.instrs.size());
    for (size_t k = 0; k < want.instrs.size(); ++k) {
      const Instruction& w = want.instrs[k];
      const Instr& g = got.instrs[k];
      // The module's list of constants walked at once (3–6) is fused in its
      // first slot, whose unused b and c say where its run of constants
      // starts and how many it holds.
      const bool fused = i == 0 && k == 3;
      EXPECT_EQ(static_cast<int64_t>(g.op), fused ? static_cast<int64_t>(Op::LOAD_CONST_LIST_ITER) : w.op) << k;
      // The loader writes into END_FINALLY the finally target of the 最终
      // part it ends: here the part is empty, and begins at END_FINALLY.
      EXPECT_EQ(g.a, w.op == static_cast<int64_t>(Op::END_FINALLY) ? static_cast<int64_t>(k) : w.a) << k;
      EXPECT_EQ(g.b, fused ? 0 : w.b) << k;
      EXPECT_EQ(g.c, fused ? 2 : w.c) << k;
      EXPECT_EQ(g.line, static_cast<uint32_t>(w.line)) << k;
      EXPECT_EQ(g.col, static_cast<uint32_t>(w.col)) << k;
    }
    EXPECT_EQ(got.max_stack, max_stack[i]);
  }
  ASSERT_EQ(p->constant_runs.size(), 3u);
  EXPECT_EQ(p->constant_runs[0].as_int(), 1);
  EXPECT_EQ(p->constant_runs[1].as_int(), 2);
  EXPECT_TRUE(p->constant_runs[2].is(Tag::ControlSignal));
}

// The loader fuses a loop over a list of constants, and the last read of a
// comprehension's result, in every shape the compiler gives them: a body
// that breaks, continues, returns, raises or catches, loops nested, a
// comprehension over constants, in a function, a class body and a 最终
// part. Each shape counts the fused instructions of all its code objects.
TEST(LoaderFusion, CompiledLoopsOverConstantsAndComprehensionsAreFused) {
  struct Shape {
    const char* name;
    const char* source;
    int constant_loops;
    int comprehensions;
  };
  const Shape shapes[] = {
      {"a plain loop", "遍历 x 在 [1, \"二\", 3.5]：\n    打印(x)\n", 1, 0},
      {"break and continue",
       "遍历 x 在 [1, 2, 3]：\n    如果 x == 1：\n        继续\n    如果 x == 2：\n        中断\n    打印(x)\n", 1, 0},
      {"a return in a function",
       "函数 f()：\n    遍历 x 在 [1, 2]：\n        如果 x == 2：\n            返回 x\n    返回 0\n打印(f())\n", 1, 0},
      {"a try in the body and around the loop",
       "尝试：\n    遍历 x 在 [1, 0]：\n        尝试：\n            打印(1 / x)\n        捕获 除零错误：\n            抛出 值错误(\"零\")\n"
       "捕获 值错误：\n    打印(\"接住\")\n最终：\n    遍历 y 在 [7]：\n        打印(y)\n",
       3, 0},  // the 最终 part is compiled twice: after the 尝试 ends and on the way of an error
      {"a break through a 最终 part in the body",
       "遍历 x 在 [1, 2, 3]：\n    尝试：\n        如果 x == 2：\n            中断\n    最终：\n        打印(x)\n", 1, 0},
      {"nested loops", "遍历 x 在 [1, 2]：\n    遍历 y 在 [3, 4]：\n        遍历 z 在 范围(2)：\n            打印(x, y, z)\n", 2,
       0},
      {"comprehensions",
       "a = [x * 2 遍历 x 在 [1, 2]]\nb = {k: [v 遍历 v 在 范围(k)] 遍历 k 在 范围(3) 如果 k > 0}\n打印(a, b)\n", 1, 3},
      {"a comprehension in a class body and in a closure",
       "类 甲：\n    行 = [i 遍历 i 在 范围(3)]\n函数 外(n)：\n    函数 内()：\n        返回 [i + n 遍历 i 在 [1, 2]]\n"
       "    返回 内\n打印(甲.行, 外(1)())\n",
       1, 2},
  };
  for (const Shape& shape : shapes) {
    Result<CompiledScript> script = compile_script(shape.source, "测试.tvk");
    ASSERT_TRUE(script.ok()) << shape.name;
    Ref<Program> p = load_ok(script.value().document);
    int constant_loops = 0, comprehensions = 0;
    for (const Code& code : p->codes) {
      for (const Instr& i : code.instrs) {
        constant_loops += i.op == Op::LOAD_CONST_LIST_ITER;
        comprehensions += i.op == Op::LOAD_FAST_CLEAR;
      }
      EXPECT_EQ(code.held_results.size(), static_cast<size_t>(
                                             std::count_if(code.instrs.begin(), code.instrs.end(), [](const Instr& i) {
                                               return i.op == Op::LOAD_FAST_CLEAR;
                                             })))
          << shape.name;
    }
    EXPECT_EQ(constant_loops, shape.constant_loops) << shape.name;
    EXPECT_EQ(comprehensions, shape.comprehensions) << shape.name;
  }
}

TEST(LoaderRoundTrip, HandlerPushCountsTowardsMaxStack) {
  BytecodeProgram p;
  CodeObject code;
  code.name = "<模块>";
  // SETUP_TRY at depth 0; the handler runs at depth 1 with the exception.
  code.instrs = {ins(Op::SETUP_TRY, 3, -7), ins(Op::POP_TRY), ins(Op::HALT), ins(Op::POP_TOP), ins(Op::HALT)};
  p.codes = {code};
  Ref<Program> loaded = load_ok(serialize_bytecode(p));
  EXPECT_EQ(loaded->codes[0].max_stack, 1u);
  EXPECT_EQ(loaded->codes[0].instrs[0].b, -1);  // "no finally" normalised
}

// Faults a crafted document may carry: each is refused with its own text.
TEST(LoaderVerification, RefusesCorruptedPrograms) {
  const std::string m = "字节码校验失败：代码对象 0「<模块>」";
  const std::string f = "字节码校验失败：代码对象 1「f」";
  const std::string c = "字节码校验失败：代码对象 2「匿名函数」";
  struct Case {
    std::function<void(BytecodeProgram&)> corrupt;
    std::string expected;
  };
  std::vector<Case> cases = {
      {[](BytecodeProgram& p) { p.codes[0].instrs[0].a = 11; },
       m + "第 0 条指令 LOAD_CONST：常量下标 11 超出范围（共有 11 个常量）"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[16].a = 9; },
       m + "第 16 条指令 LOAD_GLOBAL：名字下标 9 超出范围（共有 9 个名字）"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[32].a = -1; },
       m + "第 32 条指令 IMPORT：名字下标 -1 超出范围（共有 9 个名字）"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[19].b = 1; },
       m + "第 19 条指令 CALL：关键字名表下标 1 超出范围（共有 1 个关键字名表）"},
      {[](BytecodeProgram& p) { p.codes[1].instrs[4].a = 3; },
       f + "第 4 条指令 LOAD_FAST：局部变量槽位 3 超出范围（共有 3 个局部变量）"},
      {[](BytecodeProgram& p) { p.codes[1].instrs[5].a = 1; },
       f + "第 5 条指令 LOAD_DEREF：单元下标 1 超出范围（共有 1 个单元）"},
      {[](BytecodeProgram& p) { p.codes[1].instrs[0].a = 1; },
       f + "第 0 条指令 LOAD_CELL：单元下标 1 超出范围（共有 1 个单元）"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[1].a = 3; },
       m + "第 1 条指令 MAKE_FUNCTION：代码对象下标 3 超出范围（共有 3 个代码对象）"},
      {[](BytecodeProgram& p) { p.codes[1].instrs[1].b = 0; },
       f + "第 1 条指令 MAKE_FUNCTION：捕获的单元数 0 与代码对象 2 的自由变量数 1 不一致"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[1].c = 3; },
       m + "第 1 条指令 MAKE_FUNCTION：默认值个数 3 超过了代码对象 1 的普通参数个数 2"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[10].a = 35; },
       m + "第 10 条指令 JUMP：跳转目标 35 超出范围（共有 35 条指令）"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[8].a = -1; },
       m + "第 8 条指令 FOR_ITER：跳转目标 -1 超出范围（共有 35 条指令）"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[15].a = 40; },
       m + "第 15 条指令 SETUP_TRY：跳转目标 40 超出范围（共有 35 条指令）"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[7].b = 35; },
       m + "第 7 条指令 SETUP_LOOP：跳转目标 35 超出范围（共有 35 条指令）"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[0] = ins(Op::POP_TOP); },
       m + "第 0 条指令 POP_TOP：操作数栈不足：需要 1 个值，只有 0 个"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[19].a = 5; },
       m + "第 19 条指令 CALL：操作数栈不足：需要 7 个值，只有 3 个"},
      {[](BytecodeProgram& p) { p.codes[2].instrs[1] = ins(Op::POP_TOP); }, c + "第 1 条指令 POP_TOP：执行会越过代码末尾"},
      {[](BytecodeProgram& p) { p.codes[2].instrs.clear(); }, c + "没有指令"},
      {[](BytecodeProgram& p) { p.main = 3; }, "字节码校验失败：main 下标 3 超出范围（共有 3 个代码对象）"},
      {[](BytecodeProgram& p) { p.main = static_cast<uint64_t>(-1); },
       "字节码校验失败：main 下标 -1 超出范围（共有 3 个代码对象）"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[34].op = 49; }, m + "第 34 条指令：未知指令 49"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[34].op = -1; }, m + "第 34 条指令：未知指令 -1"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[34].op = 1000; }, m + "第 34 条指令：未知指令 1000"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[20].c = int64_t{1} << 40; },
       m + "第 20 条指令 STORE_LAST：操作数超出 32 位整数的范围"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[20].line = 0; }, m + "第 20 条指令 STORE_LAST：行号 0 超出范围"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[20].col = int64_t{1} << 32; },
       m + "第 20 条指令 STORE_LAST：列号 4294967296 超出范围"},
      {[](BytecodeProgram& p) { p.codes[0].instrs[5].a = -1; }, m + "第 5 条指令 BUILD_LIST：数量 -1 无效"},
      {[](BytecodeProgram& p) { p.codes[1].instrs[6].a = 10; }, f + "第 6 条指令 COMPARE：比较运算符编号 10 无效"},
      {[](BytecodeProgram& p) { p.codes[1].instrs[6] = ins(Op::BIN_OP, 7); }, f + "第 6 条指令 BIN_OP：运算符编号 7 无效"},
      {[](BytecodeProgram& p) { p.codes[1].instrs[16].a = 8; }, f + "第 16 条指令 BUILD_SLICE：切片掩码 8 无效"},
      {[](BytecodeProgram& p) { p.codes[1].instrs[17].b = 2; },
       f + "第 17 条指令 UNPACK：星号目标下标 2 超出范围（共有 2 个目标）"},
      {[](BytecodeProgram& p) { p.codes[1].instrs[17].a = 21; },
       f + "第 17 条指令 UNPACK：解包数 21 超过了代码对象的指令数 20"},
      {[](BytecodeProgram& p) { p.codes[1].nlocals = 4; }, f + "的局部变量数 4 与局部变量名的个数 3 不一致"},
      {[](BytecodeProgram& p) { p.codes[1].nlocals = static_cast<uint64_t>(-1); },
       f + "的局部变量数 -1 无效（上限 1048576）"},
      {[](BytecodeProgram& p) { p.codes[1].param_kind[2] = 3; }, f + "的参数「rest」的种类 3 无效"},
      {[](BytecodeProgram& p) { p.codes[1].param_local[0] = 3; },
       f + "的参数「a」的局部变量槽位 3 超出范围（共有 3 个局部变量）"},
      {[](BytecodeProgram& p) { p.codes[1].param_cell[1] = 1; },
       f + "的参数「b」的单元下标 1 超出范围（共有 1 个自有单元）"},
      {[](BytecodeProgram& p) { p.codes[1].param_kind.pop_back(); },
       f + "的参数表长度不一致（params 3、param_local 3、param_cell 3、param_kind 2）"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    BytecodeProgram p = sample_program();
    cases[i].corrupt(p);
    EXPECT_EQ(load_error(serialize_bytecode(p)), cases[i].expected) << "case " << i;
  }
}

// Joins that disagree. Which of the two paths is reported depends on the
// order of the walk, so only the fact and the place are pinned.
TEST(LoaderVerification, RefusesDisagreeingStackDepths) {
  struct Case {
    std::function<void(BytecodeProgram&)> corrupt;
    std::string target;  // the instruction reached at two depths
  };
  std::vector<Case> cases = {
      // DONE (depth 0) jumps into BREAK (depth 1: the iterator is still there).
      {[](BytecodeProgram& p) { p.codes[0].instrs[12].a = 13; }, "第 13 条指令"},
      // A break target must have the depth at SETUP_LOOP.
      {[](BytecodeProgram& p) { p.codes[0].instrs[7].b = 11; }, "第 11 条指令"},
      // FOR_ITER's exit has depth − 1.
      {[](BytecodeProgram& p) { p.codes[0].instrs[8].a = 13; }, "第 13 条指令"},
      // A handler has depth + 1; its fall-through neighbour does not.
      {[](BytecodeProgram& p) { p.codes[0].instrs[15].a = 16; }, "第 16 条指令"},
      // A finally target has the depth at SETUP_TRY.
      {[](BytecodeProgram& p) { p.codes[0].instrs[15].b = 13; }, "第 13 条指令"},
      // A loop whose body leaves a value behind.
      {[](BytecodeProgram& p) { p.codes[0].instrs[9] = ins(Op::DUP_TOP); }, "第 8 条指令"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    BytecodeProgram p = sample_program();
    cases[i].corrupt(p);
    std::string err = load_error(serialize_bytecode(p));
    EXPECT_EQ(err.rfind("字节码校验失败：代码对象 0「<模块>」第 ", 0), 0u) << i << ": " << err;
    EXPECT_NE(err.find("到达" + cases[i].target + "时栈深度为 "), std::string::npos) << i << ": " << err;
    EXPECT_NE(err.find("不一致"), std::string::npos) << i << ": " << err;
  }
}

TEST(LoaderVerification, UnreachableCodeKeepsOnlyItsOperandChecks) {
  // Instruction 9 of f is never reached: a stack fault there is harmless...
  BytecodeProgram p = sample_program();
  p.codes[1].instrs[9] = ins(Op::ROT_THREE);
  EXPECT_TRUE(load_bytecode_program(serialize_bytecode(p)).ok());
  // ...but its operands are still checked.
  p.codes[1].instrs[9] = ins(Op::LOAD_CONST, 99);
  EXPECT_EQ(load_error(serialize_bytecode(p)),
            "字节码校验失败：代码对象 1「f」第 9 条指令 LOAD_CONST：常量下标 99 超出范围（共有 11 个常量）");
}

TEST(LoaderVerification, StackDepthIsBounded) {
  // Each UNPACK of n values adds n − 1 to the depth: a short document could
  // otherwise claim an enormous stack.
  BytecodeProgram p;
  p.consts = {Constant::none()};
  CodeObject code;
  code.name = "<模块>";
  const int64_t n = 4200;
  code.instrs.push_back(ins(Op::LOAD_CONST, 0));
  for (int64_t i = 0; i < n; ++i) code.instrs.push_back(ins(Op::UNPACK, n, -1));
  code.instrs.push_back(ins(Op::HALT));
  p.codes = {code};
  std::string err = load_error(serialize_bytecode(p));
  EXPECT_EQ(err.rfind("字节码校验失败：代码对象 0「<模块>」第 ", 0), 0u) << err;
  EXPECT_NE(err.find("UNPACK：操作数栈深度超过上限 16777216"), std::string::npos) << err;
}

// Open loop and try blocks join like stack depths: code that sets up a block
// and jumps back before it is closed would grow the frame's block list on
// every round, and a block count beyond the bound is refused outright.
TEST(LoaderVerification, BlockCountsAgreeAndAreBounded) {
  auto module = [](std::vector<Instruction> instrs) {
    BytecodeProgram p;
    p.consts = {Constant::none()};
    CodeObject code;
    code.name = "<模块>";
    code.instrs = std::move(instrs);
    p.codes = {code};
    return serialize_bytecode(p);
  };
  const std::string setup_and_jump_back = load_error(module({ins(Op::SETUP_LOOP, 2, 2), ins(Op::JUMP, 0), ins(Op::HALT)}));
  EXPECT_NE(setup_and_jump_back.find("第 1 条指令 JUMP：到达第 0 条指令时打开的块数为 1，与另一条路径的 0 不一致"),
            std::string::npos)
      << setup_and_jump_back;
  const std::string try_and_jump_back = load_error(module({ins(Op::SETUP_TRY, 2, -1), ins(Op::JUMP, 0), ins(Op::POP_TOP), ins(Op::HALT)}));
  EXPECT_NE(try_and_jump_back.find("打开的块数为 1，与另一条路径的 0 不一致"), std::string::npos) << try_and_jump_back;

  std::vector<Instruction> nested;
  const int64_t n = 5000;
  for (int64_t i = 0; i < n; ++i) nested.push_back(ins(Op::SETUP_LOOP, i + 1, i + 1));
  nested.push_back(ins(Op::HALT));
  const std::string deep = load_error(module(nested));
  EXPECT_NE(deep.find("SETUP_LOOP：循环和尝试块的嵌套超过上限 4096"), std::string::npos) << deep;

  // Balanced blocks load, and a pop with nothing open stays harmless.
  EXPECT_TRUE(load_bytecode_program(module({ins(Op::SETUP_LOOP, 4, 4), ins(Op::POP_BLOCK), ins(Op::POP_BLOCK),
                                            ins(Op::HALT), ins(Op::HALT)}))
                  .ok());
}

// The normal copy of a 最终 part runs from its finally target to its
// END_FINALLY, which the loader marks with that target: the machine resumes
// there only the return parked for that part. Parts nest on every path, end
// where they began, and are bounded like blocks.
TEST(LoaderVerification, FinallyPartsNestAndEndWhereTheyBegan) {
  auto module = [](std::vector<Instruction> instrs) {
    BytecodeProgram p;
    p.consts = {Constant::none()};
    CodeObject code;
    code.name = "<模块>";
    code.instrs = std::move(instrs);
    p.codes = {code};
    return serialize_bytecode(p);
  };
  // An outer part (target 4) holding an inner one (target 9): each
  // END_FINALLY names its own part.
  Ref<Program> nested = load_ok(module({
      ins(Op::SETUP_TRY, 3, 4),  // 0
      ins(Op::POP_TRY),          // 1
      ins(Op::JUMP, 4),          // 2
      ins(Op::THROW),            // 3 handler
      ins(Op::SETUP_TRY, 8, 9),  // 4 outer part
      ins(Op::POP_TRY),          // 5
      ins(Op::JUMP, 9),          // 6
      ins(Op::HALT),             // 7
      ins(Op::THROW),            // 8 handler
      ins(Op::END_FINALLY),      // 9 inner part
      ins(Op::END_FINALLY),      // 10 the outer part's end
      ins(Op::HALT),             // 11
  }));
  EXPECT_EQ(nested->codes[0].instrs[9].a, 9);
  EXPECT_EQ(nested->codes[0].instrs[10].a, 4);

  const std::string outside = load_error(module({ins(Op::END_FINALLY), ins(Op::HALT)}));
  EXPECT_NE(outside.find("第 0 条指令 END_FINALLY：不在任何最终部分里"), std::string::npos) << outside;
  // A jump back to the part's own beginning would run it inside itself.
  const std::string again = load_error(module({ins(Op::SETUP_TRY, 3, 2), ins(Op::POP_TRY), ins(Op::JUMP, 2), ins(Op::THROW)}));
  EXPECT_NE(again.find("第 2 条指令 JUMP：到达第 2 条指令时所在的最终部分与另一条路径不一致"), std::string::npos)
      << again;
  // A part left by a plain jump would leave a parked return behind.
  const std::string left = load_error(module({ins(Op::SETUP_TRY, 4, 2), ins(Op::POP_TRY), ins(Op::JUMP, 5),
                                              ins(Op::HALT), ins(Op::POP_TOP), ins(Op::HALT)}));
  EXPECT_NE(left.find("到达第 5 条指令时所在的最终部分与另一条路径不一致"), std::string::npos) << left;

  std::vector<Instruction> deep;
  const int64_t n = 5000;
  for (int64_t i = 0; i < n; ++i) {
    deep.push_back(ins(Op::SETUP_TRY, 4 * i + 3, 4 * i + 4));
    deep.push_back(ins(Op::POP_TRY));
    deep.push_back(ins(Op::JUMP, 4 * i + 4));
    deep.push_back(ins(Op::THROW));
  }
  deep.push_back(ins(Op::HALT));
  const std::string too_deep = load_error(module(deep));
  EXPECT_NE(too_deep.find("最终部分的嵌套超过上限 4096"), std::string::npos) << too_deep;
}

TEST(LoaderVerification, EmptyCodesAndNonObjectCodesAreRefused) {
  EXPECT_EQ(load_error(doc(R"({"consts":[],"codes":[]})")),
            "字节码校验失败：main 下标 0 超出范围（共有 0 个代码对象）");
  EXPECT_EQ(load_error(doc(R"({"consts":[],"codes":[{"instrs":[0,0,0,0,1,1]},7]})")),
            "字节码校验失败：代码对象 1「<模块>」没有指令");
}

// Every single-field change of every instruction either loads or is refused
// with a verification text; none may crash (the sanitizer build checks).
TEST(LoaderVerification, SingleFieldMutationsNeverCrash) {
  const BytecodeProgram base = sample_program();
  const int64_t values[] = {-2, -1, 0, 1, 2, 3, 8, 20, 35, 48, 49, int64_t{1} << 31};
  size_t loaded = 0, refused = 0;
  for (size_t ci = 0; ci < base.codes.size(); ++ci) {
    for (size_t k = 0; k < base.codes[ci].instrs.size(); ++k) {
      for (int field = 0; field < 4; ++field) {
        for (int64_t v : values) {
          BytecodeProgram p = base;
          Instruction& i = p.codes[ci].instrs[k];
          int64_t* slot[] = {&i.op, &i.a, &i.b, &i.c};
          *slot[field] = v;
          LoadResult r = load_bytecode_program(serialize_bytecode(p));
          if (r.ok()) {
            ++loaded;
          } else {
            ++refused;
            EXPECT_EQ(r.error().rfind("字节码校验失败：", 0), 0u) << r.error();
          }
        }
      }
    }
  }
  EXPECT_GT(loaded, 0u);
  EXPECT_GT(refused, 0u);
}

}  // namespace
}  // namespace tovik
