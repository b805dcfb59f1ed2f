// Containers, and the heap that frees the reference cycles they build.
//
// Reference counts never free a cycle (`b.追加(b)`, `a.me = a`, a scope that
// holds the function defined in it). Every cycle runs through an object that
// was changed after it was made, so the mutable objects that hold values
// (lists, dicts, sets, tables, cells, instances, attribute tables, modules,
// walker scopes) derive from Container; immutable ones (functions, bound
// methods, classes, iterators) need not.
//
// A Container joins the ObjectHeap current on its thread when it is made (a
// HeapScope makes a heap current), or, made Unlisted, once something can
// hold it, and leaves it when it is freed. An engine
// owns one heap; when the engine goes, after it has dropped its own values,
// ObjectHeap::sweep empties every container of the heap still alive, which
// frees each cycle. Values an engine made are not used after it is gone
// (callers turn results into text or JSON first); a container that is still
// held elsewhere survives the sweep, empty. Containers made while no heap is
// current belong to none and are never swept.
//
// A heap is not shared between threads: an engine and the values it makes
// stay on the thread that runs it, as values always do.
#pragma once

#include "runtime/object.h"

namespace tovik {

// A place in a heap's circular list; a link outside any list points to itself.
struct HeapLink {
  HeapLink() noexcept = default;
  HeapLink(const HeapLink&) = delete;
  HeapLink& operator=(const HeapLink&) = delete;

  // Takes the link out of its list (no effect outside one).
  void unlink() noexcept {
    prev->next = next;
    next->prev = prev;
    prev = next = this;
  }

  HeapLink* prev = this;
  HeapLink* next = this;
};

class ObjectHeap;

// An object that holds values and can change after it is made.
struct Container : Object, HeapLink {
  Container() noexcept { join_current_heap(); }
  // A container that no value can hold yet (a walker call's scope, until a
  // function defined in it captures it) starts outside every heap, for a
  // cycle cannot run through it, and joins one when that changes.
  struct Unlisted {};
  explicit Container(Unlisted) noexcept {}
  ~Container() override { unlink(); }

  // Joins the heap current on this thread, unless it is in one already.
  void join_current_heap() noexcept;

  // Releases every value the object holds, leaving it valid and empty.
  virtual void drop_values() noexcept = 0;
};

class ObjectHeap {
 public:
  ObjectHeap() noexcept = default;
  ObjectHeap(const ObjectHeap&) = delete;
  ObjectHeap& operator=(const ObjectHeap&) = delete;
  ~ObjectHeap() { sweep(); }

  // Empties every container of the heap still alive and lets go of them
  // all; the heap is empty afterwards. Needs no memory of its own.
  void sweep() noexcept;

  bool empty() const noexcept { return head_.next == &head_; }

 private:
  friend struct Container;
  HeapLink head_;
};

// Makes a heap current on this thread while it lives (scopes nest).
class HeapScope {
 public:
  explicit HeapScope(ObjectHeap& heap) noexcept;
  ~HeapScope();
  HeapScope(const HeapScope&) = delete;
  HeapScope& operator=(const HeapScope&) = delete;

 private:
  ObjectHeap* saved_;
};

}  // namespace tovik
