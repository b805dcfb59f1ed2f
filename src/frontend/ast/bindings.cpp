/*
 * Gives each binding kind its fixed label, as a view of a string literal that stays valid for the
 * whole run.
 */
#include "frontend/ast/bindings.h"

namespace tovik {

std::string_view binding_kind_label(BindingKind kind) noexcept {
  switch (kind) {
    case BindingKind::Parameter: return "形参";
    case BindingKind::LoopVariable: return "循环变量";
    case BindingKind::ComprehensionVariable: return "推导式变量";
    case BindingKind::Import: return "导入名";
    case BindingKind::CatchName: return "捕获名";
    case BindingKind::Assignment: return "变量";
    case BindingKind::Function: return "函数名";
    case BindingKind::Class: return "类名";
  }
  // Reached only by a value outside the enumerators.
  return "";
}

}  // namespace tovik
