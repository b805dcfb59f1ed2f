#include "builtins/builtin_table.h"

#include <algorithm>
#include <array>

#include "builtins/builtin_fns.h"
#include "builtins/file.h"

namespace tovik {

namespace {

// Every builtin function, in the order of registration. A Value of a builtin
// points at its row here, so the rows live as long as the process.
constexpr std::array<NativeFunctionDef, 33> kBuiltinFunctions = {{
    {"打印", builtin::print},
    {"输入", builtin::input},
    {"整数", builtin::to_int},
    {"小数", builtin::to_float},
    {"文本", builtin::to_text},
    {"$文本", builtin::interpolate_text},
    {"长度", builtin::length},
    {"范围", builtin::range},
    {"带下标", builtin::enumerate},
    {"配对", builtin::zip},
    {"最大", builtin::maximum},
    {"最小", builtin::minimum},
    {"总和", builtin::sum},
    {"类型", builtin::type_name},
    {"位与", builtin::bit_and},
    {"位或", builtin::bit_or},
    {"位异或", builtin::bit_xor},
    {"位取反", builtin::bit_not},
    {"左移", builtin::shift_left},
    {"右移", builtin::shift_right},
    {"检查实参", builtin::check_args},
    {"反转", builtin::reverse},
    {"序数", builtin::ordinal},
    {"字符", builtin::character},
    {"精确", builtin::exact},
    {"集合", builtin::set_of},
    {"打开", builtin_open},
    {"$造模块", builtin::make_module},
    {"进入上下文", builtin::enter_context},
    {"退出上下文", builtin::exit_context},
    {"断言", builtin::assert_true},
    {"是实例", builtin::is_instance},
    {"超", builtin::super_proxy},
}};

// The exception classes are registered together right after this builtin,
// in this order: every catalogue row marked kExceptionClass, once.
constexpr std::string_view kExceptionsAfter = "退出上下文";
constexpr ErrorKind kExceptionClasses[] = {
    ErrorKind::Exception, ErrorKind::RuntimeError, ErrorKind::TypeError,    ErrorKind::ValueError,     ErrorKind::IndexError,
    ErrorKind::KeyError,  ErrorKind::ZeroDivision, ErrorKind::FileError,    ErrorKind::AssertionError,
};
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

// Names the compiler and the frontend use in generated code; callable, but
// left out of every listing.
bool is_hidden(std::string_view name) { return name.starts_with("$") || name == "检查实参"; }

}  // namespace

std::vector<BuiltinEntry> build_builtin_table() {
  std::vector<BuiltinEntry> table;
  table.reserve(kBuiltinFunctions.size() + std::size(kExceptionClasses));
  for (const NativeFunctionDef& def : kBuiltinFunctions) {
    table.push_back({def.name, Value::native(&def)});
    if (def.name == kExceptionsAfter)
      for (ErrorKind id : kExceptionClasses) table.push_back({exception_type_name(id), Value::exception_type(id)});
  }
  return table;
}

std::vector<std::string> list_builtin_names() {
  std::vector<std::string> names;
  for (const NativeFunctionDef& def : kBuiltinFunctions)
    if (!is_hidden(def.name)) names.emplace_back(def.name);
  std::sort(names.begin(), names.end());  // byte order of UTF-8 is code point order
  return names;
}

}  // namespace tovik
