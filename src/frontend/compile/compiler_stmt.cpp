// Statements. Each layout below is what the machine's block protocol
// expects: loops set up a LoopBlock whose break target begins with the
// POP_BLOCK (after popping the iterator of 遍历) and whose continue target
// lies inside the loop; a 尝试 sets up a TryBlock whose handler begins with
// CHECK_SIGNAL, so that a break or continue leaving the statement runs the
// 最终 body on its way out. Break and continue themselves compile to
// BREAK_LOOP / CONTINUE_LOOP wherever they stand; the machine resolves them.
#include "frontend/compile/compiler_internal.h"

namespace tovik {
namespace {

bool is_module_scope(const CompilerState& st) { return st.current_scope().kind == CompileScope::Module; }

void compile_value_or_none(CompilerState& st, const AstValue& value, Pos pos) {
  if (value.is_null()) {
    emit_load_const(st, Constant::none(), pos);
  } else {
    compile_expression(st, value);
  }
}

// Import: the alias enters the name table before the module name.
void compile_import(CompilerState& st, const AstNode& node, Pos pos) {
  const AstValue& alias_value = field(node, FieldKey::Alias);
  const bool has_alias = alias_value.is_str() && !alias_value.as_str().empty();
  const int64_t c = has_alias ? intern_name(st, alias_value.as_str()) : -1;
  int64_t b = 0;
  const AstValue& from_python = field(node, FieldKey::FromPython);
  const AstValue& from_local = field(node, FieldKey::FromLocal);
  if (from_python.is_bool() && from_python.as_bool()) {
    b = 1;
  } else if (from_local.is_bool() && from_local.as_bool()) {
    b = 2;
  }
  const std::string name = text_field(node, FieldKey::Name);
  emit(st, Op::IMPORT, pos, intern_name(st, name), b, c);
  emit_store_name(st, has_alias ? alias_value.as_str() : name, pos);
}

//   for each [test, body]:  test; POP_JUMP_IF_FALSE next; body; JUMP end; next:
//   orelse
//   end:
void compile_if(CompilerState& st, const AstNode& node, Pos pos) {
  std::vector<size_t> to_end;
  if (const AstList* branches = field(node, FieldKey::Branches).list_if()) {
    for (const AstValue& branch : *branches) {
      const AstList* pair = branch.list_if();
      if (!pair || pair->size() < 2) continue;
      compile_expression(st, (*pair)[0]);
      size_t to_next = emit(st, Op::POP_JUMP_IF_FALSE, pos_of((*pair)[0]));
      compile_block(st, (*pair)[1]);
      to_end.push_back(emit(st, Op::JUMP, pos));
      patch_a(st, to_next, here(st));
    }
  }
  compile_block(st, field(node, FieldKey::Orelse));
  for (size_t j : to_end) patch_a(st, j, here(st));
}

//   SETUP_LOOP top exit
//   top: test; POP_JUMP_IF_FALSE exit
//   body; JUMP top
//   exit: POP_BLOCK
void compile_while(CompilerState& st, const AstNode& node, Pos pos) {
  size_t setup = emit(st, Op::SETUP_LOOP, pos);
  const int64_t top = here(st);
  patch_a(st, setup, top);
  compile_expression(st, field(node, FieldKey::Test));
  size_t to_exit = emit(st, Op::POP_JUMP_IF_FALSE, pos);
  compile_block(st, field(node, FieldKey::Body));
  emit(st, Op::JUMP, pos, top);
  patch_a(st, to_exit, here(st));
  patch_b(st, setup, here(st));
  emit(st, Op::POP_BLOCK, pos);
}

//   iter; GET_ITER; SETUP_LOOP top break
//   top: FOR_ITER done; store target
//   body; JUMP top
//   done: POP_BLOCK; JUMP end
//   break: POP_TOP; POP_BLOCK
//   end:
// The LoopBlock records the depth with the iterator on the stack: a break
// arrives with the iterator on top, while FOR_ITER has popped it at done.
void compile_for(CompilerState& st, const AstNode& node, Pos pos) {
  const AstNode* target = node_field(node, FieldKey::Target);
  if (!target) compiler_internal_failure("（内部）遍历的循环变量不是语法节点");
  compile_expression(st, field(node, FieldKey::Iter));
  emit(st, Op::GET_ITER, pos);
  size_t setup = emit(st, Op::SETUP_LOOP, pos);
  const int64_t top = here(st);
  patch_a(st, setup, top);
  size_t for_iter = emit(st, Op::FOR_ITER, pos);
  emit_store_name(st, text_field(*target, FieldKey::Id), pos);
  compile_block(st, field(node, FieldKey::Body));
  emit(st, Op::JUMP, pos, top);
  patch_a(st, for_iter, here(st));
  emit(st, Op::POP_BLOCK, pos);
  size_t to_end = emit(st, Op::JUMP, pos);
  patch_b(st, setup, here(st));
  emit(st, Op::POP_TOP, pos);
  emit(st, Op::POP_BLOCK, pos);
  patch_a(st, to_end, here(st));
}

//   times; LOOP_SETUP s; SETUP_LOOP next exit
//   top: LOAD_FAST s; LOAD_CONST 0; COMPARE >; POP_JUMP_IF_FALSE exit
//   body
//   next: LOAD_FAST s; LOAD_CONST 1; BIN_OP -; STORE_FAST s; JUMP top
//   exit: POP_BLOCK
void compile_loop(CompilerState& st, const AstNode& node, Pos pos) {
  const int64_t slot = allocate_hidden_slot(st);
  compile_expression(st, field(node, FieldKey::Times));
  emit(st, Op::LOOP_SETUP, pos, slot);
  size_t setup = emit(st, Op::SETUP_LOOP, pos);
  const int64_t top = here(st);
  emit(st, Op::LOAD_FAST, pos, slot);
  emit_load_const(st, Constant::of_int(0), pos);
  emit(st, Op::COMPARE, pos, 3);
  size_t to_exit = emit(st, Op::POP_JUMP_IF_FALSE, pos);
  compile_block(st, field(node, FieldKey::Body));
  patch_a(st, setup, here(st));
  emit(st, Op::LOAD_FAST, pos, slot);
  emit_load_const(st, Constant::of_int(1), pos);
  emit(st, Op::BIN_OP, pos, 1);
  emit(st, Op::STORE_FAST, pos, slot);
  emit(st, Op::JUMP, pos, top);
  patch_a(st, to_exit, here(st));
  patch_b(st, setup, here(st));
  emit(st, Op::POP_BLOCK, pos);
}

int64_t star_index_operand(const AstValue& v) {
  if (v.is_int()) return v.as_int();
  if (v.is_null()) return -1;
  if (v.is_bool()) return v.as_bool() ? 1 : 0;
  return 0;
}

// The target's object (and index) is always evaluated before the value; a
// compound operator reads the target once and writes it back.
void compile_assign(CompilerState& st, const AstNode& node, Pos pos) {
  const AstNode* target = node_field(node, FieldKey::Target);
  if (!target) compiler_internal_failure("不支持的赋值目标");
  const AstValue& op_value = field(node, FieldKey::Op);
  const std::string op = op_value.is_str() ? op_value.as_str() : std::string();
  const bool plain = op == "=";
  const AstValue& value = field(node, FieldKey::Value);

  switch (target->kind) {
    case NodeKind::Name: {
      const std::string id = text_field(*target, FieldKey::Id);
      if (plain) {
        compile_expression(st, value);
      } else {
        emit_load_name(st, id, pos);
        compile_expression(st, value);
        emit(st, Op::BIN_OP, pos, compound_operator_code(op));
      }
      emit_store_name(st, id, pos);
      break;
    }
    case NodeKind::Attr: {
      const int64_t attr = intern_name(st, text_field(*target, FieldKey::Attr));
      compile_expression(st, field(*target, FieldKey::Obj));
      if (plain) {
        compile_expression(st, value);
      } else {
        emit(st, Op::DUP_TOP, pos);
        emit(st, Op::GET_ATTR, pos, attr);
        compile_expression(st, value);
        emit(st, Op::BIN_OP, pos, compound_operator_code(op));
      }
      emit(st, Op::SET_ATTR, pos, attr);
      break;
    }
    case NodeKind::Subscript:
      compile_expression(st, field(*target, FieldKey::Obj));
      compile_expression(st, field(*target, FieldKey::Index));
      if (plain) {
        compile_expression(st, value);
      } else {
        emit(st, Op::DUP_TWO, pos);
        emit(st, Op::GET_ITEM, pos);
        compile_expression(st, value);
        emit(st, Op::BIN_OP, pos, compound_operator_code(op));
      }
      emit(st, Op::SET_ITEM, pos);
      break;
    case NodeKind::TargetList: {
      // The operator of an unpacking assignment is ignored: it always binds.
      const AstValue& names_value = field(*target, FieldKey::Names);
      const AstList* names = names_value.list_if();
      const int64_t count = names ? static_cast<int64_t>(names->size()) : 0;
      compile_expression(st, value);
      emit(st, Op::UNPACK, pos, count, star_index_operand(field(*target, FieldKey::StarIndex)));
      if (names) {
        for (const AstValue& n : *names) {
          const AstNode* name = n.node_if();
          if (!name) compiler_internal_failure("（内部）解包赋值的目标不是语法节点");
          emit_store_name(st, text_field(*name, FieldKey::Id), pos);
        }
      }
      break;
    }
    default:
      compiler_internal_failure("不支持的赋值目标");
  }
}

// The 尝试 statement. F is whether a 最终 body exists.
//
//   SETUP_TRY handlers finally(F) | -1
//   body; POP_TRY; JUMP finally
//   handlers: CHECK_SIGNAL rethrow
//   per clause:  [type; MATCH_EXC; POP_JUMP_IF_FALSE next]
//                STORE name | POP_TOP
//                [SETUP_TRY rethrow finally]  (F)
//                clause body
//                [POP_TRY]  (F)
//                JUMP finally
//                next:
//   rethrow: [最终 body, first copy] (F); THROW
//   finally: [最终 body, second copy; END_FINALLY] (F)
//
// The first 最终 copy serves the exceptional paths and signals and ends by
// raising again; the second serves normal completion and returns and ends
// with END_FINALLY. With F, each clause body runs under a TryBlock of its
// own whose handler is the first copy itself: whatever leaves the clause
// body abnormally — a new error as much as a break or a continue — runs the
// 最终 body and is then raised or resumed further out, while a return runs
// the second copy through the block's finally target. (A handler that
// re-raised an error at once, without the 最终 body, would let an error in a
// clause body skip the 最终 body that a break from the same place runs.)
void compile_try(CompilerState& st, const AstNode& node, Pos pos) {
  const AstValue& finalbody = field(node, FieldKey::Finalbody);
  const bool has_finally = !finalbody.is_null();

  const size_t setup = emit(st, Op::SETUP_TRY, pos, 0, has_finally ? 0 : -1);
  compile_block(st, field(node, FieldKey::Body));
  emit(st, Op::POP_TRY, pos);
  std::vector<size_t> jumps_to_finally{emit(st, Op::JUMP, pos)};

  patch_a(st, setup, here(st));
  const size_t check_signal = emit(st, Op::CHECK_SIGNAL, pos);
  std::vector<size_t> clause_setups;  // handler: rethrow; finally target: finally
  if (const AstList* handlers = field(node, FieldKey::Handlers).list_if()) {
    for (const AstValue& h : *handlers) {
      const AstNode* handler = h.node_if();
      if (!handler) continue;
      const Pos hpos = pos_of(*handler);
      const AstValue& type = field(*handler, FieldKey::Type);
      std::optional<size_t> to_next;
      if (!type.is_null()) {
        compile_expression(st, type);
        emit(st, Op::MATCH_EXC, hpos);
        to_next = emit(st, Op::POP_JUMP_IF_FALSE, hpos);
      }
      const AstValue& name = field(*handler, FieldKey::Name);
      if (name.is_str() && !name.as_str().empty()) {
        emit_store_name(st, name.as_str(), hpos);
      } else {
        emit(st, Op::POP_TOP, hpos);
      }
      if (has_finally) clause_setups.push_back(emit(st, Op::SETUP_TRY, hpos));
      compile_block(st, field(*handler, FieldKey::Body));
      if (has_finally) emit(st, Op::POP_TRY, hpos);
      jumps_to_finally.push_back(emit(st, Op::JUMP, hpos));
      if (to_next) patch_a(st, *to_next, here(st));
    }
  }

  const int64_t rethrow = here(st);
  patch_a(st, check_signal, rethrow);
  for (size_t at : clause_setups) patch_a(st, at, rethrow);
  if (has_finally) compile_block(st, finalbody);
  emit(st, Op::THROW, pos);

  const int64_t finally_target = here(st);
  for (size_t at : jumps_to_finally) patch_a(st, at, finally_target);
  if (has_finally) {
    patch_b(st, setup, finally_target);
    for (size_t at : clause_setups) patch_b(st, at, finally_target);
    compile_block(st, finalbody);
    emit(st, Op::END_FINALLY, pos);
  }
}

}  // namespace

void compile_statement(CompilerState& st, const AstValue& statement) {
  const AstNode* node = statement.node_if();
  if (!node) return;
  const Pos pos = pos_of(*node);
  switch (node->kind) {
    case NodeKind::ExprStmt:
      compile_expression(st, field(*node, FieldKey::Expr));
      emit(st, is_module_scope(st) ? Op::STORE_LAST : Op::POP_TOP, pos);
      break;
    case NodeKind::Pass: {
      size_t at = emit_load_const(st, Constant::none(), pos);
      st.code.instrs[at].stmt_line = statement_line(statement);
      emit(st, Op::POP_TOP, pos);
      break;
    }
    case NodeKind::Return:
      compile_value_or_none(st, field(*node, FieldKey::Value), pos);
      emit(st, Op::RETURN, pos);
      break;
    case NodeKind::Raise:
      compile_value_or_none(st, field(*node, FieldKey::Value), pos);
      emit(st, Op::THROW, pos);
      break;
    case NodeKind::Break:
      emit(st, Op::BREAK_LOOP, pos);
      break;
    case NodeKind::Continue:
      emit(st, Op::CONTINUE_LOOP, pos);
      break;
    case NodeKind::Import:
      compile_import(st, *node, pos);
      break;
    case NodeKind::If:
      compile_if(st, *node, pos);
      break;
    case NodeKind::While:
      compile_while(st, *node, pos);
      break;
    case NodeKind::For:
      compile_for(st, *node, pos);
      break;
    case NodeKind::Loop:
      compile_loop(st, *node, pos);
      break;
    case NodeKind::Assign:
      compile_assign(st, *node, pos);
      break;
    case NodeKind::FuncDef:
      compile_function_def(st, *node);
      emit_store_name(st, text_field(*node, FieldKey::Name), pos);
      break;
    case NodeKind::ClassDef:
      compile_class_def(st, *node);
      break;
    case NodeKind::Try:
      compile_try(st, *node, pos);
      break;
    default:
      compiler_internal_failure("还不支持的语句：" + std::string(node_kind_name(node->kind)));
  }
}

}  // namespace tovik
