#include "runtime/container.h"

namespace tovik {

namespace {

thread_local ObjectHeap* t_current_heap = nullptr;

Container* container_of(HeapLink* link) noexcept { return static_cast<Container*>(link); }

}  // namespace

void Container::join_current_heap() noexcept {
  ObjectHeap* heap = t_current_heap;
  if (!heap || next != this) return;
  HeapLink& head = heap->head_;
  prev = head.prev;
  next = &head;
  head.prev->next = this;
  head.prev = this;
}

void ObjectHeap::sweep() noexcept {
  // Holding every member first means emptying one frees none of the others,
  // so the list stays as it is while it is walked.
  for (HeapLink* link = head_.next; link != &head_; link = link->next) retain(container_of(link));
  for (HeapLink* link = head_.next; link != &head_; link = link->next) container_of(link)->drop_values();
  while (!empty()) {
    HeapLink* link = head_.next;
    link->unlink();
    release(container_of(link));
  }
}

HeapScope::HeapScope(ObjectHeap& heap) noexcept : saved_(t_current_heap) { t_current_heap = &heap; }

HeapScope::~HeapScope() { t_current_heap = saved_; }

}  // namespace tovik
