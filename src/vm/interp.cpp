// The instruction loop: runs one frame until it needs the run loop.
//
// The loop keeps pc (as an instruction pointer), the operand-stack pointer,
// the constants and the frame's locals in locals of its own. The verifier has
// proven every operand in range and every stack access within the frame's
// reservation, so nothing here is checked per instruction; the output limit
// is checked after the calls that return here (output comes from natives
// only). Before anything that can fail or call out, SAVE() writes the stack
// pointer and the current instruction back: natives and nested runs work on
// vm.sp, and an error names the instruction at frame.pc.
//
// Fast paths: a user function called by position with the right count
// enters with its arguments in place (ENTER_IN_PLACE), and its RETURN leaves
// the result in the callee's slot and goes back to the frame record below;
// a method site (CallForm) calls the class's function or a builtin method
// without making a bound method; a 遍历 over 范围(…) counts instead of
// building the list, and one over a list display of constants walks the
// run of them the loader set aside; the fused instructions the loader put in place of
// common patterns (`n - 1`, `如果 n < 2：`) run the pattern in one step when
// their operands are 64-bit integers, and their first instruction otherwise;
// the last read of a comprehension's result leaves its slot empty; an add
// whose sum the next instruction stores back where its left operand came
// from grows that text or list in place when nothing else holds it.
//
// Stack slots above sp never own a payload: a push constructs over them, a
// pop moves out (or, for values without a payload, just steps down).
#include <cmath>
#include <string>

#include "builtins/builtin_fns.h"
#include "builtins/methods.h"
#include "contract/builtin_names.h"
#include "runtime/arith.h"
#include "runtime/attr.h"
#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/iter.h"
#include "runtime/name_hint.h"
#include "runtime/native.h"
#include "runtime/subscript.h"
#include "vm/vm.h"

namespace tovik {

namespace {

inline bool truthy(const Value& v) noexcept { return v.is(Tag::Bool) ? v.as_bool() : is_truthy(v); }

// Leaves 空 in a slot popped off the stack, releasing what it held (no
// temporary, and no self-assignment test as a move assignment would make).
[[gnu::always_inline]] inline void clear_slot(Value& v) noexcept {
  v.~Value();
  new (&v) Value();
}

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
    if (vm.global_bound[k] == Vm::Bound::no) continue;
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

// The mark a method site's GET_ATTR leaves above a receiver whose builtin
// method it found: a control signal numbered past the unbound mark and the
// two signals, carrying the method's position.
constexpr int kMethodMarkBase = 16;
Value builtin_method_mark(int index) {
  return Value::control_signal(static_cast<ControlSignal>(kMethodMarkBase + index));
}
size_t builtin_method_mark_index(const Value& mark) {
  return static_cast<size_t>(static_cast<int>(mark.control_signal()) - kMethodMarkBase);
}

inline size_t attribute_count(const ClassObject& cls) noexcept {
  return cls.attributes ? cls.attributes->map.size() : 0;
}

// An empty list with room for the items `iterator` has left, as far as it
// tells (BUILD_LIST_SIZED); out of the loop, which runs it once a
// comprehension.
[[gnu::noinline]] Value list_with_room_for(const Value& iterator) {
  ValueVector items;
  items.reserve(items_left_at_most(iterator, kRoomTakenAtOnce));
  return make_list(std::move(items));
}

// The slot of field `name` in the layout of `cls`, remembered at the site
// when the field has one; kNoSlot otherwise.
[[gnu::noinline]] uint32_t find_field_slot(const ClassObject& cls, const std::string& name, AttrSite& site) {
  const uint32_t slot = cls.field_slot(name);
  if (slot != ClassObject::kNoSlot) {
    site.class_id = cls.id;
    site.slot = slot;
  }
  return slot;
}

// The class's function that a method site calls on `inst`, remembered at
// the site when no instance of the class has a field of that name and the
// class has no attribute of it; null when a field or attribute comes first
// or the method is not a function.
[[gnu::noinline]] const Value* find_instance_method(const InstanceObject& inst, const std::string& name,
                                                    AttrSite& site) {
  const ClassObject& cls = *inst.cls;
  if (inst.find_field(name) || (cls.attributes && cls.attributes->map.find(name))) return nullptr;
  const Value* method = cls.methods.find(name);
  if (!method || !method->is(Tag::Function)) return nullptr;
  if (cls.field_slot(name) == ClassObject::kNoSlot) {
    site.class_id = cls.id;
    site.layout_size = static_cast<uint32_t>(cls.field_layout.size());
    site.attribute_count = attribute_count(cls);
    site.method = method;
  }
  return method;
}

// An ordering comparison (== != < > <= >=; any code past Le is >=) of
// 64-bit integers.
[[gnu::always_inline]] inline bool order_compare(int32_t op, int64_t l, int64_t r) noexcept {
  switch (static_cast<CompareOp>(op)) {
    case CompareOp::Eq: return l == r;
    case CompareOp::Ne: return l != r;
    case CompareOp::Lt: return l < r;
    case CompareOp::Gt: return l > r;
    case CompareOp::Le: return l <= r;
    default: return l >= r;
  }
}

// `s += x`, `s = s + x`, `d[k] += [x]`, `o.a += [x]`: an add (the
// instruction `ip`) of the two operands on top of the stack `sp` whose sum
// the next instruction stores into `place`, as binary_op_at finds it: the
// slot that store replaces plainly, where finding it runs no script code
// (null where there is none). Where the place holds the left operand's
// text or list and nothing else does, that grows in place
// (runtime/arith.h): the sum is the place's value, which the store then
// puts back. Otherwise the add is made as usual.
[[gnu::always_inline]] inline RunResult add_into_store(const Instr* ip, Value* sp, Value* place) {
  if (place && add_into_place(*place, sp[-2], sp[-1])) {
    clear_slot(sp[-1]);  // used up, as apply_binary_op_on uses it up
    return *place;
  }
  return apply_binary_op_on(ip->a, sp[-2], sp[-1]);
}

// add_into_store where the store is STORE_FAST, STORE_GLOBAL or
// STORE_DEREF, the place a name's or a cell's slot.
//
// This and add_into_item take the machine, which they do not read, and the
// instruction first, as binary_op_at receives them, and are kept whole
// (noipa, so the compiler drops no argument): binary_op_at then jumps here
// without moving anything, and its way to every other add stays as short.
[[gnu::noipa]] RunResult add_into_name(Vm&, const Instr* ip, Value* sp, Value* place) {
  return add_into_store(ip, sp, place);
}

// add_into_store where the store is SET_ITEM, whose object and index lie
// right below the two operands: the item runtime/subscript.h's item_place
// finds.
[[gnu::noipa]] RunResult add_into_item(Vm&, const Instr* ip, Value* sp) {
  return add_into_store(ip, sp, item_place(sp[-4], sp[-3]));
}

// add_into_store where the store is SET_ATTR, whose object lies right below
// the two operands: the field or class attribute attribute_place finds.
[[gnu::noinline]] RunResult add_into_attribute(Vm& vm, const Instr* ip, Value* sp) {
  return add_into_store(ip, sp, attribute_place(sp[-3], vm.program().names[ip[1].a]));
}

// BIN_OP's operator (the instruction `ip`) applied to the two operands on
// top of the stack, for what the instruction loop does not answer itself:
// the right one is used up, and the left one's slot takes the result. The
// loop has saved its stack pointer, which is read back here: every value a
// call from the loop passes changes how the compiler lays out the whole
// loop, and with the operands or the frame passed the loop's own paths
// (integers, floats, jumps) cost a few percent more.
//
// An add whose left operand one other holder shares may grow the place the
// next instruction stores into (add_into_store). One look at that
// instruction decides where the place is: a name's or a cell's slot counts
// only where it holds the operand, a comparison without a call (`t = s + x`
// goes on to the usual add at once); an item or an attribute is looked up
// out of line. Every other way out is a call to apply_binary_op_on alone,
// which keeps this function's own frame small: the lookups' calls here
// would make every add save registers it does not need. The compiler's
// layout of the whole instruction loop also moves with the shape of this
// function and of its helpers (with the store found in a helper of its
// own, say, a float operation's dispatch was merged with another's and
// paid a jump every time): count the bench programs' instructions after
// changing them.
[[gnu::noinline]] RunResult binary_op_at(Vm& vm, const Instr* ip) {
  Value* const sp = vm.sp;
  if (ip->a == static_cast<int32_t>(BinaryOp::Add) && sp[-2].is_heap() && sp[-2].object()->refcount == 2)
      [[unlikely]] {
    const Instr& next = ip[1];
    switch (next.op) {
      case Op::STORE_FAST: {
        Value& held = vm.top_frame().locals[next.a];
        if (held.payload_id() == sp[-2].payload_id()) return add_into_name(vm, ip, sp, &held);
        break;
      }
      case Op::STORE_GLOBAL: {
        Value& held = vm.globals[next.a];
        if (held.payload_id() == sp[-2].payload_id() && vm.global_bound[next.a] == Vm::Bound::yes)
          return add_into_name(vm, ip, sp, &held);
        break;
      }
      case Op::STORE_DEREF: {
        CellObject& cell = *vm.top_frame().cells[next.a];
        if (cell.value.payload_id() == sp[-2].payload_id() && cell.assigned)
          return add_into_name(vm, ip, sp, &cell.value);
        break;
      }
      case Op::SET_ITEM: return add_into_item(vm, ip, sp);
      case Op::SET_ATTR: return add_into_attribute(vm, ip, sp);
      default: break;
    }
  }
  return apply_binary_op_on(ip->a, sp[-2], sp[-1]);
}

i128 float_count(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 0x1p127) return kI128Max;
  if (d < -0x1p127) return kI128Min;
  return static_cast<i128>(d);
}

}  // namespace

StepOutcome vm_execute_instructions(Vm& vm, size_t index) {
  Value* sp = vm.sp;
  // The frame being run, with its hot fields cached. A call of a user
  // function switches to the callee here, and its return switches back, so
  // the run loop sees only frame `index` finish; frames above it never
  // report FrameDone.
  //
  // Only the stack pointer, the instruction pointer, the locals and the
  // frame live in locals of this function: everything else (constants,
  // globals, the code's tables) is read through `vm` where it is used. Each
  // further value kept here across the many calls of the slow paths would
  // compete for the few registers that survive a call, and the compiler
  // then keeps even the instruction pointer in memory.
  Frame* f;
  const Instr* ip0;
  const Instr* ip;
  Value* locals;
  // A macro rather than a lambda: a lambda capturing these by reference
  // would keep them in memory instead of registers.
#define ENTER(frame)    \
  do {                  \
    f = (frame);        \
    ip0 = f->instrs;    \
    ip = ip0 + f->pc;   \
    locals = f->locals; \
  } while (0)
// The cache of the attribute instruction being executed.
#define ATTR_SITE() (vm.code_info(f->code).attr_sites[ip - ip0])
// The code's call forms, or null when it has no method site.
#define CALL_FORMS() \
  (vm.code_info(f->code).call_forms.empty() ? nullptr : vm.code_info(f->code).call_forms.data())
// ip points at the instruction being executed until it is done: NEXT()
// steps past it, and a jump, or a switch to another frame, sets ip and
// dispatches there instead. (One pointer for both keeps the compiler from
// holding a second copy of it in memory.) Dispatch jumps through a table of
// the cases' labels (GCC's labels as values), one indirect jump at the end of
// each case instead of one shared switch; the verifier guarantees every
// opcode has its entry.
#define INS (*ip)
#define DISPATCH() goto* kDispatch[static_cast<size_t>(INS.op)]
#define NEXT()   \
  do {           \
    ++ip;        \
    DISPATCH();  \
  } while (0)
#define TARGET(name) \
  case Op::name:     \
  op_##name
// A jump backwards polls the stop flag, so a loop that calls nothing still
// stops when its run is cancelled from outside.
//
// A computed goto leaves the scopes it jumps out of without running their
// destructors, so a case that jumps with DISPATCH() (or NEXT(), JUMP_TO(),
// ENTER_IN_PLACE()) holds no object that owns anything at that point; the
// other paths leave their scopes first (`break`, `goto dispatch`).
#define JUMP_THEN(target, go)                                              \
  do {                                                                     \
    const auto* to_ = ip0 + (target);                                      \
    if (to_ <= ip && vm.output_over_limit.load(std::memory_order_relaxed)) \
        [[unlikely]] {                                                     \
      SAVE();                                                              \
      vm.pending_error = std::make_unique<RunError>(output_stop_error(vm)); \
      return StepOutcome::Error;                                           \
    }                                                                      \
    ip = to_;                                                              \
    go;                                                                    \
  } while (0)
#define JUMP_TO(target) JUMP_THEN(target, DISPATCH())
// The same from a scope that still holds values: destructors run first.
#define JUMP_OUT_TO(target) JUMP_THEN(target, goto dispatch)
#define ENTER_AND_GO(frame) \
  do {                      \
    ENTER(frame);           \
    goto dispatch;          \
  } while (0)
  ENTER(&vm.frame(index));
  // The frame the run loop started this loop on: its return goes back there.
  Frame* const base_frame = f;

  static constexpr const void* kDispatch[] = {
#define TOVIK_OP_LABEL(name, ...) &&op_##name,
      TOVIK_OPCODES(TOVIK_OP_LABEL) TOVIK_FUSED_OPCODES(TOVIK_OP_LABEL)
#undef TOVIK_OP_LABEL
  };
  static_assert(std::size(kDispatch) == kMachineOpcodeCount);

// Enters `fn` (its CodeInfo `info`) whose arguments are in place as its
// first locals from `first_local`, the callee's slot right below them: the
// caller resumes after this CALL, the remaining locals start unbound.
#define ENTER_IN_PLACE(first_local, in_chain)                                           \
  do {                                                                                  \
    Value* const args_ = (first_local);                                                 \
    f->pc = static_cast<uint32_t>(ip - ip0 + 1);                                        \
    Frame& callee_frame = vm.push_frame();                                              \
    callee_frame.instrs = info.instrs;                                                  \
    callee_frame.locals = args_;                                                        \
    callee_frame.code = fn.code_index;                                                  \
    callee_frame.pc = 0;                                                                \
    callee_frame.stack_base = static_cast<uint32_t>(args_ - 1 - vm.stack_bottom());    \
    callee_frame.call_line = INS.line;                                                  \
    callee_frame.call_col = INS.col;                                                    \
    callee_frame.in_traceback = (in_chain);                                             \
    callee_frame.block_seq = 0;                                                         \
    if (info.ncells > 0) [[unlikely]]                                                   \
      vm_enter_cells(callee_frame, vm.program().codes[fn.code_index], fn.cells);        \
    Value* const locals_end_ = args_ + info.nlocals;                                    \
    while (sp < locals_end_) PUSH(unbound_local());                                     \
    ENTER(&callee_frame);                                                               \
    DISPATCH();                                                                         \
  } while (0)

#define SAVE() (vm.sp = sp, f->pc = static_cast<uint32_t>(ip - ip0))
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
#define DROP() clear_slot(*--sp)

  // Output happens only in natives, which CALL reaches (directly or through
  // a nested run, which checks on its own): the limit is checked after each
  // call that returns here, and on entry, so an error that a try block took
  // cannot run the handler on.
  if (vm.output_over_limit) [[unlikely]] {
    vm.sp = sp;
    vm.pending_error = std::make_unique<RunError>(output_stop_error(vm));
    return StepOutcome::Error;
  }
#define CHECK_OUTPUT_LIMIT()                                                                              \
  do {                                                                                                    \
    if (vm.output_over_limit) [[unlikely]] {                                                              \
      vm.pending_error = std::make_unique<RunError>(output_stop_error(vm)); \
      return StepOutcome::Error;                                                                          \
    }                                                                                                     \
  } while (0)

dispatch:
  DISPATCH();
  for (;;) {
    switch (INS.op) {
      TARGET(HALT):
        SAVE();
        return StepOutcome::Halt;

      TARGET(LOAD_CONST):
        PUSH(vm.program().consts[INS.a]);
        NEXT();

      // LOAD_CONST k; BIN_OP, k a 64-bit integer: applied in place to the
      // integer below it (n - 1, i * 2, k % 2). The BIN_OP's verified depth
      // puts a value at sp[-1].
      TARGET(LOAD_CONST_BIN_OP): {
        int64_t z;
        if (sp[-1].is_small_int() &&
            small_int_binary_op(ip[1].a, sp[-1].as_small_int(), vm.program().consts[INS.a].as_small_int(), z)) {
          new (&sp[-1]) Value(Value::integer(z));  // the slot owned no payload
          ip += 2;
          DISPATCH();
        }
        goto op_LOAD_CONST;
      }

      // LOAD_CONST k…; BUILD_LIST n; GET_ITER: a cursor over the run of
      // those constants the loader set aside (it starts at b; c is n).
      TARGET(LOAD_CONST_LIST_ITER):
        PUSH(Value::constant_run_cursor(vm.program().constant_runs.data() + INS.b));
        ip += INS.c + 1;  // onto the GET_ITER, which NEXT steps past: the cursor is the iterator
        NEXT();

      TARGET(LOAD_GLOBAL):
        if (vm.global_bound[INS.a] == Vm::Bound::no) [[unlikely]]
          FAIL(global_not_found_error(vm, INS.a));
        PUSH(vm.globals[INS.a]);
        NEXT();

      TARGET(STORE_GLOBAL):
        move_into(vm.globals[INS.a], *--sp);
        vm.global_bound[INS.a] = Vm::Bound::yes;
        NEXT();

      TARGET(LOAD_FAST):
        if (locals[INS.a].is(Tag::ControlSignal)) [[unlikely]] {
          if (is_unbound_local(locals[INS.a])) FAIL(unassigned_slot_error(vm.program().codes[f->code], INS.a));
        }
        PUSH(locals[INS.a]);
        NEXT();

      // The last read of a slot where the compiler kept a value for a
      // construct of its own (the loader proved the slot dead after it,
      // vm/fuse.cpp): the value moves onto the stack and the slot lets go of it.
      TARGET(LOAD_FAST_CLEAR):
        if (locals[INS.a].is(Tag::ControlSignal)) [[unlikely]]
          goto op_LOAD_FAST;
        new (sp) Value(std::move(locals[INS.a]));
        ++sp;
        new (&locals[INS.a]) Value(unbound_local());  // the slot was moved out
        NEXT();

      // LOAD_FAST x; LOAD_CONST k; BIN_OP, k a 64-bit integer.
      TARGET(LOAD_FAST_CONST_BIN_OP): {
        const Value& x = locals[INS.a];
        int64_t z;
        if (x.is_small_int() &&
            small_int_binary_op(ip[2].a, x.as_small_int(), vm.program().consts[ip[1].a].as_small_int(), z)) {
          PUSH(Value::integer(z));
          ip += 3;
          DISPATCH();
        }
        goto op_LOAD_FAST;
      }

      // LOAD_FAST x; LOAD_CONST k; COMPARE (== != < > <= >=);
      // POP_JUMP_IF_FALSE, k a 64-bit integer.
      TARGET(LOAD_FAST_CONST_COMPARE_JUMP): {
        const Value& x = locals[INS.a];
        if (!x.is_small_int()) goto op_LOAD_FAST;
        const bool b = order_compare(ip[2].a, x.as_small_int(), vm.program().consts[ip[1].a].as_small_int());
        ip += 3;  // the jump's own instruction
        if (!b) JUMP_TO(INS.a);
        NEXT();
      }

      TARGET(STORE_FAST):
        move_into(locals[INS.a], *--sp);
        NEXT();

      TARGET(LOAD_DEREF): {
        const CellObject& cell = *f->cells[INS.a];
        if (!cell.assigned) [[unlikely]]
          FAIL(unassigned_cell_error(vm.program().codes[f->code], INS.a));
        PUSH(cell.value);
        NEXT();
      }

      TARGET(STORE_DEREF): {
        CellObject& cell = *f->cells[INS.a];
        cell.value = std::move(*--sp);
        cell.assigned = true;
        NEXT();
      }

      TARGET(LOAD_CELL):
        PUSH(Value::object(Tag::Cell, f->cells[INS.a]));
        break;

      TARGET(POP_TOP):
        DROP();
        NEXT();

      TARGET(DUP_TOP):
        PUSH(sp[-1]);
        NEXT();

      TARGET(ROT_TWO):
        std::swap(sp[-1], sp[-2]);
        NEXT();

      TARGET(ROT_THREE): {
        Value top = std::move(sp[-1]);
        sp[-1] = std::move(sp[-2]);
        sp[-2] = std::move(sp[-3]);
        sp[-3] = std::move(top);
        break;
      }

      TARGET(DUP_TWO):
        new (sp) Value(sp[-2]);
        new (sp + 1) Value(sp[-1]);
        sp += 2;
        break;

      TARGET(BIN_OP): {
        Value& l = sp[-2];
        const Value& r = sp[-1];
        if (l.is_small_int() && r.is_small_int()) {
          int64_t z;
          if (small_int_binary_op(INS.a, l.as_small_int(), r.as_small_int(), z)) {
            new (&l) Value(Value::integer(z));  // l owned no payload
            --sp;  // a small integer owns no payload
            NEXT();
          }
        } else if (l.is_float() && r.is_float()) {
          double z;
          if (float_binary_op(INS.a, l.as_float(), r.as_float(), z)) {
            new (&l) Value(Value::from_double(z));
            --sp;
            NEXT();
          }
        }
        SAVE();
        Value result = CHECKED(binary_op_at(vm, ip));
        --sp;
        sp[-1] = std::move(result);
        break;
      }

      TARGET(UNARY_OP): {
        Value& v = sp[-1];
        if (INS.a != static_cast<int32_t>(UnaryOp::Negate)) {  // every other code is 非
          v = Value::boolean(!truthy(v));
          NEXT();
        }
        if (v.is_small_int() && v.as_small_int() != INT64_MIN) {
          new (&v) Value(Value::integer(-v.as_small_int()));
          NEXT();
        }
        SAVE();
        v = CHECKED(negate_value(std::move(v)));
        NEXT();
      }

      TARGET(COMPARE): {
        Value& l = sp[-2];
        const Value& r = sp[-1];
        if (l.is_small_int() && r.is_small_int() && INS.a <= static_cast<int32_t>(CompareOp::Ge)) {
          const bool b = order_compare(INS.a, l.as_small_int(), r.as_small_int());
          // A comparison that a conditional jump tests at once (the common
          // 如果 / 当 condition) jumps here, without the truth value on the
          // stack or a second dispatch. Both operands own no payload.
          if (ip[1].op == Op::POP_JUMP_IF_FALSE) {
            sp -= 2;
            if (!b) JUMP_TO(ip[1].a);
            ip += 2;
            DISPATCH();
          }
          new (&l) Value(Value::boolean(b));
          --sp;
          NEXT();
        }
        if (r.is(Tag::Dict) && l.is_text() &&
            (INS.a == static_cast<int32_t>(CompareOp::In) || INS.a == static_cast<int32_t>(CompareOp::NotIn))) {
          if (const std::optional<bool> has = dict_has_text_key(r.as_dict(), l)) {
            const bool b = *has == (INS.a == static_cast<int32_t>(CompareOp::In));
            DROP();
            DROP();
            PUSH(Value::boolean(b));
            break;
          }
        }
        SAVE();
        Value result = CHECKED(compare_values(INS.a, std::move(sp[-2]), std::move(sp[-1])));
        --sp;
        sp[-1] = std::move(result);
        break;
      }

      TARGET(JUMP):
        JUMP_TO(INS.a);
        NEXT();

      TARGET(POP_JUMP_IF_FALSE): {
        const bool t = truthy(sp[-1]);
        DROP();
        if (!t) JUMP_TO(INS.a);
        NEXT();
      }

      TARGET(POP_JUMP_IF_TRUE): {
        const bool t = truthy(sp[-1]);
        DROP();
        if (t) JUMP_TO(INS.a);
        NEXT();
      }

      TARGET(JUMP_IF_FALSE_OR_POP):
        if (!truthy(sp[-1])) {
          JUMP_TO(INS.a);
        } else {
          DROP();
        }
        NEXT();

      TARGET(CALL): {
        // The common call comes first: a user function called by position.
        // At a method site the slot below the arguments holds the instance
        // or a mark, never a function, so that call is told apart from this
        // one without looking at the site.
        Value* callee = sp - INS.a - 1;
        if (!(callee->is(Tag::Function) && INS.b < 0)) {
          if (const CallForm* forms = CALL_FORMS(); forms && forms[ip - ip0] == CallForm::MethodCall) {
            Value* self = callee;
            if (is_unbound_local(*self)) {
              // No method was found at the lookup: drop the mark, and the call
              // goes on as written.
              for (Value* p = self; p + 1 < sp; ++p) *p = std::move(p[1]);
              --sp;
              callee = sp - INS.a - 1;
            } else if (self->is(Tag::ControlSignal)) {
              // A builtin method of the receiver below the mark.
              Value* receiver = self - 1;
              SAVE();
              Value result =
                  CHECKED(call_builtin_method_at(vm, builtin_method_mark_index(*self), std::move(*receiver),
                                                 std::span<const Value>(self + 1, static_cast<size_t>(INS.a))));
              while (sp > receiver) DROP();
              PUSH(std::move(result));
              CHECK_OUTPUT_LIMIT();
              break;
            } else {
              // The class's function with the instance as its first argument.
              Value* method = self - 1;
              const FunctionObject& fn = method->as_function();
              const CodeInfo& info = vm.code_info(fn.code_index);
              const auto locals_base = static_cast<uint32_t>(self - vm.stack_bottom());
              if (info.direct_entry && info.nparams == static_cast<uint32_t>(INS.a) + 1 &&
                  vm.frame_count() < vm.frame_capacity() && vm.reserve_stack(size_t{locals_base} + info.frame_slots))
                  [[likely]] {
                ENTER_IN_PLACE(self, false);  // methods stay out of the call chain
              }
              SAVE();
              const CallSite site{
                  static_cast<uint32_t>(ip - ip0 + 1), locals_base - 1, locals_base, INS.line, INS.col, false};
              CHECK_STATUS(
                  vm_push_call_frame(vm, site, fn, std::span<Value>(self, static_cast<size_t>(INS.a) + 1), {}, {}));
              LOAD();
              ENTER_AND_GO(&vm.top_frame());
            }
          }
          if (INS.b < 0 && callee->is(Tag::NativeFunction) && ip[1].op == Op::GET_ITER && INS.a >= 1 &&
              (callee->native().def->impl == &builtin::range || callee->native().def->impl == &builtin::enumerate ||
               callee->native().def->impl == &builtin::zip)) {
            // Iterating over 范围(…), 带下标(…) or 配对(…) straight away:
            // count, or make the rows one at a time, instead of building a
            // list that only the iterator would ever see.
            SAVE();
            Value walk = builtin::iteration_without_list(
                *callee->native().def, std::span<const Value>(callee + 1, static_cast<size_t>(INS.a)));
            if (!walk.is_null()) {
              while (sp > callee) DROP();
              PUSH(std::move(walk));
              ++ip;  // and the GET_ITER
              break;
            }
          }
          if (!(callee->is(Tag::Function) && INS.b < 0)) goto general_call;
        }
        {
          // A user function called by position with its parameters' count
          // enters with the arguments in place as its first locals.
          const FunctionObject& fn = callee->as_function();
          const CodeInfo& info = vm.code_info(fn.code_index);
          if (info.direct_entry && info.nparams == static_cast<uint32_t>(INS.a) &&
              vm.frame_count() < vm.frame_capacity() &&
              vm.reserve_stack(static_cast<size_t>(callee + 1 - vm.stack_bottom()) + info.frame_slots)) [[likely]]
            ENTER_IN_PLACE(callee + 1, true);
        }
      general_call:
        const std::vector<std::string>* kw = INS.b >= 0 ? &vm.program().kw_names[static_cast<size_t>(INS.b)] : nullptr;
        const size_t nargs = static_cast<size_t>(INS.a) + (kw ? kw->size() : 0);
        SAVE();
        CallOutcome oc = vm_call_from_stack(vm, sp - nargs - 1, static_cast<size_t>(INS.a), kw, INS.line, INS.col,
                                            static_cast<uint32_t>(ip - ip0 + 1));
        if (oc == CallOutcome::Error) return StepOutcome::Error;
        LOAD();
        if (oc == CallOutcome::FramePushed) {
          ENTER_AND_GO(&vm.top_frame());
        } else {
          CHECK_OUTPUT_LIMIT();
        }
        NEXT();
      }

      TARGET(RETURN):
        if (f->try_blocks.empty() && !f->constructor && f != base_frame) [[likely]] {
          // A callee entered in this loop returns to its caller, the record
          // below it: the result takes the place of the callee, its
          // arguments and its locals.
          Value* const base = vm.stack_bottom() + f->stack_base;
          Value result = std::move(*--sp);
          while (sp > base) DROP();
          PUSH(std::move(result));  // nothing owned is left in scope
          vm.pop_plain_frame(*f);
          ENTER(f - 1);
          DISPATCH();
        }
        [[fallthrough]];
      TARGET(END_FINALLY): {
        Value v;
        if (INS.op == Op::RETURN) {
          new (&v) Value(std::move(*--sp));  // v owned no payload
        } else {
          // The end of a 最终 part (its target in a) goes on with the return
          // parked for it, if any; a part that ended normally has none,
          // whatever is parked for the parts around it.
          if (!f->has_parked_returns) break;
          if (f->more_parked_returns.empty() && f->parked_return.finally_pc == INS.a) [[likely]] {
            v = std::move(f->parked_return.value);
            f->has_parked_returns = false;
          } else if (!vm_take_parked_return(*f, INS.a, v)) {
            break;
          }
        }
        if (!f->try_blocks.empty()) {
          SAVE();
          FinallyStep step = CHECKED(vm_return_through_finally(vm, vm.frame_count() - 1, std::move(v)));
          LOAD();
          if (step.jump) JUMP_OUT_TO(step.target);
          v = std::move(step.value);
        }
        vm.sp = sp;
        vm.cut_stack(f->stack_base);
        if (f->constructor) {
          vm.push(std::move(f->instance));
        } else {
          vm.push(std::move(v));
        }
        f->pc = static_cast<uint32_t>(ip - ip0);
        if (vm.frame_count() - 1 == index) return StepOutcome::FrameDone;
        // A callee entered in this loop: back to its caller.
        vm_pop_frame(vm);
        LOAD();
        ENTER_AND_GO(&vm.top_frame());
        break;
      }

      // The list of a comprehension that appends every item of the
      // iterator below it (vm/fuse.cpp), made with room for them.
      TARGET(BUILD_LIST_SIZED): {
        SAVE();
        Value list = list_with_room_for(sp[-1]);
        PUSH(std::move(list));
        break;
      }

      TARGET(MAKE_FUNCTION): {
        const size_t ncells = static_cast<size_t>(INS.b), ndefaults = static_cast<size_t>(INS.c);
        Value* first = sp - ncells - ndefaults;
        SAVE();
        Value fn = CHECKED(vm_make_function(vm, static_cast<uint32_t>(INS.a), std::span<Value>(first, ncells),
                                            std::span<Value>(first + ncells, ndefaults)));
        while (sp > first) DROP();
        PUSH(std::move(fn));
        break;
      }

      TARGET(BUILD_LIST): {
        const size_t n = static_cast<size_t>(INS.a);
        Value* first = sp - n;
        Value list = make_list_moving(first, n);
        sp = first;
        PUSH(std::move(list));
        break;
      }

      TARGET(BUILD_DICT): {
        const size_t n = static_cast<size_t>(INS.a);
        Value* first = sp - 2 * n;
        std::vector<DictEntry> pairs;
        pairs.reserve(n);
        for (Value* p = first; p < sp; p += 2) pairs.push_back(DictEntry{std::move(p[0]), std::move(p[1])});
        sp = first;
        PUSH(dict_value_from_pairs(std::move(pairs)));
        break;
      }

      TARGET(GET_ATTR): {
        if (const CallForm* forms = CALL_FORMS(); forms && forms[ip - ip0] == CallForm::MethodAttr) {
          // A method site: the function and the instance when the instance's
          // class gives a method of that name (fields and class attributes
          // come first, as for any attribute read); otherwise the value and
          // the unbound mark.
          const std::string& name = vm.program().names[INS.a];
          if (sp[-1].is(Tag::Instance)) {
            const ClassObject& cls = *sp[-1].as_instance().cls;
            AttrSite& site = ATTR_SITE();
            const Value* method = site.method;
            if (cls.id != site.class_id || cls.field_layout.size() != site.layout_size ||
                attribute_count(cls) != site.attribute_count) [[unlikely]] {
              method = find_instance_method(sp[-1].as_instance(), name, site);
            }
            if (method) {
              Value instance = std::move(sp[-1]);
              new (&sp[-1]) Value(*method);  // the slot was moved out
              PUSH(std::move(instance));
              break;
            }
          } else if (sp[-1].is(Tag::Super)) {
            // 超().方法(…): the base class's function and the instance.
            const SuperObject& proxy = sp[-1].as_super();
            const Value* method = proxy.base->methods.find(name);
            if (method && method->is(Tag::Function)) {
              Value instance = Value::object(Tag::Instance, proxy.instance);
              Value function = *method;  // taken before the proxy goes
              sp[-1] = std::move(function);
              PUSH(std::move(instance));
              break;
            }
          }
          // A builtin method of a text, list, dict, ...: the receiver stays,
          // and the mark above it names the method's position.
          if (const int index = sp[-1].is_heap() ? vm.builtin_method(sp[-1].tag(), INS.a) : -1; index >= 0) {
            PUSH(builtin_method_mark(index));
            break;
          }
          SAVE();
          Value v = CHECKED(get_attribute(std::move(sp[-1]), name));
          sp[-1] = std::move(v);
          PUSH(unbound_local());
          break;
        }
        // An instance's own field is read here; everything else (class
        // attributes, methods, the other kinds of value) through get_attribute.
        if (sp[-1].is(Tag::Instance)) {
          const InstanceObject& inst = sp[-1].as_instance();
          AttrSite& site = ATTR_SITE();
          uint32_t slot = site.slot;
          if (inst.cls->id != site.class_id) [[unlikely]]
            slot = find_field_slot(*inst.cls, vm.program().names[INS.a], site);
          if (const Value* field = inst.field_at(slot)) {
            Value v = *field;  // copied before the instance may go
            sp[-1] = std::move(v);
            break;
          }
        }
        SAVE();
        Value v = CHECKED(get_attribute(std::move(sp[-1]), vm.program().names[INS.a]));
        sp[-1] = std::move(v);
        break;
      }

      TARGET(SET_ATTR): {
        if (sp[-2].is(Tag::Instance)) {
          // Storing a field cannot fail; the instance is held (at sp[-2])
          // until the old value is released.
          InstanceObject& inst = sp[-2].as_instance();
          AttrSite& site = ATTR_SITE();
          uint32_t slot = site.slot;
          if (inst.cls->id != site.class_id) [[unlikely]] {
            slot = inst.cls->add_field_slot(vm.program().names[INS.a]);
            site.class_id = inst.cls->id;
            site.slot = slot;
          }
          inst.set_field_at(slot, std::move(sp[-1]));
          --sp;  // moved out
          DROP();
          break;
        }
        SAVE();
        Status st = set_attribute(std::move(sp[-2]), vm.program().names[INS.a], std::move(sp[-1]));
        sp -= 2;
        CHECK_STATUS(std::move(st));
        break;
      }

      TARGET(GET_ITEM): {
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
        } else if (target.is(Tag::Dict) && !key.is(Tag::Slice)) {
          if (const Value* found = find_dict_slot(target.as_dict(), key)) {
            Value item = *found;  // copied before the dict may go
            DROP();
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

      TARGET(SET_ITEM): {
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
        } else if (target.is(Tag::Dict) && !key.is(Tag::Slice)) {
          // Cannot fail; the dict is held (at sp[-3]) until the old value is released.
          insert_dict_entry(target.as_dict(), std::move(sp[-2]), std::move(sp[-1]));
          sp -= 2;
          DROP();
          break;
        }
        SAVE();
        Status st = set_subscript(std::move(sp[-3]), std::move(sp[-2]), std::move(sp[-1]));
        sp -= 3;
        CHECK_STATUS(std::move(st));
        break;
      }

      TARGET(GET_ITER): {
        SAVE();
        Value it = CHECKED(vm_make_iterator(vm, std::move(sp[-1])));
        sp[-1] = std::move(it);
        break;
      }

      TARGET(FOR_ITER): {
        Value& it = sp[-1];
        if (it.is(Tag::ListIterator)) {
          if (!it.is_heap()) {
            if (const Value* item = it.take_constant_run_item()) {
              PUSH(*item);
            } else {
              --sp;  // the cursor owns nothing
              JUMP_TO(INS.a);
            }
            break;
          }
          ListIteratorObject& li = it.as_list_iterator();
          if (li.counting) {
            if (li.remaining > 0) {
              PUSH(li.take_count());
            } else {
              DROP();
              JUMP_TO(INS.a);
            }
            break;
          }
          if (li.list) {
            const auto& items = li.list->items;
            if (li.index < items.size()) {
              PUSH(items[li.index++]);
            } else {
              DROP();
              JUMP_TO(INS.a);
            }
            break;
          }
          if (li.rows) {
            if (li.rows->index < li.rows->count) {
              PUSH(li.rows->take_row());
            } else {
              DROP();
              JUMP_TO(INS.a);
            }
            break;
          }
        }
        SAVE();
        if (std::optional<Value> next = CHECKED(advance_iterator(it))) {
          PUSH(std::move(*next));
          break;
        }
        DROP();
        JUMP_TO(INS.a);
      }

      TARGET(IMPORT): {
        SAVE();
        Value module = CHECKED(vm_import(vm, vm.program().names[INS.a], INS.b));
        PUSH(std::move(module));
        break;
      }

      TARGET(LOOP_SETUP): {
        Value n = std::move(*--sp);
        if (n.is_int()) {
          locals[INS.a] = std::move(n);
        } else if (n.is_float()) {
          locals[INS.a] = Value::integer(float_count(n.as_float()));
        } else {
          FAIL(loop_count_error(n));
        }
        break;
      }

      TARGET(SETUP_LOOP):
        f->loop_blocks.push_back(LoopBlock{static_cast<uint32_t>(sp - vm.stack_bottom()), INS.a, INS.b, f->block_seq++});
        break;

      TARGET(POP_BLOCK):
        if (!f->loop_blocks.empty()) f->loop_blocks.pop_back();
        break;

      TARGET(BREAK_LOOP):
        SAVE();
        return StepOutcome::Break;

      TARGET(CONTINUE_LOOP):
        SAVE();
        return StepOutcome::Continue;

      TARGET(STORE_LAST):
        vm.last_value = std::move(*--sp);
        break;

      TARGET(SETUP_TRY):
        f->try_blocks.push_back(TryBlock{static_cast<uint32_t>(sp - vm.stack_bottom()), INS.a, INS.b, f->block_seq++});
        break;

      TARGET(POP_TRY):
        if (!f->try_blocks.empty()) f->try_blocks.pop_back();
        break;

      TARGET(THROW): {
        Value v = std::move(*--sp);
        if (v.is(Tag::ControlSignal)) {
          SAVE();
          return v.control_signal() == ControlSignal::Break ? StepOutcome::Break : StepOutcome::Continue;
        }
        if (v.is(Tag::Exception)) {
          SAVE();
          if (std::unique_ptr<RunError> passing = vm_error_passing_through(vm, v)) FAIL_WITH(std::move(passing));
        }
        FAIL(run_error_from_raised_value(std::move(v)));
      }

      TARGET(CHECK_SIGNAL):
        if (sp[-1].is(Tag::ControlSignal)) JUMP_TO(INS.a);
        break;

      TARGET(MATCH_EXC): {
        Value type = std::move(*--sp);
        SAVE();
        const bool matches = CHECKED(catch_clause_matches(sp[-1], type));
        PUSH(Value::boolean(matches));
        break;
      }

      TARGET(BUILD_CLASS): {
        const size_t n = static_cast<size_t>(INS.a);
        const bool has_base = INS.b != 0;
        Value* first = sp - n - 1 - (has_base ? 1 : 0);
        SAVE();
        Value base = has_base ? std::move(first[0]) : Value();
        Value* members = first + (has_base ? 1 : 0);
        Value cls = vm_build_class(vm, std::span<Value>(members, n + 1), has_base, std::move(base));
        while (sp > first) DROP();
        PUSH(std::move(cls));
        // A base that is no class leaves 空 and its error pending (moved
        // into itself here: the place the failure is reported from). The
        // check stands after the push, in this form, because the other
        // forms tried made the compiler lay out the whole loop otherwise,
        // and common instructions cost up to 2% more.
        if (sp[-1].is_null()) [[unlikely]]
          FAIL_WITH(std::move(vm.pending_error));
        break;
      }

      TARGET(UNPACK): {
        if (INS.b < 0 && sp[-1].is(Tag::List) && sp[-1].as_list().items.size() == static_cast<size_t>(INS.a)) {
          // A list of as many items as there are targets (a loop's row,
          // say): its items go onto the stack, the first on top, with no
          // vector between.
          const Value list = std::move(*--sp);
          const ValueVector& items = list.as_list().items;
          for (size_t k = items.size(); k-- > 0;) PUSH(items[k]);
          break;
        }
        SAVE();
        Value v = std::move(*--sp);
        std::optional<size_t> star;
        if (INS.b >= 0) star = static_cast<size_t>(INS.b);
        std::vector<Value> parts = CHECKED(unpack_value(std::move(v), static_cast<size_t>(INS.a), star));
        for (size_t k = parts.size(); k-- > 0;) PUSH(std::move(parts[k]));
        break;
      }

      TARGET(LIST_APPEND): {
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
        Value method = CHECKED(get_attribute(target, builtin_names::kAppendMethod));
        target = std::move(method);
        CallOutcome oc = vm_call_from_stack(vm, sp - 2, 1, nullptr, INS.line, INS.col, static_cast<uint32_t>(ip - ip0 + 1));
        if (oc == CallOutcome::Error) return StepOutcome::Error;
        LOAD();
        if (oc == CallOutcome::FramePushed) {
          ENTER_AND_GO(&vm.top_frame());
        } else {
          CHECK_OUTPUT_LIMIT();
        }
        break;
      }

      TARGET(BUILD_SLICE): {
        // build_slice's checks (runtime/subscript.h), which the walker
        // calls, written out here: any call in this case, in or out of
        // line, changes how the compiler lays out the whole loop, and common
        // instructions cost 3 to 6% more.
        SliceBounds bounds;
        auto part = [](const Value& v) -> std::optional<i128> { return v.as_int(); };
        if (INS.a & slice_part::kStep) {
          Value step = std::move(*--sp);
          if (!step.is_int()) FAIL(run_error(ErrorKind::TypeError, "需要整数"));
          if (step.as_int() == 0) FAIL(run_error(ErrorKind::ValueError, "切片的步长不能为 0"));
          bounds.step = part(step);
        }
        if (INS.a & slice_part::kStop) {
          Value stop = std::move(*--sp);
          if (!stop.is_int()) FAIL(run_error(ErrorKind::TypeError, "需要整数"));
          bounds.stop = part(stop);
        }
        if (INS.a & slice_part::kStart) {
          Value start = std::move(*--sp);
          if (!start.is_int()) FAIL(run_error(ErrorKind::TypeError, "需要整数"));
          bounds.start = part(start);
        }
        PUSH(make_slice(bounds));
        break;
      }

      // Never reached by a verified program: METHOD_CALL is refused at load.
      default:
      op_METHOD_CALL:
        FAIL(run_error(ErrorKind::RuntimeError, "未知指令 " + std::to_string(static_cast<int>(INS.op))));
    }
    NEXT();
  }

#undef ENTER
#undef CALL_FORMS
#undef ATTR_SITE
#undef INS
#undef JUMP_TO
#undef ENTER_AND_GO
#undef ENTER_IN_PLACE
#undef CHECK_OUTPUT_LIMIT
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
