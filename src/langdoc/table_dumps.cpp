/*
 * Builds each JSON document by appending text to a string, with no tree of values in between. The
 * dump functions differ mainly in where their names come from: name lists go through
 * append_sorted_list, which sorts views of them and quotes each one with append_name. Commas are
 * written ahead of an element, so an empty table still closes as valid JSON. Nothing is shared
 * between calls; each function returns its own string.
 */
#include "langdoc/table_dumps.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "builtins/builtin_table.h"
#include "frontend/lex/lexicon.h"
#include "runtime/method_table.h"
#include "runtime/objects.h"
#include "stdlib/mod.h"
#include "support/json/dump_json.h"
#include "support/json/json_out.h"
#include "support/text/utf8.h"
#include "tools/format_tables.h"

namespace tovik {

namespace {

// How a list's names are quoted: by quote_dump_json_string, by the JSON
// writers' quote_json_string, or wrapped in quotes as they are.
enum class Quoting { Escaped, Json, Plain };

// Plain copies the bytes unchanged, so it suits only names without quotes, backslashes or control
// characters; such a name would break the document.
void append_name(std::string& out, std::string_view name, Quoting quoting) {
  switch (quoting) {
    case Quoting::Escaped: append_dump_json_string(out, name); return;
    case Quoting::Json: append_quoted_json_string(out, name); return;
    case Quoting::Plain:
      out += '"';
      out += name;
      out += '"';
      return;
  }
}

// [names...] sorted by their bytes, separated by commas.
template <class Names>
void append_sorted_list(std::string& out, const Names& names, Quoting quoting) {
  // Sorts views instead of the names themselves, so the caller's container keeps its order and
  // must outlive this call.
  std::vector<std::string_view> sorted(std::begin(names), std::end(names));
  // Views compare as unsigned bytes, which puts "z" (0x7A) ahead of "位" (first byte 0xE4).
  // Duplicates stay, and an empty list gives [].
  std::sort(sorted.begin(), sorted.end());
  out += '[';
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out += ',';
    append_name(out, sorted[i], quoting);
  }
  out += ']';
}

// Picks members by the tag of their value, so constants in a module are left out. The result holds
// views, so members must stay alive while it is used.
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
    NameMap members = build_module_members(row.name);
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

std::string dump_check_symbols_json(const CheckSymbols& symbols) {
  std::string out = "{";
  const std::pair<std::string_view, const TextSet*> sets[] = {
      {"keywords", &symbols.keywords},
      {"builtins", &symbols.builtins},
      {"stdlib", &symbols.stdlib},
      {"exceptions", &symbols.exceptions},
  };
  for (const auto& [key, set] : sets) {
    // out holds just "{" until the first key is written, so a size above 1 means a comma is due.
    if (out.size() > 1) out += ',';
    append_name(out, key, Quoting::Plain);
    out += ':';
    append_sorted_list(out, *set, Quoting::Json);
  }
  out += '}';
  return out;
}

std::string dump_format_tables_json() {
  std::vector<std::string> openers;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const StringQuote& quote : kStringQuotes) {
    openers.push_back(utf8::encode(quote.open));
    // A quote that closes with its own opening character is listed among the openers but makes no
    // pair.
    if (quote.open != quote.close) pairs.emplace_back(utf8::encode(quote.open), utf8::encode(quote.close));
  }
  std::sort(pairs.begin(), pairs.end());
  std::string paired = "[";
  for (const auto& [open, close] : pairs) {
    if (paired.size() > 1) paired += ',';
    paired += '[';
    append_name(paired, open, Quoting::Json);
    paired += ',';
    append_name(paired, close, Quoting::Json);
    paired += ']';
  }
  paired += ']';

  std::string out = "{\n";
  auto line = [&out](std::string_view key, const std::string& value, bool last = false) {
    out += "  ";
    append_name(out, key, Quoting::Plain);
    out += ": ";
    out += value;
    out += last ? "\n" : ",\n";
  };
  auto list = [](const auto& values) {
    std::string text;
    append_sorted_list(text, values, Quoting::Json);
    return text;
  };
  line("no_space_before", list(kNoSpaceBefore));
  line("no_space_after", list(kNoSpaceAfter));
  line("binary_ops", list(kBinaryOps));
  line("sign_ops", list(kSignOps));
  line("assign_ops", list(kAssignOps));
  line("value_keywords", list(kValueKeywords));
  line("triple_quotes", list(openers));
  // paired is finished JSON already, so it skips list; last drops the comma that JSON forbids
  // before the closing brace.
  line("paired", paired, true);
  out += "}";
  return out;
}

std::string dump_val_size_json() {
  // Adds the two field sizes, leaving out other fields and padding: fields of 16 and 40 bytes
  // would give 56.
  constexpr size_t kModulePayload = sizeof(ModuleObject::name) + sizeof(ModuleObject::members);
  return "{\"val\": " + std::to_string(sizeof(Value)) +
         ", \"list_iter\": " + std::to_string(sizeof(ListIteratorObject)) +
         ", \"func\": " + std::to_string(sizeof(FunctionObject)) +
         ", \"class\": " + std::to_string(sizeof(ClassObject)) +
         ", \"module_payload\": " + std::to_string(kModulePayload) +
         ", \"exc_value\": " + std::to_string(sizeof(ExceptionObject)) + "}";
}

}  // namespace tovik
