// A small text assembler for machine tests: programs written as listings,
// turned into a BytecodeProgram, written as a document and loaded the way
// every program is (so each test also goes through the loader's checks).
//
//   .code <模块>              starts a code object (the first is main)
//   .params a *rest           parameters (*: rest-positional, **: rest-keyword);
//                             a parameter's slot is the local of that name, its
//                             cell the cellvar of that name
//   .locals a b               local slots in order
//   .cells x                  cellvars;  .free y  freevars
//   .hint a 文字               local hint for slot a
//   loop:                     a label
//   OP operands  @line:col    an instruction (position optional, default 1:1)
//
// Operands follow their meaning in the opcode table (contract/opcodes.h): a
// constant takes a literal (5, -2, 1.5, "text", 空, 真, 假, big:digits); a name
// the name; a local or cell the name or a number; a jump target a label (or a
// number); a code object its name (the first of that name) or index; a
// keyword list kw=a,b. Anything else is a number. Operands that may be none
// (a finally target, a keyword list, a starred index, an alias) are -1 when
// left out, every other one 0.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "contract/opcodes.h"
#include "frontend/bytecode/bytecode.h"
#include "frontend/bytecode/serialize.h"
#include "vm/engine.h"

namespace tovik::test {

inline BytecodeProgram assemble(const std::string& listing) {
  BytecodeProgram prog;
  prog.filename = "测试.tvk";
  struct Fixup {
    size_t code, instr;
    int field;  // 0 a, 1 b
    std::string label;
  };
  struct CodeFix {
    size_t code, instr;
    std::string name;
  };
  std::vector<Fixup> fixups;
  std::vector<CodeFix> code_fixes;
  std::vector<std::map<std::string, int64_t>> labels;
  std::vector<std::string> pending_params;

  auto name_index = [&](const std::string& n) -> int64_t {
    for (size_t i = 0; i < prog.names.size(); ++i)
      if (prog.names[i] == n) return static_cast<int64_t>(i);
    prog.names.push_back(n);
    return static_cast<int64_t>(prog.names.size() - 1);
  };
  auto const_index = [&](const std::string& tok) -> int64_t {
    Constant c;
    if (tok == "空") {
      c = Constant::none();
    } else if (tok == "真" || tok == "假") {
      c = Constant::of_bool(tok == "真");
    } else if (tok.rfind("big:", 0) == 0) {
      c = Constant::of_big_int(tok.substr(4));
    } else if (tok.front() == '"') {
      c = Constant::of_str(tok.substr(1, tok.size() - 2));
    } else if (tok.find_first_of(".en") != std::string::npos) {
      c = Constant::of_float(std::stod(tok));
    } else {
      c = Constant::of_int(std::stoll(tok));
    }
    prog.consts.push_back(c);
    return static_cast<int64_t>(prog.consts.size() - 1);
  };
  auto finish_params = [&](CodeObject& code) {
    for (std::string p : pending_params) {
      int64_t kind = 0;
      if (p.rfind("**", 0) == 0) {
        kind = 2;
        p = p.substr(2);
      } else if (p.rfind("*", 0) == 0) {
        kind = 1;
        p = p.substr(1);
      }
      int64_t slot = -1, cell = -1;
      for (size_t i = 0; i < code.local_names.size(); ++i)
        if (code.local_names[i] == p) slot = static_cast<int64_t>(i);
      for (size_t i = 0; i < code.cellvars.size(); ++i)
        if (code.cellvars[i] == p) cell = static_cast<int64_t>(i);
      code.params.push_back(p);
      code.param_idx.push_back(name_index(p));
      code.param_local.push_back(slot);
      code.param_cell.push_back(cell);
      code.param_kind.push_back(kind);
    }
    pending_params.clear();
  };

  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    // Tokens: quoted texts stay whole.
    std::vector<std::string> toks;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == ' ' || line[i] == '\t') {
        ++i;
        continue;
      }
      if (line[i] == '#') break;
      size_t j = i;
      if (line[i] == '"') {
        j = line.find('"', i + 1) + 1;
      } else {
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
      }
      toks.push_back(line.substr(i, j - i));
      i = j;
    }
    if (toks.empty()) continue;
    const std::string& head = toks[0];
    if (head == ".code") {
      if (!prog.codes.empty()) finish_params(prog.codes.back());
      prog.codes.emplace_back();
      prog.codes.back().name = toks.size() > 1 ? toks[1] : "<模块>";
      labels.emplace_back();
      continue;
    }
    CodeObject& code = prog.codes.back();
    const size_t ci = prog.codes.size() - 1;
    if (head == ".params") {
      pending_params.assign(toks.begin() + 1, toks.end());
      continue;
    }
    if (head == ".locals") {
      code.local_names.assign(toks.begin() + 1, toks.end());
      code.nlocals = code.local_names.size();
      continue;
    }
    if (head == ".cells") {
      code.cellvars.assign(toks.begin() + 1, toks.end());
      continue;
    }
    if (head == ".free") {
      code.freevars.assign(toks.begin() + 1, toks.end());
      continue;
    }
    if (head == ".hint") {
      int64_t slot = -1;
      for (size_t i = 0; i < code.local_names.size(); ++i)
        if (code.local_names[i] == toks[1]) slot = static_cast<int64_t>(i);
      code.local_hints[slot] = toks[2];
      continue;
    }
    if (head.back() == ':') {
      labels[ci][head.substr(0, head.size() - 1)] = static_cast<int64_t>(code.instrs.size());
      continue;
    }

    Instruction ins;
    int op = -1;
    for (int k = 0; k < kOpcodeCount; ++k)
      if (kOpcodeNames[k] == head) op = k;
    if (op < 0) op = std::stoi(head);  // raw numbers for unknown opcodes
    ins.op = op;
    std::vector<std::string> ops;
    for (size_t i = 1; i < toks.size(); ++i) {
      if (toks[i][0] == '@') {
        size_t colon = toks[i].find(':');
        ins.line = std::stoll(toks[i].substr(1, colon - 1));
        ins.col = std::stoll(toks[i].substr(colon + 1));
      } else {
        ops.push_back(toks[i]);
      }
    }
    auto number = [](const std::string& t) { return std::stoll(t); };
    auto is_number = [](const std::string& t) {
      return !t.empty() && (std::isdigit(static_cast<unsigned char>(t[0])) || (t[0] == '-' && t.size() > 1));
    };
    auto local = [&](const std::string& t) -> int64_t {
      if (is_number(t)) return number(t);
      for (size_t i = 0; i < code.local_names.size(); ++i)
        if (code.local_names[i] == t) return static_cast<int64_t>(i);
      ADD_FAILURE() << "unknown local " << t;
      return 0;
    };
    auto cell = [&](const std::string& t) -> int64_t {
      if (is_number(t)) return number(t);
      for (size_t i = 0; i < code.cellvars.size(); ++i)
        if (code.cellvars[i] == t) return static_cast<int64_t>(i);
      for (size_t i = 0; i < code.freevars.size(); ++i)
        if (code.freevars[i] == t) return static_cast<int64_t>(code.cellvars.size() + i);
      ADD_FAILURE() << "unknown cell " << t;
      return 0;
    };
    const size_t at = code.instrs.size();
    auto target = [&](const std::string& t, int field) -> int64_t {
      if (is_number(t)) return number(t);
      fixups.push_back({ci, at, field, t});
      return 0;
    };
    // Operands by their meaning in the opcode table; an unknown opcode
    // number takes plain numbers.
    const OpcodeInfo* info = op >= 0 && op < kOpcodeCount ? &opcode_info(static_cast<Op>(op)) : nullptr;
    int64_t* fields[3] = {&ins.a, &ins.b, &ins.c};
    for (size_t slot = 0; slot < 3; ++slot) {
      const Operand kind = info ? info->operands[slot] : Operand::Reserved;
      const bool given = slot < ops.size();
      const std::string t = given ? ops[slot] : std::string();
      int64_t& field = *fields[slot];
      switch (kind) {
        case Operand::Const: field = const_index(ops.at(slot)); break;
        case Operand::Name: field = name_index(ops.at(slot)); break;
        case Operand::NameOrNone: field = given ? name_index(t) : -1; break;
        case Operand::Local: field = local(ops.at(slot)); break;
        case Operand::Cell: field = cell(ops.at(slot)); break;
        case Operand::Target:
        case Operand::Handler: field = target(ops.at(slot), static_cast<int>(slot)); break;
        case Operand::TargetOrNone: field = given ? target(t, static_cast<int>(slot)) : -1; break;
        case Operand::StarIndex: field = given ? number(t) : -1; break;
        case Operand::KwNamesOrNone:
          field = -1;
          if (given && t.rfind("kw=", 0) == 0) {
            std::vector<std::string> kws;
            std::stringstream ss(t.substr(3));
            std::string k;
            while (std::getline(ss, k, ',')) kws.push_back(k);
            prog.kw_names.push_back(kws);
            field = static_cast<int64_t>(prog.kw_names.size() - 1);
          }
          break;
        case Operand::Code:
          if (is_number(ops.at(slot))) {
            field = number(ops[slot]);
          } else {
            code_fixes.push_back({ci, at, ops[slot]});
          }
          break;
        default:
          if (given) field = number(t);
          break;
      }
    }
    code.instrs.push_back(ins);
  }
  if (!prog.codes.empty()) finish_params(prog.codes.back());
  for (const Fixup& f : fixups) {
    auto it = labels[f.code].find(f.label);
    if (it == labels[f.code].end()) {
      ADD_FAILURE() << "unknown label " << f.label;
      continue;
    }
    Instruction& ins = prog.codes[f.code].instrs[f.instr];
    (f.field == 0 ? ins.a : ins.b) = it->second;
  }
  for (const CodeFix& f : code_fixes) {
    int64_t index = -1;
    for (size_t i = 0; i < prog.codes.size() && index < 0; ++i)
      if (prog.codes[i].name == f.name) index = static_cast<int64_t>(i);
    if (index < 0) ADD_FAILURE() << "unknown code " << f.name;
    prog.codes[f.code].instrs[f.instr].a = index;
  }
  return prog;
}

// Assembles and loads; a refused document fails the test.
inline std::unique_ptr<Vm> load_listing(const std::string& listing) {
  VmLoad loaded = load_bytecode_json(serialize_bytecode(assemble(listing)));
  EXPECT_TRUE(loaded.ok()) << loaded.error;
  return std::move(loaded.vm);
}

struct RunOutcome {
  std::unique_ptr<Vm> vm;
  Status status;
  const std::string& out() const { return vm->out_text; }
  bool ok() const { return status.ok(); }
  const RunError& error() const { return status.error(); }
};

inline RunOutcome run_listing(const std::string& listing) {
  RunOutcome r;
  r.vm = load_listing(listing);
  if (!r.vm) {
    r.status = run_error_generic("not loaded");
    return r;
  }
  r.status = run_main_code(*r.vm);
  return r;
}

// Binds a global name of a loaded program to a value (test natives).
inline void set_global(Vm& vm, const std::string& name, Value v) {
  const auto& names = vm.program().names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      vm.globals[i] = std::move(v);
      vm.global_bound[i] = Vm::Bound::yes;
      return;
    }
  }
  ADD_FAILURE() << "no global " << name;
}

}  // namespace tovik::test
