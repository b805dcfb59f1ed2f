/*
 * Writes the language's tables and record sizes as JSON strings, appending text directly. The name
 * dumps collect names from a live table, sort views of them in append_sorted_list and quote them
 * through append_name. Module members are built afresh on each call, then filtered down to native
 * functions.
 */
#include "langspec/table_dumps.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <vector>

#include "builtins/builtin_table.h"
#include "runtime/method_table.h"
#include "runtime/objects.h"
#include "stdlib/mod.h"
#include "support/dump_json.h"

namespace tovik {

namespace {

// How a list's names are quoted.
enum class Quoting { Escaped, Plain };

// Plain does no escaping, so a name passed with it must hold no quote, backslash or control
// character.
void append_name(std::string& out, std::string_view name, Quoting quoting) {
  if (quoting == Quoting::Escaped) {
    append_dump_json_string(out, name);
    return;
  }
  out += '"';
  out += name;
  out += '"';
}

// [names...] sorted by their bytes, separated by commas.
template <class Names>
void append_sorted_list(std::string& out, const Names& names, Quoting quoting) {
  // Only views are sorted; the names stay where they are and must outlive the call.
  std::vector<std::string_view> sorted(std::begin(names), std::end(names));
  std::sort(sorted.begin(), sorted.end());
  out += '[';
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out += ',';
    append_name(out, sorted[i], quoting);
  }
  out += ']';
}

// The views rely on members, so the map must live as long as the result is used.
std::vector<std::string_view> native_function_names(const NameMap& members) {
  std::vector<std::string_view> names;
  for (const NameMap::Entry& entry : members.entries())
    if (entry.value.tag() == Tag::NativeFunction) names.push_back(entry.name);
  return names;
}

}  // namespace

std::string dump_stdlib_json() {
  std::string out = "{";
  bool first = true;
  for (const StdlibModuleRow& row : stdlib_module_table()) {
    if (!first) out += ',';
    first = false;
    append_dump_json_string(out, row.name);
    out += ':';
    NameMap members;
    // A module without a builder keeps the empty map and is written as its name with [], so its
    // key is still present.
    if (row.builder != nullptr) members = row.builder();
    append_sorted_list(out, native_function_names(members), Quoting::Escaped);
  }
  out += '}';
  return out;
}

std::string dump_methods_json() {
  std::string out = "{";
  bool first = true;
  for (const BuiltinMethodList& list : builtin_method_table) {
    if (!first) out += ',';
    first = false;
    append_name(out, list.document_name, Quoting::Plain);
    out += ':';
    append_sorted_list(out, list.names, Quoting::Plain);
  }
  out += '}';
  return out;
}

std::string dump_builtins_json() {
  std::string out;
  append_sorted_list(out, list_builtin_names(), Quoting::Plain);
  return out;
}

std::string dump_val_size_json() {
  // A sum of two fields, so it can be smaller than sizeof(ModuleObject).
  constexpr size_t kModulePayload = sizeof(ModuleObject::name) + sizeof(ModuleObject::members);
  return "{\"val\": " + std::to_string(sizeof(Value)) +
         ", \"list_iter\": " + std::to_string(sizeof(ListIteratorObject)) +
         ", \"func\": " + std::to_string(sizeof(FunctionObject)) +
         ", \"class\": " + std::to_string(sizeof(ClassObject)) +
         ", \"module_payload\": " + std::to_string(kModulePayload) +
         ", \"exc_value\": " + std::to_string(sizeof(ExceptionObject)) + "}";
}

}  // namespace tovik
