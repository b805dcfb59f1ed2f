// Expressions: each layout leaves exactly one value on the operand stack.
// Operands are evaluated in written order (left before right, object before
// index, function before arguments), and nothing is folded at compile time.
#include <algorithm>

#include "contract/builtin_names.h"
#include "frontend/compile/compiler_internal.h"

namespace tovik {
namespace {

// The elements a list literal puts on the operand stack at once; a longer
// literal is built in chunks of this many.
constexpr size_t kListLiteralChunk = 4096;

Constant scalar_constant(const AstValue& value) {
  switch (value.tag()) {
    case AstValue::Tag::Null: return Constant::none();
    case AstValue::Tag::Bool: return Constant::of_bool(value.as_bool());
    case AstValue::Tag::Int: return Constant::of_int(value.as_int());
    case AstValue::Tag::BigInt: return Constant::of_big_int(value.as_big_int());
    case AstValue::Tag::Float: return Constant::of_float(value.as_float());
    case AstValue::Tag::Str: return Constant::of_str(value.as_str());
    case AstValue::Tag::List:
    case AstValue::Tag::Node: break;
  }
  compiler_internal_failure("常量池里出现了非标量值");
}

int64_t compare_code(std::string_view op) {
  if (std::optional<int> code = operator_code(kCompareOpSymbols, op)) return *code;
  compiler_internal_failure("比较运算符");
}

size_t list_size(const AstValue& v) {
  const AstList* items = v.list_if();
  return items ? items->size() : 0;
}

void compile_each(CompilerState& st, const AstValue& list) {
  if (const AstList* items = list.list_if()) {
    for (const AstValue& item : *items) compile_expression(st, item);
  }
}

// The result is always a truth value, never an operand: 与 is true only when
// every value is truthy, 或 as soon as one is; evaluation stops at the
// first value that decides.
//
//   v1; J short; ... vn; J short; LOAD_CONST done; JUMP end
//   short: LOAD_CONST decided; end:
// where J is POP_JUMP_IF_FALSE for 与 and POP_JUMP_IF_TRUE for 或.
void compile_bool_op(CompilerState& st, const AstNode& node, Pos pos) {
  const AstList* values = field(node, FieldKey::Values).list_if();
  if (!values || values->empty()) compiler_internal_failure("（内部）「与/或」没有运算对象");
  const AstValue& op = field(node, FieldKey::Op);
  const bool is_and = op.is_str() && op.as_str() == "与";
  const Op jump = is_and ? Op::POP_JUMP_IF_FALSE : Op::POP_JUMP_IF_TRUE;
  std::vector<size_t> to_short;
  for (size_t i = 0; i < values->size(); ++i) {
    compile_expression(st, (*values)[i]);
    const bool last = i + 1 == values->size();
    to_short.push_back(emit(st, jump, last ? pos : pos_of((*values)[i])));
  }
  emit_load_const(st, Constant::of_bool(is_and), pos);
  size_t to_end = emit(st, Op::JUMP, pos);
  for (size_t j : to_short) patch_a(st, j, here(st));
  emit_load_const(st, Constant::of_bool(!is_and), pos);
  patch_a(st, to_end, here(st));
}

// A chain a < b < c evaluates each middle operand once and keeps it under
// the running result:
//
//   a; b; DUP_TOP; ROT_THREE; COMPARE; JUMP_IF_FALSE_OR_POP cleanup
//   c; COMPARE; JUMP end
//   cleanup: ROT_TWO; POP_TOP      ([middle, false] -> [false])
//   end:
void compile_compare(CompilerState& st, const AstNode& node, Pos pos) {
  const std::vector<std::string> ops = ast_text_list(field(node, FieldKey::Ops));
  const AstList* comparators = field(node, FieldKey::Comparators).list_if();
  const size_t m = std::min(ops.size(), comparators ? comparators->size() : 0);
  const size_t k = ops.size();
  compile_expression(st, field(node, FieldKey::Left));
  std::vector<size_t> to_cleanup;
  for (size_t j = 0; j < m; ++j) {
    compile_expression(st, (*comparators)[j]);
    const bool middle = j + 1 != k;
    if (middle) {
      emit(st, Op::DUP_TOP, pos);
      emit(st, Op::ROT_THREE, pos);
    }
    emit(st, Op::COMPARE, pos, compare_code(ops[j]));
    if (middle) to_cleanup.push_back(emit(st, Op::JUMP_IF_FALSE_OR_POP, pos));
  }
  if (to_cleanup.empty()) return;
  size_t to_end = emit(st, Op::JUMP, pos);
  for (size_t j : to_cleanup) patch_a(st, j, here(st));
  emit(st, Op::ROT_TWO, pos);
  emit(st, Op::POP_TOP, pos);
  patch_a(st, to_end, here(st));
}

// A comprehension runs inline: no scope, no loop block, no code object of
// its own. Its target is a variable of the enclosing body; the list or dict
// being built lives in a hidden local slot, even at module level.
//
//   list: iter; GET_ITER; BUILD_LIST 0; STORE_FAST s
//   dict: BUILD_DICT 0; STORE_FAST s; iter; GET_ITER
//   top: FOR_ITER done; store target
//   [condition; POP_JUMP_IF_FALSE skip]
//   list: LOAD_FAST s; GET_ATTR 追加; elt; CALL 1; POP_TOP
//   dict: LOAD_FAST s; key; value; SET_ITEM
//   skip: JUMP top
//   done: LOAD_FAST s
//
// A list is made once its iterator is, so that the machine can give it room
// for as many items as the iterator has (vm/fuse.cpp); the list stays out
// of sight until the loop starts either way.
void compile_comprehension(CompilerState& st, const AstNode& node, Pos pos) {
  const int64_t slot = allocate_hidden_slot(st);
  const AstValue& kind = field(node, FieldKey::Kind);
  const bool is_list = kind.is_str() && kind.as_str() == "list";
  if (is_list) {
    compile_expression(st, field(node, FieldKey::Iter));
    emit(st, Op::GET_ITER, pos);
    emit(st, Op::BUILD_LIST, pos, 0);
    emit(st, Op::STORE_FAST, pos, slot);
  } else {
    emit(st, Op::BUILD_DICT, pos, 0);
    emit(st, Op::STORE_FAST, pos, slot);
    compile_expression(st, field(node, FieldKey::Iter));
    emit(st, Op::GET_ITER, pos);
  }
  const int64_t top = here(st);
  size_t for_iter = emit(st, Op::FOR_ITER, pos);
  const AstNode* target = node_field(node, FieldKey::Target);
  if (!target) compiler_internal_failure("（内部）推导式的循环变量不是语法节点");
  emit_store_name(st, text_field(*target, FieldKey::Id), pos_of(*target));
  std::optional<size_t> to_skip;
  const AstValue& condition = field(node, FieldKey::Condition);
  if (!condition.is_null()) {
    compile_expression(st, condition);
    to_skip = emit(st, Op::POP_JUMP_IF_FALSE, pos_of(condition));
  }
  emit(st, Op::LOAD_FAST, pos, slot);
  if (is_list) {
    emit(st, Op::GET_ATTR, pos, intern_name(st, std::string(builtin_names::kAppendMethod)));
    compile_expression(st, field(node, FieldKey::Elt));
    emit(st, Op::CALL, pos, 1, -1);
    emit(st, Op::POP_TOP, pos);
  } else {
    compile_expression(st, field(node, FieldKey::Key));
    compile_expression(st, field(node, FieldKey::Value));
    emit(st, Op::SET_ITEM, pos);
  }
  if (to_skip) patch_a(st, *to_skip, here(st));
  emit(st, Op::JUMP, pos, top);
  patch_a(st, for_iter, here(st));
  emit(st, Op::LOAD_FAST, pos, slot);
}

}  // namespace

void compile_expression(CompilerState& st, const AstValue& expr) {
  const AstNode* node = expr.node_if();
  if (!node) return;
  const AstNode& n = *node;
  const Pos pos = pos_of(n);
  switch (n.kind) {
    case NodeKind::Num:
    case NodeKind::Str:
      emit_load_const(st, scalar_constant(field(n, FieldKey::Value)), pos);
      break;
    case NodeKind::Name: {
      const std::string id = text_field(n, FieldKey::Id);
      if (id == "空") {
        emit_load_const(st, Constant::none(), pos);
      } else if (!compile_class_read(st, n, pos)) {
        emit_load_name(st, id, pos);
      }
      break;
    }
    case NodeKind::List: {
      const AstValue& elements = field(n, FieldKey::Elements);
      const AstList* items = elements.list_if();
      if (!items || items->size() <= kListLiteralChunk) {
        compile_each(st, elements);
        emit(st, Op::BUILD_LIST, pos, static_cast<int64_t>(list_size(elements)));
        break;
      }
      // A long literal is built a chunk at a time, each chunk added to the
      // list so far (which nothing else holds, so the machine extends it in
      // place): it needs a chunk's worth of operand stack, not one slot per
      // element, whatever its length.
      for (size_t start = 0; start < items->size(); start += kListLiteralChunk) {
        const size_t end = std::min(items->size(), start + kListLiteralChunk);
        for (size_t i = start; i < end; ++i) compile_expression(st, (*items)[i]);
        emit(st, Op::BUILD_LIST, pos, static_cast<int64_t>(end - start));
        if (start > 0) emit(st, Op::BIN_OP, pos, static_cast<int64_t>(BinaryOp::Add));
      }
      break;
    }
    case NodeKind::Dict: {
      const AstList* keys = field(n, FieldKey::Keys).list_if();
      const AstList* values = field(n, FieldKey::Values).list_if();
      const size_t pairs = std::min(keys ? keys->size() : 0, values ? values->size() : 0);
      for (size_t i = 0; i < pairs; ++i) {
        compile_expression(st, (*keys)[i]);
        compile_expression(st, (*values)[i]);
      }
      // The parser gives as many values as keys; the count follows the keys.
      emit(st, Op::BUILD_DICT, pos, static_cast<int64_t>(keys ? keys->size() : 0));
      break;
    }
    case NodeKind::Attr:
      compile_expression(st, field(n, FieldKey::Obj));
      emit(st, Op::GET_ATTR, pos, intern_name(st, text_field(n, FieldKey::Attr)));
      break;
    case NodeKind::Subscript:
      compile_expression(st, field(n, FieldKey::Obj));
      compile_expression(st, field(n, FieldKey::Index));
      emit(st, Op::GET_ITEM, pos);
      break;
    case NodeKind::Slice: {
      int64_t mask = 0;
      const std::pair<FieldKey, int> parts[] = {{FieldKey::Start, slice_part::kStart},
                                                {FieldKey::Stop, slice_part::kStop},
                                                {FieldKey::Step, slice_part::kStep}};
      for (const auto& [key, bit] : parts) {
        const AstValue& part = field(n, key);
        if (part.is_null()) continue;
        compile_expression(st, part);
        mask |= bit;
      }
      emit(st, Op::BUILD_SLICE, pos, mask);
      break;
    }
    case NodeKind::BinOp: {
      compile_expression(st, field(n, FieldKey::Left));
      compile_expression(st, field(n, FieldKey::Right));
      emit(st, Op::BIN_OP, pos, binary_operator_code(text_field(n, FieldKey::Op)));
      break;
    }
    case NodeKind::UnaryOp: {
      compile_expression(st, field(n, FieldKey::Operand));
      const std::optional<int> code = operator_code(kUnaryOpSymbols, text_field(n, FieldKey::Op));
      if (!code) compiler_internal_failure("一元运算符");
      emit(st, Op::UNARY_OP, pos, *code);
      break;
    }
    case NodeKind::BoolOp:
      compile_bool_op(st, n, pos);
      break;
    case NodeKind::Compare:
      compile_compare(st, n, pos);
      break;
    case NodeKind::Comprehension:
      compile_comprehension(st, n, pos);
      break;
    case NodeKind::Lambda:
      compile_function_def(st, n);
      break;
    case NodeKind::Call:
      compile_call(st, n);
      break;
    default:
      compiler_internal_failure("还不支持的表达式：" + std::string(node_kind_name(n.kind)));
  }
}

// A call of an attribute named 追加 with one positional argument and no
// keyword compiles to LIST_APPEND, whatever the object is: the machine
// appends directly to a list and otherwise reads 追加 and calls it with the
// argument, so the instruction's value is the call's value either way. Every
// other call is `func; args; [keyword values]; CALL`, with the keyword
// names of the call site in a kw_names entry of its own.
void compile_call(CompilerState& st, const AstNode& call) {
  const Pos pos = pos_of(call);
  const AstValue& func = field(call, FieldKey::Func);
  const AstValue& args = field(call, FieldKey::Args);
  const AstList* keywords = field(call, FieldKey::Keywords).list_if();
  const bool has_keywords = keywords && !keywords->empty();

  const AstNode* func_node = func.node_if();
  if (list_size(args) == 1 && !has_keywords && func_node && func_node->kind == NodeKind::Attr) {
    const AstValue& attr = field(*func_node, FieldKey::Attr);
    if (attr.is_str() && attr.as_str() == builtin_names::kAppendMethod) {
      compile_expression(st, field(*func_node, FieldKey::Obj));
      compile_expression(st, args.as_list()[0]);
      emit(st, Op::LIST_APPEND, pos);
      return;
    }
  }

  compile_expression(st, func);
  compile_each(st, args);
  int64_t kw_index = -1;
  if (has_keywords) {
    // The entry is appended before the values are compiled, so a call
    // inside a keyword value gets the next index.
    std::vector<std::string> names;
    names.reserve(keywords->size());
    for (const AstValue& kw : *keywords) {
      const AstList* pair = kw.list_if();
      names.push_back(pair && !pair->empty() && (*pair)[0].is_str() ? (*pair)[0].as_str() : std::string());
    }
    st.program.kw_names.push_back(std::move(names));
    kw_index = static_cast<int64_t>(st.program.kw_names.size() - 1);
    for (const AstValue& kw : *keywords) {
      const AstList* pair = kw.list_if();
      if (pair && pair->size() >= 2) compile_expression(st, (*pair)[1]);
    }
  }
  emit(st, Op::CALL, pos, static_cast<int64_t>(list_size(args)), kw_index);
}

}  // namespace tovik
