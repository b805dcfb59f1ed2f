// The post-mortem's record: what a debugger finds of where a failure
// stood, kept by the walker while a debug hook is installed. This is the
// one interface the walker keeps it through, at the few points where a
// statement starts or goes on after a body, a call ends, and an error goes
// out of a 尝试; the debug session reads the record here too. Without a
// hook nothing here runs: every call site tests Walker::debug_hook first,
// one well-predicted branch.
//
// What is recorded (fields of the Walker, which the hook reads where the
// walker stands):
// - The statement started last (debug_cursor), under a count of the
//   statements started (debug_serial) that tells one start from the next.
//   A statement counts as it starts, in its turn before the hook may hear
//   of it (walk_statement_starts). One that goes on with work of its own
//   once a body it holds has run counts again, as the last statement
//   started (walk_statement_resumes): a 当 before it reads its condition
//   again, a 遍历 before it takes its next item, a class statement before
//   it checks its base and builds the class, a 尝试 at the handler whose
//   type it reads (TryFailurePlace). A failure then stands where that statement does, not
//   at the body's last line nor in a call that line made, and calls the
//   work makes run from it. The hook hears nothing of a statement going
//   on, so stepping stops where it stopped.
// - The calls that ended after the last statement started and that ran it,
//   themselves or deeper (debug_returned, innermost first;
//   walk_keep_returned_call). With the call stack they are the calls open
//   when that statement started, for as long as it is the last one
//   started: a failure after a call returned still shows the frame the
//   statement ran in. The next statement lets them go
//   (walk_release_returned_calls).
// - A failure on its way out: each statement it leaves reports it,
//   innermost first (walk_statement_failed, exec.h), and the hook hears of
//   it there (DebugHook::on_statement_failed), the walker still where the
//   error left it: that is where a post-mortem takes what it shows.
// - A failure going out of a 尝试 whose handlers' types are read and whose
//   最终 part runs, both of which start statements and calls of their own:
//   where it stands is set aside meanwhile and put back when the error goes
//   on unchanged (TryFailurePlace, DebugHook::hold_failure).
// - The class bodies running (Walker::class_body, the chain the walker
//   keeps for the names their expressions read): a frame that runs one
//   lists the names it has bound so far before those around
//   (walk_class_body_names), stopped there or failed there.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "walk/nodes.h"
#include "walk/walker.h"

namespace tovik {

// ---- statements -----------------------------------------------------------------

// Lets go of the calls kept for a post-mortem of the statement before
// (Walker::debug_returned), which a new statement has made moot: the scopes
// of a deep recursion's unwinding go back before the next descent makes new ones.
[[gnu::noinline]] void walk_release_returned_calls(Walker& w);

// A statement starts: it is counted and is the last one started, and the
// calls kept for the one before go.
[[gnu::always_inline]] inline void walk_statement_starts(Walker& w, const Node& stmt) {
  ++w.debug_serial;
  w.debug_cursor = &stmt;
  if (w.debug_returned_count > 0) walk_release_returned_calls(w);
}

// A statement whose nested body has run goes on with work of its own, as
// the last statement started again (above). The hook hears nothing of it.
[[gnu::always_inline]] inline void walk_statement_resumes(Walker& w, const Node& stmt) {
  walk_statement_starts(w, stmt);
}
// walk_statement_resumes out of line, for a loop about to read its
// condition or take its next item: the loop's frame keeps no more than the
// call.
[[gnu::noinline]] void walk_loop_resumes(Walker& w, const Node& loop);

// ---- calls ------------------------------------------------------------------------

// Makes one more place in the pile of returned calls.
[[gnu::noinline]] void walk_grow_return_pile(Walker& w);

// A call of `function` ending, entered when debug_serial was `entered_at`,
// still on the call stack and in the walker's scope. When the last
// statement started ran in it, the call is kept (its function alive) until
// another statement starts. Calls that end after the same statement pile up
// innermost first, in places kept from pile to pile (the next statement
// empties them, walk_release_returned_calls): every call ends so under a
// debugger, and a place made for each would cost as much as the call. Only
// the first of a pile, the call that statement ran in, keeps its scope
// (handed over), whose variables a
// post-mortem shows; the calls around it are only named, and their scopes
// go back at once, so a deep recursion unwinding does not hold every
// level's scope until its next statement.
// A function is held once for each run of calls to it that end one after
// another, by the first (Walker::debug_returned_holders): the pile of a
// deep recursion holds no reference per level, and its places go back
// without a look at each.
// The places and the holders' list grow before anything is handed over:
// an allocation that fails there leaves the pile as it was, the call's
// scope still the walker's, and no holder naming a place that is not there
// (walk_release_returned_calls writes to every place a holder names).
[[gnu::always_inline]] inline void walk_keep_returned_call(Walker& w, WalkFunctionObject& function,
                                                           uint64_t entered_at) {
  const uint64_t serial = w.debug_serial;
  if (entered_at == serial) return;
  if (w.debug_returned_at != serial) {
    if (w.debug_returned_count > 0) [[unlikely]]
      walk_release_returned_calls(w);
    w.debug_returned_at = serial;
  }
  const size_t count = w.debug_returned_count;
  if (count >= w.debug_returned_slots.size()) [[unlikely]]
    walk_grow_return_pile(w);
  const CallRecord& call = w.call_stack.back();
  const bool holds = count == 0 || w.debug_returned_slots[count - 1].call.callee != call.callee;
  if (holds) [[unlikely]] {
    if (count == 0) w.debug_returned_holders.clear();
    w.debug_returned_holders.push_back(static_cast<uint32_t>(count));
  }
  ReturnedCall& kept = w.debug_returned_slots[count];
  kept.call = call;
  if (count == 0) kept.scope = std::move(w.scope);
  if (holds) kept.function = Ref<WalkFunctionObject>(&function);
  w.debug_returned_count = count + 1;
}

// ---- a failure through a try statement ------------------------------------------

// Where an error going out of a try statement stands, for the time the
// statement reads its handlers' types and runs its 最终 part: the
// statement that failed, the calls that ended after it started and what
// the hook keeps of it (DebugHook::hold_failure) are set aside before
// either runs anything that could take their place. They are put back when
// the error goes on from the try statement unchanged, so that a
// post-mortem shows where it failed, as the error's report does, and not
// the 最终 part's last statement; dropped when another outcome took the
// error's place. The walker gets the places of its pile back either way.
// One for each error the handlers see, in the frame that finishes the try
// statement; with no hook installed it does nothing but test for one.
class TryFailurePlace {
 public:
  explicit TryFailurePlace(Walker& w) noexcept : w_(w) {}
  ~TryFailurePlace() {
    if (held_) [[unlikely]]
      drop();
  }
  TryFailurePlace(const TryFailurePlace&) = delete;
  TryFailurePlace& operator=(const TryFailurePlace&) = delete;

  // Before handler h's type is read. A type that is a name calls nothing,
  // and the failure stays where it stands; any other may call, and is read
  // from the handler once where the error stands is set aside.
  void before_handler_type(const HandlerNode& h) {
    if (w_.debug_hook && !calls_nothing(h)) [[unlikely]] {
      hold();
      walk_statement_resumes(w_, h);
    }
  }
  // Reading or matching h's type failed, which ends the statement in the
  // error's place: when nothing ran since the body failed but the name's
  // read, the failure stands at the handler; one in a call the type made
  // stands where that call failed.
  void handler_type_failed(const HandlerNode& h) {
    if (w_.debug_hook && calls_nothing(h)) walk_statement_resumes(w_, h);
  }
  // Before the 最终 part runs, the error on its way out.
  void before_final_part() {
    if (w_.debug_hook) hold();
  }
  // The error goes on from the try statement unchanged.
  void error_goes_on() {
    if (held_) resume();
  }

 private:
  static bool calls_nothing(const HandlerNode& h) noexcept { return h.type->kind == NodeKind::Name; }
  // Sets aside where the error stands, once (there is nowhere while no
  // statement has started).
  void hold();
  void resume();
  void drop() noexcept;
  // The walker's pile of returned calls and the one set aside change
  // places, the walker's then counting `count`.
  void swap_pile(size_t count) noexcept;

  struct Held {
    const Node* cursor = nullptr;
    size_t count = 0;
    std::vector<ReturnedCall> slots;
    std::vector<uint32_t> holders;
  };
  Walker& w_;
  std::optional<Held> held_;
};

// ---- what a debugger reads --------------------------------------------------------

// The calls that ended after the last statement started and that ran it,
// innermost first; none when no call has ended since it started.
inline std::span<const ReturnedCall> walk_returned_calls(const Walker& w) noexcept {
  if (w.debug_returned_at != w.debug_serial) return {};
  return w.debug_returned();
}

// The names the class body running in a frame has bound so far; null when
// no class body runs there (the frame's call runs none, or the body made
// that call: that is a frame of its own). `frames_out` counts frames out
// from the innermost (0); of class bodies nested in one frame, the
// innermost's, whose names an expression there reads.
const WalkScope* walk_class_body_names(const Walker& w, size_t frames_out);

// Lets go of every call kept and of the pile's places, as when the hook goes.
void walk_forget_returned_calls(Walker& w) noexcept;

}  // namespace tovik
