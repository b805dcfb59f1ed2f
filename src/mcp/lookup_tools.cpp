// The tools that answer from the system's own tables: the language card,
// error and check codes, and the standard library's documentation.
#include "contract/error_catalog.h"
#include "langdoc/ai_card.h"
#include "langdoc/stdlib_docs.h"
#include "mcp/tool_args.h"
#include "mcp/tools.h"
#include "support/text/unicode.h"
#include "tools/checker.h"

namespace tovik {

namespace {

// Copies the view into a string of its own, which the JSON value is then built from, so the
// builders below can pass table fields and literals alike.
JsonOut text(std::string_view s) { return JsonOut::string(std::string(s)); }

// The "error" member of the three not-found documents below. A missing argument does not come this
// way: the tools answer it with mcp_tool_error_json.
JsonOut error_object(std::string message) {
  return json_out_object_from_pairs({{"message", JsonOut::string(std::move(message))}});
}

// "kind" tells this document from error_code_document's, whose members differ: a check code has a
// level, a name and a doc, an error code a class, a title and the internal flag.
JsonOut check_code_document(const CheckCodeEntry& row) {
  return json_out_object_from_pairs({
      {"ok", JsonOut::boolean(true)},
      {"kind", text("静态检查码")},
      {"code", text(row.code)},
      {"level", text(row.level)},
      {"name", text(row.name)},
      {"doc", text(row.doc)},
  });
}

JsonOut error_code_document(const ErrorRow& row) {
  return json_out_object_from_pairs({
      {"ok", JsonOut::boolean(true)},
      {"kind", text("错误码")},
      {"code", text(row.code)},
      {"class", text(row.class_name)},
      {"title", text(row.title)},
      {"internal", JsonOut::boolean(row.internal_signal())},
  });
}

// Lists the codes of both tables, so the caller can choose a valid one without a second lookup.
// The message repeats the code trimmed but in the case it was given: " e9x " is reported as "e9x".
JsonOut code_not_found_document(std::string_view code) {
  JsonOut error_codes = JsonOut::array();
  for (const ErrorRow& row : kErrorRows) error_codes.push_back(text(row.code));
  JsonOut check_codes = JsonOut::array();
  for (const CheckCodeEntry& row : check_code_table()) check_codes.push_back(text(row.code));
  return json_out_object_from_pairs({
      {"ok", JsonOut::boolean(false)},
      {"error", error_object("没有这个错误码：" + std::string(code))},
      {"可用错误码", std::move(error_codes)},
      {"可用检查码", std::move(check_codes)},
  });
}

// The match is exact, case included, unlike that of the codes. The result points into the table
// and is null when no row has the name; callers must test it before use.
const StdlibDocModule* find_doc_module(std::string_view name) {
  for (const StdlibDocModule& module : stdlib_doc_table()) {
    if (module.module == name) return &module;
  }
  return nullptr;
}

JsonOut function_entry(const StdlibDocEntry& entry) {
  return json_out_object_from_pairs({
      {"name", text(entry.name)},
      {"sig", text(entry.signature)},
      {"doc", text(entry.doc)},
  });
}

JsonOut module_document(const StdlibDocModule& module) {
  JsonOut functions = JsonOut::array();
  for (const StdlibDocEntry& entry : module.functions) functions.push_back(function_entry(entry));
  return json_out_object_from_pairs({
      {"ok", JsonOut::boolean(true)},
      {"module", text(module.module)},
      {"用法", JsonOut::string("导入 " + std::string(module.module))},
      {"函数", std::move(functions)},
      {"提示", text("再传 function 可查单个函数的详细签名")},
  });
}

// "用法" is the qualified call name: function f of module m gives "m.f", where module_document gives
// the import line "导入 m".
JsonOut function_document(const StdlibDocModule& module, const StdlibDocEntry& entry) {
  return json_out_object_from_pairs({
      {"ok", JsonOut::boolean(true)},
      {"module", text(module.module)},
      {"用法", JsonOut::string(std::string(module.module) + "." + std::string(entry.name))},
      {"name", text(entry.name)},
      {"sig", text(entry.signature)},
      {"doc", text(entry.doc)},
  });
}

JsonOut unknown_module_document(std::string_view name) {
  JsonOut names = JsonOut::array();
  for (const StdlibDocModule& module : stdlib_doc_table()) names.push_back(text(module.module));
  return json_out_object_from_pairs({
      {"ok", JsonOut::boolean(false)},
      {"error", error_object("没有这个标准库模块：" + std::string(name))},
      {"可用模块", std::move(names)},
      {"提示", text("内建函数（不用 导入 就能用）见 describe_language 返回的语言卡")},
  });
}

JsonOut unknown_function_document(const StdlibDocModule& module, std::string_view name) {
  JsonOut names = JsonOut::array();
  for (const StdlibDocEntry& entry : module.functions) names.push_back(text(entry.name));
  return json_out_object_from_pairs({
      {"ok", JsonOut::boolean(false)},
      {"error", error_object("模块「" + std::string(module.module) + "」里没有函数「" + std::string(name) + "」")},
      {"可用函数", std::move(names)},
  });
}

}  // namespace

std::string mcp_tool_describe_language(const Json&) {
  return json_out_to_text(json_out_object_from_pairs({
      {"ok", JsonOut::boolean(true)},
      {"card", JsonOut::string(render_ai_card())},
  }));
}

// A check code is matched in lower case, an error code in upper case, so
// "E2002", "e2002" and " E2002 " find the same row.
std::string mcp_tool_lookup_error(const Json& arguments) {
  // The trimmed code is a view into this string, so the string needs a name that lives as long as
  // the view does.
  const std::string given = mcp_arg_text(arguments, "code");
  const std::string_view code = trim_white_space(given);
  if (code.empty()) return mcp_tool_error_json("缺少 code 参数");
  const std::string lower = utf8_to_lower(code);
  // Check codes are searched first, so a code present in both tables would be answered as a check
  // code. Only the given code is lowered here: a row is found only if its own code is stored in
  // lower case.
  for (const CheckCodeEntry& row : check_code_table()) {
    if (row.code == lower) return json_out_to_text(check_code_document(row));
  }
  const std::string upper = utf8_to_upper(code);
  for (const ErrorRow& row : kErrorRows) {
    // Both sides are raised, so a row is found whatever case its code is stored in.
    if (utf8_to_upper(row.code) == upper) return json_out_to_text(error_code_document(row));
  }
  return json_out_to_text(code_not_found_document(code));
}

std::string mcp_tool_lookup_stdlib(const Json& arguments) {
  const std::string given_module = mcp_arg_text(arguments, "module");
  const std::string_view name = trim_white_space(given_module);
  if (name.empty()) return mcp_tool_error_json("缺少 module 参数");
  const StdlibDocModule* module = find_doc_module(name);
  // The module is settled before "function" is read, so an unknown module gets the list of modules
  // even when a function was named too.
  if (module == nullptr) return json_out_to_text(unknown_module_document(name));
  const std::string given_function = mcp_arg_text(arguments, "function");
  const std::string_view function = trim_white_space(given_function);
  // A blank function counts as none given, and the answer is the whole module's listing, not an
  // error.
  if (function.empty()) return json_out_to_text(module_document(*module));
  for (const StdlibDocEntry& entry : module->functions) {
    if (entry.name == function) return json_out_to_text(function_document(*module, entry));
  }
  return json_out_to_text(unknown_function_document(*module, function));
}

}  // namespace tovik
