/*
 * Runs a piece of source on the calling thread and turns the machine's last value into a JSON
 * tree. evaluate_sandboxed gets the finished machine from run_sandboxed, gives its last value to a
 * fresh Converter and wraps the result in an EvalOutcome. During conversion a variant carries
 * either JSON or a type name. The first type name met passes unchanged up through the open
 * containers, so a partly built tree is dropped, not returned.
 */
#include "services/sandbox_eval.h"

#include <new>
#include <vector>

#include "builtins/stdin_reader.h"
#include "runtime/objects.h"
#include "support/stack_guard.h"
#include "support/text/float_text.h"
#include "support/text/int_text.h"

namespace tovik {

// Each factory fills the one member that belongs to its kind and leaves the other two at their
// defaults, so a reader must look at kind first.
EvalOutcome EvalOutcome::converted(JsonOut v) {
  EvalOutcome o;
  o.kind = Kind::Converted;
  o.value = std::move(v);
  return o;
}

EvalOutcome EvalOutcome::unconvertible(std::string name) {
  EvalOutcome o;
  o.kind = Kind::Unconvertible;
  o.type_name = std::move(name);
  return o;
}

EvalOutcome EvalOutcome::failed(std::unique_ptr<RunError> e) {
  EvalOutcome o;
  o.kind = Kind::Failed;
  o.error = std::move(e);
  return o;
}

namespace {

// The name a value without a JSON form is refused with.
std::string_view unconvertible_name(Tag tag) {
  switch (tag) {
    case Tag::Decimal: return "Decimal";
    case Tag::DateTime: return "datetime";
    case Tag::Slice: return "slice";
    case Tag::Table: return "_Table";
    case Tag::Set: return "set";
    case Tag::File: return "_FileHandle";
    case Tag::Function:
    case Tag::WalkFunction:
    case Tag::NativeFunction:
    case Tag::BoundMethod: return "function";
    case Tag::Class:
    case Tag::ExceptionType: return "type";
    case Tag::Instance: return "_Instance";
    case Tag::Module: return "Module";
    case Tag::HtmlRaw: return "HtmlRaw";
    case Tag::ControlSignal: return "int";
    case Tag::Cell: return "cell";
    case Tag::Super: return "super";
    case Tag::Exception: return "Exception";
    case Tag::ListIterator:  // a constant run's cursor never gets here (runtime/value.h)
    case Tag::KeyIterator: return "iterator";
    default: return "object";  // the convertible kinds never get here
  }
}

using Converted = std::variant<JsonOut, std::string>;

// The range test is made in 128 bits, before the narrowing cast. Both bounds are included:
// 9223372036854775807 still goes out as a 64-bit integer, 9223372036854775808 as a big one.
JsonOut json_integer(i128 n) {
  if (n >= INT64_MIN && n <= INT64_MAX) return JsonOut::integer(static_cast<int64_t>(n));
  return JsonOut::big_int(n);
}

// The alternative tells the two results apart: an owned string is a usable key, a view is the name
// of a refused type. A text key that reads "slice" is therefore not mistaken for a refusal.
std::variant<std::string, std::string_view> key_text(const Value& key) {
  switch (key.tag()) {
    case Tag::Null: return std::string("null");
    case Tag::Bool: return std::string(key.as_bool() ? "true" : "false");
    case Tag::Int: return i128_to_string(key.as_int());
    case Tag::Float: return float_to_repr_string(key.as_float());
    case Tag::Text: return std::string(key.as_text());
    case Tag::List:
    case Tag::Dict: return std::string_view("object");
    default: return unconvertible_name(key.tag());
  }
}

// Serves one conversion. convert recurses through convert_list and convert_dict, both of which go
// through within, so open_ mirrors the chain of containers above the current value.
class Converter {
 public:
  Converted convert(const Value& v) {
    switch (v.tag()) {
      case Tag::Null: return JsonOut::null();
      case Tag::Bool: return JsonOut::boolean(v.as_bool());
      case Tag::Int: return json_integer(v.as_int());
      case Tag::Float: return JsonOut::number(v.as_float());
      case Tag::Text: return JsonOut::string(std::string(v.as_text()));
      case Tag::List: return convert_list(v.as_list());
      case Tag::Dict: return convert_dict(v.as_dict());
      default: return std::string(unconvertible_name(v.tag()));
    }
  }

 private:
  // The contents of a container by `fill`, with the container open meanwhile.
  // A container met again inside itself, or nesting that would exhaust the
  // machine stack, is refused by the container's own name.
  template <class Fill>
  Converted within(const void* container, std::string_view name, Fill fill) {
    // Only containers still open count, compared by address. A list holding the same inner list
    // twice converts it twice; a list holding itself is refused as "list".
    for (const void* open : open_)
      if (open == container) return std::string(name);
    if (!stack_headroom(kValueRecursionReserve)) return std::string(name);
    // Both refusals return before this push, so they leave open_ unchanged. A refusal from fill is
    // an ordinary return and still reaches the pop.
    open_.push_back(container);
    Converted out = fill();
    open_.pop_back();
    return out;
  }

  Converted convert_list(const ListObject& list) {
    return within(&list, "list", [&]() -> Converted {
      JsonOut out = JsonOut::array();
      for (const Value& element : list.items) {
        Converted item = convert(element);
        // The inner name wins over the container's: a list holding a set gives "set", not "list".
        if (std::holds_alternative<std::string>(item)) return item;
        out.push_back(std::move(std::get<JsonOut>(item)));
      }
      return out;
    });
  }

  Converted convert_dict(const DictObject& dict) {
    return within(&dict, "dict", [&]() -> Converted {
      JsonOut out = JsonOut::object();
      for (const DictEntry& entry : dict.entries()) {
        auto key = key_text(entry.key);
        // The key is judged before its value is converted, so an entry with both unusable reports
        // the key's type.
        if (auto* refused = std::get_if<std::string_view>(&key)) return std::string(*refused);
        Converted item = convert(entry.value);
        if (std::holds_alternative<std::string>(item)) return item;
        out.add(std::move(std::get<std::string>(key)), std::move(std::get<JsonOut>(item)));
      }
      return out;
    });
  }

  std::vector<const void*> open_;  // the containers being converted, outermost first
};

}  // namespace

std::variant<JsonOut, std::string> value_to_json_out(const Value& value) { return Converter().convert(value); }

EvalOutcome evaluate_sandboxed(std::string_view source, std::string_view label, const TimedRunRequest& request) {
  // The evaluation has no input of its own; the process's belongs to
  // whoever asked for it.
  StdinWithheldScope no_input;
  try {
    MachineLink link;  // nobody gives up on this run: the caller's deadline ends the process
    SandboxedRun run = run_sandboxed(source, label, TimedInput::Source, request, link);
    // This check must come before last_value is read: after a compile or load error run.vm is
    // null.
    if (run.error) return EvalOutcome::failed(std::move(run.error));
    Converted converted = value_to_json_out(run.vm->last_value);
    if (auto* name = std::get_if<std::string>(&converted)) return EvalOutcome::unconvertible(std::move(*name));
    return EvalOutcome::converted(std::move(std::get<JsonOut>(converted)));
  } catch (const std::bad_alloc&) {
    // Covers the conversion as well as the run. Unwinding has already released the machine by the
    // time this error is built.
    return EvalOutcome::failed(std::make_unique<RunError>(out_of_memory_error()));
  }
}

}  // namespace tovik
