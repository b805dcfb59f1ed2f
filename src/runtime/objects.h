// Payload records of the heap variants of Value.
//
// Mutable payloads (lists, dicts, sets, instances, cells, iterators, files)
// change in place and every handle sees the change. Operations that may run
// user code while walking a container take a copy of its elements first, so
// the script can change the container meanwhile without invalidating the walk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/container.h"
#include "runtime/decimal.h"
#include "runtime/dict.h"
#include "runtime/errors.h"
#include "runtime/value.h"
#include "runtime/value_vector.h"
#include "support/time/calendar.h"  // DateTime

namespace tovik {

// An immutable UTF-8 text (and an HTML fragment, 原样片段) in one block of
// memory: this header, its bytes right behind it and a NUL after them, so a
// text costs one allocation, as small as it can be. What a text knows of
// its characters (runtime/text.h) lives in the object's spare word; a long
// one that is not all ASCII keeps the offsets of its characters, made only
// when it is indexed past its 64th character away from its end, in a word
// behind its bytes (or in a side block that word points at). Texts are
// made by runtime/text.h's builders and never change after; the one
// exception is a text that a single handle holds, which may be appended to
// in place (append_to_unique_text), keeping what it knows.
struct TextObject final : Object {
  // Blocks come from malloc, so that a text nothing else holds can grow
  // where it stands (realloc).
  static void operator delete(void* block) noexcept;
  ~TextObject() override;

  size_t size() const noexcept { return size_; }
  const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  std::string_view view() const noexcept { return {data(), size_}; }

  // The text's hash for dict and set indexes, made on first use (0: not yet;
  // a made hash is never 0). See runtime/dict_hash.h.
  mutable uint64_t hash = 0;

 private:
  friend struct TextBlock;  // runtime/text.cpp: the one maker of blocks
  explicit TextObject(size_t size) noexcept;
  size_t size_;
};
static_assert(sizeof(TextObject) == 32, "a text's header: the object's words, its size and its hash");

// An integer that does not fit in 64 bits.
struct BigIntObject final : Object {
  explicit BigIntObject(i128 v) : value(v) {}
  const i128 value;
};

struct DecimalObject final : Object {
  explicit DecimalObject(Decimal d) : value(std::move(d)) {}
  const Decimal value;
};

struct DateTimeObject final : Object {
  explicit DateTimeObject(DateTime d) : value(d) {}
  const DateTime value;
};

struct SliceBounds {
  std::optional<i128> start, stop, step;
};

struct SliceObject final : Object {
  explicit SliceObject(SliceBounds b) : bounds(b) {}
  const SliceBounds bounds;
};

struct TableObject final : Container {
  std::vector<Value> header;
  std::vector<std::vector<Value>> rows;
  void drop_values() noexcept override {
    std::vector<Value>().swap(header);
    std::vector<std::vector<Value>>().swap(rows);
  }
};

struct ListObject final : Container {
  ListObject() = default;
  explicit ListObject(ValueVector v) noexcept : items(std::move(v)) {}
  ValueVector items;  // how it grows: runtime/value_vector.h
  void drop_values() noexcept override { ValueVector().swap(items); }
};

// A file opened by 打开. Reading is buffered (runtime/file_io.h); the
// descriptor's offset is always at the end of the buffered bytes. 关闭 closes
// the descriptor (fd becomes -1) and marks the file closed; a file never
// closed by the script is closed when the last handle goes.
struct FileObject final : Object {
  ~FileObject() override;
  std::string path;
  std::string mode;
  bool closed = false;
  bool readable = false;     // from the mode
  bool writable = false;
  int fd = -1;
  // Open on the file standard output or standard error writes to
  // (/dev/stdout, say): a write flushes the script's output first.
  bool shares_standard_stream = false;
  std::string read_buffer;   // bytes read from fd; the unconsumed part starts at buffer_pos
  size_t buffer_pos = 0;     // <= read_buffer.size()
  int64_t position = 0;      // in characters, as 位置 reports it
  bool at_eof = false;
};

// An insertion-ordered name -> value map for fields, attributes, methods and
// module members. Maps here are small, so a scan with the length compared
// first beats hashing.
class NameMap {
 public:
  struct Entry {
    std::string name;
    Value value;
  };
  const Value* find(std::string_view name) const noexcept;
  Value* find(std::string_view name) noexcept;
  void set(std::string_view name, Value v);  // add, or replace in place
  bool erase(std::string_view name);
  void clear() noexcept { std::vector<Entry>().swap(entries_); }
  size_t size() const noexcept { return entries_.size(); }
  const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// A closure cell.
struct CellObject final : Container {
  Value value;
  bool assigned = false;
  void drop_values() noexcept override {
    Value gone = std::move(value);
    value = Value();
    assigned = false;
  }
};

// A user function of the virtual machine. Immutable once made.
struct FunctionObject final : Object {
  std::string name;
  std::vector<Ref<CellObject>> cells;
  // One entry per leading ordinary parameter: empty, or the default value.
  std::optional<std::vector<std::optional<Value>>> defaults;
  uint32_t code_index = 0;
  uint64_t id = 0;
};

// A user function of the tree walker. Its definition and scope belong to the
// walker, which derives its own records from Object.
struct WalkFunctionObject final : Object {
  std::optional<Value> bound_self;
  uint64_t id = 0;
  Ref<Object> definition;
  Ref<Object> scope;
  std::string name;
};

// Class attributes are shared by every copy of the class and its instances.
struct AttributeTable final : Container {
  NameMap map;
  void drop_values() noexcept override { map.clear(); }
};

// A class. The method table already holds the inherited methods (executors
// copy the base's methods in when they build the class) and never changes
// afterwards; the shared attribute table does, and so does the field layout.
//
// The field layout gives every field name that an instance of the class was
// ever given a slot of its own: a name takes the next slot the first time
// any instance is given it, and keeps it. It only grows, and every name in
// it comes from the program's text, so it stays small. A slot number is
// therefore a lasting fact about (class, name), which lets the virtual
// machine cache it per attribute site under the class's id (ids are never
// reused, addresses may be).
struct ClassObject final : Object {
  std::string name;
  std::vector<uint64_t> ancestor_ids;
  NameMap methods;
  Ref<AttributeTable> attributes;
  Ref<ClassObject> base;
  uint64_t id = 0;
  std::vector<std::string> field_layout;

  static constexpr uint32_t kNoSlot = UINT32_MAX;
  // The slot of field `name`, or kNoSlot when no instance has had it.
  uint32_t field_slot(std::string_view name) const noexcept;
  // The slot of field `name`, given the next one when it has none yet.
  uint32_t add_field_slot(std::string_view name);
};

// An instance holds its fields by the slots of its class's field layout. A
// slot past the end of the storage, or holding the absent mark, is a field
// this instance does not have (yet). The first slots live in the instance
// itself, so making an instance with a few fields takes one allocation.
struct InstanceObject final : Container {
  Ref<ClassObject> cls;

  // The mark of a slot whose field this instance lacks: a control signal of
  // no kind, which no script value ever is.
  static Value absent() noexcept { return Value::control_signal(static_cast<ControlSignal>(0)); }
  static bool is_absent(const Value& v) noexcept {
    return v.is(Tag::ControlSignal) && static_cast<int>(v.control_signal()) == 0;
  }

  // The field in `slot` (ClassObject::kNoSlot included), or null when the
  // instance lacks it.
  const Value* field_at(uint32_t slot) const noexcept {
    const Value* v;
    if (slot < kInlineSlots) {
      v = &inline_slots_[slot];
    } else if (slot - kInlineSlots < more_slots_.size()) {
      v = &more_slots_[slot - kInlineSlots];
    } else {
      return nullptr;
    }
    return is_absent(*v) ? nullptr : v;
  }
  const Value* find_field(std::string_view name) const noexcept;

  // Stores `v` in `slot` (a slot of the class's layout); cannot fail. The
  // old value is released after the store: that may run destructors, which
  // must find the instance whole.
  void set_field_at(uint32_t slot, Value v) {
    if (slot < kInlineSlots) {
      Value old = std::exchange(inline_slots_[slot], std::move(v));
      return;
    }
    set_more_field(slot, std::move(v));
  }
  void set_field(std::string_view name, Value v) { set_field_at(cls->add_field_slot(name), std::move(v)); }

  void drop_values() noexcept override;

 private:
  static constexpr uint32_t kInlineSlots = 4;
  void set_more_field(uint32_t slot, Value v);

  Value inline_slots_[kInlineSlots] = {absent(), absent(), absent(), absent()};
  std::vector<Value> more_slots_;  // the slots from kInlineSlots on
};

struct ModuleObject final : Container {
  std::string name;
  NameMap members;
  void drop_values() noexcept override { members.clear(); }
};

struct BoundMethodObject final : Object {
  enum class Kind : uint8_t { Native, User };
  Kind kind = Kind::Native;
  std::string method_name;
  Value receiver;   // Native: text, decimal, list, dict, set or file; User: the instance
  Value function;   // User only: the Value::Function found in the class
};

struct SuperObject final : Object {
  std::string class_name;
  Ref<InstanceObject> instance;
  Ref<ClassObject> base;
};

// The payload of an exception value; never changed after it is made.
// A call the call chain lists, by the virtual machine's code index and the
// position of the call.
struct ChainCall {
  uint32_t code;
  uint32_t line;
  uint32_t col;
};

// A short list of ChainCalls: the usual few are kept in place, so an error
// caught a call or two away from where it was raised allocates nothing more.
// Moving one takes its calls and leaves it empty.
class ChainCalls {
 public:
  ChainCalls() = default;
  ChainCalls(const ChainCalls&) = default;
  ChainCalls& operator=(const ChainCalls&) = default;
  ChainCalls(ChainCalls&& other) noexcept : n_(other.n_), more_(std::move(other.more_)) {
    std::copy(other.inline_, other.inline_ + n_, inline_);
    other.clear();
  }
  ChainCalls& operator=(ChainCalls&& other) noexcept {
    if (this != &other) {
      n_ = other.n_;
      std::copy(other.inline_, other.inline_ + n_, inline_);
      more_ = std::move(other.more_);
      other.clear();
    }
    return *this;
  }
  void push_back(const ChainCall& c) {
    if (n_ < kInline) {
      inline_[n_++] = c;
    } else {
      more_.push_back(c);
    }
  }
  size_t size() const noexcept { return n_ + more_.size(); }
  bool empty() const noexcept { return n_ == 0; }
  const ChainCall& operator[](size_t i) const noexcept { return i < kInline ? inline_[i] : more_[i - kInline]; }
  void clear() noexcept {
    n_ = 0;
    more_.clear();
  }

 private:
  static constexpr size_t kInline = 4;
  ChainCall inline_[kInline];
  size_t n_ = 0;
  std::vector<ChainCall> more_;
};

struct ExceptionObject final : Object {
  std::string kind;
  std::string message;
  std::optional<std::string> code;
  // On the value the virtual machine hands a try block's handler: the error
  // itself, so that an error no 捕获 clause takes leaves the handler as it
  // came (position, hint, code and call chain); null on every other
  // exception value. The machine alone makes and reads these
  // (vm/run_loop.cpp): the handler's frame index and code, and the calls
  // unwound between the raising frame and that frame, innermost first,
  // which the frames below complete when the error leaves the run. Kept
  // innermost first so that each handler the error passes adds the calls
  // it removed at the end and takes the rest over as they are: delivery
  // through handlers in every frame stays linear in the depth.
  std::unique_ptr<RunError> raised;
  ChainCalls unwound;
  size_t handler_frame = 0;
  uint32_t handler_code = 0;
};

// The rows of 带下标 or 配对 that a loop takes one at a time, in place of
// the list of rows the call would make and only the loop would see: the
// items of each argument as they were at the call, and the last two rows
// handed out, either of which a later row fills again once nothing else
// holds it (nothing can then tell it from a new one). So a loop that
// unpacks its rows, or keeps one in a name until the next, makes no list
// for each.
struct RowWalk {
  std::vector<std::vector<Value>> columns;
  size_t count = 0;  // rows in all: the shortest column's length
  size_t index = 0;  // the next row's
  // 带下标: each row starts with start + index, which the call made sure
  // stays an integer for every row.
  bool numbered = false;
  i128 start = 0;
  Value rows[2];
  size_t last = 0;  // which of rows was handed out last

  // The next row, when index < count.
  Value take_row();
};

// Walks a list by position, reading its length at every step; or walks the
// characters of a text: then `text` holds the text, `list` is empty and
// `index` is the byte offset of the next character; or counts (`counting`,
// list and text empty): `remaining` integers from `next` on by `step`, the
// items of a 范围 list that the machine does not build; or hands out the
// rows of `rows` (list and text empty).
struct ListIteratorObject final : Object {
  Ref<ListObject> list;
  Value text;
  size_t index = 0;
  bool counting = false;
  int64_t next = 0;
  int64_t step = 0;
  uint64_t remaining = 0;
  std::unique_ptr<RowWalk> rows;

  // The next integer of a counting walk that has `remaining` left.
  Value take_count() noexcept {
    const int64_t item = next;
    --remaining;
    // Unsigned: the step past the last item may leave the 64-bit range.
    next = static_cast<int64_t>(static_cast<uint64_t>(next) + static_cast<uint64_t>(step));
    return Value::integer(item);
  }
};

struct KeyIteratorObject final : Object {
  Value source;  // the dict or set being walked
  size_t index = 0;
  size_t expected_len = 0;
  std::vector<Value> keys;  // snapshot taken when the iterator was made
};

// ---- constructors of common values -------------------------------------
Value make_list(ValueVector items = {});
// A new list of the n values from `first` on, moved out of them.
Value make_list_moving(Value* first, size_t n);
// A new list of one text value per text, in order.
Value texts_to_list_value(std::span<const std::string> texts);
Value texts_to_list_value(std::span<const std::string_view> texts);
Value make_datetime(const DateTime& dt);
Value make_decimal(Decimal d);
Value make_slice(SliceBounds b);
Value make_exception(std::string kind, std::string message, std::optional<std::string> code);
Value make_html_raw(std::string fragment);

// A fresh process-unique identity for functions and classes.
uint64_t next_object_id() noexcept;

}  // namespace tovik
