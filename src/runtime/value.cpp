#include "runtime/value.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "runtime/objects.h"
#include "runtime/text.h"

namespace tovik {

// ---- freeing ---------------------------------------------------------------

namespace {

// Objects waiting to be freed by the outermost destroy_object of the thread,
// linked through their own count word (object.h). Nothing here needs
// destroying, so the queue outlives every value the thread releases late in
// its exit, and touching it first never registers anything with the system
// (which could fail, fatally, at the moment memory has run out).
struct FreeQueue {
  Object* first = nullptr;
  bool draining = false;
};

thread_local FreeQueue t_free_queue;

}  // namespace

void destroy_object(Object* obj) noexcept {
  // Freeing an object releases its members, which may free more objects.
  // Only the outermost call deletes; nested frees are queued and drained here,
  // so the native stack stays flat however deep the structure was.
  FreeQueue& q = t_free_queue;
  if (q.draining) {
    obj->next_to_free = q.first;
    q.first = obj;
    return;
  }
  q.draining = true;
  delete obj;
  while (Object* next = q.first) {
    q.first = next->next_to_free;
    delete next;
  }
  q.draining = false;
}

FileObject::~FileObject() {
  if (fd >= 0) ::close(fd);
}

// ---- Value -----------------------------------------------------------------

Value Value::integer(i128 n) {
  if (n >= INT64_MIN && n <= INT64_MAX) return integer(static_cast<int64_t>(n));
  return object(Tag::Int, new BigIntObject(n));
}

i128 Value::as_int() const noexcept {
  if (!heap_) return i64_;
  return static_cast<const BigIntObject*>(ptr_)->value;
}

Value Value::text(std::string_view s) { return make_text(s); }

std::string_view Value::as_text() const noexcept { return static_cast<const TextObject*>(ptr_)->view(); }

ModuleObject& Value::module_for_write() {
  auto* m = static_cast<ModuleObject*>(ptr_);
  if (m->refcount > 1) {
    auto* copy = new ModuleObject();
    copy->name = m->name;
    copy->members = m->members;
    *this = object(Tag::Module, copy);
    return *copy;
  }
  return *m;
}

std::string_view exception_type_name(ErrorKind id) { return error_row(id).kind; }

std::optional<ErrorKind> exception_type_from_name(std::string_view name) {
  const ErrorRow* row = find_kind_row(name);
  if (!row || !row->exception_class()) return std::nullopt;
  return row->id;
}

std::string value_type_name(const Value& v) {
  switch (v.tag()) {
    case Tag::Null: return "空";
    case Tag::Bool: return "布尔";
    case Tag::Int: return "整数";
    case Tag::Float: return "小数";
    case Tag::Text: return "文本";
    case Tag::Decimal: return "精确小数";
    case Tag::DateTime: return "datetime";
    case Tag::Slice: return "切片";
    case Tag::Table: return "表格";
    case Tag::List: return "列表";
    case Tag::Dict: return "字典";
    case Tag::Set: return "集合";
    case Tag::File: return "文件";
    case Tag::Function: return "函数";
    case Tag::WalkFunction: return v.as_walk_function().bound_self ? "方法" : "函数";
    case Tag::Class: return "类 " + v.as_class().name;
    case Tag::Instance: return v.as_instance().cls->name + " 实例";
    case Tag::Module: return "模块";
    case Tag::NativeFunction: return "内建函数";
    case Tag::ExceptionType: return "异常类型";
    case Tag::HtmlRaw: return "原样片段";
    case Tag::BoundMethod:
      return v.as_bound_method().kind == BoundMethodObject::Kind::Native ? "内建方法" : "方法";
    case Tag::Exception: return "异常";
    case Tag::ControlSignal:
    case Tag::Cell:
    case Tag::Super:
    case Tag::ListIterator:  // a constant run's cursor never gets here (value.h)
    case Tag::KeyIterator: return "其他";
  }
  return "其他";
}

bool is_truthy(const Value& v) noexcept {
  switch (v.tag()) {
    case Tag::Null: return false;
    case Tag::Bool: return v.as_bool();
    case Tag::Int: return v.as_int() != 0;
    case Tag::Float: return v.as_float() != 0.0;
    case Tag::Text: return !v.as_text().empty();
    case Tag::Decimal: return !v.as_decimal().value.is_zero();
    case Tag::List: return !v.as_list().items.empty();
    case Tag::Dict: return v.as_dict().size() != 0;
    case Tag::Set: return v.as_set().size() != 0;
    default: return true;
  }
}

// ---- NameMap ---------------------------------------------------------------

namespace {

// Whether a stored name equals `name`. Names of one map often share their
// length and their first bytes (the lead bytes of Chinese characters), so
// the last byte is compared before the whole.
inline bool same_name(const std::string& stored, std::string_view name) noexcept {
  const size_t n = name.size();
  if (stored.size() != n) return false;
  if (n == 0) return true;
  if (stored[n - 1] != name[n - 1]) return false;
  return std::memcmp(stored.data(), name.data(), n - 1) == 0;
}

}  // namespace

const Value* NameMap::find(std::string_view name) const noexcept {
  for (const auto& e : entries_)
    if (same_name(e.name, name)) return &e.value;
  return nullptr;
}

Value* NameMap::find(std::string_view name) noexcept {
  for (auto& e : entries_)
    if (same_name(e.name, name)) return &e.value;
  return nullptr;
}

void NameMap::set(std::string_view name, Value v) {
  if (Value* slot = find(name)) {
    *slot = std::move(v);
    return;
  }
  entries_.push_back({std::string(name), std::move(v)});
}

bool NameMap::erase(std::string_view name) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->name == name) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

// ---- constructors ------------------------------------------------------------

Value make_list(ValueVector items) { return Value::object(Tag::List, new ListObject(std::move(items))); }

Value make_list_moving(Value* first, size_t n) {
  return make_list(ValueVector(std::make_move_iterator(first), std::make_move_iterator(first + n)));
}

namespace {

template <class Texts>
Value list_of_texts(const Texts& texts) {
  ValueVector items;
  items.reserve(texts.size());
  for (const auto& text : texts) items.push_back(Value::text(text));
  return make_list(std::move(items));
}

}  // namespace

Value texts_to_list_value(std::span<const std::string> texts) { return list_of_texts(texts); }

Value texts_to_list_value(std::span<const std::string_view> texts) { return list_of_texts(texts); }

Value make_datetime(const DateTime& dt) { return Value::object(Tag::DateTime, new DateTimeObject(dt)); }

Value make_decimal(Decimal d) { return Value::object(Tag::Decimal, new DecimalObject(std::move(d))); }

Value make_slice(SliceBounds b) { return Value::object(Tag::Slice, new SliceObject(b)); }

Value make_exception(std::string kind, std::string message, std::optional<std::string> code) {
  auto* e = new ExceptionObject();
  e->kind = std::move(kind);
  e->message = std::move(message);
  e->code = std::move(code);
  return Value::object(Tag::Exception, e);
}

Value make_html_raw(std::string fragment) { return make_text(fragment, Tag::HtmlRaw); }

uint64_t next_object_id() noexcept {
  static std::atomic<uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace tovik
