// The virtual machine's state: one Vm per loaded program, its frames with
// their loop and try blocks, and the routines that move between frames.
//
// Layout of a running machine:
//   - One operand stack for all frames, reserved once at its capacity
//     (kStackCapacity values, fewer under a memory limit) and never moved:
//     natives receive their
//     arguments as spans into it, and those spans stay valid while a native
//     calls back into the script. A frame owns the part above its
//     stack_base; entering a frame checks that base + the code's verified
//     max_stack fits, so pushes inside the instruction loop need no checks.
//     Slots from sp up to the constructed mark hold 空 (no payload), so a
//     push overwrites an empty slot and a pop leaves one behind.
//   - A frame's locals are operand-stack slots: they begin at its
//     locals_base, its operand stack begins right above them, and a call by
//     position leaves its arguments where the caller pushed them, as the
//     callee's first locals. A local not yet assigned holds the unbound
//     mark (unbound_local()), which no script value ever equals.
//   - Frames are records in one contiguous array (kMaxFrames entries of
//     reserved address space, fewer under a memory limit) at stable
//     addresses: entries below
//     `frame_count` are the call stack (the last is running), the entries
//     above are the frame pool, emptied but keeping their buffers. A call
//     takes the next pooled frame, so steady recursion allocates nothing,
//     and a return goes back to the record right below its own.
//   - CALL of a user function, a user method or a class's 初始化 pushes a
//     frame, and the instruction loop carries on in it (its RETURN switches
//     back to the caller): user-to-user calls never recurse on the machine
//     stack, and the run loop sees only the frame it started finish. Only natives that call back (Host::call_value, the
//     text hook, 迭代) nest a run loop, and those nestings are bounded by
//     kMaxNestedRuns and by the machine stack left; the call stack as a
//     whole by kMaxFrames frames.
//   - Under a memory limit the two reservations are a share of the room the
//     limits leave: made whole, they alone would take more than a small
//     limit allows, and no script could start. While the machine runs, the
//     heap may take what calls have not reached, and the call that reaches
//     that cap takes it back when it is free again (the rules:
//     support/memory_reserve.h). A call that finds either full at the
//     share, or cannot take its room back, has run out of memory, which a
//     larger limit would give it, and fails as an allocation fails: past
//     the script's handlers, with the out-of-memory error that names the
//     stack's room.
//
// Block transfers (break/continue to a loop, an error or a signal to a try
// block, a return into a finally part) keep only the blocks of the frame
// that are older than the target, and check that the operand stack is not
// below the block's recorded depth (a verified program guarantees this for
// every path the compiler produces; a crafted one is refused with an error).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bind.h"
#include "runtime/display.h"
#include "runtime/exec_errors.h"
#include "runtime/host.h"
#include "runtime/objects.h"
#include "runtime/result.h"
#include "runtime/value.h"
#include "support/cancel.h"
#include "vm/program.h"

namespace tovik {

// Frames on the call stack at most: the module's own and kMaxCallDepth
// calls (user calls, methods, constructors and nested runs together), the
// bound the tree walker counts its calls against (runtime/exec_errors.h),
// so a recursion reaches the same depth and fails at the same call in both.
inline constexpr size_t kMaxFrames = kMaxCallDepth + 1;

// Run loops nested through native callbacks at most is kMaxNestedRuns
// (runtime/exec_errors.h), with a check that half a megabyte of the
// thread's machine stack stays free: a runaway callback recursion is an
// error rather than a crash.
// Operand-stack slots of one machine without a memory limit (reserved
// address space; pages are touched only as frames reach them).
inline constexpr size_t kStackCapacity = size_t{1} << 22;

struct LoopBlock {
  uint32_t stack_depth;  // absolute operand-stack depth at SETUP_LOOP
  int32_t continue_pc;
  int32_t break_pc;
  uint64_t seq;
};

struct TryBlock {
  uint32_t stack_depth;  // absolute operand-stack depth at SETUP_TRY
  int32_t handler_pc;
  int32_t finally_pc;    // -1: no 最终 part
  uint64_t seq;
};

// Memory that runs out while the machine runs (an allocation that fails,
// a call that finds no room on its stacks) goes past every 捕获 of the
// script, as on the walker, but runs each 最终 part on its way out, with
// the room the failure gave back (vm_run_frames). The part is entered at
// its try block's handler with a mark of the failure for a signal, which
// its first copy raises again at its end, to the run loop as a 继续 goes.
// While it runs, a guard (a try block with no handler) stands where the
// part's own block stood: whatever would leave the part before its end
// meets it, a 返回, a 中断 or 继续 to a loop outside the part, an error,
// and the failure goes on in its place, so no 最终 part swallows it. A
// failure of the part's own goes on instead of the first. The guard's
// depth says which failure it stands for and lies above any stack, so a
// transfer to it (a return counts it among the blocks with a 最终 part)
// fails the depth test: only that rare road looks for a guard at all.
inline constexpr uint32_t kMemoryShortGuard = UINT32_MAX;         // an allocation failed
inline constexpr uint32_t kStackRoomShortGuard = UINT32_MAX - 1;  // a call found no room on a stack (StackRoomShort)
inline bool is_memory_failure_guard(const TryBlock& t) noexcept { return t.stack_depth >= kStackRoomShortGuard; }
inline constexpr int kMemoryShortSignal = 3;
inline constexpr int kStackRoomShortSignal = 4;
// Throws the failure again, as it was (StackRoomShort or std::bad_alloc),
// where a guard was met.
[[noreturn, gnu::cold]] void vm_resume_memory_failure(bool stack_room);

// A return waiting for the end of a 最终 part: the seq of the try block
// whose 最终 part runs for it, and that part's finally target, which the
// part's END_FINALLY names (vm/program.h).
struct ParkedReturn {
  uint64_t seq;
  int32_t finally_pc;
  Value value;
};

// Returns parked in one frame at most: one per 最终 part running inside
// another, which a verified program bounds by kMaxBlockDepth (the one
// bound, so that the two cannot drift apart).
inline constexpr size_t kMaxParkedReturns = static_cast<size_t>(kMaxBlockDepth);

struct Frame;
// Out of the instruction loop, so that their rare work does not weigh on
// the loop's hot code: the return parked for the 最终 part with
// `finally_pc` taken into `out` if it is the innermost one parked (false
// otherwise), and all of the frame's parked returns dropped.
bool vm_take_parked_return(Frame& f, int32_t finally_pc, Value& out);
void vm_drop_parked_returns(Frame& f);

// The mark of a local slot not assigned yet: a control signal of no kind,
// which no instruction produces, so LOAD_FAST tells it apart from every
// value a script can store with one tag test on its fast path.
inline Value unbound_local() noexcept { return Value::control_signal(static_cast<ControlSignal>(0)); }
inline bool is_unbound_local(const Value& v) noexcept {
  return v.is(Tag::ControlSignal) && static_cast<int>(v.control_signal()) == 0;
}

struct Frame {
  // What entering the frame reads: its code's instructions (codes never
  // change while a machine runs) and its first local (the operand stack
  // never moves).
  const Instr* instrs = nullptr;
  Value* locals = nullptr;
  uint32_t code = 0;
  // While running: the instruction being executed (kept up to date before
  // anything that can fail or call out). While waiting for a callee: the
  // instruction to resume at.
  uint32_t pc = 0;
  // The frame's part of the operand stack begins at stack_base (the callee's
  // slot for a call from the stack): returning cuts the stack back to it and
  // leaves the result there. Its locals begin at `locals` (the slot at
  // stack_base or the one above it), its operand stack right above them.
  uint32_t stack_base = 0;
  uint32_t call_line = 0;  // 0: entered without a call position
  uint32_t call_col = 0;
  bool in_traceback = false;
  // The frame runs a class's 初始化 for `instance`: its result is replaced
  // by the instance when it returns.
  bool constructor = false;
  // A return is parked: the one test a return and the end of a 最终 part
  // make on their way.
  bool has_parked_returns = false;
  uint64_t block_seq = 0;
  Value instance;
  std::vector<Ref<CellObject>> cells;  // cellvars first, then freevars
  std::vector<LoopBlock> loop_blocks;
  std::vector<TryBlock> try_blocks;
  // Returns waiting for 最终 parts: the outermost in parked_return, those
  // of parts running inside its part after it in more_parked_returns,
  // innermost last (seqs rising). A 最终 part can hold a 尝试 of its own,
  // whose 最终 part a return inside it runs first: each part's END_FINALLY
  // resumes only the return parked for it, and a transfer to a block older
  // than a part abandons that part and its return.
  ParkedReturn parked_return{0, -1, Value()};
  std::vector<ParkedReturn> more_parked_returns;
};

// Where the script's output goes: captured into out_text / err_text (the
// default; timed and sandboxed runs read them afterwards), or written
// straight through to the process's standard streams as the script
// produces it, the way every mode that runs a script for a person writes
// them (support/process/script_output.h): standard output buffered, flushed before
// 输入 waits and at the end, standard error after it.
enum class OutputMode : uint8_t { Capture, PassThrough };

// What the instruction loop reports to the run loop. Errors, Break and
// Continue concern the frame on top when it reports; FrameDone only ever the
// frame the run loop started it on; FramePushed is for a loop that hands a
// new frame back instead of entering it (this one enters it).
enum class StepOutcome : uint8_t { FrameDone, FramePushed, Halt, Break, Continue, Error };

// What a GET_ATTR or CALL is to the method-call path. At a method site the
// GET_ATTR leaves two slots: the class's function and the instance (a method
// found on an instance), or its value and the unbound mark (anything else);
// the site's CALL reads both, so no bound method is made for a call that
// follows the lookup at once.
enum class CallForm : uint8_t { Plain, MethodAttr, MethodCall };

// What an attribute instruction found on the last instance it met, under
// that instance's class id (ids are never reused, so a match means the same
// class): a GET_ATTR or SET_ATTR, the field's slot in the class's layout; a
// method site's GET_ATTR, the class's method, valid while the class's field
// layout and attribute table still have the sizes they had (neither then
// has a field or attribute of the name, which would come first).
struct AttrSite {
  uint64_t class_id = 0;  // 0: nothing cached (ids start at 1)
  uint32_t slot = 0;
  uint32_t layout_size = 0;
  size_t attribute_count = 0;
  const Value* method = nullptr;  // an entry of the class's method table, which never changes
};

// Per code object facts the machine derives once at creation.
struct CodeInfo {
  bool simple_params = true;  // every parameter ordinary: a call by position binds directly
  // Simple parameters that are locals 0..n-1 in order and live in no cell:
  // a call by position with the right count enters with its arguments in place.
  bool direct_entry = false;
  uint32_t nparams = 0;
  uint32_t nlocals = 0;
  uint32_t ncells = 0;
  uint32_t frame_slots = 0;  // nlocals + max_stack + the slots method sites add
  const Instr* instrs = nullptr;  // the code's instructions (the program never changes)
  std::vector<ParamKind> param_kinds;
  std::vector<CallForm> call_forms;  // per instruction; empty when the code has no method site
  // Per instruction; null when the code reads or writes no attribute. The
  // machine's own caches, written while it runs.
  std::unique_ptr<AttrSite[]> attr_sites;
};

// Marks the code's method sites in info.call_forms and adds their slots to
// info.frame_slots; gives its attribute instructions their caches.
void vm_find_method_sites(const Program& prog, const Code& code, CodeInfo& info);

class Vm final : public Host, private TextHook {
 public:
  explicit Vm(Ref<Program> program);
  ~Vm() override;
  Vm(const Vm&) = delete;
  Vm& operator=(const Vm&) = delete;

  // ---- what callers set and read ------------------------------------------
  std::optional<uint64_t> output_char_limit;  // characters of captured stdout; none = unlimited
  OutputMode output_mode = OutputMode::Capture;
  Value last_value;          // STORE_LAST
  std::string out_text;      // captured standard output
  std::string err_text;      // captured error output
  // The run's stop flag, which the instruction loop polls: set when the
  // character limit was reached, when writing standard output failed
  // (output_write_errno), or when another thread cancelled the run
  // (request_cancel). Atomic because the last comes from another thread;
  // polling it costs a plain load.
  std::atomic<bool> output_over_limit = false;
  int output_write_errno = 0;

  // Stops the run at its next poll of the stop flag, from any thread (a
  // timed run's caller at its deadline). The run then fails with
  // cancelled_error. The machine's cancel signal is raised too: run_main_code
  // installs it on the running thread (support/cancel.h), so a native busy
  // in long work (matching, sorting, sleeping) stops as well.
  void request_cancel() noexcept {
    cancel_signal_.raise();
    output_over_limit.store(true);
  }
  bool cancel_requested() const noexcept { return cancel_signal_.raised(); }
  const CancelSignal& cancel_signal() const noexcept { return cancel_signal_; }

  const Program& program() const noexcept { return *program_; }
  const Ref<Program>& program_ref() const noexcept { return program_; }

  // ---- globals --------------------------------------------------------------
  // One slot per entry of program().names; unbound slots read as "not found".
  std::vector<Value> globals;
  // Whether each slot is bound. Not a vector of bytes: a store through a
  // byte may alias anything, and the store of every module-level assignment
  // would make the run loop read its other pointers (the globals' own) again.
  enum class Bound : uint8_t { no, yes };
  std::vector<Bound> global_bound;
  std::vector<std::string> builtin_names;  // builtin table order

  // ---- operand stack ------------------------------------------------------
  Value* stack_bottom() const noexcept { return stack_; }
  size_t stack_capacity() const noexcept { return stack_capacity_; }
  size_t stack_depth() const noexcept { return static_cast<size_t>(sp - stack_); }
  // Makes slots up to absolute depth `depth` usable; false when the depth
  // passes the capacity (kStackCapacity, fewer under a memory limit).
  bool reserve_stack(size_t depth) noexcept {
    if (depth <= constructed_) return true;
    return grow_stack(depth);
  }
  void push(Value v) noexcept {
    new (sp) Value(std::move(v));
    ++sp;
  }
  Value pop() noexcept { return std::move(*--sp); }
  // Drops every value above absolute depth `depth` (which must not be above sp).
  void cut_stack(size_t depth) noexcept {
    Value* target = stack_ + depth;
    while (sp > target) *--sp = Value();
  }
  Value* sp = nullptr;  // one past the top value

  // ---- frames -------------------------------------------------------------
  size_t frame_count() const noexcept { return frame_count_; }
  // The frame records the machine holds: kMaxFrames, fewer under a memory
  // limit.
  size_t frame_capacity() const noexcept { return frame_capacity_; }
  Frame& frame(size_t i) noexcept { return frames_[i]; }
  Frame& top_frame() noexcept { return frames_[frame_count_ - 1]; }
  // Takes an emptied frame from the pool (or makes one) and puts it on top of
  // the call stack; the caller fills it. The caller has checked the depth
  // against frame_capacity().
  Frame& push_frame() {
    if (frame_count_ == frames_made_) [[unlikely]]
      new (frames_ + frames_made_++) Frame();
    return frames_[frame_count_++];
  }
  // Removes the top frame (its values released, its buffers kept for reuse).
  // Never touches the operand stack.
  void pop_frame() noexcept {
    if (frame_count_ == 0) return;
    Frame& f = frames_[--frame_count_];
    if (!f.cells.empty()) f.cells.clear();
    if (!f.loop_blocks.empty()) f.loop_blocks.clear();
    if (!f.try_blocks.empty()) f.try_blocks.clear();
    if (f.has_parked_returns) vm_drop_parked_returns(f);
    if (f.constructor) {
      f.instance = Value();
      f.constructor = false;
    }
  }
  // pop_frame for the top frame `top` when it has no try block open and
  // runs no constructor (a plain return).
  void pop_plain_frame(Frame& top) noexcept {
    --frame_count_;
    if (!top.cells.empty()) top.cells.clear();
    if (!top.loop_blocks.empty()) top.loop_blocks.clear();
    if (top.has_parked_returns) [[unlikely]]
      vm_drop_parked_returns(top);
  }
  size_t frame_pool_size() const noexcept { return frames_made_ - frame_count_; }
  // Gives back the stacks' room beyond what calls have reached so far, and
  // caps the depth there; the bytes given back. For the failure handler
  // (support/memory_reserve.h), on the thread that runs the machine.
  size_t give_back_stack_room() noexcept;
  // Takes back what give_back_stack_room gave, up to the capacities the
  // machine was made with, as far as the limits leave room, and at least
  // enough for one more frame and operand slots up to `stack_depth` (none
  // otherwise); the bytes taken back.
  size_t take_back_stack_room(size_t stack_depth) noexcept;
  size_t nested_runs = 0;

  const CodeInfo& code_info(size_t code) const noexcept { return code_info_[code]; }

  // The position of the builtin method named by program name `name` among the
  // methods of values tagged `tag` (builtin_method_index), resolved once per
  // pair; -1 when there is none.
  int builtin_method(Tag tag, int32_t name) {
    int16_t& slot = method_cache_[static_cast<size_t>(name) * kTagCount + static_cast<size_t>(tag)];
    if (slot == kMethodUnresolved) [[unlikely]]
      slot = resolve_builtin_method(tag, name);
    return slot;
  }

  // Every container this machine made. Scripts build cycles (`b.追加(b)`,
  // an 枚举 member stored on its own class, a closure that holds itself)
  // that reference counts never free; the machine empties what is left of
  // its containers when it goes.
  ObjectHeap heap;

  // The error reported with StepOutcome::Error.
  std::unique_ptr<RunError> pending_error;
  // With an error leaving a handler that did not take it: the part of its
  // call chain that was unwound before the handler (ExceptionObject::unwound).
  ChainCalls pending_unwound;

  // ---- Host ---------------------------------------------------------------
  Result<std::string> display_value(const Value& v, bool top_level) override;
  Result<std::string> display_for_stdout(const Value& v, bool top_level) override;
  std::optional<Value> find_method(const Value& v, std::string_view name) override;
  RunResult iterate(Value v) override;
  RunResult call_value(const Value& callee, std::vector<Value> args) override;
  void write_stdout(std::string_view text) override;
  void write_stderr(std::string_view text) override;

  // Flushes pass-through output (no effect when capturing).
  // Writes out what standard output holds; false when that failed (the
  // failure is kept in output_write_errno).
  bool flush_output();
  // Characters of out_text (a running count).
  uint64_t out_char_count() const noexcept { return out_chars_; }

 private:
  Result<std::optional<std::string>> instance_text(const Value& instance) override;
  bool grow_stack(size_t depth) noexcept;
  // The per-code tables, the method cache and the globals, in the making.
  void make_tables();
  int16_t resolve_builtin_method(Tag tag, int32_t name) const;
  static constexpr int16_t kMethodUnresolved = -2;

  Ref<Program> program_;
  Value* stack_ = nullptr;
  size_t stack_bytes_ = 0;  // the operand stack's mapping
  size_t stack_capacity_ = 0;
  size_t stack_share_ = 0;  // stack_capacity_ as made, before any give-back
  size_t constructed_ = 0;  // slots [0, constructed_) hold live Values
  Frame* frames_ = nullptr;  // frame_capacity_ records of address space
  size_t frame_bytes_ = 0;  // the frame records' mapping
  size_t frame_capacity_ = 0;
  size_t frame_share_ = 0;  // frame_capacity_ as made
  size_t frames_made_ = 0;   // records [0, frames_made_) are constructed
  size_t frame_count_ = 0;
  std::vector<CodeInfo> code_info_;
  std::vector<int16_t> method_cache_;  // per (name, tag): builtin_method's answer, or kMethodUnresolved
  uint64_t out_chars_ = 0;
  CancelSignal cancel_signal_;
};

// ---- frames -----------------------------------------------------------------

// The source name of cell `index` of a code object, for messages.
std::string cell_var_name(const Code& code, size_t index);
// Vm::pop_frame for callers that hold only the machine.
inline void vm_pop_frame(Vm& vm) { vm.pop_frame(); }

// ---- the run loop -------------------------------------------------------------

// Runs the top frame and everything it calls. With a stop frame (a nested
// run for native code) it returns once that frame has finished, and never
// looks at the frames below it.
Status vm_run_frames(Vm& vm, std::optional<size_t> stop_frame);
// Runs frame `index` (the top frame), and the callees it enters, until it
// needs the run loop.
StepOutcome vm_execute_instructions(Vm& vm, size_t index);
// Fills error.traceback from the call stack when it is still empty,
// followed by `unwound`: entries of frames already gone, innermost first.
void vm_fill_call_chain(Vm& vm, RunError& error, const ChainCalls& unwound = {});
// Hands the error to the innermost try block from the top frame down to the
// stop frame; frames without one are removed. False when nobody took it (the
// frames down to the stop frame are gone then). A transfer the operand stack
// cannot make (crafted code) replaces the error and ends the search.
// The handler receives the error itself inside the exception value, with
// `unwound` and the calls removed on the way (ExceptionObject::raised).
bool vm_deliver_error(Vm& vm, std::unique_ptr<RunError>& error, std::optional<size_t> stop_frame,
                      ChainCalls unwound = {});
// The error to raise again for an exception value that THROW raises in the
// top frame, when it is the value a handler of that frame received and no
// clause took it (nothing else holds it): the error as it came, with its
// unwound chain in pending_unwound. Null otherwise: the value is raised as
// 抛出 raises it.
std::unique_ptr<RunError> vm_error_passing_through(Vm& vm, const Value& raised);

// A return passing the try blocks of frame `index`: either the 最终 part to
// run first (the value parked for it, and the returns parked for the parts
// it leaves dropped) or the value to return now.
struct FinallyStep {
  bool jump = false;
  int32_t target = 0;
  Value value;
};
Result<FinallyStep> vm_return_through_finally(Vm& vm, size_t index, Value value);

// ---- calls --------------------------------------------------------------------

// Calls any callable as native code does (a nested run for user functions).
RunResult vm_call_value(Vm& vm, Value callee, std::vector<Value> args);
RunResult vm_call_user_function(Vm& vm, const FunctionObject& fn, std::vector<Value> args,
                                std::optional<Value> receiver);
RunResult vm_call_bound_method(Vm& vm, Value bound, std::span<const Value> args);
// A class a native calls back, called as CALL calls one, but with 初始化 run
// nested: the new instance, once its constructor has run.
RunResult vm_construct_for_native(Vm& vm, const Value& cls, std::vector<Value> args);

// Where a frame is entered from: `stack_base` is where the frame's part of
// the stack (and later its result) begins, `locals_base` where its locals
// begin (stack_base, or the slot above it when the callee stays there);
// line 0 means no call position.
struct CallSite {
  std::optional<uint32_t> resume_pc;  // the calling frame continues here
  uint32_t stack_base = 0;
  uint32_t locals_base = 0;
  uint32_t line = 0;
  uint32_t col = 0;
  bool in_traceback = false;
};

// Entering a code object, the one way every frame is made (the main code's
// and every call's): first the room for it, then the frame.
// The call-depth limit and the operand stack's reservation for the code
// object's locals and operand stack at locals_base: nothing changes when
// either refuses.
Status vm_make_frame_room(Vm& vm, uint32_t code_index, uint32_t locals_base);
// Puts a frame for the code object on the call stack after vm_make_frame_room
// allowed it: pc 0, its own cells fresh, then the free cells given (shared;
// fresh ones for any not given). The stack top must lie at or above
// site.locals_base: the values there are its first locals, and the locals
// above them up to the code's count are made unbound. Nothing runs yet.
Frame& vm_enter_code(Vm& vm, uint32_t code_index, const CallSite& site, std::span<const Ref<CellObject>> free_cells);

// Gives a newly entered frame its cells: the code's own fresh, then the free
// cells given (shared; fresh ones for any not given).
void vm_enter_cells(Frame& f, const Code& code, std::span<const Ref<CellObject>> free_cells);

// Puts a frame for `fn` on the call stack with the arguments bound; nothing
// runs yet. The positional arguments may lie on the operand stack (in
// place at site.locals_base, or anywhere below the new frame's reach): the
// stack is cut back to site.locals_base and the bound values stored there.
Status vm_push_call_frame(Vm& vm, const CallSite& site, const FunctionObject& fn, std::span<Value> positional,
                          std::span<const std::string> kw_names, std::span<const Value> kw_values);

// CALL from the instruction loop: the callee sits at `callee` on the operand
// stack with its arguments above it up to vm.sp (positional, then keyword
// values for the names of kw_names). Either the result replaces them
// (Continue), a frame was pushed (FramePushed), or an error is reported.
enum class CallOutcome : uint8_t { Continue, FramePushed, Error };
CallOutcome vm_call_from_stack(Vm& vm, Value* callee, size_t argc, const std::vector<std::string>* kw_names,
                               uint32_t line, uint32_t col, uint32_t resume_pc);

// ---- other instruction helpers ----------------------------------------------

RunResult vm_make_function(Vm& vm, uint32_t code_index, std::span<Value> cells, std::span<Value> defaults);
// The class, or 空 with the error pending when the base is no class
// (check_class_base).
Value vm_build_class(Vm& vm, std::span<Value> members_and_name, bool has_base, Value base);
RunResult vm_import(Vm& vm, std::string_view name, int32_t kind);
RunResult vm_make_iterator(Vm& vm, Value v);

// The limit errors of this machine (nested_run_error is shared with the
// walker, runtime/exec_errors.h).
RunError stack_exhausted_error();
// For a call that found its frame records or its operand stack (up to
// `stack_depth`) full: the room taken back where a give-back had capped
// them and it is free again (then ok), else why there is none: the
// call-depth error, the operand stack's, or, where a memory limit made the
// full one smaller, StackRoomShort thrown, as memory run out.
[[gnu::cold]] Status vm_find_call_room(Vm& vm, size_t stack_depth);
RunError output_limit_error(uint64_t limit);
// The error that ends a run whose stop flag is set (output_over_limit):
// cancelled, output over the limit, or output that could not be written.
RunError output_stop_error(const Vm& vm);

}  // namespace tovik
