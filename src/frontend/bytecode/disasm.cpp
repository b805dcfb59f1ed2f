#include "frontend/bytecode/disasm.h"

#include <array>
#include <initializer_list>
#include <string_view>

#include "contract/opcodes.h"
#include "frontend/bytecode/serialize.h"
#include "support/float_text.h"

namespace tovik {
namespace {

template <class T>
const T* at_index(const std::vector<T>& items, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= items.size()) return nullptr;
  return &items[static_cast<size_t>(i)];
}

// Texts are built by appending: GCC 12 warns falsely (-Wrestrict) on some
// inlined `literal + std::string` expressions.
std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

std::string unknown(int64_t i) { return concat({"?", std::to_string(i)}); }

std::string constant_text(const Constant& c) {
  switch (c.kind) {
    case Constant::Kind::None: return "空";
    case Constant::Kind::Bool: return c.bool_value ? "真" : "假";
    case Constant::Kind::Int: return std::to_string(c.int_value);
    case Constant::Kind::BigInt: return c.text;
    case Constant::Kind::Float: return float_to_repr_string(c.float_value);
    case Constant::Kind::Str: return quote_bytecode_string(c.text);
  }
  return "?";
}

std::string name_text(const BytecodeProgram& p, int64_t i) {
  const std::string* n = at_index(p.names, i);
  return n ? *n : unknown(i);
}

std::string local_text(const CodeObject& code, int64_t i) {
  const std::string* n = at_index(code.local_names, i);
  return n ? *n : unknown(i);
}

std::string cell_text(const CodeObject& code, int64_t i) {
  if (const std::string* n = at_index(code.cellvars, i)) return *n;
  if (const std::string* n = at_index(code.freevars, i - static_cast<int64_t>(code.cellvars.size()))) return *n;
  return unknown(i);
}

std::string table_text(std::span<const std::string_view> table, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= table.size()) return unknown(i);
  return std::string(table[static_cast<size_t>(i)]);
}

constexpr std::array<std::string_view, 7> kBinOps = {"+", "-", "*", "/", "//", "%", "**"};
constexpr std::array<std::string_view, 10> kCompareOps = {"==", "!=", "<", ">", "<=", ">=", "在", "不在", "是", "不是"};
constexpr std::array<std::string_view, 2> kUnaryOps = {"-", "非"};

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace

std::string disassemble_instruction(const BytecodeProgram& program, const CodeObject& code, const Instruction& ins) {
  if (ins.op < 0 || ins.op >= kOpcodeCount) return unknown(ins.op);
  const Op op = static_cast<Op>(ins.op);
  std::string out(opcode_name(op));
  auto arg = [&out](const std::string& text) {
    out += ' ';
    out += text;
  };
  auto num = [&arg](int64_t v) { arg(std::to_string(v)); };
  switch (op) {
    case Op::LOAD_CONST: {
      const Constant* c = at_index(program.consts, ins.a);
      arg(c ? constant_text(*c) : unknown(ins.a));
      break;
    }
    case Op::LOAD_GLOBAL:
    case Op::STORE_GLOBAL:
    case Op::GET_ATTR:
    case Op::SET_ATTR:
      arg(name_text(program, ins.a));
      break;
    case Op::IMPORT:
      arg(name_text(program, ins.a));
      num(ins.b);
      arg(ins.c < 0 ? std::string("-") : name_text(program, ins.c));
      break;
    case Op::LOAD_FAST:
    case Op::STORE_FAST:
    case Op::LOOP_SETUP:
      arg(local_text(code, ins.a));
      break;
    case Op::LOAD_DEREF:
    case Op::STORE_DEREF:
    case Op::LOAD_CELL:
      arg(cell_text(code, ins.a));
      break;
    case Op::BIN_OP:
      arg(table_text(kBinOps, ins.a));
      break;
    case Op::COMPARE:
      arg(table_text(kCompareOps, ins.a));
      break;
    case Op::UNARY_OP:
      arg(table_text(kUnaryOps, ins.a));
      break;
    case Op::JUMP:
    case Op::POP_JUMP_IF_FALSE:
    case Op::POP_JUMP_IF_TRUE:
    case Op::JUMP_IF_FALSE_OR_POP:
    case Op::FOR_ITER:
    case Op::CHECK_SIGNAL:
    case Op::BUILD_LIST:
    case Op::BUILD_DICT:
    case Op::BUILD_SLICE:
      num(ins.a);
      break;
    case Op::SETUP_LOOP:
    case Op::SETUP_TRY:
    case Op::BUILD_CLASS:
    case Op::UNPACK:
      num(ins.a);
      num(ins.b);
      break;
    case Op::MAKE_FUNCTION:
    case Op::METHOD_CALL:
      num(ins.a);
      num(ins.b);
      num(ins.c);
      break;
    case Op::CALL:
      num(ins.a);
      if (ins.b >= 0) {
        const std::vector<std::string>* kws = at_index(program.kw_names, ins.b);
        arg(kws ? concat({"[", join(*kws, ", "), "]"}) : unknown(ins.b));
      }
      break;
    default:
      break;
  }
  return out;
}

std::string disassemble_code(const BytecodeProgram& program, const CodeObject& code, bool positions) {
  std::string out;
  for (size_t i = 0; i < code.instrs.size(); ++i) {
    const Instruction& ins = code.instrs[i];
    out += std::to_string(i);
    out += ' ';
    out += disassemble_instruction(program, code, ins);
    if (positions) out += concat({"  @", std::to_string(ins.line), ":", std::to_string(ins.col)});
    out += '\n';
  }
  return out;
}

std::string disassemble_program(const BytecodeProgram& program, bool positions) {
  std::string out;
  for (size_t i = 0; i < program.codes.size(); ++i) {
    const CodeObject& code = program.codes[i];
    std::vector<std::string> params;
    for (size_t k = 0; k < code.params.size(); ++k) {
      const int64_t kind = k < code.param_kind.size() ? code.param_kind[k] : 0;
      params.push_back(concat({kind == 1 ? "*" : kind == 2 ? "**" : "", code.params[k]}));
    }
    out += concat({"== ", std::to_string(i), " ", code.name});
    if (i != program.main || !code.params.empty()) out += concat({"(", join(params, ", "), ")"});
    out += " ==\n";
    if (!code.local_names.empty()) out += concat({"locals: ", join(code.local_names, " "), "\n"});
    if (!code.cellvars.empty()) out += concat({"cells: ", join(code.cellvars, " "), "\n"});
    if (!code.freevars.empty()) out += concat({"free: ", join(code.freevars, " "), "\n"});
    out += disassemble_code(program, code, positions);
  }
  return out;
}

}  // namespace tovik
