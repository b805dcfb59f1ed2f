// Programs built at random, from fixed seeds, over what natives call back:
// classes (with a constructor of their own, an inherited one, none, and
// one that raises), a method bound to its instance, functions, lambdas of
// no, one and two parameters, builtins, a method of a list, exception types
// and a number, each handed to every library function and method that
// calls a function it is given: a list's 映射, 过滤, 归约 and 排序按,
// 容器.分组, 迭代.计数, 测试.用例 and 测试.抛出. A class is called as a call
// written in the script calls it (its constructor runs, the instance is the
// result); an exception type and a number are refused.
//
// Each program runs on the machine and on the walker (a sample also under
// the debugger and in the REPL), which must agree on everything, and is
// refereed by Python: its twin calls helpers of the prelude below that
// model each library function (a list method checks its function before
// the first item; 容器.分组 keys its groups by the keys' display text) and
// refuse exception types as the call back does. What Python cannot
// referee (the messages of errors) is printed on lines that begin with
// "§".
//
// A failure prints the seed and the program in both languages.
// TOVIK_GENERATED_PROGRAMS and TOVIK_GENERATED_FIRST_SEED choose the count
// and the first seed (generated_programs.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generated_programs.h"

namespace tovik::test {
namespace {

constexpr uint64_t kDefaultPrograms = 300;
constexpr uint64_t kSampleEvery = 10;

constexpr std::string_view kPythonPrelude = R"py(import functools
def _s(v):
    if v is None: return "空"
    if v is True: return "真"
    if v is False: return "假"
    if type(v) is list: return "[" + ", ".join(_r(x) for x in v) + "]"
    if type(v) is dict: return "{" + ", ".join(_r(k) + ": " + _r(x) for k, x in v.items()) + "}"
    return str(v)
def _r(v): return "'" + v + "'" if type(v) is str else _s(v)
def _plain(v):
    # The display text without a 文本 method, which 容器.分组 keys by.
    return "<" + type(v).__name__ + " 实例>" if hasattr(v, "_script_class") else _s(v)
def _kind(e):
    for c in type(e).__mro__:
        if c.__name__ in _KINDS: return _KINDS[c.__name__]
    return "?" + type(e).__name__
def 打印(*a): print(*[_s(x) for x in a])
def 文本(v): return _s(v)
def 长度(v):
    if type(v) in (str, list, dict): return len(v)
    raise TypeError("len")
def _cb(f, *a):
    # A call back refuses an exception type, which a call would make an
    # exception of.
    if isinstance(f, type) and issubclass(f, BaseException): raise TypeError("not called back")
    return f(*a)
def _check(f):
    # The list methods' check of their function, before the first item.
    if not callable(f) or isinstance(f, type) and issubclass(f, BaseException): raise TypeError("no function")
def _map(l, f):
    _check(f)
    return [_cb(f, x) for x in l]
def _filter(l, f):
    _check(f)
    return [x for x in l if _cb(f, x)]
def _reduce(l, f, a):
    _check(f)
    for x in l: a = _cb(f, a, x)
    return a
def _sortby(l, f):
    _check(f)
    keyed = [(_cb(f, x), x) for x in l]
    return [x for _, x in sorted(keyed, key=lambda kx: kx[0])]
def _group(l, f):
    keys, groups, at = [], [], {}
    for x in l:
        k = _cb(f, x)
        if _plain(k) not in at:
            at[_plain(k)] = len(keys)
            keys.append(k)
            groups.append([])
        groups[at[_plain(k)]].append(x)
    d = {}
    for k, g in zip(keys, groups):
        if k in d: d[k] = d[k] + g
        else: d[k] = g
    return d
def _count(l, f): return sum(1 for x in l if _cb(f, x))
def _case(f):
    try: _cb(f)
    except AssertionError: return [1, None]
    except Exception: return [0, "error"]
    return [0, None]
def _raises(f):
    try: _cb(f)
    except Exception as e: return e
    raise AssertionError("抛出")
)py";

// A text in both languages.
struct Both {
  std::string tv, py;
};

// The values handed over as functions; a program takes a few of them.
const std::vector<Both> kCallees = {
    {"包", "包"},
    {"子包", "子包"},
    {"空类", "空类"},
    {"坏包", "坏包"},
    {"双", "双"},
    {"函数(x)：x + 1", "(lambda x: x + 1)"},
    {"函数(a, b)：[a, b]", "(lambda a, b: [a, b])"},
    {"函数()：7", "(lambda: 7)"},
    {"p.加", "p.加"},
    {"文本", "文本"},
    {"长度", "长度"},
    {"[1, 2].包含", "(lambda x: x in [1, 2])"},
    {"值错误", "ValueError"},
    {"断言错误", "AssertionError"},
    {"5", "5"},
};

// The lists the functions go over: small integers, so that what they
// compute stays exact in both languages.
const std::vector<std::string> kLists = {"[]", "[1]", "[1, 2]", "[3, 1, 2]", "[0, 2, 2]"};

class CallbackProgramWriter : public SideBySideWriter {
 public:
  explicit CallbackProgramWriter(uint64_t seed) : SideBySideWriter(seed) {}

  void write_program() {
    // A class first: the REPL takes a program that opens with a definition
    // as one input.
    put(0, "类 包：", "class 包:");
    put(1, "函数 初始化(自己, x = 0)：", "_script_class = True");
    put(2, "自己.x = x", "");
    put(1, "", "def __init__(self, x=0):");
    put(2, "", "self.x = x");
    put(1, "函数 文本(自己)：", "def __str__(self):");
    put(2, "返回 \"包\" + 文本(自己.x)", "return \"包\" + 文本(self.x)");
    put(1, "函数 加(自己, y)：", "def 加(self, y):");
    put(2, "返回 自己.x + y", "return self.x + y");
    // An inherited constructor.
    put(0, "类 子包 继承 包：", "class 子包(包):");
    put(1, "函数 文本(自己)：", "def __str__(self):");
    put(2, "返回 \"子\" + 文本(自己.x)", "return \"子\" + 文本(self.x)");
    // No constructor: arguments are refused.
    put(0, "类 空类：", "class 空类:");
    put(1, "函数 文本(自己)：", "_script_class = True");
    put(2, "返回 \"空类\"", "");
    put(1, "", "def __str__(self):");
    put(2, "", "return \"空类\"");
    put(0, "类 坏包：", "class 坏包:");
    put(1, "函数 初始化(自己, x = 0)：", "def __init__(self, x=0):");
    put(2, "抛出 值错误(\"坏\" + 文本(x))", "raise ValueError(\"坏\" + 文本(x))");
    put(0, "函数 双(x)：", "def 双(x):");
    put(1, "返回 x * 2", "return x * 2");
    put(0, "导入 容器", "");
    put(0, "导入 迭代", "");
    put(0, "导入 测试", "");
    put(0, "p = 包(5)", "p = 包(5)");
    const int statements = 6 + static_cast<int>(pick(8));
    for (int s = 0; s < statements; ++s) guarded(call_statement());
    // Now and then an error is left unguarded and ends the run.
    if (chance(20)) {
      const Both last = call_statement();
      put(0, last.tv, last.py);
    }
    put(0, "打印(\"end\")", "打印(\"end\")");
  }

 private:
  // One statement that hands a value to a function that calls it back.
  Both call_statement() {
    const Both& f = one_of(kCallees);
    const std::string& l = one_of(kLists);
    switch (pick(8)) {
      case 0: return {"打印(" + l + ".映射(" + f.tv + "))", "打印(_map(" + l + ", " + f.py + "))"};
      case 1: return {"打印(" + l + ".过滤(" + f.tv + "))", "打印(_filter(" + l + ", " + f.py + "))"};
      case 2: {
        const Both start = chance(50) ? Both{"0", "0"} : Both{"包()", "包()"};
        return {"打印(" + l + ".归约(" + f.tv + ", " + start.tv + "))",
                "打印(_reduce(" + l + ", " + f.py + ", " + start.py + "))"};
      }
      case 3: return {"打印(" + l + ".排序按(" + f.tv + "))", "打印(_sortby(" + l + ", " + f.py + "))"};
      case 4: return {"打印(容器.分组(" + l + ", " + f.tv + "))", "打印(_group(" + l + ", " + f.py + "))"};
      case 5: return {"打印(迭代.计数(" + l + ", " + f.tv + "))", "打印(_count(" + l + ", " + f.py + "))"};
      case 6: {
        // The case's record: whether its function failed, and its failed
        // assertions; what the failure says is the engines' alone.
        const std::string r = "r" + std::to_string(++next_);
        put(0, r + " = 测试.用例(\"" + r + "\", " + f.tv + ")", r + " = _case(" + f.py + ")");
        put(0, "打印(\"§\", " + r + "[\"异常\"])", "");
        return {"打印(" + r + "[\"异常\"] == 空, 长度(" + r + "[\"失败\"]))", "打印(" + r + "[1] is None, " + r + "[0])"};
      }
      default: return {"打印(测试.抛出(" + f.tv + ").类型)", "打印(_kind(_raises(" + f.py + ")))"};
    }
  }

  void guarded(const Both& statement) {
    put(0, "尝试：", "try:");
    put(1, statement.tv, statement.py);
    put(0, "捕获 异常 为 e：", "except Exception as e:");
    put(1, "打印(\"错\", e.类型)", "打印(\"错\", _kind(e))");
    put(1, "打印(\"§\", e.消息)", "");
  }

  int next_ = 0;
};

TEST(GeneratedCallbacks, MachineWalkerAndPythonAgree) {
  const std::optional<SeedRange> range = generated_seed_range(kDefaultPrograms);
  if (!range) return;
  check_generated_programs(write_generated_programs<CallbackProgramWriter>(*range),
                           {std::string(kPythonPrelude) + python_kinds(), refereed_lines, kSampleEvery});
}

}  // namespace
}  // namespace tovik::test
