// The compiled program as the compiler builds it and the document writer
// writes it (frontend/bytecode/serialize.h). The virtual machine never sees
// this type: it loads the written document into its own form, so the
// document is the one hand-over between the two sides.
//
// Field order here is the order of the document's members. Jump targets are
// absolute indexes into the same code object's instrs; -1 in an operand
// means none; an operand the opcode does not use is 0. The opcode numbers
// are those of contract/opcodes.h; the document is described in
// contract/bytecode_format.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tovik {

// One entry of the constant pool: a scalar of one of six kinds. Only the
// payload field of the entry's kind is meaningful.
struct Constant {
  enum class Kind : uint8_t { None, Bool, Int, BigInt, Float, Str };

  Kind kind = Kind::None;
  bool bool_value = false;
  int64_t int_value = 0;
  double float_value = 0.0;
  // BigInt: the decimal digit text (with "-" when negative) of an integer
  // literal too large for 64 bits. Str: the text.
  std::string text;

  static Constant none() { return Constant{}; }
  static Constant of_bool(bool b) {
    Constant c;
    c.kind = Kind::Bool;
    c.bool_value = b;
    return c;
  }
  static Constant of_int(int64_t n) {
    Constant c;
    c.kind = Kind::Int;
    c.int_value = n;
    return c;
  }
  static Constant of_big_int(std::string digits) {
    Constant c;
    c.kind = Kind::BigInt;
    c.text = std::move(digits);
    return c;
  }
  static Constant of_float(double d) {
    Constant c;
    c.kind = Kind::Float;
    c.float_value = d;
    return c;
  }
  static Constant of_str(std::string s) {
    Constant c;
    c.kind = Kind::Str;
    c.text = std::move(s);
    return c;
  }
};

// One instruction. The first six fields are written to the document;
// line and col are 1-based and never 0 (a missing position is 1).
struct Instruction {
  int64_t op = 0;
  int64_t a = 0;
  int64_t b = 0;
  int64_t c = 0;
  int64_t line = 1;
  int64_t col = 1;
  // Compiler-only: 0, or on the first instruction emitted for a statement
  // inside a block, that statement's line. Never written.
  int64_t stmt_line = 0;
};

// One compiled module, function or inline-function body. A cell index i
// names cellvars[i] when i < cellvars.size(), else freevars[i - cellvars.size()];
// a frame holds its cells in that order.
struct CodeObject {
  std::string name;                  // "<模块>" for the module body
  std::vector<std::string> params;   // declared order
  std::vector<int64_t> param_idx;    // per parameter: its name's index in names
  std::vector<int64_t> param_local;  // per parameter: local slot, or -1 when in a cell
  std::vector<int64_t> param_cell;   // per parameter: index in cellvars, or -1
  std::vector<int64_t> param_kind;   // per parameter: 0 ordinary, 1 *rest, 2 **rest
  uint64_t nlocals = 0;              // local slots, hidden slots included
  std::vector<std::string> local_names;  // one per slot, slot order
  std::vector<std::string> cellvars;     // captured own variables, byte-wise ascending
  std::vector<std::string> freevars;     // variables taken from outside, byte-wise ascending
  uint64_t firstlineno = 1;
  std::map<int64_t, std::string> local_hints;  // slot -> hint for a read before assignment
  std::vector<Instruction> instrs;
};

struct BytecodeProgram {
  std::vector<Constant> consts;
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> kw_names;  // one list per call site with keywords
  std::vector<CodeObject> codes;                   // entry 0 is the module body
  uint64_t main = 0;
  std::string filename;
};

}  // namespace tovik
