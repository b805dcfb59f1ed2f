// The fused instructions (contract/opcodes.h) of a verified code object:
//
//   LOAD_FAST_CONST_BIN_OP        LOAD_FAST x; LOAD_CONST k; BIN_OP + - * // %
//   LOAD_FAST_CONST_COMPARE_JUMP  LOAD_FAST x; LOAD_CONST k; COMPARE (== != < > <= >=);
//                                 POP_JUMP_IF_FALSE
//   LOAD_CONST_BIN_OP             LOAD_CONST k; BIN_OP + - * // %
//
// with k a 64-bit integer constant: `n - 1`, `i % 10`, `如果 n < 2：`,
// `总数 + 1`. The machine runs the pattern at once when x (or the value
// below k) holds a 64-bit integer.
//
//   LOAD_CONST_LIST_ITER          LOAD_CONST k1; … LOAD_CONST kn; BUILD_LIST n;
//                                 GET_ITER   (n ≥ 1)
//
// `遍历 x 在 [1, 2]`: a list that only its iterator ever holds, so nothing
// can see it or change it. The loader sets its constants aside as a run of
// Program::constant_runs (where it starts in b, n in c) and the machine
// always runs the whole pattern, pushing a cursor over that run: no list
// and no iterator is made. The cursor's place is in the value itself, so
// each copy of it would walk on its own, where an iterator is one object
// however many handles it has: the pattern is fused only where the loader
// proves that the cursor goes straight to its loop and nothing else ever
// reaches it (cursor_stays_in_its_loop). A document that copies it, stores
// it, returns it or hands it to a call gets the list's iterator, as written.
//
//   LOAD_FAST_CLEAR               LOAD_FAST s, the last read of a slot where
//                                 a loop builds its result
//
// A comprehension builds its list or dict in a slot of the body around it
// and reads it once more where its loop ends; nothing in the document clears
// that slot, which would hold the result until the frame ends or the same
// comprehension runs again. The loader proves the slot dead after that read
// (find_held_results) and the machine moves the value out there; an error
// that leaves the comprehension for a handler of its frame drops what the
// slot holds too (Code::held_results).
//
// A pattern's later instructions stay in place, so the code's jump targets,
// depths and positions are the verified ones, and the LOAD_CONST of a
// LOAD_FAST pattern can start a pattern of its own.
#include "vm/fuse.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "contract/operators.h"
#include "vm/program.h"
#include "vm/verify.h"

namespace tovik {
namespace {

// What the proofs of one code object may look at, in instructions: a
// document crafted so that every proof walks the whole code is fused no
// further once it is spent, rather than loaded in a time that grows with
// the square of its length. Compiled code, whose proofs look at the body of
// a loop each, never spends it.
class ProofWork {
 public:
  explicit ProofWork(size_t instructions) : left_(16 * instructions + 4096), seen_(instructions, 0) {}
  // One instruction more looked at; false once the work is spent.
  bool spend() {
    if (left_ == 0) return false;
    --left_;
    return true;
  }
  // A new walk over the code: nothing seen yet.
  void start_walk() {
    ++walk_;
    todo_.clear();
  }
  // Instruction k is to be looked at, unless this walk has already seen it.
  void reach(size_t k) {
    if (seen_[k] == walk_) return;
    seen_[k] = walk_;
    todo_.push_back(static_cast<uint32_t>(k));
  }
  bool next(size_t& k) {
    if (todo_.empty()) return false;
    k = todo_.back();
    todo_.pop_back();
    return true;
  }

 private:
  size_t left_;
  std::vector<uint32_t> seen_;
  std::vector<uint32_t> todo_;
  uint32_t walk_ = 0;
};

// Calls `to(t, named)` for every instruction t control may go to from
// instruction k (a fused instruction read as the one it stands for): with
// `named` for the targets its operands name (a jump's, FOR_ITER's exit,
// CHECK_SIGNAL's, and those a block records for its transfers), then for
// the next one unless it never falls through.
template <class To>
void for_each_successor(const std::vector<Instr>& instrs, size_t k, To to) {
  const Instr& ins = instrs[k];
  const OpcodeInfo& info = opcode_info(ins.op);
  const int32_t operands[3] = {ins.a, ins.b, ins.c};
  for (size_t i = 0; i < 3; ++i)
    if (is_target_operand(info.operands[i]) && operands[i] >= 0) to(static_cast<size_t>(operands[i]), true);
  switch (info.base) {
    case Op::HALT:
    case Op::RETURN:
    case Op::THROW:
    case Op::BREAK_LOOP:
    case Op::CONTINUE_LOOP:
    case Op::JUMP: return;
    default:
      if (k + 1 < instrs.size()) to(k + 1, false);
  }
}

bool sets_up_block(Op op) { return op == Op::SETUP_LOOP || op == Op::SETUP_TRY; }

// Whether the cursor that the pattern ending at `get_iter` pushes into
// stack slot `slot` (the depth before the pattern) is reached by its loop
// alone. From the instruction after GET_ITER, on every path while the slot
// holds the cursor, the only instructions whose operands reach down to the
// slot (by their verified depth and stack effect) are a FOR_ITER standing
// right on it, which reads the cursor in place and pops it at its exit, and
// a POP_TOP, which drops it. The transfers of blocks set up on the way are
// followed to the targets their SETUP_LOOP or SETUP_TRY records; a transfer
// to a block set up before the pattern cuts the stack below the slot, and
// a return leaves the frame, so neither takes the cursor anywhere.
bool cursor_stays_in_its_loop(const Program& program, const std::vector<Instr>& instrs,
                              std::span<const int32_t> depths, size_t get_iter, int32_t slot, ProofWork& work) {
  work.start_walk();
  work.reach(get_iter + 1);
  size_t k;
  while (work.next(k)) {
    if (!work.spend()) return false;
    const int32_t d = depths[k];
    if (d <= slot) return false;  // never on a path the cursor takes; refused all the same
    const StackEffect e = stack_effect(program, instrs[k]);
    if (d - e.pops <= slot) {
      const Op op = opcode_info(instrs[k].op).base;
      if (d != slot + 1 || (op != Op::FOR_ITER && op != Op::POP_TOP)) return false;
      if (op == Op::FOR_ITER) work.reach(k + 1);  // its exit pops the cursor
      continue;
    }
    for_each_successor(instrs, k, [&](size_t to, bool) { work.reach(to); });
  }
  return true;
}

// The slots where a loop builds its result, each proved dead after its last
// read. With r the last read of slot s (in the order of the code) and w the
// last write of s (STORE_FAST, LOOP_SETUP) before its first read:
//   - r is where a FOR_ITER goes when its iterator is done: the loop's
//     result is read once more as the loop ends. The locals of a script keep
//     their values to the end of their frame, as the walker's and Python's
//     do, whatever else the proof below would allow;
//   - no jump from outside [w, r] lands in (w, r], and no target a block
//     records (SETUP_LOOP's, SETUP_TRY's), wherever it is set up, lies in
//     (w, r].
// Then control enters (w, r], where every read of s lies, from outside only
// through w, which writes s; so once r has run, and at every instruction
// outside (w, r] (every handler and loop target among them), the value of s
// is never read again. The machine's shortcuts past instructions (a fused
// pattern, a comparison with its jump, 范围's GET_ITER) step over neither a
// STORE_FAST nor a LOAD_FAST, so none of them enters or leaves the range
// where its instructions would not.
//
// Runs on the document's instructions, before any pattern is fused: each
// slot found gets a LOAD_FAST_CLEAR at r and an entry in code.held_results.
void find_held_results(Code& code, ProofWork& work) {
  std::vector<Instr>& instrs = code.instrs;
  const size_t n = instrs.size();
  const size_t nlocals = static_cast<size_t>(code.nlocals);
  std::vector<int32_t> last_write(nlocals, -1), written(nlocals, -1), last_read(nlocals, -1);
  std::vector<uint8_t> loop_exit(n, 0), block_target(n, 0);
  // Per instruction, the first and the last that jump to it.
  std::vector<int32_t> lowest_from(n, INT32_MAX), highest_from(n, -1);
  for (size_t k = 0; k < n; ++k) {
    const Instr& ins = instrs[k];
    const auto at = static_cast<int32_t>(k);
    switch (ins.op) {
      case Op::LOAD_FAST: {
        const auto s = static_cast<size_t>(ins.a);
        if (last_read[s] < 0) written[s] = last_write[s];
        last_read[s] = at;
        break;
      }
      case Op::STORE_FAST:
      case Op::LOOP_SETUP: last_write[static_cast<size_t>(ins.a)] = at; break;
      case Op::FOR_ITER: loop_exit[static_cast<size_t>(ins.a)] = 1; break;
      default: break;
    }
    const bool block = sets_up_block(ins.op);
    for_each_successor(instrs, k, [&](size_t to, bool named) {
      if (!named) return;  // the fall-through, from right before: in a range wherever its target is
      if (block) {
        block_target[to] = 1;
      } else {
        lowest_from[to] = std::min(lowest_from[to], at);
        highest_from[to] = std::max(highest_from[to], at);
      }
    });
  }
  std::vector<HeldResult>& held = code.held_results;
  for (size_t s = 0; s < nlocals; ++s) {
    const int32_t w = written[s], r = last_read[s];
    if (w < 0 || r < 0 || !loop_exit[static_cast<size_t>(r)]) continue;
    bool closed = true;
    for (auto t = static_cast<size_t>(w) + 1; t <= static_cast<size_t>(r) && closed; ++t) {
      closed = work.spend() && !block_target[t] && lowest_from[t] >= w && highest_from[t] <= r;
    }
    if (!closed) continue;
    instrs[static_cast<size_t>(r)].op = Op::LOAD_FAST_CLEAR;
    held.push_back(HeldResult{static_cast<int32_t>(s), w, r, -1});
  }
  // Each result's nearest enclosing one, by a sweep in the order of their
  // writes (results nest in compiled code; for crossed ones of a crafted
  // document this is only where the machine's search goes on, which tests
  // every range it visits).
  std::sort(held.begin(), held.end(), [](const HeldResult& a, const HeldResult& b) { return a.written < b.written; });
  std::vector<int32_t> open;
  for (size_t i = 0; i < held.size(); ++i) {
    while (!open.empty() && held[static_cast<size_t>(open.back())].last_read <= held[i].written) open.pop_back();
    held[i].enclosing = open.empty() ? -1 : open.back();
    open.push_back(static_cast<int32_t>(i));
  }
}

}  // namespace

void fuse_instructions(Program& program, Code& code, std::span<const int32_t> depths) {
  std::vector<Instr>& instrs = code.instrs;
  const size_t n = instrs.size();
  ProofWork work(n);
  find_held_results(code, work);
  if (!code.held_results.empty()) program.holds_results = true;

  auto small_int_const = [&](size_t k) {
    return k < n && instrs[k].op == Op::LOAD_CONST && program.consts[static_cast<size_t>(instrs[k].a)].is_small_int();
  };
  auto op_is = [&](size_t k, Op op) { return k < n && instrs[k].op == op; };
  // The operators the machine applies to two 64-bit integers in place
  // (small_int_binary_op).
  auto in_place_arith = [&](size_t k) {
    if (!op_is(k, Op::BIN_OP)) return false;
    switch (static_cast<BinaryOp>(instrs[k].a)) {
      case BinaryOp::Add:
      case BinaryOp::Sub:
      case BinaryOp::Mul:
      case BinaryOp::FloorDiv:
      case BinaryOp::Mod: return true;
      default: return false;
    }
  };
  for (size_t k = 0; k < n; ++k) {
    if (instrs[k].op == Op::LOAD_FAST && small_int_const(k + 1)) {
      if (in_place_arith(k + 2)) {
        instrs[k].op = Op::LOAD_FAST_CONST_BIN_OP;
      } else if (op_is(k + 2, Op::COMPARE) && instrs[k + 2].a <= static_cast<int32_t>(CompareOp::Ge) &&
                 op_is(k + 3, Op::POP_JUMP_IF_FALSE)) {
        instrs[k].op = Op::LOAD_FAST_CONST_COMPARE_JUMP;
      }
    } else if (small_int_const(k) && in_place_arith(k + 1)) {
      instrs[k].op = Op::LOAD_CONST_BIN_OP;
    }
  }
  // Found from their BUILD_LIST; none of their LOAD_CONSTs is fused above,
  // since none is followed by a BIN_OP.
  for (size_t j = 1; j + 1 < n; ++j) {
    if (instrs[j].op != Op::BUILD_LIST || instrs[j + 1].op != Op::GET_ITER) continue;
    const size_t count = static_cast<size_t>(instrs[j].a);
    if (count == 0 || count > j) continue;
    const size_t first = j - count;
    bool constants = true;
    for (size_t k = first; k < j && constants; ++k) constants = instrs[k].op == Op::LOAD_CONST;
    if (!constants || depths[first] < 0) continue;
    const size_t start = program.constant_runs.size();
    if (start + count >= static_cast<size_t>(INT32_MAX)) continue;  // the operand holds no more
    if (!cursor_stays_in_its_loop(program, instrs, depths, j + 1, depths[first], work)) continue;
    for (size_t k = first; k < j; ++k) program.constant_runs.push_back(program.consts[static_cast<size_t>(instrs[k].a)]);
    program.constant_runs.push_back(Value::constant_run_end());
    instrs[first].op = Op::LOAD_CONST_LIST_ITER;
    instrs[first].b = static_cast<int32_t>(start);
    instrs[first].c = static_cast<int32_t>(count);
  }
}

}  // namespace tovik
