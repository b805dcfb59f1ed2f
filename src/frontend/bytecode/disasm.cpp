/*
 * Builds the listing text from the program down: disassemble_program writes the header and
 * variable lines of a code object and hands its instructions to disassemble_code, which asks
 * disassemble_instruction for each one. There the opcode table gives each of the three operand
 * slots a kind, and operand_text picks the lookup for that kind. Table lookups go through
 * at_index, so a bad index becomes a "?" text instead of a read outside the vector. Nothing is
 * kept between calls, and the program is only read.
 */
#include "frontend/bytecode/disasm.h"

#include <array>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "contract/opcodes.h"
#include "contract/operators.h"
#include "frontend/bytecode/serialize.h"
#include "support/text/concat.h"
#include "support/text/float_text.h"

namespace tovik {
namespace {

// Null for an index outside the vector. Otherwise the result points into the vector itself, so it
// holds only while that table is unchanged.
template <class T>
const T* at_index(const std::vector<T>& items, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= items.size()) return nullptr;
  return &items[static_cast<size_t>(i)];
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
  // Every enumerator returns above, so only a kind holding some other value gets here.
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

// Cells are numbered through cellvars first and freevars after. With two cellvars, index 1 is
// cellvars[1] and index 3 is freevars[1]. A negative index misses both tables and shows as "?-1".
std::string cell_text(const CodeObject& code, int64_t i) {
  if (const std::string* n = at_index(code.cellvars, i)) return *n;
  if (const std::string* n = at_index(code.freevars, i - static_cast<int64_t>(code.cellvars.size()))) return *n;
  return unknown(i);
}

template <size_t N>
std::string symbol_text(const std::array<std::string_view, N>& symbols, int64_t i) {
  if (auto symbol = operator_symbol(symbols, i)) return std::string(*symbol);
  return unknown(i);
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// One operand in readable form by its meaning in the opcode table, or none
// for an operand that is not shown.
std::optional<std::string> operand_text(const BytecodeProgram& program, const CodeObject& code, Operand kind,
                                        int64_t v) {
  switch (kind) {
    case Operand::None: return std::nullopt;
    case Operand::Const: {
      const Constant* c = at_index(program.consts, v);
      return c ? constant_text(*c) : unknown(v);
    }
    case Operand::Name: return name_text(program, v);
    // An absent name still shows as "-", while absent keywords below drop the operand altogether,
    // so a CALL without keywords has no brackets.
    case Operand::NameOrNone: return v < 0 ? std::string("-") : name_text(program, v);
    case Operand::Local: return local_text(code, v);
    case Operand::Cell: return cell_text(code, v);
    case Operand::BinaryOp: return symbol_text(kBinaryOpSymbols, v);
    case Operand::CompareOp: return symbol_text(kCompareOpSymbols, v);
    case Operand::UnaryOp: return symbol_text(kUnaryOpSymbols, v);
    case Operand::KwNamesOrNone: {
      if (v < 0) return std::nullopt;
      const std::vector<std::string>* kws = at_index(program.kw_names, v);
      return kws ? concat({"[", join(*kws, ", "), "]"}) : unknown(v);
    }
    default: return std::to_string(v);  // counts, targets, codes, masks, flags
  }
}

}  // namespace

std::string disassemble_instruction(const BytecodeProgram& program, const CodeObject& code, const Instruction& ins) {
  // The range check comes before the cast and the table lookup. An unknown number gives only "?"
  // and the number, without operands, since their kinds are not known.
  if (ins.op < 0 || ins.op >= kOpcodeCount) return unknown(ins.op);
  const OpcodeInfo& info = opcode_info(static_cast<Op>(ins.op));
  std::string out(info.name);
  const int64_t values[3] = {ins.a, ins.b, ins.c};
  for (size_t slot = 0; slot < 3; ++slot) {
    // An operand without text adds no space either, so a later operand that has one moves left in
    // the line.
    if (std::optional<std::string> text = operand_text(program, code, info.operands[slot], values[slot])) {
      out += ' ';
      out += *text;
    }
  }
  return out;
}

std::string disassemble_code(const BytecodeProgram& program, const CodeObject& code, bool positions) {
  std::string out;
  for (size_t i = 0; i < code.instrs.size(); ++i) {
    const Instruction& ins = code.instrs[i];
    // Jump operands are absolute indexes into the same instrs, so a jump showing 9 leads to the
    // line that starts with 9.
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
      // A parameter without an entry in param_kind is listed as an ordinary one.
      const int64_t kind = k < code.param_kind.size() ? code.param_kind[k] : 0;
      params.push_back(concat({kind == 1 ? "*" : kind == 2 ? "**" : "", code.params[k]}));
    }
    out += concat({"== ", std::to_string(i), " ", code.name});
    // Only a main body without parameters goes without parentheses; any other code object with
    // none shows "f()".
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
