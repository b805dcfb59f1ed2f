/*
 * Turns one constant array of rows into everything the program asks about builtins. The rows are
 * bound once, on first use, into a vector that stays for the life of the process, and
 * build_builtin_table wraps pointers into that vector as values, slipping the exception classes in
 * at a fixed place. list_builtin_names reads the rows directly and needs no binding. Compile-time
 * checks guard the rows and the exception list, so a bad edit there stops the build.
 */
#include "builtins/builtin_table.h"

#include <algorithm>
#include <array>
#include <string>

#include "builtins/builtin_fns.h"
#include "builtins/file.h"
#include "contract/builtin_names.h"

namespace tovik {

namespace {

// Every builtin function, in the order of registration. A value of a builtin
// points at the binding of its row, so the rows live as long as the process.
constexpr bool kVariadic = true;
// Columns are name, parameter names, least argument count, variadic flag, implementation and doc
// text. 范围 names three parameters and requires one, so it takes one to three arguments. The
// implementations index args up to the least count without checking, so lowering a count here
// means adding a check there, as input does with its count of 0.
constexpr NativeFunctionDef kBuiltinFunctions[] = {
    {"打印", {}, 0, kVariadic, builtin::print, "输出内容到屏幕"},
    {"输入", {"提示"}, 0, false, builtin::input, "读取用户输入的一行文本"},
    {"整数", {"值"}, 1, false, builtin::to_int, "把值转成整数"},
    {"小数", {"值"}, 1, false, builtin::to_float, "把值转成小数"},
    {"文本", {"值"}, 1, false, builtin::to_text, "把值转成文本"},
    {builtin_names::kInterpolateText, {"值"}, 1, false, builtin::interpolate_text, ""},
    {"长度", {"值"}, 1, false, builtin::length, "取列表、文本等的长度"},
    {"范围", {"起点", "终点", "步长"}, 1, false, builtin::range, "生成一段整数序列（范围(5)、范围(1, 5)、范围(1, 5, 2)）"},
    {"带下标", {"可迭代", "起始"}, 1, false, builtin::enumerate,
     "带下标(可迭代, 起始=0)：造 [下标, 元素] 对，遍历时想同时拿到序号就用它"},
    {"配对", {"可迭代"}, 1, kVariadic, builtin::zip,
     "配对(甲, 乙, …)：按位置把多个列表配成 [甲[i], 乙[i], …]，长度取最短的那个"},
    {"最大", {"值"}, 1, kVariadic, builtin::maximum, "取列表中的最大值"},
    {"最小", {"值"}, 1, kVariadic, builtin::minimum, "取列表中的最小值"},
    {"总和", {"序列"}, 1, false, builtin::sum, "求列表中所有数的和"},
    {"类型", {"值"}, 1, false, builtin::type_name, "查看值的类型"},
    {"位与", {"甲", "乙"}, 2, false, builtin::bit_and, "位与(甲, 乙)：按位与，标志位/掩码用"},
    {"位或", {"甲", "乙"}, 2, false, builtin::bit_or, "位或(甲, 乙)：按位或"},
    {"位异或", {"甲", "乙"}, 2, false, builtin::bit_xor, "位异或(甲, 乙)：按位异或"},
    {"位取反", {"甲"}, 1, false, builtin::bit_not, "位取反(甲)：按位取反，等价于 -甲 - 1"},
    {"左移", {"值", "位数"}, 2, false, builtin::shift_left, "左移(值, 位数)：值 × 2^位数"},
    {"右移", {"值", "位数"}, 2, false, builtin::shift_right, "右移(值, 位数)：值 ÷ 2^位数（向下取整）"},
    {builtin_names::kCheckArgs, {"规格", "实参", "函数名"}, 3, false, builtin::check_args, ""},
    {"反转", {"值"}, 1, false, builtin::reverse, "反转列表或文本"},
    {"序数", {"字符"}, 1, false, builtin::ordinal, "序数(字符)：取一个字符的 Unicode 码点，序数(\"中\") 给 20013"},
    {"字符", {"码点"}, 1, false, builtin::character,
     "字符(码点)：由一个码点造出字符，字符(20013) 给「中」（与「序数」互为反函数）"},
    {"精确", {"值"}, 1, false, builtin::exact, "精确(\"19.99\")：转成精确小数，金额/对账用它避开浮点误差"},
    {"集合", {"可迭代"}, 0, false, builtin::set_of, "集合(可迭代)：去重造集合（保持首次出现的顺序）；集合() 造空集合"},
    {"打开", {"路径", "模式"}, 1, false, builtin_open, "打开(路径, 模式=读)：返回文件对象，常配「用 … 为 f：」自动关闭"},
    {builtin_names::kMakeModule, {"名字", "成员"}, 2, false, builtin::make_module, ""},
    {builtin_names::kEnterContext, {"对象"}, 1, false, builtin::enter_context,
     "供「用 … 为」脱糖使用：有 进入 就调用，否则返回对象自身"},
    {builtin_names::kExitContext, {"对象"}, 1, false, builtin::exit_context,
     "供「用 … 为」脱糖使用：离开代码块时调用 退出 或 关闭"},
    {"断言", {"条件", "消息"}, 1, false, builtin::assert_true,
     "断言(条件, 消息?)：条件不成立就报错，用来尽早发现「不该发生」"},
    {"是实例", {"值", "类"}, 2, false, builtin::is_instance, "是实例(值, 类)：判断值是不是这个类（或其子类）造出来的"},
    {builtin_names::kSuper, {"实例", "类名"}, 2, false, builtin::super_proxy, "超()：在方法里调基类的同名方法，例如 超().初始化(名字)"},
};
static_assert(native_rows_well_formed(kBuiltinFunctions));

// Builtins whose count refusal has a wording of its own; {} stands for the
// count given. Every other builtin uses the family's wording.
struct ArityText {
  // Must equal the name in the function's row exactly; otherwise the family's wording is used.
  std::string_view name;
  std::string_view text;
};
constexpr ArityText kArityTexts[] = {
    {"范围", "「范围」最多接受 3 个参数"},
    {"带下标", "「带下标」需要 1 到 2 个参数，例如 带下标(列表)"},
    {"配对", "「配对」至少要给一个可迭代对象"},
    {"集合", "「集合」最多接受 1 个参数，但传了 {} 个"},
    {builtin_names::kMakeModule, "$造模块 需要 2 个参数"},
};

// An empty result means the function has no wording of its own. For 集合 called with 3 arguments the
// placeholder becomes 3, giving 「集合」最多接受 1 个参数，但传了 3 个.
std::optional<std::string> builtin_arity_wording(const NativeFunctionDef& fn, size_t count) {
  for (const ArityText& row : kArityTexts) {
    if (row.name != fn.name) continue;
    std::string text(row.text);
    // Only the first placeholder is filled; a text without one is returned as it stands.
    if (size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, std::to_string(count));
    return text;
  }
  return std::nullopt;
}

constexpr NativeModule kBuiltinModule{"", NativeFamily::Builtin, kBuiltinFunctions, nullptr, builtin_arity_wording};

// The exception classes are registered together right after this builtin,
// in this order: every catalogue row marked kExceptionClass, once.
constexpr std::string_view kExceptionsAfter = builtin_names::kExitContext;
// This order is the order of the classes in the finished table.
constexpr ErrorKind kExceptionClasses[] = {
    ErrorKind::Exception,    ErrorKind::RuntimeError, ErrorKind::TypeError,
    ErrorKind::ValueError,   ErrorKind::IndexError,   ErrorKind::KeyError,
    ErrorKind::ZeroDivision, ErrorKind::FileError,    ErrorKind::AssertionError,
};
// Three conditions together prove the match: each listed kind is marked in the catalogue, none is
// listed twice, and the number of marked rows equals the length of the list. A class newly marked
// in the catalogue but not added here makes the totals differ, 10 against 9, and the build fails.
constexpr bool lists_every_exception_class_once() {
  size_t classes = 0;
  for (const ErrorRow& row : kErrorRows) classes += row.exception_class();
  for (ErrorKind kind : kExceptionClasses) {
    if (!error_row(kind).exception_class()) return false;
    if (std::count(std::begin(kExceptionClasses), std::end(kExceptionClasses), kind) != 1) return false;
  }
  return classes == std::size(kExceptionClasses);
}
static_assert(lists_every_exception_class_once());

// Table values keep pointers to this vector's elements, so it must never grow or be rebuilt;
// handing it out as const keeps it that way. The static is initialised on the first call, once
// even if several threads arrive together.
const std::vector<NativeFunction>& bound_builtins() {
  static const std::vector<NativeFunction> bound = bind_native_module(kBuiltinModule);
  return bound;
}

}  // namespace

const NativeModule& builtin_module() { return kBuiltinModule; }

std::vector<BuiltinEntry> build_builtin_table() {
  const std::vector<NativeFunction>& bound = bound_builtins();
  std::vector<BuiltinEntry> table;
  table.reserve(bound.size() + std::size(kExceptionClasses));
  // Iterates by reference because the address of fn is stored in the value; a copy would leave a
  // dangling pointer after each turn.
  for (const NativeFunction& fn : bound) {
    table.push_back({fn.def->name, Value::native(&fn)});
    // The classes enter the table only through this match, so kExceptionsAfter must stay the name
    // of a row. 断言 and the rows below it therefore follow the exception classes.
    if (fn.def->name == kExceptionsAfter)
      for (ErrorKind id : kExceptionClasses) table.push_back({exception_type_name(id), Value::exception_type(id)});
  }
  return table;
}

std::vector<std::string> list_builtin_names() {
  std::vector<std::string> names;
  // Exception classes have no row in this array, so they stay out without a test.
  for (const NativeFunctionDef& def : kBuiltinFunctions)
    if (!builtin_names::is_hidden(def.name)) names.emplace_back(def.name);
  std::sort(names.begin(), names.end());  // byte order of UTF-8 is code point order
  return names;
}

}  // namespace tovik
