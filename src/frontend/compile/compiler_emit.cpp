// The operations every part of code generation builds on: the name table
// and the constant pool with interning, emission with source positions,
// jump patching, the choice of global, local or cell instructions for a
// name, hidden local slots, and statement blocks with their start marks.
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "frontend/compile/compiler_internal.h"

namespace tovik {
namespace {

// The interning key of a constant: its kind, then its value. Floats key by
// bit pattern so that equal NaNs are one constant, with the two zeros
// folded into one key (the first interned stays in the pool).
std::string constant_key(const Constant& c) {
  // Without the kind byte the truth value true and the text "1" would share the key "1", and
  // interning would hand out one constant for both.
  std::string key(1, static_cast<char>(c.kind));
  auto append_bits = [&key](uint64_t bits) {
    char bytes[sizeof bits];
    std::memcpy(bytes, &bits, sizeof bits);
    // The length is passed because the bits of small integers contain zero bytes, which would end
    // a C string early.
    key.append(bytes, sizeof bytes);
  };
  switch (c.kind) {
    case Constant::Kind::None:
      break;
    case Constant::Kind::Bool:
      key.push_back(c.bool_value ? '1' : '0');
      break;
    case Constant::Kind::Int:
      append_bits(static_cast<uint64_t>(c.int_value));
      break;
    case Constant::Kind::Float:
      // NaN compares unequal to 0.0 and so keeps its own bits, while -0.0 compares equal and loses
      // its sign bit.
      append_bits(c.float_value == 0.0 ? 0 : std::bit_cast<uint64_t>(c.float_value));
      break;
    case Constant::Kind::BigInt:
    case Constant::Kind::Str:
      key += c.text;
      break;
  }
  return key;
}

// A line or column forced into 1 to 2^32-1: a missing, non-integer, zero or negative value gives
// 1.
int64_t position_value(const AstNode& node, FieldKey key) {
  const AstValue* v = ast_field_get(node, key);
  if (!v || !v->is_int() || v->as_int() < 1) return 1;
  return std::min<int64_t>(v->as_int(), std::numeric_limits<uint32_t>::max());
}

}  // namespace

// Never returns, so functions with a result can end in this call without a return statement.
void compiler_internal_failure(const std::string& message) { throw std::logic_error(message); }

// ---- Reading the tree -----------------------------------------------------

const AstValue& field(const AstNode& node, FieldKey key) {
  // Static, so the reference handed out for an absent field stays valid. Callers see absent and
  // null as the same thing.
  static const AstValue null_value;
  const AstValue* v = ast_field_get(node, key);
  return v ? *v : null_value;
}

const AstNode* node_field(const AstNode& node, FieldKey key) { return field(node, key).node_if(); }

std::string text_field(const AstNode& node, FieldKey key) {
  const std::string* s = field(node, key).str_if();
  return s ? *s : std::string();
}

std::vector<std::string> ast_text_list(const AstValue& value) {
  std::vector<std::string> out;
  if (const AstList* items = value.list_if()) {
    out.reserve(items->size());
    // A non-text item becomes "" instead of being dropped, so indexes still match parallel lists
    // such as parameters and their annotations.
    for (const AstValue& item : *items) out.push_back(item.is_str() ? item.as_str() : std::string());
  }
  return out;
}

Pos pos_of(const AstNode& node) { return Pos{position_value(node, FieldKey::Line), position_value(node, FieldKey::Col)}; }

Pos pos_of(const AstValue& value) {
  const AstNode* node = value.node_if();
  return node ? pos_of(*node) : Pos{};
}

// ---- Pools ----------------------------------------------------------------

int64_t intern_name(CompilerState& st, const std::string& name) {
  // The size before insertion is the new name's index: with three names in the table a fourth gets
  // 3, and a repeated name gets its old index back.
  auto [it, inserted] = st.name_index.try_emplace(name, static_cast<int64_t>(st.program.names.size()));
  if (inserted) st.program.names.push_back(name);
  return it->second;
}

int64_t intern_constant(CompilerState& st, Constant constant) {
  // The key is built before the constant is moved from, and the move happens only when the pool
  // lacks it.
  auto [it, inserted] =
      st.const_index.try_emplace(constant_key(constant), static_cast<int64_t>(st.program.consts.size()));
  if (inserted) st.program.consts.push_back(std::move(constant));
  return it->second;
}

// ---- Emission -------------------------------------------------------------

size_t emit(CompilerState& st, Op op, Pos pos, int64_t a, int64_t b, int64_t c) {
  Instruction ins;
  ins.op = static_cast<int64_t>(op);
  ins.a = a;
  ins.b = b;
  ins.c = c;
  ins.line = pos.line;
  ins.col = pos.col;
  st.code.instrs.push_back(ins);
  // An index, not a pointer, since later emissions may reallocate the vector.
  return st.code.instrs.size() - 1;
}

// `at` must come from an emit into the code object that is current now; it is not range-checked.
void patch_a(CompilerState& st, size_t at, int64_t target) { st.code.instrs[at].a = target; }
void patch_b(CompilerState& st, size_t at, int64_t target) { st.code.instrs[at].b = target; }

size_t emit_load_const(CompilerState& st, Constant constant, Pos pos) {
  return emit(st, Op::LOAD_CONST, pos, intern_constant(st, std::move(constant)));
}

namespace {

enum class NameAccess { Load, Store };

size_t emit_name(CompilerState& st, const std::string& name, Pos pos, NameAccess access) {
  const bool load = access == NameAccess::Load;
  const CompileScope& s = st.current_scope();
  // Cells are tested first because a captured name can also be among the locals, yet it has no
  // slot there.
  if (s.cellvars.count(name) || s.freevars.count(name)) {
    return emit(st, load ? Op::LOAD_DEREF : Op::STORE_DEREF, pos, scope_cell_index(s, name));
  }
  // The module's own names fail the kind test and are reached as globals.
  if (s.kind == CompileScope::Function && s.locals.count(name)) {
    const std::vector<std::string>& slots = st.code.local_names;
    // A name's slot is its position in local_names, which compile_function_body fills before the
    // body compiles.
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i] == name) return emit(st, load ? Op::LOAD_FAST : Op::STORE_FAST, pos, static_cast<int64_t>(i));
    }
    compiler_internal_failure("（内部）局部变量「" + name + "」没有分配槽位");
  }
  return emit(st, load ? Op::LOAD_GLOBAL : Op::STORE_GLOBAL, pos, intern_name(st, name));
}

}  // namespace

size_t emit_load_name(CompilerState& st, const std::string& name, Pos pos) {
  return emit_name(st, name, pos, NameAccess::Load);
}

size_t emit_store_name(CompilerState& st, const std::string& name, Pos pos) {
  return emit_name(st, name, pos, NameAccess::Store);
}

int64_t binary_operator_code(std::string_view op) {
  if (std::optional<int> code = operator_code(kBinaryOpSymbols, op)) return *code;
  compiler_internal_failure("二元运算符");
}

int64_t compound_operator_code(std::string_view op) {
  // "+=" is looked up as "+"; a lone "=" is refused because nothing would remain.
  if (op.size() < 2 || op.back() != '=') compiler_internal_failure("复合赋值的运算符");
  op.remove_suffix(1);
  if (std::optional<int> code = operator_code(kBinaryOpSymbols, op)) return *code;
  compiler_internal_failure("复合赋值的运算符");
}

int64_t allocate_hidden_slot(CompilerState& st) {
  // nlocals and local_names grow together, so the slot also indexes the name. With nlocals 2 and
  // the counter at 4, the result is slot 2, named $tmp5. Slots are not reused within a body.
  const int64_t slot = static_cast<int64_t>(st.code.nlocals);
  ++st.code.nlocals;
  ++st.hidden_counter;
  st.code.local_names.push_back("$tmp" + std::to_string(st.hidden_counter));
  return slot;
}

int64_t statement_line(const AstValue& statement) {
  const AstNode* node = statement.node_if();
  if (!node) return 1;
  const AstValue* line = ast_field_get(*node, FieldKey::Line);
  // Only zero is replaced here; other integers are returned unclamped.
  if (!line || !line->is_int() || line->as_int() == 0) return 1;
  return line->as_int();
}

void compile_block(CompilerState& st, const AstValue& statements) {
  const AstList* items = statements.list_if();
  if (!items) return;
  for (const AstValue& statement : *items) {
    const int64_t line = statement_line(statement);
    const size_t start = st.code.instrs.size();
    compile_statement(st, statement);
    // A statement that emitted nothing has no instruction to mark. If a nested block marked this
    // same instruction, the outer statement's line replaces that mark, being written last.
    if (st.code.instrs.size() > start) st.code.instrs[start].stmt_line = line;
  }
}

}  // namespace tovik
