// Programs built at random, from fixed seeds, over the expressions and
// statements of the language: the operators on every kind of value
// (integers with their edge values up to the 128-bit limits, floats, texts
// with characters outside the BMP, lists, dicts, sets, exact decimals, 空
// and the truth values), chained comparisons, 与 / 或 / 非 and conditional
// expressions, the methods of texts, lists and dicts with inline functions
// as arguments, slices read and stored with every kind of bound, list, dict
// and set comprehensions, closures over loop variables and enclosing
// locals, nested functions, classes with inheritance and 超(), default,
// keyword and rest parameters, assignments of every form, interpolated
// texts, and errors raised inside expressions and caught. A call of the
// tracing function t(tag, value), which prints its tag and gives back its
// value, stands in the sub-expressions, so the order and the number of
// evaluations show in the output.
//
// Each program runs on the machine and on the walker (a sample also under
// the debugger and in the REPL), which must agree on everything, and is
// refereed by Python where the language means what Python means. The
// Python twin calls helpers of a shared prelude where the language's rule
// differs on purpose and the translation is plain: the operators (exact
// 128-bit integers whose overflow is an error, the remainder of truncating
// division, // and % of floats through doubles, 与 and 或 giving a truth
// value), the display of values, the methods of the built-in types, slices
// whose bounds must be integers, and the store order of the machine (the
// object and index of a target before the value). What Python cannot
// referee is printed on lines that begin with "§": the engines compare
// them, Python does not see them; such lines come from expressions without
// side effects, and from the messages of caught errors.
//
// A failure prints the seed and the program in both languages (the Python
// twin without its prelude). TOVIK_GENERATED_PROGRAMS and
// TOVIK_GENERATED_FIRST_SEED choose the count and the first seed
// (generated_programs.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "generated_programs.h"

namespace tovik::test {
namespace {

constexpr uint64_t kDefaultPrograms = 700;
constexpr uint64_t kSampleEvery = 10;

// The helpers the Python twins call.
constexpr std::string_view kPythonPrelude = R"py(import functools, math, re
from decimal import Decimal, getcontext, localcontext
getcontext().prec = 28
_MAX = 2 ** 127 - 1
_MIN = -2 ** 127
_NO = object()
class _Unmodelled(Exception):
    pass
def _isint(v): return type(v) is int
def _isnum(v): return type(v) is int or type(v) is float
def _i(n):
    if n > _MAX or n < _MIN: raise ValueError("overflow")
    return n
def _ftext(x):
    if x != x: return "NaN"
    if x in (math.inf, -math.inf): return "inf" if x > 0 else "-inf"
    if x == int(x): return ("-" if x == 0 and math.copysign(1.0, x) < 0 else "") + str(int(x)) + ".0"
    return format(Decimal(repr(x)), "f")
def _r(v): return "'" + v + "'" if type(v) is str else _s(v)
def _s(v):
    if v is None: return "空"
    if v is True: return "真"
    if v is False: return "假"
    t = type(v)
    if t is Decimal and v.is_zero() and v.as_tuple().exponent < 0:
        return "0." + "0" * -v.as_tuple().exponent  # a zero keeps its places in plain form
    if t is int or t is Decimal: return str(v)
    if t is float: return _ftext(v)
    if t is str: return v
    if t is list: return "[" + ", ".join(_r(x) for x in v) + "]"
    if t is dict: return "{" + ", ".join(_r(k) + ": " + _r(x) for k, x in v.items()) + "}"
    if t is set: return "{" + ", ".join(_r(x) for x in v) + "}" if v else "集合()"
    return str(v)
def _kind(e):
    for c in type(e).__mro__:
        if c.__name__ in _KINDS: return _KINDS[c.__name__]
    return "?" + type(e).__name__
def _isdec(a, b): return type(a) is Decimal or type(b) is Decimal
def _dz(d):
    return d.copy_abs() if d.is_zero() else d
def _dec(a, b):
    def one(v):
        if type(v) is Decimal: return v
        if type(v) is int: return Decimal(v)
        # A float or a text would be converted by its digits: the programs
        # keep them away from decimals.
        if type(v) in (float, str): raise _Unmodelled("decimal with " + type(v).__name__)
        raise TypeError("decimal")
    return one(a), one(b)
def _add(a, b):
    if _isdec(a, b):
        a, b = _dec(a, b)
        return _dz(a + b)
    if _isint(a) and _isint(b): return _i(a + b)
    if _isnum(a) and _isnum(b): return a + b
    if type(a) is type(b) and type(a) in (str, list): return a + b
    raise TypeError("+")
def _sub(a, b):
    if _isdec(a, b):
        a, b = _dec(a, b)
        return _dz(a - b)
    if _isint(a) and _isint(b): return _i(a - b)
    if _isnum(a) and _isnum(b): return a - b
    raise TypeError("-")
def _mul(a, b):
    if _isdec(a, b):
        a, b = _dec(a, b)
        return _dz(a * b)
    if _isint(a) and _isint(b): return _i(a * b)
    if _isnum(a) and _isnum(b): return a * b
    if _isint(a) and type(b) in (str, list) or type(a) in (str, list) and _isint(b): return a * b
    raise TypeError("*")
def _div(a, b):
    if _isdec(a, b): raise _Unmodelled("decimal division")
    if _isnum(a) and _isnum(b):
        if float(b) == 0: raise ZeroDivisionError()
        return float(a) / float(b)
    raise TypeError("/")
def _sat(x):
    if x != x: return 0
    if x >= 2.0 ** 127: return _MAX
    if x < -2.0 ** 127: return _MIN
    return int(x)
def _fdv(a, b):
    if _isdec(a, b):
        a, b = _dec(a, b)
        if b == 0: raise ZeroDivisionError()
        with localcontext() as c:
            c.prec = 1000  # the quotient of // and % is exact, whatever its length
            return _dz(a // b)
    if _isint(a) and _isint(b):
        if b == 0: raise ZeroDivisionError()
        return _i(a // b)
    if _isnum(a) and _isnum(b):
        if float(b) == 0: raise ZeroDivisionError()
        q = float(a) / float(b)
        return _sat(math.floor(q) if math.isfinite(q) else q)
    raise TypeError("//")
def _tmod(a, b):
    r = abs(a) % abs(b)
    return -r if a < 0 else r
def _mod(a, b):
    if _isdec(a, b):
        a, b = _dec(a, b)
        if b == 0: raise ZeroDivisionError()
        with localcontext() as c:
            c.prec = 1000
            return _dz(a % b)
    if _isint(a) and _isint(b):
        if b == 0: raise ZeroDivisionError()
        return _tmod(a, b)
    if _isnum(a) and _isnum(b):
        if float(b) == 0: raise ZeroDivisionError()
        d = _sat(float(b))
        if d == 0: raise ZeroDivisionError()
        return _tmod(_sat(float(a)), d)
    raise TypeError("%")
def _pow(a, b):
    if _isdec(a, b):
        a, b = _dec(a, b)
        if b != b.to_integral_value(): raise TypeError("**")
        return _dz(a ** int(b))
    if _isint(a) and _isint(b) and b >= 0:
        if abs(a) >= 2 and b >= 128: raise ValueError("overflow")
        return _i(a ** b)
    if _isnum(a) and _isnum(b):
        x, y = float(a), float(b)
        if x == 0 and y < 0: return math.inf
        return math.pow(x, y)
    raise TypeError("**")
def _neg(a):
    if type(a) is bool: return -int(a)
    if _isint(a): return _i(-a)
    if type(a) is float: return -a
    raise TypeError("-")
def _ord(a, b):
    if _isdec(a, b): return _dec(a, b)
    if _isint(a) and _isint(b): return a, b
    if _isnum(a) and _isnum(b): return float(a), float(b)
    raise TypeError("compare")
def _eq(a, b):
    if _isdec(a, b):
        a, b = _dec(a, b)
        return a == b
    numeric = (int, float, bool)
    if (type(a) is float or type(b) is float) and type(a) in numeric and type(b) in numeric:
        return float(a) == float(b)
    return a == b
def _dec_text_eq(a, b):
    # Looking for a decimal among texts, or a text among decimals, the text
    # that reads as the decimal's number is it.
    if type(a) is str: a, b = b, a
    if type(a) is not Decimal or type(b) is not str or not re.fullmatch(r"-?[0-9]+(\.[0-9]+)?", b): return False
    return a == Decimal(b)
def _in(a, b):
    if type(b) is str: return (a if type(a) is str else _s(a)) in b
    if type(b) in (list, dict, set):
        return a in b or (type(a) in (Decimal, str) and any(_dec_text_eq(a, x) for x in b))
    raise TypeError("in")
def _lt(a, b):
    x, y = _ord(a, b)
    return x < y
def _le(a, b):
    x, y = _ord(a, b)
    return x <= y
_CMP = {"==": _eq, "!=": lambda a, b: not _eq(a, b), "<": _lt, "<=": _le,
        ">": lambda a, b: _lt(b, a), ">=": lambda a, b: _le(b, a),
        "在": _in, "不在": lambda a, b: not _in(a, b)}
def _cmp(a, op, b): return _CMP[op](a, b)
def _is_none(a): return a is None
def _chain(a, *rest):
    for k in range(0, len(rest), 2):
        b = rest[k + 1]()
        if not _CMP[rest[k]](a, b): return False
        a = b
    return True
def _sl(a, b, c):
    if c is not _NO:
        if type(c) is not int: raise TypeError("slice")
        if c == 0: raise ValueError("slice")
    if b is not _NO and type(b) is not int: raise TypeError("slice")
    if a is not _NO and type(a) is not int: raise TypeError("slice")
    return slice(None if a is _NO else a, None if b is _NO else b, None if c is _NO else c)
def _lv(v):
    if type(v) is not list: raise TypeError("slice store")
    return v
def _pop(l, *i):
    if not l: raise ValueError("pop")
    if not i: return l.pop()
    if type(i[0]) is not int: raise TypeError("pop")
    return l.pop(i[0])
def _insert(l, i, x):
    if type(i) is not int: raise TypeError("insert")
    l.insert(i, x)
def _to_int(s):
    if not re.fullmatch(r"[+-]?[0-9]+", s): raise ValueError("int")
    return _i(int(s))
def _to_float(s):
    if not s or s != s.strip(): raise ValueError("float")
    return float(s)
def _set_remove(s, x):
    if x not in s: raise ValueError("remove")
    s.remove(x)
_METHODS = {
    (list, "追加"): lambda l, x: l.append(x), (list, "插入"): _insert, (list, "移除"): lambda l, x: l.remove(x),
    (list, "弹出"): _pop, (list, "排序"): lambda l: l.sort(), (list, "反转"): lambda l: l.reverse(),
    (list, "清空"): lambda l: l.clear(), (list, "索引"): lambda l, x: l.index(x),
    (list, "计数"): lambda l, x: l.count(x), (list, "包含"): lambda l, x: x in l,
    (list, "映射"): lambda l, f: [f(x) for x in l], (list, "过滤"): lambda l, f: [x for x in l if f(x)],
    (list, "排序按"): lambda l, f: sorted(l, key=f), (list, "归约"): lambda l, f, x: functools.reduce(f, l, x),
    (str, "拆分"): lambda s, *sep: s.split(sep[0]) if sep else [""] + list(s) + [""], (str, "替换"): lambda s, a, b: s.replace(a, b),
    (str, "查找"): lambda s, x: s.find(x), (str, "大写"): lambda s: s.upper(), (str, "小写"): lambda s: s.lower(),
    (str, "去空白"): lambda s: s.strip(), (str, "开头是"): lambda s, x: s.startswith(x),
    (str, "结尾是"): lambda s, x: s.endswith(x), (str, "包含"): lambda s, x: x in s,
    (str, "转整数"): _to_int, (str, "转小数"): _to_float,
    (dict, "获取"): lambda d, k, x=None: d.get(k, x), (dict, "键"): lambda d: list(d), (dict, "值"): lambda d: list(d.values()),
    (dict, "包含"): lambda d, k: k in d, (dict, "更新"): lambda d, o: d.update(o), (dict, "合并"): lambda d, o: {**d, **o},
    (dict, "弹出"): lambda d, k, *x: d.pop(k, *x), (dict, "清空"): lambda d: d.clear(),
    (set, "添加"): lambda s, x: s.add(x), (set, "移除"): _set_remove, (set, "丢弃"): lambda s, x: s.discard(x),
    (set, "包含"): lambda s, x: x in s, (set, "并集"): lambda s, o: s | o, (set, "交集"): lambda s, o: s & o,
    (set, "差集"): lambda s, o: s - o, (set, "对称差"): lambda s, o: s ^ o, (set, "清空"): lambda s: s.clear(),
}
def _m(o, name):
    f = _METHODS.get((type(o), name))
    if f is not None: return lambda *a: f(o, *a)
    if type(o) in (str, list, dict, set, Decimal, int, float, bool, type(None)): raise AttributeError(name)
    return getattr(o, name)
def 打印(*a): print(*[_s(x) for x in a])
def 长度(v):
    if type(v) in (str, list, dict, set): return len(v)
    raise TypeError("len")
def _extreme(f, a, empty):
    v = a[0] if len(a) == 1 else list(a)
    if type(v) is not list: raise _Unmodelled("extreme")
    if not v: raise empty("extreme")
    return f(v)
def 最大(*a): return _extreme(max, a, TypeError)
def 最小(*a): return _extreme(min, a, ValueError)
def 总和(l):
    if type(l) is not list: raise TypeError("sum")
    for x in l:
        if not _isnum(x): raise TypeError("sum")
    return functools.reduce(_add, l, 0)
def 反转(v):
    if type(v) in (str, list): return v[::-1]
    raise TypeError("reverse")
def 序数(c):
    if type(c) is not str: raise TypeError("ord")
    if len(c) != 1: raise ValueError("ord")
    return ord(c)
def 字符(n):
    if type(n) is not int: raise TypeError("chr")
    if not 0 <= n <= 0x10FFFF: raise ValueError("chr")
    return chr(n)
def 整数(v):
    if type(v) is str: return _to_int(v)
    if type(v) in (int, bool): return int(v)
    if type(v) is float: return _sat(v)
    raise TypeError("int")
def 小数(v):
    if type(v) is str: return _to_float(v)
    if type(v) in (int, float, bool): return float(v)
    raise TypeError("float")
def 文本(v): return _s(v)
def 范围(*a):
    for x in a:
        if type(x) is not int: raise TypeError("range")
    if len(a) == 3 and a[2] == 0: return []
    return list(range(*a))
def _items(v):
    if type(v) in (str, list, dict): return list(v)
    raise TypeError("items")
def 带下标(v, start=0): return [[k, x] for k, x in enumerate(_items(v), start)]
def 配对(*vs): return [list(p) for p in zip(*[_items(v) for v in vs])]
def 集合(v=None): return set() if v is None else set(_items(v))
def 是实例(o, c): return isinstance(o, c)
def 断言(c, m=None):
    if not c: raise AssertionError(m)
def 精确(s): return Decimal(s)
def 排好(s):
    l = [x for x in s]
    l.sort()
    return l
)py";

// The kinds of values the generator keeps track of. A list of integers, a
// list of texts and a list of such integer lists are kinds of their own, so
// that an element read from one has a known kind; a dict maps texts to
// integers; a set holds integers.
enum class Ty { Int, Float, Text, Bool, None, IntList, TextList, Nest, Dict, Set, Dec, Obj };

// An expression in both languages, and the kind of its value when it has
// one.
struct Ex {
  std::string tv, py;
  Ty ty = Ty::None;
};

struct Var {
  std::string name;
  Ty ty;
};

// One program in the two languages, written side by side.
class ExpressionProgramWriter : public SideBySideWriter {
 public:
  explicit ExpressionProgramWriter(uint64_t seed) : SideBySideWriter(seed) {}

  void write_program() {
    // The tracing function first: a REPL takes a program that opens with a
    // definition as one input.
    put(0, "函数 t(tag, v)：", "def t(tag, v):");
    put(1, "打印(\"t\", tag)", "打印(\"t\", tag)");
    put(1, "返回 v", "return v");
    put(0, "函数 炸(tag)：", "def 炸(tag):");
    put(1, "抛出 值错误(tag)", "raise ValueError(tag)");
    put(0, "函数 排好(s)：", "");
    put(1, "l = [x 遍历 x 在 s]", "");
    put(1, "l.排序()", "");
    put(1, "返回 l", "");
    write_classes();
    write_globals();
    const int blocks = 5 + static_cast<int>(pick(6));
    for (int b = 0; b < blocks; ++b) block();
    // Now and then an error is left unguarded and ends the run.
    if (chance(15)) {
      const Ex e = failing(Ty::Int);
      put(0, "打印(\"last\", " + e.tv + ")", "打印(\"last\", " + e.py + ")");
    }
    put(0, "打印(\"end\")", "打印(\"end\")");
  }

 private:
  std::string num() { return std::to_string(++next_); }
  std::string fresh(const std::string& prefix) { return prefix + num(); }

  // A line in each language; an empty text leaves that language without
  // the line.
  // ---- Values ---------------------------------------------------------

  static Ex same(const std::string& text, Ty ty) { return {text, text, ty}; }

  Ex int_literal() {
    static const std::vector<std::string> kInts = {
        "0", "1", "(-1)", "2", "3", "7", "(-7)", "10", "255", "65536", "2147483647",
        // past a double's exact integers, the 64-bit edges, 10^21
        "9007199254740993", "9223372036854775807", "(-9223372036854775808)", "1000000000000000000000",
        // the 128-bit edges; the smallest is written as an expression, since
        // its digits alone do not fit
        "170141183460469231731687303715884105727", "170141183460469231731687303715884105726",
        "(-170141183460469231731687303715884105727)", "(-170141183460469231731687303715884105727 - 1)"};
    // Small values most of the time, so that most expressions compute.
    if (chance(65)) {
      const int v = static_cast<int>(pick(12)) - 3;
      return same(v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v), Ty::Int);
    }
    return same(one_of(kInts), Ty::Int);
  }

  Ex small_int() {
    return chance(80) ? same(std::to_string(pick(6)), Ty::Int)
                      : same("(-" + std::to_string(1 + pick(3)) + ")", Ty::Int);
  }

  Ex float_literal() {
    static const std::vector<std::string> kFloats = {
        "0.0",  "(-0.0)", "0.5",    "1.5",        "(-2.25)", "0.1",          "3.0",
        "1e16", "1e-07",  "2.5e-3", "123456.789", "1e300",   "(1e308 * 10)", "(-(1e308 * 10))"};
    return same(one_of(kFloats), Ty::Float);
  }

  Ex text_literal() {
    static const std::vector<std::string> kTexts = {"\"\"",   "\"a\"",   "\"ab\"",  "\"Hello\"",  "\"世界\"",
                                                    "\"😀\"",  "\"a😀b\"", "\"𝄞x\"",  "\" x \"",    "\"a,b,,c\"",
                                                    "\"12\"", "\"-3\"",  "\"1.5\"", "\"青简😀𝄞\"", "\"Ab,Cd\""};
    return same(one_of(kTexts), Ty::Text);
  }

  Ex dec_literal() {
    static const std::vector<std::string> kDecimals = {"1.5",   "-2.25", "0.1",  "3",     "100",
                                                       "0.001", "7.50",  "-0.5", "12.345"};
    const std::string d = one_of(kDecimals);
    return {"精确(\"" + d + "\")", "精确(\"" + d + "\")", Ty::Dec};
  }

  Ex int_list_literal() {
    static const std::vector<std::string> kLists = {
        "[]", "[1, 2, 3]", "[5, (-1), 7, 2]", "[0]", "[3, 3, 1]", "[9007199254740993, (-2)]", "[4, 8, 15, 16, 23, 42]"};
    return same(one_of(kLists), Ty::IntList);
  }

  Ex text_list_literal() {
    static const std::vector<std::string> kLists = {"[\"b\", \"a\", \"c\"]", "[\"x\"]", "[\"世界\", \"ab\", \"😀\"]",
                                                    "[]", "[\"𝄞\", \"a\", \"𝄞\"]"};
    return same(one_of(kLists), Ty::TextList);
  }

  Ex dict_literal() {
    static const std::vector<std::string> kDicts = {"{\"a\": 1, \"b\": 2}", "{}", "{\"x\": 10}",
                                                    "{\"甲\": 1, \"乙\": 2, \"丙\": 3}", "{\"😀\": (-5), \"a\": 0}"};
    return same(one_of(kDicts), Ty::Dict);
  }

  Ex set_literal() {
    if (chance(20)) return {"集合()", "集合()", Ty::Set};
    static const std::vector<std::string> kSets = {"{1, 2, 3}", "{2}", "{3, 1, 3, 0}", "{5, 4}"};
    return same(one_of(kSets), Ty::Set);
  }

  Ex literal(Ty ty) {
    switch (ty) {
      case Ty::Int: return int_literal();
      case Ty::Float: return float_literal();
      case Ty::Text: return text_literal();
      case Ty::Bool: return chance(50) ? Ex{"真", "True", Ty::Bool} : Ex{"假", "False", Ty::Bool};
      case Ty::None: return {"空", "None", Ty::None};
      case Ty::IntList: return int_list_literal();
      case Ty::TextList: return text_list_literal();
      case Ty::Nest: return same("[[1, 2], [3], []]", Ty::Nest);
      case Ty::Dict: return dict_literal();
      case Ty::Set: return set_literal();
      case Ty::Dec: return dec_literal();
      case Ty::Obj: return same(std::string(chance(50) ? "P(" : "Q(") + std::to_string(pick(9)) + ")", Ty::Obj);
    }
    return {"空", "None", Ty::None};
  }

  // A variable of that kind, when one is in reach.
  std::optional<Ex> variable(Ty ty) {
    std::vector<const Var*> found;
    for (const Var& v : vars_)
      if (v.ty == ty) found.push_back(&v);
    if (found.empty()) return std::nullopt;
    const Var* v = found[pick(found.size())];
    return same(v->name, ty);
  }

  Ex leaf(Ty ty) {
    if (chance(55)) {
      if (auto v = variable(ty)) return *v;
    }
    return literal(ty);
  }

  // The value of `e`, passed through the tracing function now and then.
  Ex traced(Ex e, int percent = 25) {
    if (!chance(percent)) return e;
    const std::string tag = "\"" + fresh("a") + "\"";
    return {"t(" + tag + ", " + e.tv + ")", "t(" + tag + ", " + e.py + ")", e.ty};
  }

  // A call that `r` opens, up to its open parenthesis, with the arguments
  // and the closing one.
  static Ex with_arguments(Ex r, std::initializer_list<Ex> args) {
    bool first = true;
    for (const Ex& a : args) {
      if (!first) {
        r.tv += ", ";
        r.py += ", ";
      }
      first = false;
      r.tv += a.tv;
      r.py += a.py;
    }
    r.tv += ")";
    r.py += ")";
    return r;
  }

  static Ex call(const std::string& f, std::initializer_list<Ex> args, Ty ty) {
    return with_arguments({f + "(", f + "(", ty}, args);
  }

  // A method of a built-in value: the Python twin looks it up through the
  // prelude's table, before the arguments are evaluated, as 青简 does.
  static Ex method(const Ex& obj, const std::string& name, std::initializer_list<Ex> args, Ty ty) {
    return with_arguments({obj.tv + "." + name + "(", "_m(" + obj.py + ", \"" + name + "\")(", ty}, args);
  }

  static Ex binary(const Ex& a, const std::string& op, const Ex& b, Ty ty) {
    static const std::vector<std::pair<std::string, std::string>> kHelpers = {
        {"+", "_add"}, {"-", "_sub"}, {"*", "_mul"}, {"/", "_div"}, {"//", "_fdv"}, {"%", "_mod"}, {"**", "_pow"}};
    std::string helper;
    for (const auto& [o, h] : kHelpers)
      if (o == op) helper = h;
    return {"(" + a.tv + " " + op + " " + b.tv + ")", helper + "(" + a.py + ", " + b.py + ")", ty};
  }

  static Ex compare(const Ex& a, const std::string& op, const Ex& b) {
    return {"(" + a.tv + " " + op + " " + b.tv + ")", "_cmp(" + a.py + ", \"" + op + "\", " + b.py + ")", Ty::Bool};
  }

  // A lambda of one parameter `x` whose body is `body`.
  static Ex lambda1(const std::string& x, const Ex& body) {
    return {"函数(" + x + ")：" + body.tv, "(lambda " + x + ": " + body.py + ")", body.ty};
  }

  static Ex conditional(const Ex& a, const Ex& cond, const Ex& b) {
    return {"(" + a.tv + " 如果 " + cond.tv + " 否则 " + b.tv + ")",
            "(" + a.py + " if " + cond.py + " else " + b.py + ")", a.ty};
  }

  static Ex negation(const Ex& e, Ty ty) { return {"(-" + e.tv + ")", "_neg(" + e.py + ")", ty}; }

  // ---- Expressions ----------------------------------------------------

  // An expression whose value is of kind `ty` (unless it fails: now and
  // then one is built to raise an error partway).
  Ex gen(Ty ty, int depth) {
    if (depth <= 0 || chance(30)) return traced(leaf(ty));
    if (chance(3)) return failing(ty);
    switch (ty) {
      case Ty::Int: return traced(gen_int(depth - 1), 15);
      case Ty::Float: return traced(gen_float(depth - 1), 15);
      case Ty::Text: return traced(gen_text(depth - 1), 15);
      case Ty::Bool: return gen_bool(depth - 1);
      case Ty::IntList: return gen_int_list(depth - 1);
      case Ty::TextList: return gen_text_list(depth - 1);
      case Ty::Dict: return gen_dict(depth - 1);
      case Ty::Dec: return gen_dec(depth - 1);
      case Ty::Set: return gen_set(depth - 1);
      case Ty::Nest: return gen_nest(depth - 1);
      default: return traced(leaf(ty));
    }
  }

  // Something that fails when it is evaluated, after its first operands.
  Ex failing(Ty ty) {
    switch (pick(11)) {
      case 0: return binary(gen(Ty::Int, 1), "+", same("\"x\"", Ty::Text), ty);
      case 1: return binary(gen(Ty::Int, 1), "//", traced(same("0", Ty::Int), 50), ty);
      case 2: {
        const Ex l = gen(Ty::IntList, 1);
        return {"(" + l.tv + "[99])", "(" + l.py + "[99])", ty};
      }
      case 3: {
        const Ex d = gen(Ty::Dict, 1);
        return {"(" + d.tv + "[\"没有\"])", "(" + d.py + "[\"没有\"])", ty};
      }
      case 4: return binary(traced(gen(Ty::Int, 1)), "+", same("未定义" + num(), Ty::Int), ty);
      case 5: return binary(traced(gen(Ty::Int, 1)), "*", call("炸", {same("\"b" + num() + "\"", Ty::Text)}, ty), ty);
      case 6:
        return binary(same("170141183460469231731687303715884105727", Ty::Int), "+", traced(same("1", Ty::Int), 60),
                      ty);
      case 7: return binary(traced(same("\"ab\"", Ty::Text)), "-", same("1", Ty::Int), ty);
      case 8: {
        const Ex o = leaf(Ty::Obj);
        return {"(" + o.tv + ".没有)", "(" + o.py + ".没有)", ty};
      }
      case 9: return binary(traced(gen(Ty::Float, 1)), "/", same("0.0", Ty::Float), ty);
      default: return negation(traced(same("(-170141183460469231731687303715884105727 - 1)", Ty::Int)), ty);
    }
  }

  Ex gen_int(int d) {
    switch (pick(16)) {
      case 0:
      case 1:
      case 2: {
        static const std::vector<std::string> kOps = {"+", "-", "*", "//", "%"};
        return binary(gen(Ty::Int, d), one_of(kOps), gen(Ty::Int, d), Ty::Int);
      }
      case 3: {
        // Powers near the edge: 2 ** 126 fits, 2 ** 127 does not, (-2) ** 127 does.
        static const std::vector<std::pair<std::string, std::string>> kPowers = {
            {"2", "126"}, {"2", "127"}, {"(-2)", "127"}, {"(-2)", "128"}, {"3", "4"},
            {"10", "38"}, {"10", "39"}, {"7", "0"},      {"0", "0"},      {"(-1)", "3"}};
        const auto& [base, exp] = one_of(kPowers);
        return binary(traced(same(base, Ty::Int)), "**", same(exp, Ty::Int), Ty::Int);
      }
      case 4: return negation(gen(Ty::Int, d), Ty::Int);
      case 5: {
        const Ty of = one_of(std::vector<Ty>{Ty::Text, Ty::IntList, Ty::Dict, Ty::TextList});
        return call("长度", {gen(of, d)}, Ty::Int);
      }
      case 6: {
        const Ex l = gen(Ty::IntList, d);
        const Ex i = traced(small_int());
        return {l.tv + "[" + i.tv + "]", l.py + "[" + i.py + "]", Ty::Int};
      }
      case 7: {
        const Ex m = gen(Ty::Dict, d);
        const Ex k = traced(same(one_of(std::vector<std::string>{"\"a\"", "\"b\"", "\"甲\"", "\"x\""}), Ty::Text));
        return {m.tv + "[" + k.tv + "]", m.py + "[" + k.py + "]", Ty::Int};
      }
      case 8:
        return call("整数",
                    {chance(50) ? same(one_of(std::vector<std::string>{"1.5", "(-2.75)", "0.1", "1e16", "123456.789"}),
                                       Ty::Float)
                                : text_literal()},
                    Ty::Int);
      case 9: return call(one_of(std::vector<std::string>{"总和", "最大", "最小"}), {gen(Ty::IntList, d)}, Ty::Int);
      case 10:
        return call(
            "序数",
            {traced(same(one_of(std::vector<std::string>{"\"a\"", "\"😀\"", "\"𝄞\"", "\"世\"", "\"ab\""}), Ty::Text))},
            Ty::Int);
      case 11: return method(gen(Ty::Text, d), "查找", {text_literal()}, Ty::Int);
      case 12:
        return method(gen(Ty::IntList, d), one_of(std::vector<std::string>{"计数", "索引"}), {small_int()}, Ty::Int);
      case 13: return conditional(gen(Ty::Int, d), gen(Ty::Bool, d), gen(Ty::Int, d));
      case 14: {
        const std::string a = fresh("a"), b = fresh("b");
        const Ex l = gen(Ty::IntList, d);
        const Ex body =
            binary(same(a, Ty::Int), one_of(std::vector<std::string>{"+", "*", "-"}), same(b, Ty::Int), Ty::Int);
        const Ex start = small_int();
        return {l.tv + ".归约(函数(" + a + ", " + b + ")：" + body.tv + ", " + start.tv + ")",
                "_m(" + l.py + ", \"归约\")((lambda " + a + ", " + b + ": " + body.py + "), " + start.py + ")",
                Ty::Int};
      }
      default: {
        const Ex o = leaf(Ty::Obj);
        return {o.tv + ".值", o.py + ".值", Ty::Int};
      }
    }
  }

  Ex gen_float(int d) {
    switch (pick(7)) {
      case 0:
      case 1: {
        static const std::vector<std::string> kOps = {"+", "-", "*", "/", "//", "%"};
        const std::string op = one_of(kOps);
        const bool float_left = chance(50);
        const Ex a = gen(float_left ? Ty::Float : Ty::Int, d), b = gen(float_left ? Ty::Int : Ty::Float, d);
        // // and % of floats give integers.
        return binary(a, op, b, op == "//" || op == "%" ? Ty::Int : Ty::Float);
      }
      case 2: return binary(gen(Ty::Int, d), "/", gen(Ty::Int, d), Ty::Float);
      case 3: return call("小数", {chance(70) ? gen(Ty::Int, d) : text_literal()}, Ty::Float);
      case 4: {
        static const std::vector<std::pair<std::string, std::string>> kPowers = {
            {"2.0", "0.5"}, {"0.5", "3"}, {"1.5", "(-2)"}, {"4", "(-1)"}, {"2", "(-3)"}, {"10.0", "2.5"}};
        const auto& [base, exp] = one_of(kPowers);
        return binary(traced(same(base, Ty::Float)), "**", same(exp, Ty::Float), Ty::Float);
      }
      case 5: return negation(gen(Ty::Float, d), Ty::Float);
      default: return method(text_literal(), "转小数", {}, Ty::Float);
    }
  }

  Ex gen_text(int d) {
    switch (pick(14)) {
      case 0:
      case 1: return binary(gen(Ty::Text, d), "+", gen(Ty::Text, d), Ty::Text);
      case 2: return binary(gen(Ty::Text, d), "*", small_int(), Ty::Text);
      case 3: {
        const Ex s = gen(Ty::Text, d);
        const Ex i = traced(small_int());
        return {s.tv + "[" + i.tv + "]", s.py + "[" + i.py + "]", Ty::Text};
      }
      case 4: return slice_read(gen(Ty::Text, d), Ty::Text);
      case 5: {
        const Ty of = one_of(std::vector<Ty>{Ty::Int, Ty::Float, Ty::Bool, Ty::None, Ty::IntList, Ty::TextList,
                                             Ty::Dict, Ty::Dec, Ty::Obj});
        return call("文本", {gen(of, d)}, Ty::Text);
      }
      case 6: return method(gen(Ty::Text, d), one_of(std::vector<std::string>{"大写", "小写", "去空白"}), {}, Ty::Text);
      case 7: return method(gen(Ty::Text, d), "替换", {text_literal(), text_literal()}, Ty::Text);
      case 8:
        return call("字符",
                    {traced(same(one_of(std::vector<std::string>{"65", "20013", "128512", "119070", "(-1)", "1114112"}),
                                 Ty::Int))},
                    Ty::Text);
      case 9: return interpolated(d);
      case 10: return conditional(gen(Ty::Text, d), gen(Ty::Bool, d), gen(Ty::Text, d));
      case 11: return call("反转", {gen(Ty::Text, d)}, Ty::Text);
      case 12: {
        const Ex l = gen(Ty::TextList, d);
        const Ex i = traced(small_int());
        return {l.tv + "[" + i.tv + "]", l.py + "[" + i.py + "]", Ty::Text};
      }
      default: {
        const Ex o = leaf(Ty::Obj);
        return {o.tv + ".名", o.py + ".名", Ty::Text};
      }
    }
  }

  // An interpolated text: its parts are joined with +, each expression part
  // shown as 文本 shows it.
  Ex interpolated(int d) {
    Ex r{"`", "(\"\"", Ty::Text};
    const int parts = 1 + static_cast<int>(pick(3));
    for (int i = 0; i < parts; ++i) {
      if (chance(60)) {
        const std::string text = one_of(std::vector<std::string>{"x=", "，", "😀", " - ", "值"});
        r.tv += text;
        r.py += " + \"" + text + "\"";
      }
      // The parts are read by a tokenizer of their own: leaves and calls,
      // no braces and no nested interpolation.
      const Ty of = one_of(std::vector<Ty>{Ty::Int, Ty::Float, Ty::Text, Ty::IntList, Ty::Bool, Ty::None});
      const Ex e = d > 0 && of == Ty::Int && chance(40)
                       ? binary(traced(leaf(Ty::Int)), "+", traced(leaf(Ty::Int)), Ty::Int)
                       : traced(leaf(of), 40);
      r.tv += "{" + e.tv + "}";
      r.py += " + 文本(" + e.py + ")";
    }
    r.tv += "`";
    r.py += ")";
    return r;
  }

  Ex gen_bool(int d) {
    switch (pick(12)) {
      case 0:
      case 1: {
        static const std::vector<std::string> kOps = {"<", ">", "<=", ">=", "==", "!="};
        const Ty a = one_of(std::vector<Ty>{Ty::Int, Ty::Int, Ty::Float});
        const Ty b = chance(70) ? a : (a == Ty::Int ? Ty::Float : Ty::Int);
        return compare(gen(a, d), one_of(kOps), gen(b, d));
      }
      case 2: {
        // A chain over one kind of number: each middle operand once, the
        // rest skipped after the first false link.
        const Ty of = chance(70) ? Ty::Int : Ty::Float;
        static const std::vector<std::string> kOps = {"<", "<=", "==", "!=", ">", ">="};
        const int links = 2 + static_cast<int>(pick(2));
        Ex first = traced(gen(of, d), 50);
        Ex r{"(" + first.tv, "_chain(" + first.py, Ty::Bool};
        for (int i = 0; i < links; ++i) {
          const std::string op = one_of(kOps);
          const Ex next = traced(gen(of, d), 60);
          r.tv += " " + op + " " + next.tv;
          r.py += ", \"" + op + "\", lambda: " + next.py;
        }
        r.tv += ")";
        r.py += ")";
        return r;
      }
      case 3: {
        const Ty of =
            one_of(std::vector<Ty>{Ty::Text, Ty::IntList, Ty::TextList, Ty::Dict, Ty::Dec, Ty::Bool, Ty::None});
        return compare(gen(of, d), chance(50) ? "==" : "!=", gen(of, d));
      }
      case 4: {
        switch (pick(4)) {
          case 0: return compare(gen(Ty::Text, d), chance(70) ? "在" : "不在", gen(Ty::Text, d));
          case 1: return compare(gen(Ty::Int, d), chance(70) ? "在" : "不在", gen(Ty::IntList, d));
          case 2: return compare(gen(Ty::Text, d), "在", gen(Ty::Dict, d));
          default: return compare(gen(Ty::Int, d), "在", gen(Ty::Set, d));
        }
      }
      case 5: {
        // 与 and 或 give a truth value, and stop at the first operand that
        // decides.
        const std::string word = chance(50) ? "与" : "或";
        const int n = 2 + static_cast<int>(pick(2));
        Ex r{"(", "bool(", Ty::Bool};
        for (int i = 0; i < n; ++i) {
          const Ty of = one_of(std::vector<Ty>{Ty::Bool, Ty::Int, Ty::Text, Ty::IntList, Ty::None});
          const Ex e = traced(gen(of, d), 50);
          r.tv += (i ? " " + word + " " : "") + e.tv;
          r.py += (i ? (word == "与" ? " and " : " or ") : "") + e.py;
        }
        r.tv += ")";
        r.py += ")";
        return r;
      }
      case 6: {
        const Ty of = one_of(std::vector<Ty>{Ty::Bool, Ty::Int, Ty::Text, Ty::IntList, Ty::None, Ty::Float});
        const Ex e = gen(of, d);
        return {"(非 " + e.tv + ")", "(not " + e.py + ")", Ty::Bool};
      }
      case 7:
        return method(gen(Ty::Text, d), one_of(std::vector<std::string>{"开头是", "结尾是", "包含"}), {text_literal()},
                      Ty::Bool);
      case 8: return method(gen(Ty::IntList, d), "包含", {small_int()}, Ty::Bool);
      case 9: return call("是实例", {leaf(Ty::Obj), same(chance(50) ? "P" : "Q", Ty::None)}, Ty::Bool);
      case 10: {
        const Ty of = one_of(std::vector<Ty>{Ty::None, Ty::Int, Ty::Text});
        const Ex e = gen(of, d);
        const bool is = chance(50);
        return {"(" + e.tv + (is ? " 是 空)" : " 不是 空)"),
                std::string(is ? "_is_none(" : "(not _is_none(") + e.py + (is ? ")" : "))"), Ty::Bool};
      }
      default: return conditional(gen(Ty::Bool, d), gen(Ty::Bool, d), gen(Ty::Bool, d));
    }
  }

  // A slice of `obj` with bounds of every kind: absent, negative, beyond
  // the end, huge, 空, a float, a text, a truth value; a step of 0 or below.
  Ex slice_read(const Ex& obj, Ty ty) {
    const auto [tv, py] = slice_bounds();
    return {obj.tv + "[" + tv + "]", obj.py + "[" + py + "]", ty};
  }

  std::pair<std::string, std::string> slice_bounds() {
    auto bound = [&](bool step) -> std::pair<std::string, std::string> {
      if (chance(30)) return {"", "_NO"};
      std::string v;
      const uint64_t roll = pick(100);
      if (roll < 60) {
        v = step ? one_of(std::vector<std::string>{"1", "2", "(-1)", "(-2)", "3"})
                 : one_of(std::vector<std::string>{"0", "1", "2", "(-1)", "(-2)", "5", "(-9)"});
      } else if (roll < 75) {
        v = one_of(std::vector<std::string>{"100000000000000000000", "(-100000000000000000000)",
                                            "170141183460469231731687303715884105727", "0"});
      } else {
        v = one_of(std::vector<std::string>{"空", "1.5", "\"x\"", "真", "未定义" + num()});
      }
      const Ex e = traced(Ex{v, v == "空" ? "None" : v == "真" ? "True" : v, Ty::Int}, 40);
      return {e.tv, e.py};
    };
    const auto a = bound(false), b = bound(false), c = bound(true);
    std::string tv = a.first + ":" + b.first;
    if (!c.first.empty() || chance(30)) tv += ":" + c.first;
    return {tv, "_sl(" + a.second + ", " + b.second + ", " + c.second + ")"};
  }

  Ex gen_int_list(int d) {
    switch (pick(12)) {
      case 0: {
        const Ex a = gen(Ty::Int, d), b = gen(Ty::Int, d);
        return {"[" + a.tv + ", " + b.tv + "]", "[" + a.py + ", " + b.py + "]", Ty::IntList};
      }
      case 1: return binary(gen(Ty::IntList, d), "+", gen(Ty::IntList, d), Ty::IntList);
      case 2: return binary(gen(Ty::IntList, d), "*", small_int(), Ty::IntList);
      case 3: return slice_read(gen(Ty::IntList, d), Ty::IntList);
      case 4: return comprehension(d);
      case 5: {
        const std::string x = fresh("x");
        const Ex body = binary(same(x, Ty::Int), one_of(std::vector<std::string>{"*", "+", "%"}), small_int(), Ty::Int);
        return method(gen(Ty::IntList, d), "映射", {lambda1(x, traced(body, 20))}, Ty::IntList);
      }
      case 6: {
        const std::string x = fresh("x");
        return method(gen(Ty::IntList, d), "过滤", {lambda1(x, compare(same(x, Ty::Int), ">", small_int()))},
                      Ty::IntList);
      }
      case 7: {
        const std::string x = fresh("x");
        const Ex key = chance(50) ? Ex{"(-" + x + ")", "_neg(" + x + ")", Ty::Int}
                                  : binary(same(x, Ty::Int), "%", same("3", Ty::Int), Ty::Int);
        return method(gen(Ty::IntList, d), "排序按", {lambda1(x, traced(key, 30))}, Ty::IntList);
      }
      case 8: {
        static const std::vector<std::string> kRanges = {"5", "1, 4", "10, 0, (-3)", "2, 9, 2", "0", "3, 1"};
        const std::string r = one_of(kRanges);
        return {"范围(" + r + ")", "范围(" + r + ")", Ty::IntList};
      }
      case 9: return call("反转", {gen(Ty::IntList, d)}, Ty::IntList);
      default: return method(gen(Ty::Dict, d), "值", {}, Ty::IntList);
    }
  }

  // A list of lists: a comprehension whose element is a comprehension over
  // the outer variable, or a slice of one.
  Ex gen_nest(int d) {
    if (chance(30)) return slice_read(gen(Ty::Nest, d), Ty::Nest);
    const std::string x = fresh("x"), y = fresh("y");
    const Ex it = gen(Ty::IntList, d);
    const Ex inner_elt = traced(binary(same(y, Ty::Int), "*", same(x, Ty::Int), Ty::Int), 20);
    const Ex cond = compare(same(y, Ty::Int), "<", same("3", Ty::Int));
    return {"[[" + inner_elt.tv + " 遍历 " + y + " 在 范围(" + x + " % 4) 如果 " + cond.tv + "] 遍历 " + x + " 在 " +
                it.tv + "]",
            "[[" + inner_elt.py + " for " + y + " in 范围(_mod(" + x + ", 4)) if " + cond.py + "] for " + x + " in " +
                it.py + "]",
            Ty::Nest};
  }

  Ex gen_set(int d) {
    if (chance(30)) return call("集合", {gen(Ty::IntList, d)}, Ty::Set);
    if (chance(30)) {
      const std::string x = fresh("x");
      const Ex it = gen(Ty::IntList, d);
      const Ex elt = traced(binary(same(x, Ty::Int), "%", same("3", Ty::Int), Ty::Int), 20);
      const Ex cond = compare(same(x, Ty::Int), "!=", small_int());
      return {"{" + elt.tv + " 遍历 " + x + " 在 " + it.tv + " 如果 " + cond.tv + "}",
              "{" + elt.py + " for " + x + " in " + it.py + " if " + cond.py + "}", Ty::Set};
    }
    static const std::vector<std::string> kOps = {"并集", "交集", "差集", "对称差"};
    return method(gen(Ty::Set, d), one_of(kOps), {set_literal()}, Ty::Set);
  }

  Ex gen_text_list(int d) {
    switch (pick(5)) {
      case 0:
        return method(gen(Ty::Text, d), "拆分",
                      {same(one_of(std::vector<std::string>{"\",\"", "\" \"", "\"b\""}), Ty::Text)}, Ty::TextList);
      case 1: return method(gen(Ty::Text, d), "拆分", {}, Ty::TextList);
      case 2: return method(gen(Ty::Dict, d), "键", {}, Ty::TextList);
      case 3: {
        const std::string x = fresh("x");
        const Ex l = gen(Ty::IntList, d);
        return {"[文本(" + x + ") 遍历 " + x + " 在 " + l.tv + "]", "[文本(" + x + ") for " + x + " in " + l.py + "]",
                Ty::TextList};
      }
      default: {
        const std::string x = fresh("x");
        const Ex key = chance(50) ? call("长度", {same(x, Ty::Text)}, Ty::Int) : same(x, Ty::Text);
        return method(gen(Ty::TextList, d), "排序按", {lambda1(x, traced(key, 30))}, Ty::TextList);
      }
    }
  }

  Ex gen_dict(int d) {
    switch (pick(3)) {
      case 0: return method(gen(Ty::Dict, d), "合并", {gen(Ty::Dict, d)}, Ty::Dict);
      case 1: {
        const std::string x = fresh("x");
        const Ex l = gen(Ty::IntList, d);
        const Ex v = traced(binary(same(x, Ty::Int), "*", same("2", Ty::Int), Ty::Int), 20);
        return {"{文本(" + x + " % 3): " + v.tv + " 遍历 " + x + " 在 " + l.tv + "}",
                "{文本(_mod(" + x + ", 3)): " + v.py + " for " + x + " in " + l.py + "}", Ty::Dict};
      }
      default: {
        const Ex k = traced(text_literal()), v = gen(Ty::Int, d);
        return {"{" + k.tv + ": " + v.tv + ", \"z\": 0}", "{" + k.py + ": " + v.py + ", \"z\": 0}", Ty::Dict};
      }
    }
  }

  Ex gen_dec(int d) {
    switch (pick(5)) {
      case 0:
      case 1: {
        static const std::vector<std::string> kOps = {"+", "-", "*"};
        return binary(gen(Ty::Dec, d), one_of(kOps), chance(70) ? gen(Ty::Dec, d) : small_int(), Ty::Dec);
      }
      case 2: return binary(gen(Ty::Dec, d), chance(50) ? "//" : "%", dec_literal(), Ty::Dec);
      case 3: return binary(dec_literal(), "**", same(std::to_string(pick(4)), Ty::Int), Ty::Dec);
      default: return traced(dec_literal());
    }
  }

  // A list comprehension, maybe with a condition, maybe over another.
  Ex comprehension(int d) {
    const std::string x = fresh("x");
    const Ex it = chance(70) ? gen(Ty::IntList, d) : same("范围(" + std::to_string(pick(5)) + ")", Ty::IntList);
    const Ex elt =
        traced(binary(same(x, Ty::Int), one_of(std::vector<std::string>{"+", "*", "-"}), gen(Ty::Int, 0), Ty::Int), 30);
    Ex r{"[" + elt.tv + " 遍历 " + x + " 在 " + it.tv, "[" + elt.py + " for " + x + " in " + it.py, Ty::IntList};
    if (chance(50)) {
      const Ex cond =
          traced(compare(binary(same(x, Ty::Int), "%", same("2", Ty::Int), Ty::Int), "==", same("0", Ty::Int)), 30);
      r.tv += " 如果 " + cond.tv;
      r.py += " if " + cond.py;
    }
    r.tv += "]";
    r.py += "]";
    return r;
  }

  // An expression to print, of any kind; sets show as their sorted members.
  Ex printable(int depth) {
    if (chance(12)) return any_operation(depth);
    const Ty ty =
        one_of(std::vector<Ty>{Ty::Int, Ty::Int, Ty::Int, Ty::Float, Ty::Float, Ty::Text, Ty::Text, Ty::Bool, Ty::Bool,
                               Ty::IntList, Ty::IntList, Ty::TextList, Ty::Nest, Ty::Dict, Ty::Dec, Ty::Set});
    Ex e = gen(ty, depth);
    if (e.ty == Ty::Set) return {"排好(" + e.tv + ")", "排好(" + e.py + ")", Ty::IntList};
    return e;
  }

  // An operator between values of any two kinds, most pairs of which fail
  // (a decimal is kept away from floats and texts, whose digits it would
  // take; a dict or set is not searched for a container).
  Ex any_operation(int depth) {
    static const std::vector<Ty> kKinds = {Ty::Int,     Ty::Float,    Ty::Text, Ty::Bool, Ty::None,
                                           Ty::IntList, Ty::TextList, Ty::Dict, Ty::Set,  Ty::Dec};
    Ty a = one_of(kKinds), b = one_of(kKinds);
    const bool decimal = a == Ty::Dec || b == Ty::Dec;
    for (Ty* side : {&a, &b})
      if (decimal && (*side == Ty::Float || *side == Ty::Text)) *side = Ty::Dec;
    static const std::vector<std::string> kOps = {"+",  "-",  "*", "/",  "//", "%",   "**",
                                                  "==", "!=", "<", ">=", "在", "不在"};
    std::string op = one_of(kOps);
    // A repetition count stays small: a text or list of gigabytes is
    // refused, but only after a long while.
    const auto sequence = [](Ty t) { return t == Ty::Text || t == Ty::IntList || t == Ty::TextList; };
    const bool repetition = op == "*" && (sequence(a) || sequence(b));
    const Ex x = a == Ty::Int && repetition ? small_int() : traced(gen(a, depth - 1), 40);
    const Ex y = b == Ty::Int && repetition ? small_int() : traced(gen(b, depth - 1), 40);
    if (decimal && op == "/") op = "*";
    if (decimal && op == "**") op = "-";
    const bool container = b == Ty::Dict || b == Ty::Set;
    const bool searchable = a != Ty::IntList && a != Ty::TextList && a != Ty::Dict && a != Ty::Set;
    if ((op == "在" || op == "不在") && container && !searchable) op = "==";
    // A float power that overflows is infinite in 青简 and an error in Python.
    if (op == "**" && (a == Ty::Float || b == Ty::Float)) op = "+";
    const bool comparison = op == "==" || op == "!=" || op == "<" || op == ">=" || op == "在" || op == "不在";
    Ex r = comparison ? compare(x, op, y) : binary(x, op, y, Ty::None);
    // A set shows in the order its members came; Python's does not keep it.
    if (!comparison && (a == Ty::Set || b == Ty::Set)) r = {"排好(" + r.tv + ")", "排好(" + r.py + ")", Ty::IntList};
    return r;
  }

  // ---- Statements -----------------------------------------------------

  // Classes with inheritance: a base with a class attribute, a default and
  // a keyword argument; a subclass whose methods reach the base's through
  // 超(); both show as their 文本 method says.
  void write_classes() {
    const std::string name_default = one_of(std::vector<std::string>{"\"p\"", "\"基\"", "\"😀\""});
    put(0, "类 P：", "class P:");
    put(1, "n = 0", "n = 0");
    put(1, "函数 初始化(自身, 值, 名=" + name_default + ")：", "def __init__(自身, 值, 名=" + name_default + "):");
    put(2, "自身.值 = 值", "自身.值 = 值");
    put(2, "自身.名 = 名", "自身.名 = 名");
    put(2, "P.n += 1", "P.n = _add(P.n, 1)");
    put(1, "函数 量(自身, k=1)：", "def 量(自身, k=1):");
    put(2, "返回 自身.值 * k", "return _mul(自身.值, k)");
    put(1, "函数 文本(自身)：", "def __str__(自身):");
    put(2, "返回 \"P(\" + 文本(自身.值) + \")\"", "return _add(_add(\"P(\", 文本(自身.值)), \")\")");
    const std::string extra = std::to_string(1 + pick(9));
    put(0, "类 Q 继承 P：", "class Q(P):");
    put(1, "函数 初始化(自身, 值)：", "def __init__(自身, 值):");
    put(2, "超().初始化(值 + " + extra + ", 名=\"q\")", "super().__init__(_add(值, " + extra + "), 名=\"q\")");
    put(1, "函数 量(自身, k=1)：", "def 量(自身, k=1):");
    put(2, "返回 超().量(k=t(\"sq\", k)) + 100", "return _add(super().量(k=t(\"sq\", k)), 100)");
  }

  // Variables every block may read; their kinds never change.
  void write_globals() {
    const std::vector<std::pair<std::string, Ty>> globals = {
        {"gi", Ty::Int},     {"gj", Ty::Int},      {"gf", Ty::Float}, {"gs", Ty::Text},
        {"gl", Ty::IntList}, {"gt", Ty::TextList}, {"gm", Ty::Nest},  {"gd", Ty::Dict},
        {"gx", Ty::Dec},     {"gz", Ty::Set},      {"gp", Ty::Obj},   {"gq", Ty::Obj}};
    for (const auto& [name, ty] : globals) {
      Ex v = literal(ty);
      if (name == "gp") v = same("P(" + std::to_string(pick(9)) + ")", Ty::Obj);
      if (name == "gq") v = same("Q(" + std::to_string(pick(9)) + ")", Ty::Obj);
      if (name == "gl" && chance(70)) v = same("[5, 1, 4, 2]", Ty::IntList);
      put(0, name + " = " + v.tv, name + " = " + v.py);
      vars_.push_back({name, ty});
    }
    // The objects again, as elements of a list: a target's object can then
    // be reached through a traced index.
    put(0, "go = [gp, gq]", "go = [gp, gq]");
    // The name the scope blocks shadow, read from functions that bind it.
    put(0, "gv = \"全局\"", "gv = \"全局\"");
  }

  // One guarded block: at the top level, or as the body of a function that
  // the top level calls.
  void block() {
    const int id = ++next_;
    const std::string e = "e" + std::to_string(id);
    const size_t outer_vars = vars_.size();
    const uint64_t roll = pick(100);
    if (roll < 12) {
      scope_block(id);
    } else if (roll < 22) {
      closure_block(id);
    } else if (roll < 32) {
      arguments_block(id);
    } else if (roll < 62) {
      // A function whose body is a run of statements, called from a guard.
      const std::string f = "fb" + std::to_string(id);
      put(0, "函数 " + f + "(a" + std::to_string(id) + ", b" + std::to_string(id) + "=[1])：",
          "def " + f + "(a" + std::to_string(id) + ", b" + std::to_string(id) + "=[1]):");
      vars_.push_back({"a" + std::to_string(id), Ty::Int});
      vars_.push_back({"b" + std::to_string(id), Ty::IntList});
      statements(1, 2 + static_cast<int>(pick(4)));
      const Ex r = printable(1);
      put(1, "返回 " + r.tv, "return " + r.py);
      vars_.resize(outer_vars);
      put(0, "尝试：", "try:");
      const Ex arg = gen(Ty::Int, 1);
      put(1, "打印(\"r" + std::to_string(id) + "\", " + f + "(" + arg.tv + "))",
          "打印(\"r" + std::to_string(id) + "\", " + f + "(" + arg.py + "))");
      handler(0, e);
    } else {
      put(0, "尝试：", "try:");
      statements(1, 2 + static_cast<int>(pick(4)));
      handler(0, e);
    }
    vars_.resize(outer_vars);
  }

  // The handler every guard ends with: the kind of the error for Python to
  // referee, its message for the engines alone.
  void handler(int indent, const std::string& e) {
    put(indent, "捕获 异常 为 " + e + "：", "except Exception as " + e + ":");
    put(indent + 1, "打印(\"E\", " + e + ".类型)", "打印(\"E\", _kind(" + e + "))");
    put(indent + 1, "打印(\"§\", " + e + ".消息)", "");
  }

  void statements(int indent, int n) {
    for (int i = 0; i < n; ++i) statement(indent);
  }

  void statement(int indent) {
    const uint64_t roll = pick(100);
    if (roll < 18) {
      print_statement(indent);
    } else if (roll < 26) {
      local_assignment(indent);
    } else if (roll < 50) {
      target_assignment(indent);
    } else if (roll < 56) {
      unpacking(indent);
    } else if (roll < 62) {
      slice_statement(indent);
    } else if (roll < 67) {
      mutation(indent);
    } else if (roll < 73) {
      object_statement(indent);
    } else if (roll < 79) {
      loop_statement(indent);
    } else if (roll < 83) {
      nested_try(indent);
    } else if (roll < 86) {
      match_statement(indent);
    } else if (roll < 88) {
      const Ex c = gen(Ty::Bool, 1);
      put(indent, "断言(" + c.tv + ", \"a\")", "断言(" + c.py + ", \"a\")");
    } else if (roll < 92) {
      unrefereed(indent);
    } else {
      // An error partway through the arguments of a call.
      const Ex a = traced(gen(Ty::Int, 1), 60);
      const Ex f = failing(Ty::Int);
      const Ex b = gen(Ty::Int, 1);
      put(indent, "打印(\"fail\", " + a.tv + ", " + f.tv + ", " + b.tv + ")",
          "打印(\"fail\", " + a.py + ", " + f.py + ", " + b.py + ")");
    }
  }

  void print_statement(int indent) {
    const Ex a = printable(2 + static_cast<int>(pick(2)));
    if (chance(40)) {
      const Ex b = printable(2);
      put(indent, "打印(" + a.tv + ", " + b.tv + ")", "打印(" + a.py + ", " + b.py + ")");
    } else {
      put(indent, "打印(" + a.tv + ")", "打印(" + a.py + ")");
    }
  }

  // A new variable of the block, given a value and printed.
  void local_assignment(int indent) {
    const Ty ty = one_of(std::vector<Ty>{Ty::Int, Ty::Float, Ty::Text, Ty::IntList, Ty::TextList, Ty::Dict, Ty::Dec});
    const std::string v = fresh("v");
    const Ex e = gen(ty, 2);
    const bool let = chance(30);
    put(indent, (let ? "令 " : "") + v + " = " + e.tv, v + " = " + e.py);
    vars_.push_back({v, e.ty});
    if (chance(60)) put(indent, "打印(" + v + ")", "打印(" + v + ")");
  }

  // The Python twin of an assignment to `obj[index]` or `obj.attr` with
  // operator `op`: the object, then the index, then the value (and for a
  // compound operator the current value before the new one), as the
  // machine stores.
  void store_twin(int indent, const std::string& k, const std::string& obj, const std::string& index,
                  const std::string& attr, const std::string& op, const std::string& value) {
    const std::string o = "_o" + k, x = "_k" + k;
    put(indent, "", o + " = " + obj);
    std::string place = o + "." + attr;
    if (attr.empty()) {
      put(indent, "", x + " = " + index);
      place = o + "[" + x + "]";
    }
    if (op == "=") {
      put(indent, "", place + " = " + value);
    } else {
      put(indent, "", place + " = " + compound_helper(op) + "(" + place + ", " + value + ")");
    }
  }

  static std::string compound_helper(const std::string& op) {
    static const std::vector<std::pair<std::string, std::string>> kHelpers = {
        {"+=", "_add"},  {"-=", "_sub"}, {"*=", "_mul"}, {"/=", "_div"},
        {"//=", "_fdv"}, {"%=", "_mod"}, {"**=", "_pow"}};
    for (const auto& [a, h] : kHelpers)
      if (a == op) return h;
    return "";
  }

  // An object a statement can start with: a name, or an element of the
  // list of objects reached through a traced index.
  Ex object_path(const std::string& k) {
    if (chance(40)) {
      const Ex i = same(one_of(std::vector<std::string>{"0", "1", "(-1)", "2"}), Ty::Int);
      return {"go[t(\"o" + k + "\", " + i.tv + ")]", "go[t(\"o" + k + "\", " + i.py + ")]", Ty::Obj};
    }
    return *variable(Ty::Obj);
  }

  // An assignment to a name, an attribute or an item, plain or compound,
  // with every part traced: the machine evaluates the target's object and
  // index once, before the value.
  void target_assignment(int indent) {
    static const std::vector<std::string> kOps = {"=", "+=", "-=", "*=", "//=", "%=", "/=", "**="};
    const std::string k = num();
    auto tag = [&](const std::string& what) { return "\"" + what + k + "\""; };
    auto traced_as = [&](const std::string& what, const Ex& e) {
      return Ex{"t(" + tag(what) + ", " + e.tv + ")", "t(" + tag(what) + ", " + e.py + ")", e.ty};
    };
    switch (pick(6)) {
      case 0: {
        // A name: one in reach (a global inside a function becomes the
        // function's local, read before it is bound), or a new one.
        std::optional<Ex> v = variable(Ty::Int);
        if (!v || chance(40)) {
          const std::string name = fresh("n");
          const Ex init = gen(Ty::Int, 1);
          put(indent, name + " = " + init.tv, name + " = " + init.py);
          vars_.push_back({name, Ty::Int});
          v = same(name, Ty::Int);
        }
        const std::string op = one_of(std::vector<std::string>{"+=", "-=", "*=", "//=", "%=", "**="});
        const Ex value =
            op == "**=" ? traced(same(std::to_string(pick(3)), Ty::Int), 60) : traced_as("v", gen(Ty::Int, 1));
        put(indent, v->tv + " " + op + " " + value.tv,
            v->py + " = " + compound_helper(op) + "(" + v->py + ", " + value.py + ")");
        put(indent, "打印(" + v->tv + ")", "打印(" + v->py + ")");
        return;
      }
      case 1:
      case 2: {
        // An item of a list, of a dict, or of a list inside a list.
        Ex target, shown, index, value;
        std::string op = one_of(kOps);
        switch (pick(3)) {
          case 0:
            target = shown = *variable(Ty::IntList);
            index = same(one_of(std::vector<std::string>{"0", "1", "(-1)", "3", "\"x\""}), Ty::Int);
            if (op == "/=") op = "+=";
            value = gen(Ty::Int, 1);
            break;
          case 1:
            target = shown = *variable(Ty::Dict);
            index = text_literal();
            if (op == "/=" || op == "**=") op = "-=";
            value = gen(Ty::Int, 1);
            break;
          default: {
            shown = *variable(Ty::Nest);
            const Ex i = same(one_of(std::vector<std::string>{"0", "1", "(-1)", "5"}), Ty::Int);
            target = {shown.tv + "[t(" + tag("o") + ", " + i.tv + ")]",
                      shown.py + "[t(" + tag("o") + ", " + i.py + ")]", Ty::IntList};
            index = same(one_of(std::vector<std::string>{"0", "1", "(-1)"}), Ty::Int);
            if (op == "/=" || op == "**=") op = "*=";
            value = gen(Ty::Int, 1);
          }
        }
        if (op == "**=") value = same(std::to_string(pick(3)), Ty::Int);
        const Ex i = traced_as("i", index), v = traced_as("v", value);
        put(indent, target.tv + "[" + i.tv + "] " + op + " " + v.tv, "");
        store_twin(indent, k, target.py, i.py, "", op, v.py);
        put(indent, "打印(" + shown.tv + ")", "打印(" + shown.py + ")");
        return;
      }
      case 3:
      case 4: {
        // An attribute of an object, an existing one or a new one.
        const Ex obj = object_path(k);
        const bool text = chance(30);
        const std::string attr = text ? "名" : chance(80) ? "值" : "新" + k;
        const std::string op = text ? one_of(std::vector<std::string>{"=", "+=", "*="}) : one_of(kOps);
        Ex value = text ? (op == "*=" ? small_int() : gen(Ty::Text, 1)) : gen(op == "/=" ? Ty::Float : Ty::Int, 1);
        if (op == "**=") value = same(std::to_string(pick(3)), Ty::Int);
        const Ex v = traced_as("v", value);
        put(indent, obj.tv + "." + attr + " " + op + " " + v.tv, "");
        store_twin(indent, k, obj.py, "", attr, op, v.py);
        put(indent, "打印(gp.值, gq.值, gp.名, gq.名)", "打印(gp.值, gq.值, gp.名, gq.名)");
        return;
      }
      default: {
        // A store whose value fails: nothing is stored, and the target's
        // parts were evaluated first.
        const Ex l = *variable(Ty::IntList);
        const std::string op = chance(50) ? "=" : "+=";
        const Ex bad = failing(Ty::Int);
        const Ex i = traced_as("i", small_int());
        put(indent, l.tv + "[" + i.tv + "] " + op + " " + bad.tv, "");
        store_twin(indent, k, l.py, i.py, "", op, bad.py);
        return;
      }
    }
  }

  // Unpacking into names, with a star or without, from a list, a text, a
  // dict (its keys) or a value that cannot be unpacked.
  void unpacking(int indent) {
    const int n = 2 + static_cast<int>(pick(2));
    const bool star = chance(50);
    const int star_at = star ? 1 + static_cast<int>(pick(static_cast<uint64_t>(n - 1))) : -1;
    std::string targets;
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
      const std::string name = fresh("u");
      names.push_back(name);
      targets += (i ? ", " : "") + std::string(i == star_at ? "*" : "") + name;
    }
    Ex value;
    switch (pick(5)) {
      case 0: value = gen(Ty::IntList, 1); break;
      case 1: value = gen(Ty::Text, 1); break;
      case 2: value = gen(Ty::Dict, 1); break;
      case 3: value = same("[" + std::to_string(pick(5)) + ", \"二\", [3]]", Ty::IntList); break;
      default: value = gen(Ty::Int, 0);
    }
    value = traced(value, 60);
    put(indent, targets + " = " + value.tv, targets + " = " + value.py);
    std::string shown;
    for (const std::string& name : names) shown += (shown.empty() ? "" : ", ") + name;
    put(indent, "打印(" + shown + ")", "打印(" + shown + ")");
    if (chance(40) && n >= 2 && !star) {
      put(indent, names[0] + ", " + names[1] + " = " + names[1] + ", " + names[0],
          names[0] + ", " + names[1] + " = " + names[1] + ", " + names[0]);
      put(indent, "打印(" + names[0] + ", " + names[1] + ")", "打印(" + names[0] + ", " + names[1] + ")");
    }
  }

  // A slice read, stored or stored with a compound operator.
  void slice_statement(int indent) {
    const std::string k = num();
    switch (pick(3)) {
      case 0: {
        const Ex obj = chance(50) ? leaf(Ty::IntList) : leaf(Ty::Text);
        const Ex r = slice_read(traced(obj, 40), obj.ty);
        put(indent, "打印(" + r.tv + ")", "打印(" + r.py + ")");
        return;
      }
      default: {
        const Ex l = chance(85) ? *variable(Ty::IntList) : *variable(Ty::Text);
        const auto [tv, py] = slice_bounds();
        const bool compound = chance(35);
        Ex value = chance(85) ? gen(Ty::IntList, 1) : (chance(50) ? text_literal() : small_int());
        if (compound && chance(50)) value = small_int();
        const std::string op = compound ? (value.ty == Ty::Int ? "*=" : "+=") : "=";
        const std::string vt = "t(\"v" + k + "\", " + value.tv + ")", vp = "t(\"v" + k + "\", " + value.py + ")";
        put(indent, l.tv + "[" + tv + "] " + op + " " + vt, "");
        // A list must be stored into a slice, also after a compound operator.
        store_twin(indent, k, l.py, py, "", "=",
                   "_lv(" + (op == "=" ? vp : compound_helper(op) + "(_o" + k + "[_k" + k + "], " + vp + ")") + ")");
        put(indent, "打印(" + l.tv + ")", "打印(" + l.py + ")");
      }
    }
  }

  // A method that changes a list, a dict or a set, then the value.
  void mutation(int indent) {
    switch (pick(3)) {
      case 0: {
        const Ex l = leaf(Ty::IntList);
        Ex call_;
        switch (pick(8)) {
          case 0: call_ = method(l, "追加", {traced(gen(Ty::Int, 1), 50)}, Ty::None); break;
          case 1: call_ = method(l, "插入", {traced(small_int(), 50), traced(small_int(), 50)}, Ty::None); break;
          case 2: call_ = method(l, "弹出", {}, Ty::Int); break;
          case 3: call_ = method(l, "弹出", {traced(small_int(), 50)}, Ty::Int); break;
          case 4: call_ = method(l, "移除", {small_int()}, Ty::None); break;
          case 5: call_ = method(l, "排序", {}, Ty::None); break;
          case 6: call_ = method(l, "反转", {}, Ty::None); break;
          default: call_ = method(l, "清空", {}, Ty::None);
        }
        put(indent, "打印(" + call_.tv + ", " + l.tv + ")", "打印(" + call_.py + ", " + l.py + ")");
        return;
      }
      case 1: {
        const Ex d = leaf(Ty::Dict);
        Ex call_;
        switch (pick(5)) {
          case 0: call_ = method(d, "更新", {gen(Ty::Dict, 1)}, Ty::None); break;
          case 1: call_ = method(d, "弹出", {text_literal()}, Ty::Int); break;
          case 2: call_ = method(d, "弹出", {text_literal(), small_int()}, Ty::Int); break;
          case 3: call_ = method(d, "获取", {text_literal(), small_int()}, Ty::Int); break;
          default: call_ = method(d, "获取", {text_literal()}, Ty::Int);
        }
        put(indent, "打印(" + call_.tv + ", " + d.tv + ")", "打印(" + call_.py + ", " + d.py + ")");
        return;
      }
      default: {
        const Ex s = leaf(Ty::Set);
        const std::string name = one_of(std::vector<std::string>{"添加", "丢弃", "移除", "包含"});
        const Ex call_ = method(s, name, {small_int()}, Ty::None);
        put(indent, "打印(" + call_.tv + ", 排好(" + s.tv + "))", "打印(" + call_.py + ", 排好(" + s.py + "))");
      }
    }
  }

  // Objects of the two classes: methods through 超(), keyword arguments,
  // the class attribute, instance tests.
  void object_statement(int indent) {
    const Ex o = leaf(Ty::Obj);
    switch (pick(4)) {
      case 0: {
        const Ex k = traced(gen(Ty::Int, 1), 50);
        const bool kw = chance(50);
        put(indent, "打印(" + o.tv + ".量(" + (kw ? "k=" : "") + k.tv + "))",
            "打印(" + o.py + ".量(" + (kw ? "k=" : "") + k.py + "))");
        return;
      }
      case 1: put(indent, "打印(" + o.tv + ", [" + o.tv + "], P.n)", "打印(" + o.py + ", [" + o.py + "], P.n)"); return;
      case 2: {
        const std::string v = fresh("o");
        const Ex a = gen(Ty::Int, 1);
        const std::string cls = chance(50) ? "P" : "Q";
        put(indent, v + " = " + cls + "(" + a.tv + ")", v + " = " + cls + "(" + a.py + ")");
        put(indent, "打印(" + v + ".量(), " + v + ".名, 是实例(" + v + ", Q))",
            "打印(" + v + ".量(), " + v + ".名, 是实例(" + v + ", Q))");
        vars_.push_back({v, Ty::Obj});
        return;
      }
      default: {
        const Ex m = lambda1("y", binary(same("y", Ty::Obj), "+", same("1", Ty::Int), Ty::Int));
        const Ex l = {"[" + o.tv + ".值, 3, 1]", "[" + o.py + ".值, 3, 1]", Ty::IntList};
        const Ex r = method(l, "映射", {m}, Ty::IntList);
        put(indent, "打印(" + r.tv + ")", "打印(" + r.py + ")");
      }
    }
  }

  // A loop that builds a value, with 中断 and 继续 now and then.
  void loop_statement(int indent) {
    const std::string acc = fresh("s"), x = fresh("i");
    put(indent, acc + " = []", acc + " = []");
    switch (pick(5)) {
      case 0: {
        const Ex it = chance(50) ? gen(Ty::IntList, 1) : gen(Ty::Text, 1);
        put(indent, "遍历 " + x + " 在 " + it.tv + "：", "for " + x + " in " + it.py + ":");
        break;
      }
      case 1: {
        const std::string a = fresh("p"), b = fresh("q");
        const Ex l = leaf(Ty::TextList);
        put(indent, "遍历 " + a + ", " + b + " 在 带下标(" + l.tv + ")：",
            "for " + a + ", " + b + " in 带下标(" + l.py + "):");
        put(indent + 1, x + " = [" + a + ", " + b + "]", x + " = [" + a + ", " + b + "]");
        break;
      }
      case 2: {
        // Each item unpacked with a star: an empty one cannot be.
        const std::string a = fresh("p"), b = fresh("q");
        const Ex l = leaf(Ty::Nest);
        put(indent, "遍历 " + a + ", *" + b + " 在 " + l.tv + "：", "for " + a + ", *" + b + " in " + l.py + ":");
        put(indent + 1, x + " = [" + b + ", " + a + "]", x + " = [" + b + ", " + a + "]");
        break;
      }
      case 3: {
        // The count moves first, so that 继续 cannot skip it.
        const std::string w = fresh("w"), n = std::to_string(pick(4));
        put(indent, w + " = 0", w + " = 0");
        put(indent, "当 " + w + " < " + n + "：", "while _lt(" + w + ", " + n + "):");
        put(indent + 1, w + " += 1", w + " = _add(" + w + ", 1)");
        put(indent + 1, x + " = " + w + " * 2", x + " = _mul(" + w + ", 2)");
        break;
      }
      default: {
        const std::string n = std::to_string(pick(4));
        put(indent, "循环 " + n + " 次：", "for _ in range(" + n + "):");
        put(indent + 1, x + " = 长度(" + acc + ")", x + " = 长度(" + acc + ")");
      }
    }
    if (chance(30)) {
      put(indent + 1, "如果 长度(" + acc + ") > 2：", "if 长度(" + acc + ") > 2:");
      put(indent + 2, "中断", "break");
    }
    if (chance(30)) {
      put(indent + 1, "如果 " + x + " == 1：", "if _eq(" + x + ", 1):");
      put(indent + 2, "继续", "continue");
    }
    put(indent + 1, acc + ".追加(" + x + ")", "_m(" + acc + ", \"追加\")(" + x + ")");
    put(indent, "打印(" + acc + ")", "打印(" + acc + ")");
  }

  // A 匹配 over a traced subject, evaluated once: cases of several values,
  // a guarded case, the case for everything else.
  void match_statement(int indent) {
    const std::string m = fresh("_m");
    const Ex subject = traced(gen(Ty::Int, 1), 60);
    put(indent, "匹配 " + subject.tv + "：", m + " = " + subject.py);
    const std::string v1 = std::to_string(pick(3)), v2 = std::to_string(pick(3) + 3), v3 = std::to_string(pick(4));
    const Ex guard = traced(gen(Ty::Bool, 1), 50);
    // The cases stand one level deeper in 青简 than the branches in Python.
    put(indent + 1, "情形 " + v1 + ", " + v2 + "：", "");
    put(indent, "", "if _eq(" + m + ", " + v1 + ") or _eq(" + m + ", " + v2 + "):");
    put(indent + 2, "打印(\"case 1\")", "");
    put(indent + 1, "", "打印(\"case 1\")");
    put(indent + 1, "情形 " + v3 + " 如果 " + guard.tv + "：", "");
    put(indent, "", "elif _eq(" + m + ", " + v3 + ") and " + guard.py + ":");
    put(indent + 2, "打印(\"case 2\")", "");
    put(indent + 1, "", "打印(\"case 2\")");
    if (chance(60)) {
      put(indent + 1, "情形 其他：", "");
      put(indent, "", "else:");
      put(indent + 2, "打印(\"case else\")", "");
      put(indent + 1, "", "打印(\"case else\")");
    }
  }

  // A 尝试 inside the block, whose clause may or may not match.
  void nested_try(int indent) {
    const std::string e = fresh("e");
    put(indent, "尝试：", "try:");
    const Ex a = traced(gen(Ty::Int, 1), 50);
    const Ex f = chance(70) ? failing(Ty::Int) : gen(Ty::Int, 1);
    put(indent + 1, "打印(" + a.tv + ", " + f.tv + ")", "打印(" + a.py + ", " + f.py + ")");
    if (chance(30)) {
      // An error raised by its class or by a value of it.
      static const std::vector<std::pair<std::string, std::string>> kRaised = {
          {"值错误", "ValueError"}, {"键错误(\"k\")", "KeyError(\"k\")"}, {"索引错误(\"i\")", "IndexError(\"i\")"}};
      const auto& [rt, rp] = one_of(kRaised);
      put(indent + 1, "抛出 " + rt, "raise " + rp);
    }
    static const std::vector<std::pair<std::string, std::string>> kClauses = {
        {"值错误", "ValueError"},
        {"类型错误", "(TypeError, AttributeError)"},
        {"键错误", "KeyError"},
        {"索引错误", "IndexError"},
        {"除零错误", "ZeroDivisionError"}};
    const auto& [tv, py] = one_of(kClauses);
    put(indent, "捕获 " + tv + " 为 " + e + "：", "except " + py + " as " + e + ":");
    put(indent + 1, "打印(\"caught\", " + e + ".类型)", "打印(\"caught\", _kind(" + e + "))");
    if (chance(50)) {
      put(indent, "最终：", "finally:");
      put(indent + 1, "打印(\"finally\")", "打印(\"finally\")");
    }
  }

  // What Python cannot referee: printed on a line of its own, guarded, and
  // free of side effects, so that the Python twin can leave it out.
  void unrefereed(int indent) {
    static const std::vector<std::string> kExpressions = {"类型(gs)",
                                                          "类型(gp)",
                                                          "类型(gp.量)",
                                                          "1 是 1",
                                                          "1 是 1.0",
                                                          "gs 是 gs",
                                                          "-gx",
                                                          "gx.舍入(1)",
                                                          "gx.绝对值()",
                                                          "gx.转文本()",
                                                          "精确(\"1\") / 精确(\"3\")",
                                                          "精确(\"2\") / gx",
                                                          "gx + 0.5",
                                                          "gx < \"9\"",
                                                          "精确(\"0.1\") == 0.1",
                                                          "范围(1, 2, 0)",
                                                          "最大(5)",
                                                          "最大(1, 1.0)",
                                                          "最小(1.0, 1)",
                                                          "整数(1e300)",
                                                          "[1, 2][真]",
                                                          "{[1]: 2}",
                                                          "P",
                                                          "gp.量",
                                                          "长度",
                                                          "集合(\"abca\")",
                                                          "[3, \"a\"].排序()",
                                                          "gs.拆分(1)",
                                                          "小数(真)",
                                                          "Q.n",
                                                          "gq.n",
                                                          "位与(6, 3)",
                                                          "左移(1, 126)",
                                                          "右移((-7), 1)",
                                                          "位取反(0)",
                                                          "gz",
                                                          "gd.键",
                                                          "t"};
    const std::string e = fresh("e");
    put(indent, "尝试：", "");
    put(indent + 1, "打印(\"§\", " + one_of(kExpressions) + ")", "");
    put(indent, "捕获 异常 为 " + e + "：", "");
    put(indent + 1, "打印(\"§\", " + e + ".类型, " + e + ".消息)", "");
    put(indent, "", "pass");
  }

  // A function that reads the global name gv, and also binds it: before
  // the binding, the read is of the function's own local and fails, on
  // every way of reading it (plainly, in a conditional expression, in an
  // inline function, in a nested function, in a comprehension, in an
  // interpolated text).
  void scope_block(int id) {
    const std::string f = "fs" + std::to_string(id);
    put(0, "函数 " + f + "()：", "def " + f + "():");
    const uint64_t how = pick(7);
    const bool binds = chance(80);
    const bool bind_first = binds && chance(25);
    if (bind_first) put(1, "gv = \"本地\"", "gv = \"本地\"");
    switch (how) {
      case 0: put(1, "打印(gv)", "打印(gv)"); break;
      case 1:
        put(1, "打印(gv 如果 t(\"c" + std::to_string(id) + "\", 真) 否则 0)",
            "打印(gv if t(\"c" + std::to_string(id) + "\", True) else 0)");
        break;
      case 2: put(1, "打印(0 如果 假 否则 gv + \"!\")", "打印(0 if False else _add(gv, \"!\"))"); break;
      case 3:
        put(1, "g = 函数()：gv", "g = (lambda: gv)");
        put(1, "打印(g())", "打印(g())");
        break;
      case 4:
        put(1, "函数 内()：", "def 内():");
        put(2, "返回 gv", "return gv");
        put(1, "打印(内())", "打印(内())");
        break;
      case 5:
        put(1, "打印([gv 遍历 z" + std::to_string(id) + " 在 [1, 2]])",
            "打印([gv for z" + std::to_string(id) + " in [1, 2]])");
        break;
      default: put(1, "打印(`gv={gv}`)", "打印(\"gv=\" + 文本(gv))");
    }
    if (binds && !bind_first) {
      if (chance(30)) {
        put(1, "如果 假：", "if False:");
        put(2, "gv = \"本地\"", "gv = \"本地\"");
      } else {
        put(1, "gv = \"本地\"", "gv = \"本地\"");
      }
    }
    put(1, "返回 gv", "return gv");
    put(0, "尝试：", "try:");
    put(1, "打印(\"r" + std::to_string(id) + "\", " + f + "())", "打印(\"r" + std::to_string(id) + "\", " + f + "())");
    handler(0, "e" + std::to_string(id));
  }

  // Closures: over a loop variable (late binding, or bound early through a
  // default), over an enclosing local changed after the closure was made,
  // and a counter kept in a list the closure changes.
  void closure_block(int id) {
    const std::string n = std::to_string(id);
    const std::string f = "fc" + n;
    put(0, "函数 " + f + "(k" + n + ")：", "def " + f + "(k" + n + "):");
    switch (pick(3)) {
      case 0: {
        const bool early = chance(40);
        put(1, "fs = []", "fs = []");
        put(1, "遍历 i 在 范围(3)：", "for i in 范围(3):");
        if (early) {
          put(2, "fs.追加(函数(x, i=i)：x * 10 + i + t(\"c\" + 文本(i), k" + n + "))",
              "_m(fs, \"追加\")((lambda x, i=i: _add(_add(_mul(x, 10), i), t(_add(\"c\", 文本(i)), k" + n + "))))");
        } else {
          put(2, "fs.追加(函数(x)：x * 10 + i + k" + n + ")",
              "_m(fs, \"追加\")((lambda x: _add(_add(_mul(x, 10), i), k" + n + ")))");
        }
        if (chance(50)) put(1, "i = 7", "i = 7");
        put(1, "返回 [g(1) 遍历 g 在 fs]", "return [g(1) for g in fs]");
        break;
      }
      case 1: {
        put(1, "b = k" + n + " * 2", "b = _mul(k" + n + ", 2)");
        put(1, "g = 函数(x)：x + b + k" + n, "g = (lambda x: _add(_add(x, b), k" + n + "))");
        put(1, "函数 h(y=b)：", "def h(y=b):");
        put(2, "返回 y - b", "return _sub(y, b)");
        put(1, "b = 100", "b = 100");
        put(1, "返回 [g(1), h(), h(1)]", "return [g(1), h(), h(1)]");
        break;
      }
      default: {
        put(1, "box = [k" + n + "]", "box = [k" + n + "]");
        put(1, "函数 inc(d=1)：", "def inc(d=1):");
        put(2, "box[t(\"i\", 0)] += t(\"d\", d)", "_o = box");
        put(2, "", "_k = t(\"i\", 0)");
        put(2, "", "_o[_k] = _add(_o[_k], t(\"d\", d))");
        put(2, "返回 box[0]", "return box[0]");
        put(1, "返回 [inc(), inc(2), inc(d=3), box]", "return [inc(), inc(2), inc(d=3), box]");
      }
    }
    put(0, "尝试：", "try:");
    const Ex a = gen(Ty::Int, 1);
    put(1, "打印(\"r" + n + "\", " + f + "(" + a.tv + "))", "打印(\"r" + n + "\", " + f + "(" + a.py + "))");
    handler(0, "e" + n);
  }

  // A function with defaults (one of them a list that calls share), rest
  // and keyword parameters, called with traced arguments, too many, too
  // few, or a keyword it does not have.
  void arguments_block(int id) {
    const std::string n = std::to_string(id);
    const std::string f = "fa" + n;
    const bool rest = chance(50), opts = chance(50);
    std::string params = "p, q=" + std::to_string(pick(5)) + ", acc=[]";
    if (rest) params += ", *rest";
    if (opts) params += ", **opts";
    put(0, "函数 " + f + "(" + params + ")：", "def " + f + "(" + params + "):");
    if (rest) put(1, "", "rest = list(rest)");
    put(1, "acc.追加(p)", "_m(acc, \"追加\")(p)");
    std::string shown = "p, q, acc";
    if (rest) shown += ", rest";
    if (opts) shown += ", opts";
    put(1, "返回 [" + shown + "]", "return [" + shown + "]");
    const int calls = 2 + static_cast<int>(pick(3));
    for (int c = 0; c < calls; ++c) {
      std::string at, ap;
      const int positional = static_cast<int>(pick(5));
      for (int i = 0; i < positional; ++i) {
        const Ex a = traced(gen(Ty::Int, 0), 60);
        at += (i ? ", " : "") + a.tv;
        ap += (i ? ", " : "") + a.py;
      }
      std::vector<std::string> keywords;
      if (positional < 2 && chance(50)) keywords.push_back("q");
      if (positional < 1 && chance(40)) keywords.push_back("p");
      if (chance(25)) keywords.push_back(one_of(std::vector<std::string>{"z", "w"}));
      for (const std::string& kw : keywords) {
        const Ex a = traced(gen(Ty::Int, 0), 60);
        at += (at.empty() ? "" : ", ") + kw + "=" + a.tv;
        ap += (ap.empty() ? "" : ", ") + kw + "=" + a.py;
      }
      put(0, "尝试：", "try:");
      put(1, "打印(" + f + "(" + at + "))", "打印(" + f + "(" + ap + "))");
      handler(0, "e" + n + "_" + std::to_string(c));
    }
  }

  int next_ = 0;
  std::vector<Var> vars_;
};

TEST(GeneratedExpressions, MachineWalkerAndPythonAgree) {
  const std::optional<SeedRange> range = generated_seed_range(kDefaultPrograms);
  if (!range) return;
  check_generated_programs(write_generated_programs<ExpressionProgramWriter>(*range),
                           {std::string(kPythonPrelude) + python_kinds(), refereed_lines, kSampleEvery});
}

}  // namespace
}  // namespace tovik::test
