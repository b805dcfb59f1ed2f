/*
 * Assembles the language description as a tree of JSON values, fingerprints it and prints it.
 * Small builders turn the tables into arrays and objects, and build_lang_description joins these
 * under their keys in document order. The fingerprint is taken from that member list through the
 * canonical writer; the printed document is the same list with the fingerprint appended, through
 * the indenting writer. The tree is not kept between calls: each call of build_lang_description
 * makes it anew.
 */
#include "langdoc/lang_description.h"

#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "builtins/builtin_table.h"
#include "contract/error_catalog.h"
#include "contract/version.h"
#include "langdoc/doc_tables.h"
#include "langdoc/stdlib_docs.h"
#include "runtime/method_table.h"
#include "runtime/value.h"
#include "support/digest/digest.h"
#include "tools/checker.h"
#include "tools/format_tables.h"

namespace tovik {

namespace {

// ---- Builders -------------------------------------------------------------

void add_member(JsonOut::Object& members, std::string_view key, JsonOut value) {
  // Appends without looking for an equal key, so callers must pass each key once per object.
  members.push_back({std::string(key), std::move(value)});
}

JsonOut text(std::string_view s) { return JsonOut::string(std::string(s)); }

// Rows of two texts as an object: the first text the key, the second its value.
template <class Row, class Key, class Value>
JsonOut text_object(std::span<const Row> rows, Key key, Value value) {
  // key and value are callables that pick the two columns of a row, which lets one function serve
  // differently shaped tables: the keyword row 令 becomes the member "令": "声明/赋值变量". Members keep
  // the row order.
  JsonOut::Object members;
  members.reserve(rows.size());
  for (const Row& row : rows) add_member(members, key(row), text(value(row)));
  return JsonOut::object(std::move(members));
}

JsonOut text_array(std::span<const std::string_view> texts) {
  JsonOut::Array items;
  items.reserve(texts.size());
  for (std::string_view t : texts) items.push_back(text(t));
  return JsonOut::array(std::move(items));
}

JsonOut name_doc_object(std::span<const NameDoc> rows) {
  return text_object(rows, [](const NameDoc& r) { return r.name; }, [](const NameDoc& r) { return r.doc; });
}

JsonOut python_equiv_object(std::span<const PythonEquiv> rows) {
  return text_object(rows, [](const PythonEquiv& r) { return r.tovik; }, [](const PythonEquiv& r) { return r.python; });
}

// ---- The members ----------------------------------------------------------

JsonOut operators_member() {
  // Only the binary operators carry a precedence, so they become objects, such as op "+",
  // precedence 4, name "加"; the other three lists are plain arrays of spellings.
  JsonOut::Array binary;
  for (const OperatorDoc& row : operator_table)
    binary.push_back(json_out_object_from_pairs(
        {{"op", text(row.op)}, {"precedence", JsonOut::integer(row.precedence)}, {"name", text(row.name)}}));
  return json_out_object_from_pairs({{"binary", JsonOut::array(std::move(binary))},
                                     {"compare", text_array(compare_operator_list)},
                                     {"assign", text_array(kAssignOps)},
                                     {"unary", text_array(unary_operator_list)}});
}

JsonOut builtins_member() {
  JsonOut::Array items;
  for (const NameDoc& row : builtin_doc_table())
    items.push_back(json_out_object_from_pairs({{"name", text(row.name)}, {"doc", text(row.doc)}}));
  return JsonOut::array(std::move(items));
}

JsonOut methods_member() {
  JsonOut::Object members;
  for (const BuiltinMethodList& list : builtin_method_table) add_member(members, list.document_name, text_array(list.names));
  return JsonOut::object(std::move(members));
}

JsonOut stdlib_member() {
  JsonOut::Array modules;
  for (const StdlibDocModule& module : stdlib_doc_table()) {
    JsonOut::Array functions;
    for (const StdlibDocEntry& f : module.functions)
      functions.push_back(
          json_out_object_from_pairs({{"name", text(f.name)}, {"sig", text(f.signature)}, {"doc", text(f.doc)}}));
    // A module without functions stays in the document with an empty functions array.
    modules.push_back(json_out_object_from_pairs({{"module", text(module.module)}, {"functions", JsonOut::array(std::move(functions))}}));
  }
  return JsonOut::array(std::move(modules));
}

// The exception classes in the order the builtin table registers them.
JsonOut exceptions_member() {
  JsonOut::Array names;
  // Classes are picked by the tag of their value, not from a list of names, so an exception class
  // registered in the builtin table appears here without a change to this function.
  for (const BuiltinEntry& entry : build_builtin_table())
    if (entry.value.tag() == Tag::ExceptionType) names.push_back(text(entry.name));
  return JsonOut::array(std::move(names));
}

JsonOut error_codes_member() {
  JsonOut::Array rows;
  // Rows for internal signals are listed as well and marked by "internal"; a reader that wants
  // only the other codes has to filter on that flag.
  for (const ErrorRow& row : kErrorRows)
    rows.push_back(json_out_object_from_pairs({{"code", text(row.code)},
                                               {"class", text(row.class_name)},
                                               {"title", text(row.title)},
                                               {"internal", JsonOut::boolean(row.internal_signal())}}));
  return JsonOut::array(std::move(rows));
}

JsonOut check_codes_member() {
  JsonOut::Array rows;
  for (const CheckCodeEntry& row : check_code_table())
    rows.push_back(json_out_object_from_pairs(
        {{"code", text(row.code)}, {"level", text(row.level)}, {"name", text(row.name)}, {"doc", text(row.doc)}}));
  return JsonOut::array(std::move(rows));
}

JsonOut python_equiv_member() {
  // The three groups stay separate objects because a spelling can occur in more than one of them
  // with a different text: 在 is a plain "in" among the operators but has an explanation added
  // among the keywords.
  return json_out_object_from_pairs({{"keywords", python_equiv_object(python_equiv_table.keywords)},
                                     {"operators", python_equiv_object(python_equiv_table.operators)},
                                     {"builtins", python_equiv_object(python_equiv_table.builtins)}});
}

}  // namespace

JsonOut::Object build_lang_description() {
  // The order of these calls is the order of the document. The fingerprint ignores that order but
  // covers every member, so a new tool version alone changes it, even when no table does.
  JsonOut::Object members;
  add_member(members, "version", text(kToolVersion));
  add_member(members, "keywords", name_doc_object(keyword_doc_table));
  add_member(members, "operators", operators_member());
  add_member(members, "builtins", builtins_member());
  add_member(members, "methods", methods_member());
  add_member(members, "stdlib", stdlib_member());
  add_member(members, "exceptions", exceptions_member());
  add_member(members, "error_codes", error_codes_member());
  add_member(members, "check_codes", check_codes_member());
  add_member(members, "python_equiv", python_equiv_member());
  return members;
}

std::string lang_description_hash(const JsonOut::Object& members) {
  std::string canonical;
  // Hashes the canonical text and not the indented one, so a change of layout in the printed
  // document leaves the fingerprint as it was. The caller's list is not modified, and
  // dump_lang_description_json goes on to extend it.
  canonical_json_text(JsonOut::object(members), canonical);
  return sha256_hex(canonical).substr(0, 8);
}

std::string dump_lang_description_json() {
  JsonOut::Object members = build_lang_description();
  std::string hash = lang_description_hash(members);  // before content_hash exists: it never covers itself
  // Anyone recomputing the fingerprint from a printed document must remove this member first.
  add_member(members, "content_hash", JsonOut::string(std::move(hash)));
  std::string out;
  json_out_to_pretty_text(JsonOut::object(std::move(members)), 0, out);
  return out;
}

}  // namespace tovik
