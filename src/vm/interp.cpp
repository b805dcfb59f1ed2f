// The instruction loop: runs one frame until it needs the run loop.
//
// The loop keeps pc (as an instruction pointer), the operand-stack pointer,
// the constants and the frame's locals in locals of its own. The verifier has
// proven every operand in range and every stack access within the frame's
// reservation, so nothing here is checked per instruction except the output
// limit flag. Before anything that can fail or call out, SAVE() writes the
// stack pointer and the current instruction back: natives and nested runs
// work on vm.sp, and an error names the instruction at frame.pc.
//
// Stack slots above sp never own a payload: a push constructs over them, a
// pop moves out (or, for values without a payload, just steps down).
#include <cmath>
#include <string>

#include "runtime/arith.h"
#include "runtime/attr.h"
#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/iter.h"
#include "runtime/name_hint.h"
#include "runtime/subscript.h"
#include "vm/vm.h"

namespace tovik {

namespace {

inline bool truthy(const Value& v) noexcept { return v.is(Tag::Bool) ? v.as_bool() : is_truthy(v); }

// Stores src into dst. A slot without a payload (a number, a truth value,
// 空) is simply overwritten, which keeps the common store inline.
[[gnu::always_inline]] inline void move_into(Value& dst, Value& src) noexcept {
  if (!dst.is_heap()) {
    new (&dst) Value(std::move(src));
  } else {
    dst = std::move(src);
  }
}

[[gnu::cold]] RunError global_not_found_error(const Vm& vm, int32_t index) {
  const auto& names = vm.program().names;
  const size_t i = static_cast<size_t>(index);
  std::string name = i < names.size() ? names[i] : "?全局" + std::to_string(index);
  std::vector<std::string> candidates = vm.builtin_names;
  for (size_t k = 0; k < names.size() && k < vm.global_bound.size(); ++k) {
    if (!vm.global_bound[k]) continue;
    bool builtin = false;
    for (const std::string& b : vm.builtin_names) {
      if (b == names[k]) {
        builtin = true;
        break;
      }
    }
    if (!builtin) candidates.push_back(names[k]);
  }
  return name_not_found_error(name, candidates);
}

[[gnu::cold]] RunError unassigned_slot_error(const Code& code, int32_t slot) {
  const size_t i = static_cast<size_t>(slot);
  std::string name = i < code.local_names.size() ? code.local_names[i] : "?局部" + std::to_string(slot);
  for (const auto& [index, text] : code.local_hints)
    if (index == slot) return unassigned_local_error(name, text);
  return unassigned_local_error(name, read_before_assignment_hint(name));
}

[[gnu::cold]] RunError unassigned_cell_error(const Code& code, int32_t index) {
  std::string name = cell_var_name(code, static_cast<size_t>(index));
  return unassigned_local_error(name, read_before_assignment_hint(name));
}

i128 float_count(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 0x1p127) return kI128Max;
  if (d < -0x1p127) return kI128Min;
  return static_cast<i128>(d);
}

}  // namespace

StepOutcome vm_execute_instructions(Vm& vm, size_t index) {
  const Program& prog = vm.program();
  const Value* const consts = prog.consts.data();
  Value* const stack = vm.stack_bottom();
  Value* sp = vm.sp;
  // The global slots never change size during a run.
  Value* const globals = vm.globals.data();
  uint8_t* const global_bound = vm.global_bound.data();
  // The frame being run, with its hot fields cached. A call of a user
  // function switches to the callee here, and its return switches back, so
  // the run loop sees only frame `index` finish; frames above it never
  // report FrameDone.
  Frame* f;
  const Code* codep;
  const Instr* ip0;
  const Instr* ip;
  const Instr* entry;
  Value* locals;
  uint8_t* assigned;
  // A macro rather than a lambda: a lambda capturing these by reference
  // would keep them in memory instead of registers.
#define ENTER(frame)                  \
  do {                                \
    f = (frame);                      \
    codep = &prog.codes[f->code];     \
    ip0 = codep->instrs.data();       \
    ip = ip0 + f->pc;                 \
    entry = ip;                       \
    locals = f->locals.data();        \
    assigned = f->assigned.data();    \
  } while (0)
  ENTER(&vm.frame(index));

#define SAVE() (vm.sp = sp, f->pc = static_cast<uint32_t>(ip - ip0 - 1))
#define LOAD() (sp = vm.sp)
#define FAIL_WITH(err_ptr)              \
  do {                                  \
    vm.pending_error = (err_ptr);       \
    SAVE();                             \
    return StepOutcome::Error;          \
  } while (0)
#define FAIL(error) FAIL_WITH(std::make_unique<RunError>(error))
// Evaluates a Result; on failure reports its error from this instruction.
#define CHECKED(expr)                                            \
  ({                                                             \
    auto tvk_checked_ = (expr);                                  \
    if (!tvk_checked_.ok()) FAIL_WITH(tvk_checked_.take_error()); \
    tvk_checked_.take();                                         \
  })
#define CHECK_STATUS(expr)                                       \
  do {                                                           \
    auto tvk_status_ = (expr);                                   \
    if (!tvk_status_.ok()) FAIL_WITH(tvk_status_.take_error());  \
  } while (0)
#define PUSH(v) (new (sp) Value(v), ++sp)
#define DROP() (*--sp = Value())

  for (;;) {
    if (vm.output_over_limit) [[unlikely]] {
      // The error names the instruction that ran last in this frame
      // (normally the call whose output overflowed); before the first
      // instruction of this stretch, frame.pc as it stands.
      vm.sp = sp;
      if (ip != entry) f->pc = static_cast<uint32_t>(ip - ip0 - 1);
      vm.pending_error = std::make_unique<RunError>(output_stop_error(vm));
      return StepOutcome::Error;
    }
    const Instr& ins = *ip++;
    switch (ins.op) {
      case Op::HALT:
        SAVE();
        return StepOutcome::Halt;

      case Op::LOAD_CONST:
        PUSH(consts[ins.a]);
        break;

      case Op::LOAD_GLOBAL:
        if (!global_bound[ins.a]) [[unlikely]]
          FAIL(global_not_found_error(vm, ins.a));
        PUSH(globals[ins.a]);
        break;

      case Op::STORE_GLOBAL:
        move_into(globals[ins.a], *--sp);
        global_bound[ins.a] = 1;
        break;

      case Op::LOAD_FAST:
        if (!assigned[ins.a]) [[unlikely]]
          FAIL(unassigned_slot_error(*codep, ins.a));
        PUSH(locals[ins.a]);
        break;

      case Op::STORE_FAST:
        move_into(locals[ins.a], *--sp);
        assigned[ins.a] = 1;
        break;

      case Op::LOAD_DEREF: {
        const CellObject& cell = *f->cells[ins.a];
        if (!cell.assigned) [[unlikely]]
          FAIL(unassigned_cell_error(*codep, ins.a));
        PUSH(cell.value);
        break;
      }

      case Op::STORE_DEREF: {
        CellObject& cell = *f->cells[ins.a];
        cell.value = std::move(*--sp);
        cell.assigned = true;
        break;
      }

      case Op::LOAD_CELL:
        PUSH(Value::object(Tag::Cell, f->cells[ins.a]));
        break;

      case Op::POP_TOP:
        DROP();
        break;

      case Op::DUP_TOP:
        PUSH(sp[-1]);
        break;

      case Op::ROT_TWO:
        std::swap(sp[-1], sp[-2]);
        break;

      case Op::ROT_THREE: {
        Value top = std::move(sp[-1]);
        sp[-1] = std::move(sp[-2]);
        sp[-2] = std::move(sp[-3]);
        sp[-3] = std::move(top);
        break;
      }

      case Op::DUP_TWO:
        new (sp) Value(sp[-2]);
        new (sp + 1) Value(sp[-1]);
        sp += 2;
        break;

      case Op::BIN_OP: {
        Value& l = sp[-2];
        const Value& r = sp[-1];
        if (l.is_small_int() && r.is_small_int()) {
          const int64_t x = l.as_small_int(), y = r.as_small_int();
          int64_t z;
          bool overflow = true;
          switch (static_cast<BinaryOp>(ins.a)) {
            case BinaryOp::Add: overflow = __builtin_add_overflow(x, y, &z); break;
            case BinaryOp::Sub: overflow = __builtin_sub_overflow(x, y, &z); break;
            case BinaryOp::Mul: overflow = __builtin_mul_overflow(x, y, &z); break;
            default: break;
          }
          if (!overflow) {
            l = Value::integer(z);
            --sp;  // a small integer owns no payload
            break;
          }
        } else if (l.is_float() && r.is_float() && ins.a <= static_cast<int32_t>(BinaryOp::Mul)) {
          const double x = l.as_float(), y = r.as_float();
          const auto op = static_cast<BinaryOp>(ins.a);
          const double z = op == BinaryOp::Add ? x + y : op == BinaryOp::Sub ? x - y : x * y;
          l = Value::from_double(z);
          --sp;
          break;
        }
        SAVE();
        Value result = CHECKED(apply_binary_op(ins.a, std::move(sp[-2]), std::move(sp[-1])));
        --sp;
        sp[-1] = std::move(result);
        break;
      }

      case Op::UNARY_OP: {
        Value& v = sp[-1];
        if (ins.a != static_cast<int32_t>(UnaryOp::Negate)) {  // every other code is 非
          v = Value::boolean(!truthy(v));
          break;
        }
        if (v.is_small_int() && v.as_small_int() != INT64_MIN) {
          v = Value::integer(-v.as_small_int());
          break;
        }
        SAVE();
        v = CHECKED(negate_value(std::move(v)));
        break;
      }

      case Op::COMPARE: {
        Value& l = sp[-2];
        const Value& r = sp[-1];
        if (l.is_small_int() && r.is_small_int() && ins.a <= static_cast<int32_t>(CompareOp::Ge)) {
          const int64_t x = l.as_small_int(), y = r.as_small_int();
          bool b = false;
          switch (static_cast<CompareOp>(ins.a)) {
            case CompareOp::Eq: b = x == y; break;
            case CompareOp::Ne: b = x != y; break;
            case CompareOp::Lt: b = x < y; break;
            case CompareOp::Gt: b = x > y; break;
            case CompareOp::Le: b = x <= y; break;
            default: b = x >= y; break;
          }
          l = Value::boolean(b);
          --sp;
          break;
        }
        SAVE();
        Value result = CHECKED(compare_values(ins.a, std::move(sp[-2]), std::move(sp[-1])));
        --sp;
        sp[-1] = std::move(result);
        break;
      }

      case Op::JUMP:
        ip = ip0 + ins.a;
        break;

      case Op::POP_JUMP_IF_FALSE: {
        const bool t = truthy(sp[-1]);
        DROP();
        if (!t) ip = ip0 + ins.a;
        break;
      }

      case Op::POP_JUMP_IF_TRUE: {
        const bool t = truthy(sp[-1]);
        DROP();
        if (t) ip = ip0 + ins.a;
        break;
      }

      case Op::JUMP_IF_FALSE_OR_POP:
        if (!truthy(sp[-1])) {
          ip = ip0 + ins.a;
        } else {
          DROP();
        }
        break;

      case Op::CALL: {
        const std::vector<std::string>* kw = ins.b >= 0 ? &prog.kw_names[static_cast<size_t>(ins.b)] : nullptr;
        const size_t nargs = static_cast<size_t>(ins.a) + (kw ? kw->size() : 0);
        SAVE();
        CallOutcome oc = vm_call_from_stack(vm, sp - nargs - 1, static_cast<size_t>(ins.a), kw, ins.line, ins.col,
                                            static_cast<uint32_t>(ip - ip0));
        if (oc == CallOutcome::Error) return StepOutcome::Error;
        LOAD();
        if (oc == CallOutcome::FramePushed) ENTER(&vm.top_frame());
        break;
      }

      case Op::RETURN:
      case Op::END_FINALLY: {
        Value v;
        if (ins.op == Op::RETURN) {
          v = std::move(*--sp);
        } else {
          if (!f->has_pending_return) break;
          v = std::move(f->pending_return);
          f->has_pending_return = false;
        }
        if (!f->try_blocks.empty()) {
          SAVE();
          FinallyStep step = CHECKED(vm_return_through_finally(vm, vm.frame_count() - 1, std::move(v)));
          LOAD();
          if (step.jump) {
            ip = ip0 + step.target;
            break;
          }
          v = std::move(step.value);
        }
        vm.sp = sp;
        vm.cut_stack(f->stack_base);
        if (f->constructor) {
          vm.push(std::move(f->instance));
        } else {
          vm.push(std::move(v));
        }
        f->pc = static_cast<uint32_t>(ip - ip0 - 1);
        if (vm.frame_count() - 1 == index) return StepOutcome::FrameDone;
        // A callee entered in this loop: back to its caller.
        vm_pop_frame(vm);
        LOAD();
        ENTER(&vm.top_frame());
        break;
      }

      case Op::MAKE_FUNCTION: {
        const size_t ncells = static_cast<size_t>(ins.b), ndefaults = static_cast<size_t>(ins.c);
        Value* first = sp - ncells - ndefaults;
        SAVE();
        Value fn = CHECKED(vm_make_function(vm, static_cast<uint32_t>(ins.a), std::span<Value>(first, ncells),
                                            std::span<Value>(first + ncells, ndefaults)));
        while (sp > first) DROP();
        PUSH(std::move(fn));
        break;
      }

      case Op::BUILD_LIST: {
        const size_t n = static_cast<size_t>(ins.a);
        Value* first = sp - n;
        std::vector<Value> items(std::make_move_iterator(first), std::make_move_iterator(sp));
        sp = first;
        PUSH(make_list(std::move(items)));
        break;
      }

      case Op::BUILD_DICT: {
        const size_t n = static_cast<size_t>(ins.a);
        Value* first = sp - 2 * n;
        std::vector<DictEntry> pairs;
        pairs.reserve(n);
        for (Value* p = first; p < sp; p += 2) pairs.push_back(DictEntry{std::move(p[0]), std::move(p[1])});
        sp = first;
        PUSH(dict_value_from_pairs(std::move(pairs)));
        break;
      }

      case Op::GET_ATTR: {
        SAVE();
        Value v = CHECKED(get_attribute(std::move(sp[-1]), prog.names[ins.a], ins.line, ins.col));
        sp[-1] = std::move(v);
        break;
      }

      case Op::SET_ATTR: {
        SAVE();
        Status st = set_attribute(std::move(sp[-2]), prog.names[ins.a], std::move(sp[-1]));
        sp -= 2;
        CHECK_STATUS(std::move(st));
        break;
      }

      case Op::GET_ITEM: {
        Value& target = sp[-2];
        const Value& key = sp[-1];
        if (target.is_list() && key.is_small_int()) {
          const auto& items = target.as_list().items;
          int64_t i = key.as_small_int();
          const int64_t n = static_cast<int64_t>(items.size());
          if (i < 0) i += n;
          if (i >= 0 && i < n) {
            Value item = items[static_cast<size_t>(i)];  // copied before the list may go
            --sp;
            target = std::move(item);
            break;
          }
        }
        SAVE();
        Value v = CHECKED(get_subscript(std::move(sp[-2]), std::move(sp[-1])));
        --sp;
        sp[-1] = std::move(v);
        break;
      }

      case Op::SET_ITEM: {
        Value& target = sp[-3];
        const Value& key = sp[-2];
        if (target.is_list() && key.is_small_int()) {
          auto& items = target.as_list().items;
          int64_t i = key.as_small_int();
          const int64_t n = static_cast<int64_t>(items.size());
          if (i < 0) i += n;
          if (i >= 0 && i < n) {
            Value old = std::exchange(items[static_cast<size_t>(i)], std::move(sp[-1]));
            sp -= 2;
            DROP();
            break;
          }
        }
        SAVE();
        Status st = set_subscript(std::move(sp[-3]), std::move(sp[-2]), std::move(sp[-1]));
        sp -= 3;
        CHECK_STATUS(std::move(st));
        break;
      }

      case Op::GET_ITER: {
        SAVE();
        Value it = CHECKED(vm_make_iterator(vm, std::move(sp[-1])));
        sp[-1] = std::move(it);
        break;
      }

      case Op::FOR_ITER: {
        Value& it = sp[-1];
        if (it.is(Tag::ListIterator) && it.as_list_iterator().list) {
          ListIteratorObject& li = it.as_list_iterator();
          const auto& items = li.list->items;
          if (li.index < items.size()) {
            PUSH(items[li.index++]);
          } else {
            DROP();
            ip = ip0 + ins.a;
          }
          break;
        }
        SAVE();
        std::optional<Value> next = CHECKED(advance_iterator(it));
        if (next) {
          PUSH(std::move(*next));
        } else {
          DROP();
          ip = ip0 + ins.a;
        }
        break;
      }

      case Op::IMPORT: {
        SAVE();
        Value module = CHECKED(vm_import(vm, prog.names[ins.a], ins.b));
        PUSH(std::move(module));
        break;
      }

      case Op::LOOP_SETUP: {
        Value n = std::move(*--sp);
        if (n.is_int()) {
          locals[ins.a] = std::move(n);
        } else if (n.is_float()) {
          locals[ins.a] = Value::integer(float_count(n.as_float()));
        } else {
          FAIL(loop_count_error(n));
        }
        assigned[ins.a] = 1;
        break;
      }

      case Op::SETUP_LOOP:
        f->loop_blocks.push_back(LoopBlock{static_cast<uint32_t>(sp - stack), ins.a, ins.b, f->block_seq++});
        break;

      case Op::POP_BLOCK:
        if (!f->loop_blocks.empty()) f->loop_blocks.pop_back();
        break;

      case Op::BREAK_LOOP:
        SAVE();
        return StepOutcome::Break;

      case Op::CONTINUE_LOOP:
        SAVE();
        return StepOutcome::Continue;

      case Op::STORE_LAST:
        vm.last_value = std::move(*--sp);
        break;

      case Op::SETUP_TRY:
        f->try_blocks.push_back(TryBlock{static_cast<uint32_t>(sp - stack), ins.a, ins.b, f->block_seq++});
        break;

      case Op::POP_TRY:
        if (!f->try_blocks.empty()) f->try_blocks.pop_back();
        break;

      case Op::THROW: {
        Value v = std::move(*--sp);
        if (v.is(Tag::ControlSignal)) {
          SAVE();
          return v.control_signal() == ControlSignal::Break ? StepOutcome::Break : StepOutcome::Continue;
        }
        FAIL(run_error_from_raised_value(std::move(v)));
      }

      case Op::CHECK_SIGNAL:
        if (sp[-1].is(Tag::ControlSignal)) ip = ip0 + ins.a;
        break;

      case Op::MATCH_EXC: {
        Value type = std::move(*--sp);
        SAVE();
        const bool matches = CHECKED(catch_clause_matches(sp[-1], type));
        PUSH(Value::boolean(matches));
        break;
      }

      case Op::BUILD_CLASS: {
        const size_t n = static_cast<size_t>(ins.a);
        const bool has_base = ins.b != 0;
        Value* first = sp - n - 1 - (has_base ? 1 : 0);
        SAVE();
        Value base = has_base ? std::move(first[0]) : Value();
        Value* members = first + (has_base ? 1 : 0);
        Value cls = vm_build_class(std::span<Value>(members, n + 1), has_base, std::move(base));
        while (sp > first) DROP();
        PUSH(std::move(cls));
        break;
      }

      case Op::UNPACK: {
        SAVE();
        Value v = std::move(*--sp);
        std::optional<size_t> star;
        if (ins.b >= 0) star = static_cast<size_t>(ins.b);
        std::vector<Value> parts = CHECKED(unpack_value(std::move(v), static_cast<size_t>(ins.a), star));
        for (size_t k = parts.size(); k-- > 0;) PUSH(std::move(parts[k]));
        break;
      }

      case Op::LIST_APPEND: {
        Value& target = sp[-2];
        if (target.is_list()) {
          target.as_list().items.push_back(std::move(sp[-1]));
          --sp;  // the appended value was moved out
          target = Value();
          break;
        }
        // Anything else behaves exactly as reading 追加 and calling it with
        // the one argument; the call's result is the expression's value.
        SAVE();
        Value method = CHECKED(get_attribute(target, "追加", ins.line, ins.col));
        target = std::move(method);
        CallOutcome oc = vm_call_from_stack(vm, sp - 2, 1, nullptr, ins.line, ins.col, static_cast<uint32_t>(ip - ip0));
        if (oc == CallOutcome::Error) return StepOutcome::Error;
        LOAD();
        if (oc == CallOutcome::FramePushed) ENTER(&vm.top_frame());
        break;
      }

      case Op::BUILD_SLICE: {
        SliceBounds bounds;
        auto part = [](const Value& v) -> std::optional<i128> { return v.as_int(); };
        if (ins.a & slice_part::kStep) {
          Value step = std::move(*--sp);
          if (!step.is_int()) FAIL(run_error(ErrorKind::TypeError, "需要整数"));
          if (step.as_int() == 0) FAIL(run_error(ErrorKind::ValueError, "切片的步长不能为 0"));
          bounds.step = part(step);
        }
        if (ins.a & slice_part::kStop) {
          Value stop = std::move(*--sp);
          if (!stop.is_int()) FAIL(run_error(ErrorKind::TypeError, "需要整数"));
          bounds.stop = part(stop);
        }
        if (ins.a & slice_part::kStart) {
          Value start = std::move(*--sp);
          if (!start.is_int()) FAIL(run_error(ErrorKind::TypeError, "需要整数"));
          bounds.start = part(start);
        }
        PUSH(make_slice(bounds));
        break;
      }

      default: FAIL(run_error(ErrorKind::RuntimeError, "未知指令 " + std::to_string(static_cast<int>(ins.op))));
    }
  }

#undef ENTER
#undef SAVE
#undef LOAD
#undef FAIL_WITH
#undef FAIL
#undef CHECKED
#undef CHECK_STATUS
#undef PUSH
#undef DROP
}

}  // namespace tovik
