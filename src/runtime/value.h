// Value: the one type of every datum a 青简 program handles.
//
// A Value is 16 bytes: a tag, a flag byte that says whether the payload word
// holds a counted heap object, and one 8-byte payload. Null, Bool, Float,
// native functions, exception types, control signals and the cursors over
// constant runs live inline.
// Integers are signed 128-bit in the language; those that fit in 64 bits are
// stored inline and the rest in a small immutable heap box, so the common
// case never allocates. Every other variant holds one intrusive pointer.
//
// Copying a Value takes one more reference on its payload, moving transfers
// it and destroying drops it: nothing outside this header touches the tag or
// the payload word. Payloads that the language copies (functions, classes,
// bound methods, texts) are immutable once made, so sharing them is the same
// as copying them; a module, whose copies must not see each other's new
// members, is copied on write (see module_for_write).
//
// The tag order is fixed: operations dispatch on it and the language exposes
// the type names through 类型 and its messages.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/error_catalog.h"
#include "contract/operators.h"
#include "runtime/object.h"

namespace tovik {

using i128 = __int128;
using u128 = unsigned __int128;

inline constexpr i128 kI128Max = static_cast<i128>(~static_cast<u128>(0) >> 1);
inline constexpr i128 kI128Min = -kI128Max - 1;

enum class Tag : uint8_t {
  Null,            // 空
  Bool,            // 布尔
  Int,             // 整数
  Float,           // 小数
  Text,            // 文本
  Decimal,         // 精确小数
  DateTime,        // datetime
  Slice,           // 切片
  Table,           // 表格
  List,            // 列表
  Dict,            // 字典
  Set,             // 集合
  File,            // 文件
  Function,        // 函数 (virtual machine)
  WalkFunction,    // 函数 / 方法 (tree walker)
  Class,           // 类 {name}
  Instance,        // {name} 实例
  Module,          // 模块
  NativeFunction,  // 内建函数
  ExceptionType,   // 异常类型
  HtmlRaw,         // 原样片段
  ControlSignal,   // 其他
  BoundMethod,     // 内建方法 / 方法
  Cell,            // 其他
  Super,           // 其他
  Exception,       // 异常
  ListIterator,    // 其他
  KeyIterator,     // 其他
};
inline constexpr int kTagCount = 28;

class Value;
class Host;
struct RunError;
template <class T>
class Result;
using RunResult = Result<Value>;

// A native function as a value points at one of these, which live as long
// as the process (runtime/native.h).
struct NativeFunction;

// An exception class as a value is the error kind of a catalogue row marked
// kExceptionClass (异常, 运行期错误, 类型错误, ...): its name is the row's kind.
std::string_view exception_type_name(ErrorKind id);
// The exception class of that name, or none.
std::optional<ErrorKind> exception_type_from_name(std::string_view name);

// Payload records, defined in runtime/objects.h.
struct TextObject;
struct BigIntObject;
struct DecimalObject;
struct DateTimeObject;
struct SliceObject;
struct TableObject;
struct ListObject;
struct DictObject;
struct SetObject;
struct FileObject;
struct FunctionObject;
struct WalkFunctionObject;
struct ClassObject;
struct InstanceObject;
struct ModuleObject;
struct BoundMethodObject;
struct CellObject;
struct SuperObject;
struct ExceptionObject;
struct ListIteratorObject;
struct KeyIteratorObject;

class Value {
 public:
  Value() noexcept { word_ = 0; }
  ~Value() {
    if (heap_) release(ptr_);
  }
  Value(const Value& o) noexcept : tag_(o.tag_), heap_(o.heap_), word_(o.word_) {
    if (heap_) retain(ptr_);
  }
  Value(Value&& o) noexcept : tag_(o.tag_), heap_(o.heap_), word_(o.word_) {
    o.tag_ = Tag::Null;
    o.heap_ = false;
  }
  Value& operator=(const Value& o) noexcept {
    if (o.heap_) retain(o.ptr_);
    if (heap_) release(ptr_);
    tag_ = o.tag_;
    heap_ = o.heap_;
    word_ = o.word_;
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      if (heap_) release(ptr_);
      tag_ = o.tag_;
      heap_ = o.heap_;
      word_ = o.word_;
      o.tag_ = Tag::Null;
      o.heap_ = false;
    }
    return *this;
  }

  // ---- construction -------------------------------------------------------
  static Value null() noexcept { return Value(); }
  static Value boolean(bool b) noexcept {
    Value v;
    v.tag_ = Tag::Bool;
    v.word_ = b ? 1 : 0;
    return v;
  }
  static Value integer(i128 n);  // inline when it fits in 64 bits
  static Value integer(int64_t n) noexcept {
    Value v;
    v.tag_ = Tag::Int;
    v.i64_ = n;
    return v;
  }
  static Value integer(int n) noexcept { return integer(static_cast<int64_t>(n)); }
  static Value from_double(double d) noexcept {
    Value v;
    v.tag_ = Tag::Float;
    v.f64_ = d;
    return v;
  }
  // A new text of these bytes (runtime/text.h makes texts in place).
  static Value text(std::string_view s);
  static Value native(const NativeFunction* fn) noexcept {
    Value v;
    v.tag_ = Tag::NativeFunction;
    v.native_ = fn;
    return v;
  }
  static Value exception_type(ErrorKind id) noexcept {
    Value v;
    v.tag_ = Tag::ExceptionType;
    v.word_ = static_cast<uint64_t>(id);
    return v;
  }
  static Value control_signal(ControlSignal signal) noexcept {
    Value v;
    v.tag_ = Tag::ControlSignal;
    v.word_ = static_cast<uint64_t>(signal);
    return v;
  }
  // An iterator over a run of constants that its executor set aside and no
  // script can reach (the items of a list display made only of constants
  // at the head of a 遍历: vm/program.h, walk/nodes.h). It owns no payload,
  // only the place of the next item, so making one allocates nothing; the
  // run ends at constant_run_end(), a control signal, which no constant
  // is. It stays in the slot of the loop that walks it, and never reaches
  // a script or a native: the machine's loader makes one only where it
  // proves that of every path (vm/fuse.cpp), and the walker keeps it in
  // the frame of its 遍历. So only the two loop heads read one (the
  // machine's FOR_ITER, the walker's next_for_item), and the other readers
  // of the ListIterator tag, which would take it for an object, never meet
  // it: advance_iterator, value_type_name, the display, identity and the
  // sandbox's type names, each of which says so.
  static Value constant_run_cursor(const Value* next) noexcept {
    Value v;
    v.tag_ = Tag::ListIterator;
    v.run_ = next;
    return v;
  }
  static Value constant_run_end() noexcept { return control_signal(static_cast<ControlSignal>(0)); }
  // Adopts a heap payload under one of the heap tags (Text, Decimal, ...).
  static Value object(Tag tag, Object* obj) noexcept {
    Value v;
    v.tag_ = tag;
    v.heap_ = true;
    v.ptr_ = obj;
    retain(obj);
    return v;
  }
  template <class T>
  static Value object(Tag tag, const Ref<T>& ref) noexcept {
    return object(tag, static_cast<Object*>(ref.get()));
  }

  // ---- reading the payload ------------------------------------------------
  Tag tag() const noexcept { return tag_; }
  bool is(Tag t) const noexcept { return tag_ == t; }
  bool is_null() const noexcept { return tag_ == Tag::Null; }
  bool is_int() const noexcept { return tag_ == Tag::Int; }
  bool is_float() const noexcept { return tag_ == Tag::Float; }
  bool is_text() const noexcept { return tag_ == Tag::Text; }
  bool is_list() const noexcept { return tag_ == Tag::List; }
  bool is_heap() const noexcept { return heap_; }
  // True for an integer small enough to live inline; the VM's fast paths use
  // it, and so do the walker's, inlined even into its largest frames.
  [[gnu::always_inline]] bool is_small_int() const noexcept { return tag_ == Tag::Int && !heap_; }

  // A ListIterator without a payload is a constant run's cursor.
  bool is_constant_run_cursor() const noexcept { return tag_ == Tag::ListIterator && !heap_; }
  // The next item of a constant run's cursor, which then stands past it;
  // null at the end of the run.
  const Value* take_constant_run_item() noexcept {
    const Value* item = run_;
    if (item->tag_ == Tag::ControlSignal) return nullptr;
    ++run_;
    return item;
  }

  bool as_bool() const noexcept { return word_ != 0; }
  int64_t as_small_int() const noexcept { return i64_; }
  i128 as_int() const noexcept;
  double as_float() const noexcept { return f64_; }
  std::string_view as_text() const noexcept;  // Text and HtmlRaw
  const NativeFunction& native() const noexcept { return *native_; }
  ErrorKind exception_type_id() const noexcept { return static_cast<ErrorKind>(word_); }
  ControlSignal control_signal() const noexcept { return static_cast<ControlSignal>(word_); }

  // The heap payload; valid only under the matching tag.
  Object* object() const noexcept { return ptr_; }
  const TextObject& text_object() const noexcept { return *reinterpret_cast<const TextObject*>(ptr_); }
  DecimalObject& as_decimal() const noexcept { return *reinterpret_cast<DecimalObject*>(ptr_); }
  DateTimeObject& as_datetime() const noexcept { return *reinterpret_cast<DateTimeObject*>(ptr_); }
  SliceObject& as_slice() const noexcept { return *reinterpret_cast<SliceObject*>(ptr_); }
  TableObject& as_table() const noexcept { return *reinterpret_cast<TableObject*>(ptr_); }
  ListObject& as_list() const noexcept { return *reinterpret_cast<ListObject*>(ptr_); }
  DictObject& as_dict() const noexcept { return *reinterpret_cast<DictObject*>(ptr_); }
  SetObject& as_set() const noexcept { return *reinterpret_cast<SetObject*>(ptr_); }
  FileObject& as_file() const noexcept { return *reinterpret_cast<FileObject*>(ptr_); }
  FunctionObject& as_function() const noexcept { return *reinterpret_cast<FunctionObject*>(ptr_); }
  WalkFunctionObject& as_walk_function() const noexcept { return *reinterpret_cast<WalkFunctionObject*>(ptr_); }
  ClassObject& as_class() const noexcept { return *reinterpret_cast<ClassObject*>(ptr_); }
  InstanceObject& as_instance() const noexcept { return *reinterpret_cast<InstanceObject*>(ptr_); }
  ModuleObject& as_module() const noexcept { return *reinterpret_cast<ModuleObject*>(ptr_); }
  BoundMethodObject& as_bound_method() const noexcept { return *reinterpret_cast<BoundMethodObject*>(ptr_); }
  CellObject& as_cell() const noexcept { return *reinterpret_cast<CellObject*>(ptr_); }
  SuperObject& as_super() const noexcept { return *reinterpret_cast<SuperObject*>(ptr_); }
  ExceptionObject& as_exception() const noexcept { return *reinterpret_cast<ExceptionObject*>(ptr_); }
  ListIteratorObject& as_list_iterator() const noexcept { return *reinterpret_cast<ListIteratorObject*>(ptr_); }
  KeyIteratorObject& as_key_iterator() const noexcept { return *reinterpret_cast<KeyIteratorObject*>(ptr_); }

  // A module member map that this handle alone owns: a shared module is
  // copied first, so other copies of the value never see the change.
  ModuleObject& module_for_write();

  // A text that this handle alone holds may be appended to in place, which
  // can move its block (runtime/text.h).
  friend void append_to_unique_text(Value& text, std::string_view tail, bool growing);

  // Identity of the heap payload (0 for inline values).
  uintptr_t payload_id() const noexcept { return heap_ ? reinterpret_cast<uintptr_t>(ptr_) : 0; }

 private:
  Tag tag_ = Tag::Null;
  bool heap_ = false;
  union {
    uint64_t word_;
    int64_t i64_;
    double f64_;
    Object* ptr_;
    const NativeFunction* native_;
    const Value* run_;  // a constant run's cursor
  };
};

static_assert(sizeof(Value) == 16, "Value is a tag, a flag and one word");

// The language's type name (类型 and messages): 空, 整数, 类 点, 点 实例, ...
std::string value_type_name(const Value& v);

// Truthiness; never fails and never calls user code.
bool is_truthy(const Value& v) noexcept;

}  // namespace tovik
