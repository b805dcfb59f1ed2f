// The post-mortem's record: what a debugger finds of where a failure
// stood, kept by the walker while a debug hook is installed. This is the
// one interface the walker keeps it through, at the few points where a
// statement starts or goes on after a body, a call ends, and an error goes
// out of a 尝试; the debug session reads the record here too. Without a
// hook nothing here runs: every call site tests Walker::debug_hook first,
// one well-predicted branch.
//
// What is recorded (a PostMortemRecord, the walker's post_mortem, which the
// hook reads where the walker stands):
// - The statement started last (last_started), under a count of the
//   statements started (serial) that tells one start from the next. A
//   statement counts as it starts, in its turn before the hook may hear of
//   it (statement_starts). One that goes on with work of its own once a
//   body it holds has run counts again, as the last statement started
//   (statement_resumes): a 当 before it reads its condition again, a 遍历
//   before it takes its next item, a class statement before it checks its
//   base and builds the class, a 尝试 at the handler whose type it reads
//   (TryFailurePlace). A failure then stands where that statement does, not
//   at the body's last line nor in a call that line made, and calls the
//   work makes run from it. The hook hears nothing of a statement going
//   on, so stepping stops where it stopped.
// - The calls that ended after the last statement started and that ran it,
//   themselves or deeper (returned_calls, innermost first;
//   keep_returned_call). With the call stack they are the calls open when
//   that statement started, for as long as it is the last one started: a
//   failure after a call returned still shows the frame the statement ran
//   in. The next statement lets them go.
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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "runtime/objects.h"
#include "walk/call_record.h"
#include "walk/nodes.h"
#include "walk/scope.h"

namespace tovik {

class DebugHook;
class Walker;

// A call that has ended, kept with its function (or after a call of the
// same function that holds it) and, the innermost of a pile, with its
// scope (the others' call.scope is gone: not to be read).
struct ReturnedCall {
  CallRecord call;
  Ref<WalkScope> scope;
  Ref<WalkFunctionObject> function;
};

class PostMortemRecord {
 public:
  PostMortemRecord() = default;
  PostMortemRecord(const PostMortemRecord&) = delete;
  PostMortemRecord& operator=(const PostMortemRecord&) = delete;

  // ---- statements ---------------------------------------------------------------

  // A statement starts: it is counted and is the last one started, and the
  // calls kept for the one before go, which it has made moot: the scopes of
  // a deep recursion's unwinding go back before the next descent makes new
  // ones.
  [[gnu::always_inline]] void statement_starts(const Node& stmt) {
    ++serial_;
    last_started_ = &stmt;
    if (returned_count_ > 0) release_returned_calls();
  }
  // A statement whose nested body has run goes on with work of its own, as
  // the last statement started again (above). The hook hears nothing of it.
  [[gnu::always_inline]] void statement_resumes(const Node& stmt) { statement_starts(stmt); }
  // statement_resumes out of line, for a loop about to read its condition or
  // take its next item: the loop's frame keeps no more than the call.
  [[gnu::noinline]] void loop_resumes(const Node& loop);

  // ---- calls ----------------------------------------------------------------------

  // A call ending, `call` on top of the call stack, entered when serial()
  // was `entered_at`, with `scope` the walker's scope (the call's own) and
  // `function` its function. When the last statement started ran in it, the
  // call is kept (its function alive) until another statement starts.
  // Calls that end after the same statement pile up innermost first, in
  // places kept from pile to pile (the next statement empties them):
  // every call ends so under a debugger, and a place made for each would
  // cost as much as the call. Only the first of a pile, the call that
  // statement ran in, keeps its scope (handed over from `scope`), whose
  // variables a post-mortem shows; the calls around it are only named, and
  // their scopes go back at once, so a deep recursion unwinding does not
  // hold every level's scope until its next statement. A function is held
  // once for each run of calls to it that end one after another, by the
  // first (holders_): the pile of a deep recursion holds no reference per
  // level, and its places go back without a look at each.
  // The places and the holders' list grow before anything is handed over:
  // an allocation that fails there leaves the pile as it was, the call's
  // scope still the walker's, and no holder naming a place that is not
  // there (release_returned_calls writes to every place a holder names).
  [[gnu::always_inline]] void keep_returned_call(const CallRecord& call, Ref<WalkScope>& scope,
                                                 WalkFunctionObject& function, uint64_t entered_at) {
    const uint64_t serial = serial_;
    if (entered_at == serial) return;
    if (returned_at_ != serial) {
      if (returned_count_ > 0) [[unlikely]]
        release_returned_calls();
      returned_at_ = serial;
    }
    const size_t count = returned_count_;
    if (count >= slots_.size()) [[unlikely]]
      grow_pile();
    const bool holds = count == 0 || slots_[count - 1].call.callee != call.callee;
    if (holds) [[unlikely]] {
      if (count == 0) holders_.clear();
      holders_.push_back(static_cast<uint32_t>(count));
    }
    ReturnedCall& kept = slots_[count];
    kept.call = call;
    if (count == 0) kept.scope = std::move(scope);
    if (holds) kept.function = Ref<WalkFunctionObject>(&function);
    returned_count_ = count + 1;
  }

  // ---- what a debugger reads ------------------------------------------------------

  // The statements started so far, and the last of them (none before the
  // first).
  [[gnu::always_inline]] uint64_t serial() const noexcept { return serial_; }
  [[gnu::always_inline]] const Node* last_started() const noexcept { return last_started_; }
  // The calls that ended after the last statement started and that ran it,
  // innermost first; none when no call has ended since it started.
  std::span<const ReturnedCall> returned_calls() const noexcept {
    if (returned_at_ != serial_) return {};
    return {slots_.data(), returned_count_};
  }

  // Lets go of every call kept and of the pile's places, as when the hook
  // goes.
  void forget_returned_calls() noexcept;

 private:
  friend class TryFailurePlace;

  // Lets go of what the pile holds; its places stay for the next pile.
  [[gnu::noinline]] void release_returned_calls();
  // Makes one more place in the pile.
  [[gnu::noinline]] void grow_pile();

  uint64_t serial_ = 0;
  const Node* last_started_ = nullptr;
  // The pile is of the calls that ended after the statement numbered
  // returned_at_ started.
  uint64_t returned_at_ = UINT64_MAX;
  // The pile's places, kept from one statement to the next (as many as the
  // deepest pile until the hook goes), and how many hold this pile.
  std::vector<ReturnedCall> slots_;
  size_t returned_count_ = 0;
  // The places of this pile whose `function` holds its function: the first
  // of each run of calls to one function; the others' is 空. Valid while
  // the pile has a place.
  std::vector<uint32_t> holders_;
};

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
  explicit TryFailurePlace(Walker& w) noexcept;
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
    if (hook_ && !calls_nothing(h)) [[unlikely]] {
      hold();
      record_.statement_resumes(h);
    }
  }
  // Reading or matching h's type failed, which ends the statement in the
  // error's place: when nothing ran since the body failed but the name's
  // read, the failure stands at the handler; one in a call the type made
  // stands where that call failed.
  void handler_type_failed(const HandlerNode& h) {
    if (hook_ && calls_nothing(h)) record_.statement_resumes(h);
  }
  // Before the 最终 part runs, the error on its way out.
  void before_final_part() {
    if (hook_) hold();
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
  // The record's pile of returned calls and the one set aside change
  // places, the record's then counting `count`.
  void swap_pile(size_t count) noexcept;

  struct Held {
    const Node* last_started = nullptr;
    size_t count = 0;
    std::vector<ReturnedCall> slots;
    std::vector<uint32_t> holders;
  };
  Walker& w_;
  PostMortemRecord& record_;
  const std::unique_ptr<DebugHook>& hook_;
  std::optional<Held> held_;
};

// ---- what a debugger reads of the walker ------------------------------------------

// The names the class body running in a frame has bound so far; null when
// no class body runs there (the frame's call runs none, or the body made
// that call: that is a frame of its own). `frames_out` counts frames out
// from the innermost (0); of class bodies nested in one frame, the
// innermost's, whose names an expression there reads.
const WalkScope* walk_class_body_names(const Walker& w, size_t frames_out);

}  // namespace tovik
