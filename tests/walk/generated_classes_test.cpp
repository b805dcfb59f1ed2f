// Programs built at random, from fixed seeds, over class bodies whose
// attributes build on each other: each value reads the class variables
// bound before it (and, where a name is not bound in the body yet, the
// module's name of its spelling, which the body may bind later), through
// arithmetic, conditional expressions (nested too), interpolated texts,
// comprehensions, calls of functions and builtins and the defaults of
// methods and inline functions; methods and inline functions made in the
// body read the module's names of the same spellings, and a body may keep
// a method's name in a class variable. Classes stand at the top level or
// in a function, whose parameters their bodies read. Now and then a body
// reads a name bound neither before it nor around the class, which must
// fail alike everywhere.
//
// Each program runs on the machine and on the walker (a sample also under
// the debugger and in the REPL), which must agree on everything, with
// Python as referee of the output and the error's class. Python's
// comprehension runs as a function of its own, which does not see a
// class's names past its iterable: there the language parts from Python
// (its comprehension has no scope of its own), so a comprehension's
// element and condition read only its variables, the function's
// parameters and module names the body has not bound yet. A
// comprehension's variable binds in the scope around the class here and
// not in Python: each has a name of its own that nothing else reads.
//
// A failure prints the seed and the program in both languages (the Python
// twin without its prelude). TOVIK_GENERATED_PROGRAMS and
// TOVIK_GENERATED_FIRST_SEED choose the count and the first seed
// (generated_programs.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "generated_programs.h"

namespace tovik::test {
namespace {

constexpr uint64_t kDefaultPrograms = 400;
constexpr uint64_t kSampleEvery = 10;

// The display of values as the language prints them.
constexpr std::string_view kPythonPrelude = R"py(def _s(v):
    if v is None: return "空"
    if v is True: return "真"
    if v is False: return "假"
    if type(v) is list: return "[" + ", ".join(repr(x) if type(x) is str else _s(x) for x in v) + "]"
    return str(v)
def 打印(*a): print(*[_s(x) for x in a])
)py";

// The kinds of values the generator keeps track of.
enum class Ty { Int, Text, List };  // a List holds integers

// An expression in both languages.
struct Ex {
  std::string tv, py;
};

struct Named {
  std::string name;
  Ty ty;
};

// Where an expression stands, which decides the names it may read:
// - Body: a value or a default in a class body, with everything in it
//   but a comprehension's element and condition; it reads the body's own
//   names, then the module's and the function's;
// - Element: a comprehension's element or condition there, which reads its
//   variables, the function's parameters and the module's names the body
//   has not bound yet;
// - Function: the body of a method or an inline function, which reads its
//   own parameters, the function's and the module's names.
enum class At { Body, Element, Function };

// The names a class body binds and the module may bind too.
const std::vector<std::string> kPool = {"a", "b", "c", "h", "k", "n", "s"};

class ClassProgramWriter : public SideBySideWriter {
 public:
  explicit ClassProgramWriter(uint64_t seed) : SideBySideWriter(seed) {}

  void write_program() {
    // A definition first: a REPL takes a program that opens with one as one
    // input.
    put(0, "函数 双(x)：", "def 双(x):");
    put(1, "返回 x * 2", "return x * 2");
    put(0, "函数 连(x, y)：", "def 连(x, y):");
    put(1, "返回 x + \"·\" + y", "return x + \"·\" + y");
    for (const std::string& name : kPool) {
      if (!chance(60)) continue;
      const Ty ty = any_type();
      module_.push_back({name, ty});
      const Ex v = literal(ty);
      put(0, name + " = " + v.tv, name + " = " + v.py);
    }
    const int classes = 1 + static_cast<int>(pick(3));
    for (int i = 0; i < classes && !failed_; ++i) write_class(i);
    if (failed_) return;
    std::string tv = "打印(\"M\"", py = "打印(\"M\"";
    for (const Named& m : module_) {
      tv += ", " + m.name;
      py += ", " + m.name;
    }
    put(0, tv + ")", py + ")");
  }

 private:
  std::string fresh(const std::string& prefix) { return prefix + std::to_string(next_++); }

  Ty any_type() {
    const uint64_t roll = pick(10);
    return roll < 5 ? Ty::Int : roll < 8 ? Ty::Text : Ty::List;
  }

  Ex literal(Ty ty) {
    switch (ty) {
      case Ty::Int: {
        const std::string n = std::to_string(pick(10));
        return {n, n};
      }
      case Ty::Text: {
        static const std::vector<std::string> kTexts = {"\"甲\"", "\"乙丙\"", "\"x\"", "\"\"", "\"青简\""};
        const std::string& t = kTexts[pick(kTexts.size())];
        return {t, t};
      }
      case Ty::List: {
        const std::string l = "[" + std::to_string(pick(5)) + ", " + std::to_string(pick(5)) + "]";
        return {l, l};
      }
    }
    return {};
  }

  // ---- Names ------------------------------------------------------------

  static const Named* find(const std::vector<Named>& names, const std::string& name) {
    for (auto it = names.rbegin(); it != names.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }

  // The names an expression at `at` may read with a value of `ty`.
  std::vector<std::string> readable(Ty ty, At at) const {
    std::vector<std::string> out;
    auto add = [&](const Named& n) {
      if (n.ty == ty && std::find(out.begin(), out.end(), n.name) == out.end()) out.push_back(n.name);
    };
    for (const Named& n : locals_) add(n);
    if (at == At::Body)
      for (const std::string& name : kPool)
        if (const Named* own = find(own_, name)) add(*own);
    if (at == At::Element || at == At::Function)
      for (const Named& v : vars_) add(v);
    for (const Named& p : params_) add(p);
    for (const Named& m : module_)
      if (at == At::Function || !find(own_, m.name)) add(m);
    return out;
  }

  // A name bound neither in the body so far nor around the class.
  std::optional<std::string> unbound_name() const {
    std::vector<std::string> out;
    for (const std::string& name : kPool)
      if (!find(own_, name) && !find(module_, name)) out.push_back(name);
    if (out.empty()) return std::nullopt;
    return out[0];
  }

  std::optional<Ex> read(Ty ty, At at) {
    if (at == At::Body && fail_here_ && chance(10)) {
      if (std::optional<std::string> name = unbound_name()) {
        failed_ = true;
        return Ex{*name, *name};
      }
    }
    const std::vector<std::string> names = readable(ty, at);
    if (names.empty()) return std::nullopt;
    const std::string& name = names[pick(names.size())];
    return Ex{name, name};
  }

  // ---- Expressions --------------------------------------------------------

  Ex gen(Ty ty, int depth, At at) {
    if (depth <= 0 || chance(25)) {
      if (chance(70))
        if (std::optional<Ex> r = read(ty, at)) return *r;
      return literal(ty);
    }
    if (chance(20)) return conditional(ty, depth, at);
    switch (ty) {
      case Ty::Int: return int_expr(depth, at);
      case Ty::Text: return text_expr(depth, at);
      case Ty::List: return list_expr(depth, at);
    }
    return literal(ty);
  }

  Ex conditional(Ty ty, int depth, At at) {
    const Ex a = gen(ty, depth - 1, at), c = condition(depth - 1, at), b = gen(ty, depth - 1, at);
    return {"(" + a.tv + " 如果 " + c.tv + " 否则 " + b.tv + ")", "(" + a.py + " if " + c.py + " else " + b.py + ")"};
  }

  Ex condition(int depth, At at) {
    if (chance(25)) {
      const Ex t = gen(Ty::Text, depth, at);
      const std::string n = std::to_string(pick(3));
      return {"长度(" + t.tv + ") > " + n, "len(" + t.py + ") > " + n};
    }
    static const std::vector<std::string> kOps = {">", "<", "=="};
    const std::string& op = kOps[pick(kOps.size())];
    const Ex a = gen(Ty::Int, depth, at), b = gen(Ty::Int, depth, at);
    return {a.tv + " " + op + " " + b.tv, a.py + " " + op + " " + b.py};
  }

  Ex int_expr(int depth, At at) {
    switch (pick(6)) {
      case 0:
      case 1: {
        const bool add = chance(50);
        const Ex a = gen(Ty::Int, depth - 1, at), b = gen(Ty::Int, depth - 1, at);
        const std::string op = add ? " + " : " - ";
        return {"(" + a.tv + op + b.tv + ")", "(" + a.py + op + b.py + ")"};
      }
      case 2: {
        // A small factor keeps values far from the integers' limits.
        const Ex a = gen(Ty::Int, depth - 1, at);
        const std::string k = std::to_string(pick(4));
        return {"(" + a.tv + " * " + k + ")", "(" + a.py + " * " + k + ")"};
      }
      case 3: {
        const Ex a = gen(Ty::Int, depth - 1, at);
        return {"双(" + a.tv + ")", "双(" + a.py + ")"};
      }
      case 4: {
        const Ex t = gen(Ty::Text, depth - 1, at);
        return {"长度(" + t.tv + ")", "len(" + t.py + ")"};
      }
      default: {
        const Ex l = gen(Ty::List, depth - 1, at);
        return {"总和(" + l.tv + ")", "sum(" + l.py + ")"};
      }
    }
  }

  Ex text_expr(int depth, At at) {
    switch (pick(4)) {
      case 0: {
        const Ex a = gen(Ty::Text, depth - 1, at), b = gen(Ty::Text, depth - 1, at);
        return chance(50) ? Ex{"(" + a.tv + " + " + b.tv + ")", "(" + a.py + " + " + b.py + ")"}
                          : Ex{"连(" + a.tv + ", " + b.tv + ")", "连(" + a.py + ", " + b.py + ")"};
      }
      case 1: {
        const Ex a = gen(Ty::Int, depth - 1, at);
        return {"文本(" + a.tv + ")", "str(" + a.py + ")"};
      }
      default: {
        // Python 3.11 takes no interpolated text inside another, nor the
        // outer quote inside one: the parts are single-quoted there.
        if (in_interpolation_) return literal(Ty::Text);
        in_interpolation_ = true;
        const Ex a = gen(chance(50) ? Ty::Int : Ty::Text, depth - 1, at);
        const Ex b = gen(any_type() == Ty::Text ? Ty::Text : Ty::Int, depth - 1, at);
        in_interpolation_ = false;
        return {"`{" + a.tv + "}-{" + b.tv + "}`", "f'{" + a.py + "}-{" + b.py + "}'"};
      }
    }
  }

  Ex list_expr(int depth, At at) {
    if (chance(35)) {
      const Ex a = gen(Ty::Int, depth - 1, at), b = gen(Ty::Int, depth - 1, at);
      return {"[" + a.tv + ", " + b.tv + "]", "[" + a.py + ", " + b.py + "]"};
    }
    // The iterable reads as the expression around it does; the element and
    // the condition as a comprehension's.
    const Ex iter = gen(Ty::List, depth - 1, at);
    const std::string v = fresh("v");
    vars_.push_back({v, Ty::Int});
    const At inside = at == At::Body ? At::Element : at;
    const Ex elt = gen(Ty::Int, depth - 1, inside);
    std::optional<Ex> cond;
    if (chance(30)) cond = condition(depth - 1, inside);
    vars_.pop_back();
    Ex out{"[" + elt.tv + " 遍历 " + v + " 在 " + iter.tv, "[" + elt.py + " for " + v + " in " + iter.py};
    if (cond) {
      out.tv += " 如果 " + cond->tv;
      out.py += " if " + cond->py;
    }
    out.tv += "]";
    out.py += "]";
    return out;
  }

  // ---- Classes ------------------------------------------------------------

  // A class, at the top level or made by a function from its parameters,
  // then a line that prints what it holds.
  void write_class(int index) {
    const std::string cls = "C" + std::to_string(index);
    own_.clear();
    fail_here_ = chance(8);
    int indent = 1;
    std::string maker;
    if (chance(40)) {
      maker = "造" + std::to_string(index);
      params_ = {{"p0", Ty::Int}};
      std::string params = "p0";
      if (chance(50)) {
        params_.push_back({"p1", Ty::Text});
        params += ", p1";
      }
      put(0, "函数 " + maker + "(" + params + ")：", "def " + maker + "(" + params + "):");
      indent = 2;
    } else {
      params_.clear();
    }
    put(indent - 1, "类 " + cls + "：", "class " + cls + ":");
    std::vector<std::string> methods, lambdas, aliases;
    const int items = 2 + static_cast<int>(pick(7));
    for (int i = 0; i < items; ++i) {
      const uint64_t roll = pick(100);
      if (roll < 12) {
        methods.push_back(write_method(indent));
      } else if (roll < 20) {
        lambdas.push_back(write_lambda(indent));
      } else if (roll < 25 && !methods.empty()) {
        // The body keeps a method under another name: it reads the method.
        const std::string alias = fresh("g");
        const std::string& m = methods[pick(methods.size())];
        put(indent, alias + " = " + m, alias + " = " + m);
        aliases.push_back(alias);
      } else {
        const std::string& name = kPool[pick(kPool.size())];
        const Ty ty = any_type();
        const Ex v = gen(ty, 1 + static_cast<int>(pick(3)), At::Body);
        put(indent, name + " = " + v.tv, name + " = " + v.py);
        own_.push_back({name, ty});
      }
    }
    if (!maker.empty()) {
      put(1, "返回 " + cls, "return " + cls);
      std::string args = std::to_string(pick(10));
      if (params_.size() > 1) args += ", \"参\"";
      put(0, cls + " = " + maker + "(" + args + ")", cls + " = " + maker + "(" + args + ")");
    }
    params_.clear();
    if (failed_) {
      // Where the read that fails is not run (a branch not taken), the
      // program still ends with a 打印, as a REPL's input must.
      put(0, "打印(\"没有失败\")", "打印(\"没有失败\")");
      return;
    }

    std::vector<std::string> shown;
    for (const Named& n : own_)
      if (std::find(shown.begin(), shown.end(), n.name) == shown.end()) shown.push_back(n.name);
    std::string line = "\"" + cls + "\"";
    for (const std::string& name : shown) line += ", " + cls + "." + name;
    put(0, "打印(" + line + ")", "打印(" + line + ")");
    for (const std::string& m : methods) {
      const Ex arg = literal(Ty::Int);
      put(0, "打印(" + cls + "()." + m + "(), " + cls + "()." + m + "(" + arg.tv + "))",
          "打印(" + cls + "()." + m + "(), " + cls + "()." + m + "(" + arg.py + "))");
    }
    for (const std::string& l : lambdas) put(0, "打印(" + cls + "." + l + "())", "打印(" + cls + "." + l + "())");
    for (const std::string& g : aliases)
      put(0, "打印(" + cls + "." + g + "(" + cls + "()))", "打印(" + cls + "." + g + "(" + cls + "()))");
  }

  // A method whose default reads as the body does and whose body reads the
  // module's names (and the function's parameters) of the same spellings.
  std::string write_method(int indent) {
    const std::string name = fresh("m");
    const Ex d = gen(Ty::Int, 2, At::Body);
    put(indent, "函数 " + name + "(自身, w = " + d.tv + ")：", "def " + name + "(自身, w=" + d.py + "):");
    locals_ = {{"w", Ty::Int}};
    const Ex a = gen(Ty::Int, 2, At::Function), b = gen(any_type(), 2, At::Function);
    locals_.clear();
    put(indent + 1, "返回 [w, " + a.tv + ", " + b.tv + "]", "return [w, " + a.py + ", " + b.py + "]");
    return name;
  }

  // An inline function with a default read as the body reads, its body as
  // a function's.
  std::string write_lambda(int indent) {
    const std::string name = fresh("l");
    const Ty ty = any_type();
    const Ex d = gen(ty, 2, At::Body);
    locals_ = {{"z", ty}};
    const Ex body = gen(any_type(), 2, At::Function);
    locals_.clear();
    put(indent, name + " = 函数(z = " + d.tv + ")：" + body.tv, name + " = lambda z=" + d.py + ": " + body.py);
    return name;
  }

  uint64_t next_ = 0;
  std::vector<Named> module_, own_, params_, vars_, locals_;
  bool in_interpolation_ = false;
  bool fail_here_ = false;  // this class may read a name bound nowhere
  bool failed_ = false;     // it did: the program ends there
};

TEST(GeneratedClasses, MachineWalkerAndPythonAgree) {
  const std::optional<SeedRange> range = generated_seed_range(kDefaultPrograms);
  if (!range) return;
  check_generated_programs(write_generated_programs<ClassProgramWriter>(*range),
                           {std::string(kPythonPrelude), nullptr, kSampleEvery});
}

}  // namespace
}  // namespace tovik::test
