// Load-time verification: operand ranges and static operand-stack depths.
//
// The invariant. The machine keeps one operand stack for all frames; a frame
// owns the part above its base. Every way control can move inside a frame is
// visible in the code: the fall-through, the jump-like operands (JUMP,
// POP_JUMP_IF_*, JUMP_IF_FALSE_OR_POP, FOR_ITER's exit, CHECK_SIGNAL), and
// the block targets recorded by SETUP_LOOP (continue, break) and SETUP_TRY
// (handler, finally), which the run loop uses for break/continue, error
// delivery and returns through finally code. A frame starts at instruction 0
// with depth 0 relative to its base, and a call returns into the caller at
// the instruction after CALL with the callee's one result pushed where the
// callee and its arguments were. So one pass of abstract interpretation over
// those edges gives each reachable instruction its depth before it runs:
//
//   - entry: instruction 0 at depth 0;
//   - ordinary edges: the depth after the instruction's pops and pushes;
//   - SETUP_LOOP: both targets at the depth of the SETUP_LOOP, because the
//     run loop cuts the stack back to that depth before it jumps there;
//   - SETUP_TRY: the handler at that depth + 1 (the stack is cut back, then
//     the exception or control signal is pushed), the finally target at that
//     depth (a return cuts back, parks its value and jumps there);
//   - FOR_ITER: the exit at depth − 1 (the exhausted iterator is popped);
//   - RETURN, HALT, THROW, BREAK_LOOP and CONTINUE_LOOP end their path.
//
// The same pass counts the frame's open blocks (loops and trys): SETUP_LOOP
// and SETUP_TRY open one on their fall-through; a loop's continue and break
// targets run with the loop still open (the break target's POP_BLOCK closes
// it), a try's handler and finally targets with the try closed; POP_BLOCK
// and POP_TRY close one. Without this bound, code such as `SETUP_LOOP; JUMP
// back` would grow a frame's block lists until memory ran out.
//
// And it follows which 最终 parts are running. A finally target (the b of
// any SETUP_TRY) begins the normal copy of a 最终 part, which ends at its
// END_FINALLY: every edge into a finally target enters its part (whether a
// return parked its value and jumped there or the 尝试 ended normally), and
// END_FINALLY leaves the innermost part running. Each instruction is reached
// with one chain of running parts, innermost last; END_FINALLY must stand in
// one, and the loader writes the target of the part it closes into its a
// operand (which the document leaves unused): the machine resumes at
// END_FINALLY only the return parked for that part, never one parked for a
// part around it. Parts running inside one another are bounded like blocks.
//
// The pass requires every instruction to be reached at one depth, one
// block count and one chain of running 最终 parts only (all joins agree), no
// instruction to pop below 0, no path to fall off the end of the code, the
// depth to stay within kMaxStackDepth and the block count and the chain
// within kMaxBlockDepth; the largest depth seen is the code's max_stack. An
// instruction never reached is never executed (no edge leads to it), so its
// stack is not checked; its operands still are.
//
// Consequence for the machine: a verified code object running in a frame
// whose base has base + max_stack slots reserved never reads below its base
// nor writes beyond its reservation, so the instruction loop needs no
// per-instruction bounds checks. The one dynamic condition is at block
// transfers: a block records the actual depth when it was set up, and a
// transfer cuts the stack back to it, which is only sound when the stack is
// not already below it. Crafted code can pop below a block's depth before a
// break or an error reaches the block, so the machine checks that (rarely
// taken) condition there and refuses the transfer with an error.
//
// Once a code object is verified, common patterns of instructions get a
// fused instruction in their first slot (vm/fuse.h, which reads the depths
// found here); depths and targets are checked on the document's
// instructions, which fusing leaves as they are apart from that one opcode
// (and, for one pattern, operands that its first instruction does not
// use).
#include "vm/verify.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <map>
#include <string_view>

#include "contract/operators.h"
#include "vm/fuse.h"
#include "vm/program.h"

namespace tovik {
namespace {

std::string num(int64_t n) { return std::to_string(n); }
std::string num(size_t n) { return std::to_string(n); }

bool fits_int32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

StackEffect stack_effect(const Program& program, const Instr& ins) {
  const OpcodeInfo& info = opcode_info(ins.op);
  if (info.pops != kVaries && info.pushes != kVaries) return {info.pops, info.pushes};
  switch (info.base) {
    case Op::CALL: {
      int64_t keywords = ins.b < 0 ? 0 : static_cast<int64_t>(program.kw_names[static_cast<size_t>(ins.b)].size());
      return {1 + int64_t{ins.a} + keywords, 1};
    }
    case Op::MAKE_FUNCTION: return {int64_t{ins.b} + ins.c, 1};
    case Op::BUILD_LIST: return {ins.a, 1};
    case Op::BUILD_DICT: return {2 * int64_t{ins.a}, 1};
    case Op::BUILD_CLASS: return {int64_t{ins.a} + ins.b + 1, 1};
    case Op::BUILD_SLICE: return {std::popcount(static_cast<unsigned>(ins.a)), 1};
    case Op::UNPACK: return {1, ins.a};
    default: return {0, 0};  // every other row gives its effect
  }
}

namespace {

class CodeVerifier {
 public:
  CodeVerifier(const Program& program, const std::vector<RawCode>& codes, size_t index)
      : program_(program), codes_(codes), index_(index), raw_(codes[index]) {}

  // Checks the code object; on success fills out.instrs and out.max_stack,
  // gives each END_FINALLY the finally target it closes, and leaves in
  // `depth` each instruction's operand-stack depth before it runs (-1
  // where none is reached).
  std::optional<std::string> verify(Code& out, std::vector<int32_t>& depth) {
    if (auto err = check_header()) return err;
    out.instrs.resize(raw_.instrs.size());
    for (size_t k = 0; k < raw_.instrs.size(); ++k) {
      if (auto err = check_operands(k, out.instrs[k])) return err;
    }
    return check_stack(out.instrs, out.max_stack, depth);
  }

 private:
  std::string where() const { return "字节码校验失败：代码对象 " + num(index_) + "「" + raw_.name + "」"; }

  std::string at(size_t k, std::string_view detail) const {
    std::string s = where() + "第 " + num(k) + " 条指令";
    int64_t op = raw_.instrs[k].op;
    if (op >= 0 && op <= kMaxExecutableOpcode) {
      s += ' ';
      s += kOpcodeNames[static_cast<size_t>(op)];
    }
    s += "：";
    s += detail;
    return s;
  }

  std::string out_of_range(size_t k, std::string_view what, int64_t value, size_t count,
                           std::string_view unit) const {
    return at(k, std::string(what) + " " + num(value) + " 超出范围（共有 " + num(count) + " " + std::string(unit) + "）");
  }

  std::optional<std::string> check_header() const {
    const size_t nparams = raw_.params.size();
    if (raw_.param_local.size() != nparams || raw_.param_cell.size() != nparams || raw_.param_kind.size() != nparams) {
      return where() + "的参数表长度不一致（params " + num(nparams) + "、param_local " + num(raw_.param_local.size()) +
             "、param_cell " + num(raw_.param_cell.size()) + "、param_kind " + num(raw_.param_kind.size()) + "）";
    }
    if (raw_.nlocals < 0 || raw_.nlocals > kMaxLocals) {
      return where() + "的局部变量数 " + num(raw_.nlocals) + " 无效（上限 " + num(kMaxLocals) + "）";
    }
    if (static_cast<size_t>(raw_.nlocals) != raw_.local_names.size()) {
      return where() + "的局部变量数 " + num(raw_.nlocals) + " 与局部变量名的个数 " + num(raw_.local_names.size()) +
             " 不一致";
    }
    for (size_t i = 0; i < nparams; ++i) {
      const std::string param = "的参数「" + raw_.params[i] + "」";
      int64_t kind = raw_.param_kind[i];
      if (kind < 0 || kind > 2) return where() + param + "的种类 " + num(kind) + " 无效";
      int64_t slot = raw_.param_local[i];
      if (slot >= raw_.nlocals) {
        return where() + param + "的局部变量槽位 " + num(slot) + " 超出范围（共有 " + num(raw_.nlocals) +
               " 个局部变量）";
      }
      int64_t cell = raw_.param_cell[i];
      if (cell >= 0 && static_cast<uint64_t>(cell) >= raw_.cellvars.size()) {
        return where() + param + "的单元下标 " + num(cell) + " 超出范围（共有 " + num(raw_.cellvars.size()) +
               " 个自有单元）";
      }
    }
    if (raw_.instrs.empty()) return where() + "没有指令";
    if (raw_.instrs.size() > static_cast<size_t>(INT32_MAX)) {
      return where() + "的指令太多（" + num(raw_.instrs.size()) + " 条）";
    }
    return std::nullopt;
  }

  // Checks instruction k's opcode, operands and position, and writes its
  // executable form, with "none" operands normalised to -1. Each operand is
  // checked by its meaning in the opcode table (contract/opcodes.h), a, b,
  // then c; the first fault is reported.
  std::optional<std::string> check_operands(size_t k, Instr& out) const {
    const RawInstruction& r = raw_.instrs[k];
    if (r.op < 0 || r.op > kMaxExecutableOpcode) return at(k, "未知指令 " + num(r.op));
    if (!fits_int32(r.a) || !fits_int32(r.b) || !fits_int32(r.c)) return at(k, "操作数超出 32 位整数的范围");
    if (r.line < 1 || r.line > UINT32_MAX) return at(k, "行号 " + num(r.line) + " 超出范围");
    if (r.col < 1 || r.col > UINT32_MAX) return at(k, "列号 " + num(r.col) + " 超出范围");

    out = Instr{static_cast<Op>(r.op),   static_cast<int32_t>(r.a),     static_cast<int32_t>(r.b),
                static_cast<int32_t>(r.c), static_cast<uint32_t>(r.line), static_cast<uint32_t>(r.col)};
    const OpcodeInfo& info = opcode_info(out.op);
    int32_t* fields[3] = {&out.a, &out.b, &out.c};
    const int64_t raw[3] = {r.a, r.b, r.c};
    for (size_t slot = 0; slot < 3; ++slot)
      if (auto err = check_operand(k, info.operands[slot], raw[slot], r, *fields[slot])) return err;
    return std::nullopt;
  }

  // One operand of instruction k (whose raw form is r) by its meaning; may
  // normalise the executable field.
  std::optional<std::string> check_operand(size_t k, Operand kind, int64_t v, const RawInstruction& r,
                                           int32_t& field) const {
    const size_t n = raw_.instrs.size();
    auto index_ok = [](int64_t i, size_t count) { return i >= 0 && static_cast<uint64_t>(i) < count; };
    auto indexes = [&](size_t count, std::string_view what, std::string_view unit) -> std::optional<std::string> {
      if (index_ok(v, count)) return std::nullopt;
      return out_of_range(k, what, v, count, unit);
    };
    auto none_or = [&](auto check) -> std::optional<std::string> {
      if (v < 0) {
        field = -1;
        return std::nullopt;
      }
      return check();
    };
    auto target = [&] { return indexes(n, "跳转目标", "条指令"); };
    auto count = [&]() -> std::optional<std::string> {
      if (v >= 0) return std::nullopt;
      return at(k, "数量 " + num(v) + " 无效");
    };
    switch (kind) {
      case Operand::None:
      case Operand::NameOrNone:  // informational: never read
      case Operand::ImportKind:  // kinds other than 0 fail when run
      case Operand::UnaryOp:     // every code but 0 is 非
      case Operand::Reserved:    // refused with its opcode
        return std::nullopt;
      case Operand::Const: return indexes(program_.consts.size(), "常量下标", "个常量");
      case Operand::Name: return indexes(program_.names.size(), "名字下标", "个名字");
      case Operand::Local: return indexes(static_cast<size_t>(raw_.nlocals), "局部变量槽位", "个局部变量");
      case Operand::Cell: return indexes(raw_.cellvars.size() + raw_.freevars.size(), "单元下标", "个单元");
      case Operand::Code: return indexes(codes_.size(), "代码对象下标", "个代码对象");
      case Operand::Target:
      case Operand::Handler: return target();
      case Operand::TargetOrNone: return none_or(target);
      case Operand::KwNamesOrNone:
        return none_or([&] { return indexes(program_.kw_names.size(), "关键字名表下标", "个关键字名表"); });
      case Operand::Count: return count();
      case Operand::UnpackCount:
        if (auto err = count()) return err;
        // Each unpacked value is consumed by an instruction of its own, so a
        // count above the code's length is never compiled; refusing it keeps
        // a tiny document from claiming a huge stack.
        if (static_cast<uint64_t>(v) > n) return at(k, "解包数 " + num(v) + " 超过了代码对象的指令数 " + num(n));
        return std::nullopt;
      case Operand::StarIndex:
        return none_or([&]() -> std::optional<std::string> {
          if (v < r.a) return std::nullopt;
          return out_of_range(k, "星号目标下标", v, static_cast<size_t>(r.a), "个目标");
        });
      case Operand::CodeCells: {
        const RawCode& callee = codes_[static_cast<size_t>(r.a)];  // a, a Code, was checked first
        if (v >= 0 && static_cast<uint64_t>(v) == callee.freevars.size()) return std::nullopt;
        return at(k, "捕获的单元数 " + num(v) + " 与代码对象 " + num(r.a) + " 的自由变量数 " +
                         num(callee.freevars.size()) + " 不一致");
      }
      case Operand::CodeDefaults: {
        if (auto err = count()) return err;
        // Defaults fill the trailing ones of the leading ordinary parameters.
        const RawCode& callee = codes_[static_cast<size_t>(r.a)];
        auto first_other = std::find_if(callee.param_kind.begin(), callee.param_kind.end(),
                                        [](int64_t param_kind) { return param_kind != 0; });
        const size_t plain = static_cast<size_t>(first_other - callee.param_kind.begin());
        if (static_cast<uint64_t>(v) <= plain) return std::nullopt;
        return at(k, "默认值个数 " + num(v) + " 超过了代码对象 " + num(r.a) + " 的普通参数个数 " + num(plain));
      }
      case Operand::BinaryOp:
        if (v >= 0 && v < kBinaryOpCount) return std::nullopt;
        return at(k, "运算符编号 " + num(v) + " 无效");
      case Operand::CompareOp:
        if (v >= 0 && v < kCompareOpCount) return std::nullopt;
        return at(k, "比较运算符编号 " + num(v) + " 无效");
      case Operand::SliceMask:
        if (v >= 0 && v <= slice_part::kAll) return std::nullopt;
        return at(k, "切片掩码 " + num(v) + " 无效");
      case Operand::Flag: field = v != 0 ? 1 : 0; return std::nullopt;
    }
    return std::nullopt;
  }

  std::optional<std::string> check_stack(std::vector<Instr>& instrs, uint32_t& max_stack,
                                         std::vector<int32_t>& depth) const {
    const size_t n = instrs.size();
    depth.assign(n, -1);  // -1: not reached yet
    std::vector<int32_t> blocks(n, -1);
    std::vector<uint32_t> work;
    int64_t deepest = 0;
    std::optional<std::string> err;
    int64_t open = 0;  // the block count of the instruction being followed

    // Chains of running 最终 parts, shared: chain 0 is none running, and
    // chain c runs parts[c].target inside chain parts[c].outer. Equal
    // chains have equal numbers, so a join compares two numbers.
    struct Part {
      int32_t target;
      uint32_t outer;
      uint32_t count;  // parts running, this one included
    };
    std::vector<Part> parts{Part{-1, 0, 0}};
    std::map<std::pair<uint32_t, int32_t>, uint32_t> part_numbers;
    std::vector<uint32_t> running(n, 0);
    std::vector<uint8_t> finally_target(n, 0);
    for (Instr& ins : instrs) {
      if (ins.op == Op::SETUP_TRY && ins.b >= 0) finally_target[static_cast<size_t>(ins.b)] = 1;
      if (ins.op == Op::END_FINALLY) ins.a = -1;  // never reached: never run
    }
    uint32_t chain = 0;  // the chain of the instruction being followed

    auto reach_in = [&](size_t from, size_t to, int64_t d, int64_t b, uint32_t c) {
      if (d > kMaxStackDepth) {
        err = at(from, "操作数栈深度超过上限 " + num(kMaxStackDepth));
        return false;
      }
      if (b > kMaxBlockDepth) {
        err = at(from, "循环和尝试块的嵌套超过上限 " + num(kMaxBlockDepth));
        return false;
      }
      if (finally_target[to]) {
        // Entering the normal copy of a 最终 part.
        if (parts[c].count >= kMaxBlockDepth) {
          err = at(from, "最终部分的嵌套超过上限 " + num(kMaxBlockDepth));
          return false;
        }
        auto [it, added] = part_numbers.try_emplace({c, static_cast<int32_t>(to)}, static_cast<uint32_t>(parts.size()));
        if (added) parts.push_back(Part{static_cast<int32_t>(to), c, parts[c].count + 1});
        c = it->second;
      }
      if (depth[to] < 0) {
        depth[to] = static_cast<int32_t>(d);
        blocks[to] = static_cast<int32_t>(b);
        running[to] = c;
        work.push_back(static_cast<uint32_t>(to));
        return true;
      }
      if (depth[to] != d) {
        err = at(from, "到达第 " + num(to) + " 条指令时栈深度为 " + num(d) + "，与另一条路径的 " + num(int64_t{depth[to]}) +
                           " 不一致");
        return false;
      }
      if (blocks[to] != b) {
        err = at(from, "到达第 " + num(to) + " 条指令时打开的块数为 " + num(b) + "，与另一条路径的 " +
                           num(int64_t{blocks[to]}) + " 不一致");
        return false;
      }
      if (running[to] != c) {
        err = at(from, "到达第 " + num(to) + " 条指令时所在的最终部分与另一条路径不一致");
        return false;
      }
      return true;
    };
    auto reach_with = [&](size_t from, size_t to, int64_t d, int64_t b) { return reach_in(from, to, d, b, chain); };
    auto reach = [&](size_t from, size_t to, int64_t d) { return reach_with(from, to, d, open); };
    auto fall_through_with = [&](size_t k, int64_t d, int64_t b) {
      if (k + 1 == n) {
        err = at(k, "执行会越过代码末尾");
        return false;
      }
      return reach_with(k, k + 1, d, b);
    };
    auto fall_through = [&](size_t k, int64_t d) { return fall_through_with(k, d, open); };

    depth[0] = 0;
    blocks[0] = 0;
    work.push_back(0);
    while (!work.empty()) {
      size_t k = work.back();
      work.pop_back();
      const Instr& ins = instrs[k];
      const int64_t d = depth[k];
      open = blocks[k];
      chain = running[k];
      StackEffect e = stack_effect(program_, ins);
      if (d < e.pops) return at(k, "操作数栈不足：需要 " + num(e.pops) + " 个值，只有 " + num(d) + " 个");
      const int64_t after = d - e.pops + e.pushes;
      deepest = std::max({deepest, d, after});

      bool ok = true;
      switch (ins.op) {
        case Op::HALT:
        case Op::RETURN:
        case Op::THROW:
        case Op::BREAK_LOOP:
        case Op::CONTINUE_LOOP:
          break;
        case Op::JUMP:
          ok = reach(k, static_cast<size_t>(ins.a), d);
          break;
        case Op::POP_JUMP_IF_FALSE:
        case Op::POP_JUMP_IF_TRUE:
          ok = reach(k, static_cast<size_t>(ins.a), after) && fall_through(k, after);
          break;
        case Op::JUMP_IF_FALSE_OR_POP:
        case Op::CHECK_SIGNAL:
          ok = reach(k, static_cast<size_t>(ins.a), d) && fall_through(k, after);
          break;
        case Op::FOR_ITER:
          ok = reach(k, static_cast<size_t>(ins.a), d - 1) && fall_through(k, after);
          break;
        case Op::SETUP_LOOP:
          ok = reach_with(k, static_cast<size_t>(ins.a), d, open + 1) &&
               reach_with(k, static_cast<size_t>(ins.b), d, open + 1) && fall_through_with(k, after, open + 1);
          break;
        case Op::SETUP_TRY:
          ok = reach(k, static_cast<size_t>(ins.a), d + 1) && (ins.b < 0 || reach(k, static_cast<size_t>(ins.b), d)) &&
               fall_through_with(k, after, open + 1);
          break;
        case Op::POP_BLOCK:
        case Op::POP_TRY:
          // The machine ignores a pop with no block open; so does the count.
          ok = fall_through_with(k, after, std::max<int64_t>(open - 1, 0));
          break;
        case Op::END_FINALLY:
          if (chain == 0) return at(k, "不在任何最终部分里");
          instrs[k].a = parts[chain].target;
          if (k + 1 == n) return at(k, "执行会越过代码末尾");
          ok = reach_in(k, k + 1, after, open, parts[chain].outer);
          break;
        default:
          ok = fall_through(k, after);
          break;
      }
      if (!ok) return err;
    }
    max_stack = static_cast<uint32_t>(deepest);
    return std::nullopt;
  }

  const Program& program_;
  const std::vector<RawCode>& codes_;
  size_t index_;
  const RawCode& raw_;
};

}  // namespace

std::optional<std::string> verify_program(Program& program, std::vector<RawCode>&& codes, int64_t main) {
  program.codes.clear();
  program.constant_runs.clear();
  program.holds_results = false;
  if (main < 0 || static_cast<uint64_t>(main) >= codes.size()) {
    return "字节码校验失败：main 下标 " + num(main) + " 超出范围（共有 " + num(codes.size()) + " 个代码对象）";
  }
  // Every code is checked before any header moves: MAKE_FUNCTION looks at
  // its target's header, which may stand anywhere in the list.
  std::vector<Code> built(codes.size());
  std::vector<std::vector<int32_t>> depths(codes.size());
  for (size_t i = 0; i < codes.size(); ++i) {
    if (auto err = CodeVerifier(program, codes, i).verify(built[i], depths[i])) return err;
  }
  for (size_t i = 0; i < codes.size(); ++i) {
    RawCode& raw = codes[i];
    Code& out = built[i];
    out.name = std::move(raw.name);
    out.params = std::move(raw.params);
    out.param_local.reserve(raw.param_local.size());
    out.param_cell.reserve(raw.param_cell.size());
    out.param_kind.reserve(raw.param_kind.size());
    for (int64_t v : raw.param_local) out.param_local.push_back(v < 0 ? -1 : static_cast<int32_t>(v));
    for (int64_t v : raw.param_cell) out.param_cell.push_back(v < 0 ? -1 : static_cast<int32_t>(v));
    for (int64_t v : raw.param_kind) out.param_kind.push_back(static_cast<uint8_t>(v));
    out.local_names = std::move(raw.local_names);
    out.cellvars = std::move(raw.cellvars);
    out.freevars = std::move(raw.freevars);
    out.local_hints = std::move(raw.local_hints);
    out.nlocals = static_cast<int32_t>(raw.nlocals);
    fuse_instructions(program, out, depths[i]);
    std::vector<int32_t>().swap(depths[i]);
  }
  program.codes = std::move(built);
  program.main = static_cast<uint32_t>(main);
  return std::nullopt;
}

}  // namespace tovik
