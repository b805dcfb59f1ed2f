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
//
// The body's expressions read the names it bound before them (the scope
// analysis marks those reads): such a read loads the slot of the name's
// latest Assign, and a method whose name is read so is also kept in a slot
// (DUP_TOP; STORE_FAST $tmp) as it is made. Where a conditional
// expression's function reads a name, the name is a cell of the code
// around the class instead (the class's hidden name): its Assign and its
// method store there (STORE_DEREF), its attribute is loaded from there
// (LOAD_DEREF), and so is every read of it.
#include "frontend/compile/compiler_internal.h"

namespace tovik {
namespace {

struct PendingAttribute {
  std::string name;
  int64_t slot;  // a local slot, or the cell's index when `cell`
  bool cell;
  Pos pos;
};

// Where the class keeps a value of one of its names: the cell of its
// hidden name, else a new slot.
struct Kept {
  int64_t index;
  bool cell;
};

Kept place_for(CompilerState& st, const std::string& hidden) {
  const CompileScope& around = st.current_scope();
  if (around.cellvars.count(hidden)) return {scope_cell_index(around, hidden), true};
  return {allocate_hidden_slot(st), false};
}

// Stores the value on the stack there; a read of the name in the body
// from now on finds it.
void keep(CompilerState& st, Kept at, const std::string& hidden, bool read, Pos pos) {
  emit(st, at.cell ? Op::STORE_DEREF : Op::STORE_FAST, pos, at.index);
  if (read && !at.cell) st.class_slots[hidden] = at.index;
}

}  // namespace

bool compile_class_read(CompilerState& st, const AstNode& read, Pos pos) {
  auto found = st.scopes.class_reads.find(&read);
  if (found == st.scopes.class_reads.end()) return false;
  const std::string& hidden = found->second;
  const CompileScope& s = st.current_scope();
  if (s.cellvars.count(hidden) || s.freevars.count(hidden)) {
    emit(st, Op::LOAD_DEREF, pos, scope_cell_index(s, hidden));
    return true;
  }
  auto slot = st.class_slots.find(hidden);
  if (slot == st.class_slots.end()) compiler_internal_failure("（内部）类体读的名字「" + hidden + "」没有槽位");
  emit(st, Op::LOAD_FAST, pos, slot->second);
  return true;
}

void compile_class_def(CompilerState& st, const AstNode& def) {
  const Pos pos = pos_of(def);
  emit_load_const(st, Constant::none(), pos);
  emit(st, Op::POP_TOP, pos);

  const AstValue& base = field(def, FieldKey::Base);
  const bool has_base = base.is_str();
  if (has_base && !compile_class_read(st, def, pos)) emit_load_name(st, base.as_str(), pos);

  // The names of the body that its expressions read.
  auto kept = st.scopes.class_kept.find(&def);
  auto is_read = [&](const std::string& name) {
    return kept != st.scopes.class_kept.end() && kept->second.count(name) != 0;
  };
  std::unordered_map<std::string, int64_t> outer_slots = std::move(st.class_slots);
  st.class_slots.clear();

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
          const AstNode* target = node_field(*stmt, FieldKey::Target);
          std::string name = target ? text_field(*target, FieldKey::Id) : std::string();
          const std::string hidden = class_hidden_name(def, name);
          const Kept at = place_for(st, hidden);
          compile_expression(st, field(*stmt, FieldKey::Value));
          keep(st, at, hidden, is_read(name), pos_of(*stmt));
          attributes.push_back({std::move(name), at.index, at.cell, pos_of(*stmt)});
          break;
        }
        case NodeKind::FuncDef: {
          compile_function_def(st, *stmt);
          ++methods;
          const std::string name = text_field(*stmt, FieldKey::Name);
          if (is_read(name)) {
            const std::string hidden = class_hidden_name(def, name);
            emit(st, Op::DUP_TOP, pos_of(*stmt));
            keep(st, place_for(st, hidden), hidden, true, pos_of(*stmt));
          }
          break;
        }
        default:
          break;
      }
    }
  }
  st.class_slots = std::move(outer_slots);

  emit_load_const(st, Constant::of_str(text_field(def, FieldKey::Name)), pos);
  emit(st, Op::BUILD_CLASS, pos, methods, has_base ? 1 : 0, 0);
  for (const PendingAttribute& attr : attributes) {
    emit(st, Op::DUP_TOP, attr.pos);
    emit(st, attr.cell ? Op::LOAD_DEREF : Op::LOAD_FAST, attr.pos, attr.slot);
    emit(st, Op::SET_ATTR, attr.pos, intern_name(st, attr.name));
  }
  emit_store_name(st, text_field(def, FieldKey::Name), pos);
}

}  // namespace tovik
