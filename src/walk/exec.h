// The executor's internal entry points, shared by its files: statements
// (exec.cpp, assign.cpp, try_import.cpp), expressions (eval.cpp), function
// and class definitions (define.cpp) and calls (calls.cpp). What they keep
// for a debugger's post-mortem goes through post_mortem.h.
//
// Statements end with a StmtExit (below). Expressions return a RunResult.
// Both apply the position rule before they return: an error without a line
// takes the position of the node that was running, when that node has both
// a line and a column; the innermost such node places it, and the
// debugger's quit is never placed.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "contract/operators.h"
#include "runtime/arith.h"
#include "walk/post_mortem.h"
#include "walk/walk_errors.h"
#include "walk/walker.h"

namespace tovik {

// ---- statements ---------------------------------------------------------------
//
// Every statement, of a function body, a class body or the program, runs on
// one road: it ends with a StmtExit, and what it hands the code around it
// goes into a RunResult that code owns (a function's: the call's result).
// A 返回's value goes there as it is evaluated and an error as it leaves a
// statement; 中断 and 继续 are exits that the loops take. So a 返回 ends
// its call from the frame that runs it, however deep in loops, Ifs and
// 尝试s it stands, and nothing carries the value up through frames of
// statements. A call's body runs in the call's frame (walk_statement with
// kLoopsHere): its 返回s, with the binary operation of a 返回; its Ifs,
// with the 返回s of the block an If picks; and its loops, with the
// statements of their bodies (walk_inner_statement). Every other statement
// that holds statements runs them in a frame of its own (walk_run_while,
// walk_run_for, walk_run_loop, walk_run_try), and so does each statement
// but a 返回 in an If's block, and an If in a loop's or a 尝试's body
// (walk_run_statement). So a recursion through a 返回 that stands in a
// function's body, in an If there or in a loop there nests the call's
// frame alone per level, and with it the frames of any other statements
// around the 返回.

// How a statement ended: the next one runs; a 返回 or an error ended it,
// with the value or the error (which each statement it left has reported)
// in the result; or a 中断 or 继续 (Walker::loop_control_at) leaves it for
// the loop around. The caller keeps the result 空 between statements, and
// a statement leaves it so on every exit but Ended.
enum class StmtExit : uint8_t { Next, Ended, Break, Continue };

// Before each item of a comprehension, with a hook installed: lost output
// ends it, and the hook hears requests waiting (DebugHook::on_item).
[[gnu::noinline]] Status walk_item_turn(Walker& w, const Node& comprehension);
// Output the sink reported lost: the walker stops at the next statement.
[[gnu::cold, gnu::noinline]] void walk_note_output_lost(Walker& w, int err);
Status walk_assign_target(Walker& w, const Node& target, Value value);
// The 中断 or 继续 last run (Walker::loop_control_at) reached a function,
// class or program body: no loop takes it there, which is an error at the
// statement.
[[gnu::cold]] std::unique_ptr<RunError> walk_loop_control_error(const Walker& w);

Status walk_exec_assign(Walker& w, const AssignNode& node);
Status walk_exec_raise(Walker& w, const RaiseNode& node);
Status walk_exec_import(Walker& w, const ImportNode& node);
Status walk_exec_func_def(Walker& w, const FuncDefNode& node);
Status walk_exec_class_def(Walker& w, const ClassDefNode& node);

// The hook hears of the statement (out of its slot meanwhile).
[[gnu::noinline]] Status walk_statement_hook(Walker& w, const Node& stmt);
// Output that did not arrive ends the run where the walker stands: at the
// statement or comprehension that would run next.
[[gnu::cold, gnu::noinline]] std::unique_ptr<RunError> walk_output_lost_error(const Walker& w, const Node& at);
// A statement failed: the position rule, then the hook's note.
[[gnu::cold, gnu::noinline]] void walk_statement_failed(Walker& w, const Node& stmt, RunError& error);
// The block an If runs: that of the first branch whose condition holds,
// else the 否则 block; none when neither, and none when the If fails, its
// error reported and in `result`.
[[gnu::noinline]] const Block* walk_pick_branch(Walker& w, const IfNode& node, RunResult& result);
// A statement that is no 返回, If, loop or 尝试, after the hook's turn.
[[gnu::noinline]] StmtExit walk_run_other_statement(Walker& w, const Node& stmt, RunResult& result);
// One statement, as walk_statement runs it, in a frame of its own (for the
// statements of an If inside an If or inside a loop, and for the
// program's).
[[gnu::noinline]] StmtExit walk_run_statement(Walker& w, const Node& stmt, RunResult& result);
// The statements of a block in order, until one ends otherwise than Next.
[[gnu::noinline]] StmtExit walk_run_block(Walker& w, const Block& block, RunResult& result);
// The loops, after the hook's turn, in a frame of their own (a loop at a
// call body's top level runs in the call's frame): each pass runs the
// body's statements in this frame, a 中断 ends the loop, a 继续 the pass,
// and a 返回 or an error the loop statement.
[[gnu::noinline]] StmtExit walk_run_while(Walker& w, const WhileNode& node, RunResult& result);
[[gnu::noinline]] StmtExit walk_run_for(Walker& w, const ForNode& node, RunResult& result);
[[gnu::noinline]] StmtExit walk_run_loop(Walker& w, const LoopNode& node, RunResult& result);
// A 尝试, after the hook's turn: its body's statements in this frame, then
// the handlers and the 最终 part out of it.
[[gnu::noinline]] StmtExit walk_run_try(Walker& w, const TryNode& node, RunResult& result);

// ---- expressions ----------------------------------------------------------------

RunResult walk_eval(Walker& w, const Node& node);

// How the name resolves in the function's set (memoised in the node): its
// memo_local and memo_depth are then those of `locals`.
[[gnu::always_inline]] inline void walk_resolve_name(const NameNode& node, const LocalSet& locals) {
  if (node.memo_set != &locals) [[unlikely]] {
    node.memo_set = &locals;
    node.memo_local = !locals.names.empty() && locals.contains(node.name);
    node.memo_depth = node.memo_local || locals.enclosing.empty() ? 0 : locals.enclosing_depth(node.name);
  }
}

// The value of an enclosing function's name in the call scope `depth`
// scopes up, or null while that function has not bound it.
inline const Value* walk_enclosing_value(const Walker& w, Symbol name, uint32_t depth) {
  WalkScope* scope = w.scope.get();
  for (; depth > 0 && scope; --depth) scope = scope->parent.get();
  return scope ? scope->find_own(name) : nullptr;
}

// walk_name_value for a name with an id, no 空, read as no class's own.
[[gnu::always_inline]] inline const Value* walk_scoped_name_value(Walker& w, const NameNode& name) {
  if (const LocalSet* locals = w.function_locals) {
    walk_resolve_name(name, *locals);
    // A function's local that it has bound: the commonest read of all.
    if (name.memo_local) return w.scope->find_own(name.name);
    if (name.memo_depth) [[unlikely]]
      return walk_enclosing_value(w, name.name, name.memo_depth);
  }
  if (const Value* v = walk_lookup_name(w.scope.get(), name.name)) return v;
  return name.builtin;
}

// walk_name_value for a name that is not NameNode::ordinary.
const Value* walk_unordinary_name_value(Walker& w, const NameNode& name);

// The value of a name that has one, where walk_eval finds it; null for 空,
// a local or an enclosing function's name not bound yet and an unknown
// name, which walk_eval explains.
[[gnu::always_inline]] inline const Value* walk_name_value(Walker& w, const NameNode& name) {
  if (!name.ordinary) [[unlikely]]
    return walk_unordinary_name_value(w, name);
  return walk_scoped_name_value(w, name);
}

// Whether walk_name_value took the name, which it has just read, for a
// function's own or an enclosing function's: where it found no value, the
// name was not bound yet, which walk_eval explains.
inline bool walk_name_is_scoped(const Walker& w, const NameNode& name) {
  return w.function_locals && (name.memo_local || name.memo_depth);
}

// A Name node's value as walk_eval gives it, its error unplaced.
RunResult walk_eval_name(Walker& w, const NameNode& node);

// An operand that is a number or a name with a value, read in place as
// walk_eval would give it; null for any other operand, which walk_eval
// evaluates.
[[gnu::always_inline]] inline const Value* walk_quick_operand(Walker& w, const Node& node) {
  switch (node.kind) {
    case NodeKind::Num: {
      const auto& num = static_cast<const ConstantNode&>(node);
      return num.has_value && num.valid ? &num.value : nullptr;
    }
    case NodeKind::Name: return walk_name_value(w, static_cast<const NameNode&>(node));
    default: return nullptr;
  }
}

// apply_binary_op into `out`, whose value may be either operand, out of
// line: the copies it takes stay out of the frames of the operators'
// operands.
[[gnu::noinline]] void walk_apply_binary_op_into(uint8_t code, Value& left, Value& right, RunResult& out);

// A binary operator applied as apply_binary_op applies it, into `out`,
// whose value may be either operand, with two small integers or two floats
// answered on the spot as the machine answers them: no value is made on
// the way for the commonest cases. The operands are used up.
[[gnu::always_inline]] inline void walk_binary_op_to(uint8_t code, Value& left, Value& right, RunResult& out) {
  if (left.is_small_int() && right.is_small_int()) {
    int64_t n;
    if (small_int_binary_op(code, left.as_small_int(), right.as_small_int(), n)) {
      out.value() = Value::integer(n);
      return;
    }
  } else if (left.is_float() && right.is_float()) {
    double x;
    if (float_binary_op(code, left.as_float(), right.as_float(), x)) {
      out.value() = Value::from_double(x);
      return;
    }
  }
  walk_apply_binary_op_into(code, left, right, out);
}

// walk_binary_op_to as a value of its own.
inline RunResult walk_binary_op(uint8_t code, Value& left, Value& right) {
  RunResult r = Value();
  walk_binary_op_to(code, left, right, r);
  return r;
}

RunResult walk_eval_slice(Walker& w, const SliceNode& node);
// The object of a Subscript, then its index (a Slice index as a slice).
struct SubscriptParts {
  Value object;
  Value index;
};
Result<SubscriptParts> walk_eval_subscript_parts(Walker& w, const SubscriptNode& node);
// Two small integers: the ordering and equality operators answered directly.
[[gnu::always_inline]] inline bool small_int_compare(uint8_t code, const Value& l, const Value& r, bool& out) {
  if (!l.is_small_int() || !r.is_small_int()) return false;
  const int64_t a = l.as_small_int(), b = r.as_small_int();
  switch (static_cast<CompareOp>(code)) {
    case CompareOp::Eq: out = a == b; return true;
    case CompareOp::Ne: out = a != b; return true;
    case CompareOp::Lt: out = a < b; return true;
    case CompareOp::Gt: out = a > b; return true;
    case CompareOp::Le: out = a <= b; return true;
    case CompareOp::Ge: out = a >= b; return true;
    default: return false;
  }
}

// Whether a condition (of an If or a 当) that walk_quick_condition did not
// answer holds, as is_truthy judges the value walk_eval gives it.
Status walk_eval_condition(Walker& w, const Node& node, bool& holds);
// The same for the commonest conditions, read in place with no value made:
// one comparison of two small integers that are numbers or names with a
// value, and a constant or a name with a value (`当 真`, `当 还有`).
// Whether it answered; walk_eval_condition answers the others.
[[gnu::always_inline]] inline bool walk_quick_condition(Walker& w, const Node& node, bool& holds) {
  if (node.kind == NodeKind::Compare) {
    const auto& compare = static_cast<const CompareNode&>(node);
    if (!compare.single_code) return false;
    const Value* left = walk_quick_operand(w, *compare.left);
    const Value* right = left ? walk_quick_operand(w, *compare.comparators[0]) : nullptr;
    return right && small_int_compare(*compare.single_code, *left, *right, holds);
  }
  if (const Value* quick = walk_quick_operand(w, node)) {
    holds = quick->is(Tag::Bool) ? quick->as_bool() : is_truthy(*quick);
    return true;
  }
  return false;
}
// The callee of a Call whose function is an Attr node, as walk_eval gives
// it, except that a method an instance's class defines comes unbound, with
// the instance in `receiver` (left 空 otherwise): the call passes the
// instance first, with no bound function made for one call.
RunResult walk_eval_method_callee(Walker& w, const AttrNode& node, Value& receiver);
// With `counted`, a call of the builtin 范围, 带下标 or 配对 that iteration
// takes at once gives the iterator builtin::iteration_without_list makes
// instead of the list, when it makes one, and sets *counted.
// The value goes into `out`, which holds a value (no error) before: a
// recursion through calls nests one frame of this per level, in which the
// called body's statements, and the operators and 返回s among them, run
// and the next call writes its value where its caller wants it.
[[gnu::noinline]] void walk_eval_call_into(Walker& w, const CallNode& node, bool* counted, RunResult& out);
inline RunResult walk_eval_call(Walker& w, const CallNode& node, bool* counted = nullptr) {
  RunResult r = Value();
  walk_eval_call_into(w, node, counted, r);
  return r;
}
// The iterable expression of a 遍历 or a comprehension, evaluated as by
// walk_eval, except that 范围(…), 带下标(…) or 配对(…) written there gives
// the iterator over its items (and sets `counted`) instead of building the
// list, as on the machine.
RunResult walk_eval_iterable(Walker& w, const Node& iterable, bool& counted);
// The position of a construct that hands the walker to the runtime as its
// Host, for as long as the construct runs: where the calls back it causes
// stand (Walker::host_line).
class HostSite {
 public:
  HostSite(Walker& w, uint32_t line, uint32_t col) noexcept : w_(w), line_(w.host_line), col_(w.host_col) {
    w.host_line = line;
    w.host_col = col;
  }
  ~HostSite() {
    w_.host_line = line_;
    w_.host_col = col_;
  }
  HostSite(const HostSite&) = delete;
  HostSite& operator=(const HostSite&) = delete;

 private:
  Walker& w_;
  uint32_t line_, col_;
};

// The iterator over what walk_eval_iterable gave, for the 遍历 or the
// comprehension `construct`, where an instance's 迭代 stands when it is
// called; its errors come unplaced.
inline RunResult walk_iterate(Walker& w, const Node& construct, Value iterable, bool counted) {
  if (counted) return iterable;
  // Only an instance's 迭代 calls back.
  if (!iterable.is(Tag::Instance)) return w.iterate(std::move(iterable));
  HostSite at(w, construct.line.value_or(0), construct.col.value_or(1));
  return w.iterate(std::move(iterable));
}
// A function value of a FuncDef or Lambda node: defaults evaluated now,
// the current scope captured.
RunResult walk_make_function(Walker& w, const Node& node, const FunctionShape& shape, std::string name);

// ---- calls --------------------------------------------------------------------------

// Where a call stands in the script, and whether tracebacks list it.
struct WalkCallSite {
  uint32_t line = 0;
  uint32_t col = 0;
  bool in_traceback = true;
};

// Calls a walker function (a Value::WalkFunction) with positional and
// keyword arguments; with a site it enters the call stack.
RunResult walk_call_function(Walker& w, const Value& function, std::span<Value> positional,
                             std::span<const std::string> kw_names, std::span<const Value> kw_values,
                             const WalkCallSite* site);
RunResult walk_instantiate_class(Walker& w, const Value& cls, std::span<Value> positional,
                                 std::span<const std::string> kw_names, const WalkCallSite* site);
RunResult walk_host_call_value(Walker& w, const Value& callee, std::span<Value> positional);

// With a hook installed, its turn before a statement: lost output ends the
// run there, the statement starts in the post-mortem's record
// (PostMortemRecord::statement_starts) and, when the gate lets it through,
// the hook hears of it. Whether the statement runs on at once, without
// either; when it does not, walk_statement_turn gives the rest of the turn.
[[gnu::always_inline]] inline bool walk_statement_passes(Walker& w, const Node& stmt) {
  if (w.output_lost) [[unlikely]]
    return false;
  w.post_mortem.statement_starts(stmt);
  return !w.debug_gate.lets_through(w.call_stack.size(), stmt);
}
// A statement walk_statement_passes did not let run on at once: whether it
// runs now; when it does not, the error or the hook's answer is in
// `result`.
[[gnu::noinline]] bool walk_statement_turn(Walker& w, const Node& stmt, RunResult& result);

// Copies the call stack into an error leaving a function body (not the
// debugger's quit, not an error that has its chain already), unless a try
// statement runs: a handler may still take the error, and building the
// chain for every error a handler takes would make an error raised again in
// each of n frames cost n² (see walk_note_call_left).
void walk_fill_traceback(const Walker& w, RunError& error);
// Notes the call on top of the call stack, which the error is leaving, when
// a try statement runs and the error's chain is not built yet.
void walk_note_call_left(const Walker& w, RunError& error);
// Builds the chain of an error that has left calls while a try statement
// ran (the calls still open, then those it left), once none runs or the
// error leaves the walker.
void walk_complete_traceback(const Walker& w, RunError& error);

// ---- placing errors -----------------------------------------------------------------

// The position rule for one node.
inline void walk_place_error(RunError& error, const Node& node) {
  if (error.line || !node.line || !node.col || error.kind == kDebugQuitKind) return;
  error.line = node.line;
  error.col = node.col;
}

// An error into `out`, out of line: the error's box is all the caller's
// frame holds of it.
[[gnu::cold, gnu::noinline]] void walk_set_error(RunResult& out, ErrorBox error);

// walk_eval into `out`, out of line.
[[gnu::noinline]] void walk_eval_into(Walker& w, const Node& node, RunResult& out);
// A BinOp node's value into `out` (a value, no error, before), its error
// unplaced.
[[gnu::noinline]] void walk_eval_binop_into(Walker& w, const OperatorNode& node, RunResult& out);

// walk_eval for an operand that walk_quick_operand did not read, into
// `out` (a value, no error, before), with a call or a binary operation, the
// commonest such operands, entered directly: a level of machine stack and a
// dispatch fewer for each, and a call writes its value into `out` itself.
// With kSmallFrame, any other operand is evaluated out of line, so that the
// value it gives takes no room in the caller's frame (a call's or a loop's,
// which a recursion nests at every level); else in place, a call fewer.
template <bool kSmallFrame>
[[gnu::always_inline]] inline void walk_eval_operand_into(Walker& w, const Node& node, RunResult& out) {
  if (node.kind == NodeKind::Call)
    walk_eval_call_into(w, static_cast<const CallNode&>(node), nullptr, out);
  else if (node.kind == NodeKind::BinOp)
    walk_eval_binop_into(w, static_cast<const OperatorNode&>(node), out);
  else if constexpr (kSmallFrame)
    walk_eval_into(w, node, out);
  else
    out = walk_eval(w, node);
  if (!out.ok()) [[unlikely]]
    walk_place_error(out.error(), node);
}

// A BinOp node's value, its error unplaced.
[[gnu::always_inline]] inline RunResult walk_eval_binop(Walker& w, const OperatorNode& node) {
  RunResult r = Value();
  walk_eval_binop_into(w, node, r);
  return r;
}

// walk_eval_operand_into as a value of its own, made where it goes.
[[gnu::always_inline]] inline RunResult walk_eval_operand(Walker& w, const Node& node) {
  RunResult r = node.kind == NodeKind::Call    ? walk_eval_call(w, static_cast<const CallNode&>(node), nullptr)
                : node.kind == NodeKind::BinOp ? walk_eval_binop(w, static_cast<const OperatorNode&>(node))
                                               : walk_eval(w, node);
  if (!r.ok()) [[unlikely]]
    walk_place_error(r.error(), node);
  return r;
}

// The operands of a BinOp node that has its operator's code and a left
// operand, and the operator applied, into `out` (a value, no error,
// before), the error unplaced. The left operand is evaluated into `out`,
// and a right one that is not read in place too, with the left operand
// set aside: in `f(n - 1) + 1` the call writes its value where the sum
// goes.
template <bool kSmallFrame>
[[gnu::always_inline]] inline void walk_binop_parts_into(Walker& w, const OperatorNode& node, RunResult& out) {
  if (const Value* quick_left = walk_quick_operand(w, *node.left)) {
    out.value() = *quick_left;
  } else {
    walk_eval_operand_into<kSmallFrame>(w, *node.left, out);
    if (!out.ok()) [[unlikely]]
      return;
  }
  if (!node.right) [[unlikely]] {
    walk_set_error(out, walk_missing_field_error(node, "right"));
    return;
  }
  const uint8_t code = *node.op.code;
  if (const Value* quick_right = walk_quick_operand(w, *node.right)) {
    Value right = *quick_right;
    walk_binary_op_to(code, out.value(), right, out);
  } else {
    Value left = std::move(out.value());
    walk_eval_operand_into<kSmallFrame>(w, *node.right, out);
    if (!out.ok()) [[unlikely]]
      return;
    walk_binary_op_to(code, left, out.value(), out);
  }
}

// A 返回, after the hook's turn: its value, or its error reported, in
// `result`. A binary operation is evaluated in the caller's frame.
[[gnu::always_inline]] inline void walk_run_return(Walker& w, const ReturnNode& ret, RunResult& result) {
  if (!ret.value) {
    result.value() = Value();
    return;
  }
  const Node& value = *ret.value;
  if (const Value* quick = walk_quick_operand(w, value)) {
    result.value() = *quick;
    return;
  }
  const auto& op = static_cast<const OperatorNode&>(value);
  if (value.kind == NodeKind::BinOp && op.has_op && op.op.code && op.left) [[likely]] {
    walk_binop_parts_into<true>(w, op, result);
    if (!result.ok()) [[unlikely]]
      walk_place_error(result.error(), value);
  } else {
    walk_eval_operand_into<true>(w, value, result);
  }
  if (!result.ok()) [[unlikely]]
    walk_statement_failed(w, ret, result.error());
}

// What walk_quick_branch answers when the If is not one it answers.
inline constexpr Block kNoQuickBranch{};

// walk_pick_branch for the commonest If, read in place: one branch, whose
// condition walk_quick_condition answers; kNoQuickBranch for any other.
[[gnu::always_inline]] inline const Block* walk_quick_branch(Walker& w, const IfNode& node) {
  if (!node.has_branches || node.branches.size() != 1) return &kNoQuickBranch;
  const IfNode::Branch& branch = node.branches.front();
  bool holds;
  if (!branch.is_pair || !branch.block.is_list || !walk_quick_condition(w, *branch.condition, holds))
    return &kNoQuickBranch;
  if (holds) return &branch.block;
  return node.orelse.is_list ? &node.orelse : nullptr;
}

// A 当's condition that walk_quick_condition did not answer, evaluated out
// of line: 1 when it holds, 0 when not, -1 when it fails, the error
// reported as leaving the loop and in `result`.
[[gnu::noinline]] int walk_while_condition(Walker& w, const WhileNode& node, RunResult& result);
// A statement failed on its own (a loop's fields, condition, count or
// iteration, a malformed 尝试): the error in `result`, reported as leaving
// the statement.
[[gnu::cold, gnu::noinline]] StmtExit walk_fail_statement(Walker& w, const Node& stmt, ErrorBox error,
                                                           RunResult& result);

template <bool kLoopsHere>
[[gnu::always_inline]] inline StmtExit walk_statement(Walker& w, const Node& stmt, RunResult& result);

// A statement of a loop's or a 尝试's body run in that statement's frame:
// a 返回 right here, the others entered from here, the hook's turn
// included, but an If in a frame of its own (walk_run_statement), for the
// If's statements run in the frame that meets it. That keeps the frame
// small, and so the frame of a call whose body holds the loop.
[[gnu::always_inline]] inline StmtExit walk_inner_statement(Walker& w, const Node& stmt, RunResult& result) {
  if (stmt.kind == NodeKind::If) return walk_run_statement(w, stmt, result);
  if (w.debug_hook && !walk_statement_passes(w, stmt) && !walk_statement_turn(w, stmt, result)) [[unlikely]]
    return StmtExit::Ended;
  switch (stmt.kind) {
    case NodeKind::Return: walk_run_return(w, static_cast<const ReturnNode&>(stmt), result); return StmtExit::Ended;
    case NodeKind::While: return walk_run_while(w, static_cast<const WhileNode&>(stmt), result);
    case NodeKind::For: return walk_run_for(w, static_cast<const ForNode&>(stmt), result);
    case NodeKind::Loop: return walk_run_loop(w, static_cast<const LoopNode&>(stmt), result);
    case NodeKind::Try: return walk_run_try(w, static_cast<const TryNode&>(stmt), result);
    default: return walk_run_other_statement(w, stmt, result);
  }
}

// One pass of a loop's body, its statements run in the loop's frame:
// whether the loop goes on (the pass ran to its end, or a 继续 ended it),
// else how the loop statement ends in `exit` (Next after a 中断, Ended with
// the result, an error reported as leaving the loop).
[[gnu::always_inline]] inline bool walk_loop_pass(Walker& w, const Node& loop, const Block& body, RunResult& result,
                                                 StmtExit& exit) {
  for (const Node* stmt : body.stmts) {
    const StmtExit e = walk_inner_statement(w, *stmt, result);
    if (e == StmtExit::Next) continue;
    if (e == StmtExit::Continue) return true;
    if (e == StmtExit::Break) {
      exit = StmtExit::Next;
      return false;
    }
    if (!result.ok()) [[unlikely]]
      walk_statement_failed(w, loop, result.error());
    exit = StmtExit::Ended;
    return false;
  }
  return true;
}

// A 当, after the hook's turn, in the frame that meets it: each pass runs
// the body's statements there, a 中断 ends the loop, a 继续 the pass, and
// a 返回 or an error the loop statement.
[[gnu::always_inline]] inline StmtExit walk_while_here(Walker& w, const WhileNode& node, RunResult& result) {
  if (!node.test) [[unlikely]]
    return walk_fail_statement(w, node, walk_missing_field_error(node, "test"), result);
  if (!node.body.is_list) [[unlikely]]
    return walk_fail_statement(w, node, walk_not_a_block_error(node, "body"), result);
  for (;;) {
    bool holds;
    if (!walk_quick_condition(w, *node.test, holds)) {
      const int slow = walk_while_condition(w, node, result);
      if (slow < 0) [[unlikely]]
        return StmtExit::Ended;
      holds = slow > 0;
    }
    if (!holds) return StmtExit::Next;
    if (StmtExit exit; !walk_loop_pass(w, node, node.body, result, exit)) return exit;
    if (w.debug_hook) [[unlikely]]
      w.post_mortem.loop_resumes(node);
  }
}

// The passes a 循环 … 次 makes (none for a count below one), or -1 when
// its fields or its count fail, the error reported as leaving the loop and
// in `result`.
[[gnu::noinline]] i128 walk_loop_count(Walker& w, const LoopNode& node, RunResult& result);

// A 循环 … 次, after the hook's turn, in the frame that meets it, as a 当.
[[gnu::always_inline]] inline StmtExit walk_loop_here(Walker& w, const LoopNode& node, RunResult& result) {
  i128 passes = walk_loop_count(w, node, result);
  if (passes < 0) [[unlikely]]
    return StmtExit::Ended;
  for (; passes > 0; --passes) {
    if (StmtExit exit; !walk_loop_pass(w, node, node.body, result, exit)) return exit;
  }
  return StmtExit::Next;
}

// The iterator a 遍历 takes its items from, or 空 when its fields or its
// iterable fail, the error reported as leaving the loop and in `result`.
[[gnu::noinline]] Value walk_for_iterator(Walker& w, const ForNode& node, RunResult& result);
// The 遍历's next item bound to its target: 1, or 0 at the end, or -1 when
// that fails, the error reported as leaving the loop and in `result`. Every
// 遍历 takes its items so with a hook installed, the loop statement then
// standing again as the last one started
// (PostMortemRecord::statement_resumes).
[[gnu::noinline]] int walk_for_next(Walker& w, const ForNode& node, Value& iterator, RunResult& result);

// A 遍历, after the hook's turn, in the frame that meets it, as a 当, its
// items taken by `next_item` (walk_for_next, or the same in that frame).
template <class NextItem>
[[gnu::always_inline]] inline StmtExit walk_for_here(Walker& w, const ForNode& node, RunResult& result,
                                                     NextItem next_item) {
  Value iterator = walk_for_iterator(w, node, result);
  if (!result.ok()) [[unlikely]]
    return StmtExit::Ended;
  for (;;) {
    const int next = next_item(w, node, iterator, result);
    if (next <= 0) return next == 0 ? StmtExit::Next : StmtExit::Ended;
    if (StmtExit exit; !walk_loop_pass(w, node, node.body, result, exit)) return exit;
  }
}

// One statement, the hook's turn included: a 返回 and an If run in the
// caller's frame, the If's 返回s too, and with kLoopsHere the loops (当,
// 循环 … 次, 遍历) as well.
template <bool kLoopsHere = false>
[[gnu::always_inline]] inline StmtExit walk_statement(Walker& w, const Node& stmt, RunResult& result) {
  if (w.debug_hook && !walk_statement_passes(w, stmt) && !walk_statement_turn(w, stmt, result)) [[unlikely]]
    return StmtExit::Ended;
  switch (stmt.kind) {
    case NodeKind::Return:
      walk_run_return(w, static_cast<const ReturnNode&>(stmt), result);
      return StmtExit::Ended;
    case NodeKind::If: {
      const Block* chosen = walk_quick_branch(w, static_cast<const IfNode&>(stmt));
      if (chosen == &kNoQuickBranch) chosen = walk_pick_branch(w, static_cast<const IfNode&>(stmt), result);
      if (!chosen) return result.ok() ? StmtExit::Next : StmtExit::Ended;
      for (const Node* inner : chosen->stmts) {
        StmtExit exit;
        if (inner->kind == NodeKind::Return) [[likely]] {
          exit = StmtExit::Ended;
          if (!w.debug_hook || walk_statement_passes(w, *inner) || walk_statement_turn(w, *inner, result)) [[likely]]
            walk_run_return(w, static_cast<const ReturnNode&>(*inner), result);
        } else {
          exit = walk_run_statement(w, *inner, result);
          if (exit == StmtExit::Next) continue;
        }
        // The If fails with the statement inside it, as every statement
        // reports each error that leaves it.
        if (exit == StmtExit::Ended && !result.ok()) [[unlikely]]
          walk_statement_failed(w, stmt, result.error());
        return exit;
      }
      return StmtExit::Next;
    }
    case NodeKind::While:
      if constexpr (kLoopsHere) return walk_while_here(w, static_cast<const WhileNode&>(stmt), result);
      return walk_run_while(w, static_cast<const WhileNode&>(stmt), result);
    case NodeKind::For:
      if constexpr (kLoopsHere) return walk_for_here(w, static_cast<const ForNode&>(stmt), result, walk_for_next);
      return walk_run_for(w, static_cast<const ForNode&>(stmt), result);
    case NodeKind::Loop:
      if constexpr (kLoopsHere) return walk_loop_here(w, static_cast<const LoopNode&>(stmt), result);
      return walk_run_loop(w, static_cast<const LoopNode&>(stmt), result);
    case NodeKind::Try: return walk_run_try(w, static_cast<const TryNode&>(stmt), result);
    default: return walk_run_other_statement(w, stmt, result);
  }
}

}  // namespace tovik
