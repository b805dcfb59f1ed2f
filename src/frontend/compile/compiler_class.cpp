// Class definitions.
//
// A class body has no scope of its own: attribute values are computed in
// the code around the class into hidden local slots, methods become
// function values left on the stack for BUILD_CLASS, and the attributes are
// set on the new class afterwards:
//
//   LOAD_CONST 空; POP_TOP                   (the statement's mark)
//   [load base]
//   per body statement, in order:
//     Pass:     LOAD_CONST 空; POP_TOP
//     Assign:   value; STORE_FAST $tmp
//     FuncDef:  the method's cells, defaults and MAKE_FUNCTION
//   LOAD_CONST name; BUILD_CLASS methods has_base
//   per attribute: DUP_TOP; LOAD_FAST $tmp; SET_ATTR name
//   store the class under its name
//
// So at run time the base is resolved first, then the attribute values and
// method definitions in body order, then the class is built, its attributes
// set in body order, and finally its name bound. A compound assignment in a
// class body sets the attribute to the plain value of its right-hand side;
// an Assign whose target has no id sets the attribute "". Other statements
// produce no code (the parser admits none).
#include "frontend/compile/compiler_internal.h"

namespace tovik {
namespace {

struct PendingAttribute {
  std::string name;
  int64_t slot;
  Pos pos;
};

}  // namespace

void compile_class_def(CompilerState& st, const AstNode& def) {
  const Pos pos = pos_of(def);
  emit_load_const(st, Constant::none(), pos);
  emit(st, Op::POP_TOP, pos);

  const AstValue& base = field(def, FieldKey::Base);
  const bool has_base = base.is_str();
  if (has_base) emit_load_name(st, base.as_str(), pos);

  std::vector<PendingAttribute> attributes;
  int64_t methods = 0;
  if (const AstList* body = field(def, FieldKey::Body).list_if()) {
    for (const AstValue& item : *body) {
      const AstNode* stmt = item.node_if();
      if (!stmt) continue;
      switch (stmt->kind) {
        case NodeKind::Pass:
          emit_load_const(st, Constant::none(), pos_of(*stmt));
          emit(st, Op::POP_TOP, pos_of(*stmt));
          break;
        case NodeKind::Assign: {
          const int64_t slot = allocate_hidden_slot(st);
          compile_expression(st, field(*stmt, FieldKey::Value));
          emit(st, Op::STORE_FAST, pos_of(*stmt), slot);
          const AstNode* target = node_field(*stmt, FieldKey::Target);
          attributes.push_back({target ? text_field(*target, FieldKey::Id) : std::string(), slot, pos_of(*stmt)});
          break;
        }
        case NodeKind::FuncDef:
          compile_function_def(st, *stmt);
          ++methods;
          break;
        default:
          break;
      }
    }
  }

  emit_load_const(st, Constant::of_str(text_field(def, FieldKey::Name)), pos);
  emit(st, Op::BUILD_CLASS, pos, methods, has_base ? 1 : 0, 0);
  for (const PendingAttribute& attr : attributes) {
    emit(st, Op::DUP_TOP, attr.pos);
    emit(st, Op::LOAD_FAST, attr.pos, attr.slot);
    emit(st, Op::SET_ATTR, attr.pos, intern_name(st, attr.name));
  }
  emit_store_name(st, text_field(def, FieldKey::Name), pos);
}

}  // namespace tovik
