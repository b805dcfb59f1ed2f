// Method-call sites: a GET_ATTR whose value the CALL a few instructions on
// takes as its callee, with only straight-line argument code in between; and
// the caches of the attribute instructions.
#include <algorithm>
#include <memory>

#include "vm/vm.h"

namespace tovik {

namespace {

// The instructions every path into which comes from the one before: no
// operand of the code names them as a target.
std::vector<bool> jump_targets(const Code& code) {
  std::vector<bool> targets(code.instrs.size(), false);
  for (const Instr& ins : code.instrs) {
    const OpcodeInfo& info = opcode_info(ins.op);
    const int32_t operands[3] = {ins.a, ins.b, ins.c};
    for (size_t k = 0; k < 3; ++k) {
      if (!is_target_operand(info.operands[k])) continue;
      if (operands[k] >= 0 && static_cast<size_t>(operands[k]) < targets.size())
        targets[static_cast<size_t>(operands[k])] = true;
    }
  }
  return targets;
}

// The stack effect of an instruction that may lie between a site's GET_ATTR
// and its CALL; false for every other instruction (control flow, blocks,
// stores, anything with effects on values below its operands).
bool straight_line_effect(const Program& prog, const Instr& ins, int64_t& pops, int64_t& pushes) {
  pushes = 1;
  switch (opcode_info(ins.op).base) {
    case Op::LOAD_CONST:
    case Op::LOAD_GLOBAL:
    case Op::LOAD_FAST:
    case Op::LOAD_DEREF: pops = 0; return true;
    case Op::UNARY_OP:
    case Op::GET_ATTR: pops = 1; return true;
    case Op::BIN_OP:
    case Op::COMPARE:
    case Op::GET_ITEM: pops = 2; return true;
    case Op::BUILD_LIST: pops = ins.a; return true;
    case Op::BUILD_DICT: pops = int64_t{2} * ins.a; return true;
    case Op::CALL: {
      pops = int64_t{ins.a} + 1;
      if (ins.b >= 0) pops += static_cast<int64_t>(prog.kw_names[static_cast<size_t>(ins.b)].size());
      return true;
    }
    default: return false;
  }
}

}  // namespace

void vm_find_method_sites(const Program& prog, const Code& code, CodeInfo& info) {
  const size_t n = code.instrs.size();
  for (const Instr& ins : code.instrs) {
    if (ins.op == Op::GET_ATTR || ins.op == Op::SET_ATTR) {
      info.attr_sites = std::make_unique<AttrSite[]>(n);
      break;
    }
  }
  info.call_forms.assign(n, CallForm::Plain);
  const std::vector<bool> targets = jump_targets(code);
  // +1 where a site opens (its GET_ATTR), -1 where it closes (its CALL):
  // each open site holds one slot more than the verifier counted.
  std::vector<int32_t> open(n + 1, 0);
  bool any = false;
  for (size_t g = 0; g < n; ++g) {
    if (code.instrs[g].op != Op::GET_ATTR) continue;
    int64_t depth = 1;  // the attribute's value and what lies above it
    for (size_t k = g + 1; k < n && !targets[k]; ++k) {
      const Instr& ins = code.instrs[k];
      int64_t pops = 0, pushes = 0;
      if (!straight_line_effect(prog, ins, pops, pushes)) break;
      if (ins.op == Op::CALL && depth - pops == 0) {
        if (ins.b < 0) {
          info.call_forms[g] = CallForm::MethodAttr;
          info.call_forms[k] = CallForm::MethodCall;
          ++open[g];
          --open[k];
          any = true;
        }
        break;
      }
      if (depth - pops <= 0) break;  // the value is taken by something else
      depth += pushes - pops;
    }
  }
  if (!any) {
    info.call_forms.clear();
    return;
  }
  int32_t level = 0, deepest = 0;
  for (size_t k = 0; k < n; ++k) {
    level += open[k];
    deepest = std::max(deepest, level);
  }
  info.frame_slots += static_cast<uint32_t>(deepest);
}

}  // namespace tovik
