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
//                                 the compiler keeps a value for a construct
//                                 of its own
//
// A comprehension builds its list or dict in a slot of the body around it
// and reads it once more where its loop ends; a class body, which has no
// scope of its own, computes each attribute's value into a slot of the body
// around the class (and keeps there each method it reads), and sets the
// attributes from those slots once the class is built. Nothing in the
// document clears such a slot, which would hold the value until the frame
// ends or the same construct runs again. The loader proves the slot dead
// after its last read (find_held_results) and the machine moves the value
// out there; an error that leaves the construct for a handler of its frame
// drops what the slot holds too (Code::held_results).
//
//   BUILD_LIST_SIZED              BUILD_LIST 0 of a comprehension with no
//                                 condition (frontend/compile/compiler_expr.cpp):
//     GET_ITER; BUILD_LIST 0; STORE_FAST s; top: FOR_ITER done; store target;
//     LOAD_FAST s; GET_ATTR 追加; element; CALL 1; POP_TOP; JUMP top; done:
//
// Every turn of the loop appends one item to the list in s, so the list is
// made with room for as many items as the iterator below it has left
// (items_left_at_most, up to kRoomTakenAtOnce): a comprehension over a
// range, a list, a text or a dict holds no room it does not fill and moves
// its items never. Room is all it changes: a jump into the pattern, an
// element that fails or that changes the walked list only leaves the list
// with less or more room than it ends up needing.
//
// A pattern's later instructions stay in place, so the code's jump targets,
// depths and positions are the verified ones, and the LOAD_CONST of a
// LOAD_FAST pattern can start a pattern of its own.
#include "vm/fuse.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "contract/builtin_names.h"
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

// What jumps into each instruction, asked of a range of them at once: each
// slot's proof asks of the range its value lives in, and the ranges of one
// class body's slots cross, each reaching over the rest of the body and
// the epilogue, so that looking at every instruction of each would take a
// time growing with the square of the body. A tree of the least and the
// greatest jump source over halves, quarters, … of the code answers each
// range in a number of steps that grows with the logarithm of its length.
class JumpSources {
 public:
  explicit JumpSources(const std::vector<Instr>& instrs)
      : n_(instrs.size()), lowest_(2 * n_, INT32_MAX), highest_(2 * n_, -1) {
    std::vector<int32_t> block_targets(n_, 0);
    for (size_t k = 0; k < n_; ++k) {
      const bool block = sets_up_block(instrs[k].op);
      const auto at = static_cast<int32_t>(k);
      for_each_successor(instrs, k, [&](size_t to, bool named) {
        if (!named) return;  // the fall-through, from right before: in a range wherever its target is
        if (block) {
          block_targets[to] = 1;
        } else {
          lowest_[n_ + to] = std::min(lowest_[n_ + to], at);
          highest_[n_ + to] = std::max(highest_[n_ + to], at);
        }
      });
    }
    for (size_t i = n_; i-- > 1;) {
      lowest_[i] = std::min(lowest_[2 * i], lowest_[2 * i + 1]);
      highest_[i] = std::max(highest_[2 * i], highest_[2 * i + 1]);
    }
    blocks_before_.assign(n_ + 1, 0);
    for (size_t k = 0; k < n_; ++k) blocks_before_[k + 1] = blocks_before_[k] + block_targets[k];
  }
  // Whether no jump from outside [w, r] lands in (w, r], and no target a
  // block records (SETUP_LOOP's, SETUP_TRY's), wherever it is set up, lies
  // in it.
  bool closed(int32_t w, int32_t r) const {
    const auto from = static_cast<size_t>(w) + 1, to = static_cast<size_t>(r) + 1;
    if (blocks_before_[to] != blocks_before_[from]) return false;
    int32_t least = INT32_MAX, greatest = -1;
    for (size_t lo = from + n_, hi = to + n_; lo < hi; lo /= 2, hi /= 2) {
      if (lo & 1) {
        least = std::min(least, lowest_[lo]);
        greatest = std::max(greatest, highest_[lo++]);
      }
      if (hi & 1) {
        least = std::min(least, lowest_[--hi]);
        greatest = std::max(greatest, highest_[hi]);
      }
    }
    return least >= w && greatest <= r;
  }

 private:
  size_t n_;
  std::vector<int32_t> lowest_, highest_;  // per instruction (from n_ on), and per node above them
  std::vector<int32_t> blocks_before_;      // the block targets among the instructions before each
};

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

// The reads that end what a construct of the compiler's own keeps in a
// slot: where a FOR_ITER goes when its iterator is done (a comprehension
// reads its result there as its loop ends), and the LOAD_FASTs of a class's
// epilogue, the run of DUP_TOP; LOAD_FAST or LOAD_DEREF; SET_ATTR right
// after a BUILD_CLASS, which sets each attribute from the slot its value
// was computed into. Every other DUP_TOP; LOAD_FAST; SET_ATTR of compiled
// code (none today) and every `x.a = y`, which reads y right before its
// SET_ATTR, stands outside such a run: a BUILD_CLASS is followed by its
// epilogue and then by the store of the class's name.
std::vector<uint8_t> reads_ending_a_hold(const std::vector<Instr>& instrs) {
  const size_t n = instrs.size();
  std::vector<uint8_t> ends(n, 0);
  auto op_is = [&](size_t k, Op op) { return k < n && instrs[k].op == op; };
  for (size_t k = 0; k < n; ++k) {
    if (instrs[k].op == Op::FOR_ITER) ends[static_cast<size_t>(instrs[k].a)] = 1;
    if (instrs[k].op != Op::BUILD_CLASS) continue;
    for (size_t j = k + 1; op_is(j, Op::DUP_TOP) && op_is(j + 2, Op::SET_ATTR); j += 3) {
      if (op_is(j + 1, Op::LOAD_FAST)) {
        ends[j + 1] = 1;
      } else if (!op_is(j + 1, Op::LOAD_DEREF)) {
        break;
      }
    }
  }
  return ends;
}

// For each STORE_FAST that keeps a copy of the value below it (DUP_TOP;
// STORE_FAST s), the BUILD_CLASS that takes that value off the operand
// stack, if the first instruction after the store (in the order of the
// code) to take it is one, else -1: a method its class body reads, kept in
// s for those reads. Found in one pass, each kept value waiting on a pile
// (the one above sits higher on the stack) until an instruction's pops,
// by its verified depth and stack effect, reach it.
std::vector<int32_t> methods_kept_for_a_class(const Program& program, const std::vector<Instr>& instrs,
                                              std::span<const int32_t> depths) {
  const size_t n = instrs.size();
  std::vector<int32_t> taken_by(n, -1);
  struct Waiting {
    int32_t at;     // the stack slot the value sits in
    int32_t store;  // its STORE_FAST
  };
  std::vector<Waiting> waiting;
  for (size_t k = 0; k < n; ++k) {
    if (!waiting.empty()) {
      const int32_t floor =
          depths[k] < 0 ? INT32_MIN : depths[k] - static_cast<int32_t>(stack_effect(program, instrs[k]).pops);
      for (; !waiting.empty() && waiting.back().at >= floor; waiting.pop_back()) {
        const auto store = static_cast<size_t>(waiting.back().store);
        if (instrs[k].op == Op::BUILD_CLASS) taken_by[store] = static_cast<int32_t>(k);
      }
    }
    if (instrs[k].op == Op::STORE_FAST && k > 0 && instrs[k - 1].op == Op::DUP_TOP && depths[k - 1] > 0)
      waiting.push_back(Waiting{depths[k - 1] - 1, static_cast<int32_t>(k)});
  }
  return taken_by;
}

// The slots where the compiler keeps a value for a construct of its own,
// each proved dead after its last read. With r the last read of slot s (in
// the order of the code) and w the last write of s (STORE_FAST,
// LOOP_SETUP) before its first read:
//   - r ends a hold (reads_ending_a_hold), or w keeps a method that a
//     BUILD_CLASS after r takes (methods_kept_for_a_class). A script's own
//     locals are read and written in none of these shapes in compiled code,
//     and keep their values to the end of their frame, as the walker's and
//     Python's do, whatever else the proof below would allow; in a document
//     made by hand the shapes only choose which slots the proof is tried on;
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
void find_held_results(const Program& program, Code& code, std::span<const int32_t> depths) {
  std::vector<Instr>& instrs = code.instrs;
  const size_t nlocals = static_cast<size_t>(code.nlocals);
  std::vector<int32_t> last_write(nlocals, -1), written(nlocals, -1), last_read(nlocals, -1);
  for (size_t k = 0; k < instrs.size(); ++k) {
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
      default: break;
    }
  }
  const std::vector<uint8_t> ends = reads_ending_a_hold(instrs);
  const std::vector<int32_t> method_taken_by = methods_kept_for_a_class(program, instrs, depths);
  std::optional<JumpSources> jumps;  // made for the first slot that needs it
  std::vector<HeldResult>& held = code.held_results;
  for (size_t s = 0; s < nlocals; ++s) {
    const int32_t w = written[s], r = last_read[s];
    if (w < 0 || r < 0) continue;
    if (!ends[static_cast<size_t>(r)] && method_taken_by[static_cast<size_t>(w)] <= r) continue;
    if (!jumps) jumps.emplace(instrs);
    if (!jumps->closed(w, r)) continue;
    instrs[static_cast<size_t>(r)].op = Op::LOAD_FAST_CLEAR;
    held.push_back(HeldResult{static_cast<int32_t>(s), w, r, -1});
  }
  // Each held value's nearest enclosing one, by a sweep in the order of
  // their writes. A comprehension's result nests in the ones around it; the
  // slots of one class body cross (each is written in the body and read in
  // the epilogue, in the same order), and a comprehension in the body lies
  // inside the ranges of the attributes before it. The sweep keeps, under
  // each one, every earlier one whose range it begins in, so that the
  // machine's search from the one begun last before an instruction visits
  // every range that holds the instruction (and tests each it visits).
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
  find_held_results(program, code, depths);
  ProofWork work(n);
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
  // Read by their document instruction: the LOAD_FASTs may be fused above.
  auto base_is = [&](size_t k, Op op) { return k < n && opcode_info(instrs[k].op).base == op; };
  for (size_t k = 1; k + 5 < n; ++k) {
    if (instrs[k].op != Op::BUILD_LIST || instrs[k].a != 0 || depths[k] <= 0 || !op_is(k - 1, Op::GET_ITER) ||
        !op_is(k + 1, Op::STORE_FAST) || !op_is(k + 2, Op::FOR_ITER) || !base_is(k + 4, Op::LOAD_FAST) ||
        instrs[k + 4].a != instrs[k + 1].a || !op_is(k + 5, Op::GET_ATTR) ||
        program.names[static_cast<size_t>(instrs[k + 5].a)] != builtin_names::kAppendMethod)
      continue;
    const auto done = static_cast<size_t>(instrs[k + 2].a);
    if (done < k + 10 || done > n || !op_is(done - 1, Op::JUMP) || instrs[done - 1].a != static_cast<int32_t>(k + 2) ||
        !op_is(done - 2, Op::POP_TOP) || !op_is(done - 3, Op::CALL) || instrs[done - 3].a != 1 || instrs[done - 3].b >= 0)
      continue;
    instrs[k].op = Op::BUILD_LIST_SIZED;
  }
}

}  // namespace tovik
