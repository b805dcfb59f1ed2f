#include "runtime/errors.h"

#include <array>

#include "runtime/errcodes.h"
#include "runtime/result.h"
#include "runtime/value.h"

namespace tovik {

namespace {

struct KindRow {
  std::string_view kind;
  std::string_view parent;  // empty: none
  std::string_view code;    // empty: none
  std::string_view title;   // empty: the kind itself
};

constexpr std::array<KindRow, 14> kKinds = {{
    {"异常", "", "E2009", ""},
    {"运行期错误", "异常", "", ""},
    {"类型错误", "运行期错误", "E2002", ""},
    {"值错误", "运行期错误", "E2005", "数值不对"},
    {"索引错误", "运行期错误", "E2003", "索引越界"},
    {"键错误", "运行期错误", "E2004", "找不到这个键"},
    {"除零错误", "运行期错误", "E2001", "不能除以零"},
    {"文件错误", "运行期错误", "E2007", ""},
    {"断言错误", "运行期错误", "E2008", "断言没通过"},
    {"这个东西不能调用", "", "E2006", ""},
    {"输入结束", "", "E2010", ""},
    {"程序被中断", "", "E2100", ""},
    {"找不到这个名字", "", "E0301", ""},
    {"找不到这个函数", "", "E0302", ""},
}};

const KindRow* find_kind(std::string_view kind) {
  for (const auto& row : kKinds)
    if (row.kind == kind) return &row;
  return nullptr;
}

std::optional<std::string> owned_code(std::string_view kind) {
  if (auto code = error_code_for_kind(kind)) return std::string(*code);
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> error_code_for_kind(std::string_view kind) {
  const KindRow* row = find_kind(kind);
  if (!row || row->code.empty()) return std::nullopt;
  return row->code;
}

std::optional<std::string_view> error_kind_parent(std::string_view kind) {
  const KindRow* row = find_kind(kind);
  if (!row || row->parent.empty()) return std::nullopt;
  return row->parent;
}

std::string_view error_title_for_kind(std::string_view kind) {
  const KindRow* row = find_kind(kind);
  if (!row || row->title.empty()) return kind;
  return row->title;
}

RunError run_error(std::string_view kind, std::string message) {
  RunError e;
  e.kind = std::string(kind);
  e.message = std::move(message);
  e.code = owned_code(kind);
  return e;
}

RunError run_error_from_strs(std::string_view kind, std::string_view message) {
  return run_error(kind, std::string(message));
}

RunError run_error_with_hint(std::string_view kind, std::string message, std::string hint) {
  RunError e = run_error(kind, std::move(message));
  e.hint = std::move(hint);
  return e;
}

RunError run_error_generic(std::string message, std::optional<std::string> hint) {
  RunError e = run_error("运行期错误", std::move(message));
  e.hint = std::move(hint);
  e.code = "E2000";
  return e;
}

RunError run_error_from_diagnostic(const SyntaxError& diag) {
  RunError e;
  e.kind = std::string(error_title_for_code(diag.code).value_or(""));
  e.message = diag.message;
  e.hint = diag.hint;
  e.fix = diag.fix;
  e.code = diag.code;
  e.line = diag.line == 0 ? 1 : diag.line;
  e.col = diag.col == 0 ? 1 : diag.col;
  e.span = diag.span;
  return e;
}

}  // namespace tovik
