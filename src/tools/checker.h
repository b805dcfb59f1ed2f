// The static checker: looks at one source text without running it and
// reports what may be wrong with its names.
//
// Four rules run over a parsed file, in this order: names used but defined
// nowhere in the file, module-level bindings (and function or class names at
// any depth, methods excepted) that hide a builtin function or exception
// class, variables bound inside a function and never read anywhere in the
// file, and a name compared with itself. A text that does not parse gives
// one error finding with the frontend's code instead, and no rule runs.
//
// The analysis is single-file and ignores scopes: a name counts as defined
// when anything in the file defines it, and a read anywhere counts as a read.
// Names beginning with "__" or "$" are made by the parser's own rewrites and
// are exempt from the first three rules. The checker cannot fail: fields of
// unexpected shape are skipped and missing positions read as 1.
//
// The known names come from the engine's tables, so the checker takes them
// as a CheckSymbols built by the caller (build_check_symbols in the command
// line) and reads them only; one set serves any number of files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/ast_query.h"

namespace tovik {

// ORDER CheckCode: the rows of kCheckCodeTable follow this order.
enum class CheckCode : uint8_t { NameUndefined, NameShadow, NameUnused, CompareSelf, CheckRead };

struct CheckCodeEntry {
  std::string_view code;
  std::string_view level;  // "warning" or "error"
  std::string_view name;   // short Chinese name
  std::string_view doc;
};

// The finding codes: the checker makes the first four; "check.read" belongs
// to callers that read files. Dumps, the language description and the
// agent server's error lookup read this one table.
inline constexpr std::array<CheckCodeEntry, 5> kCheckCodeTable = {{
    {"name.undefined", "warning", "未定义名", "名字在这份文件里没有定义过（单文件分析，与编辑器实时诊断同一口径）"},
    {"name.shadow", "warning", "遮蔽内建", "模块级的绑定撞上内建函数或异常类型"},
    {"name.unused", "warning", "未使用变量", "函数体内绑定过、全文件从未读取"},
    {"compare.self", "warning", "可疑相等", "同一个名字出现在比较两边，结果恒定"},
    {"check.read", "error", "读不了文件", "检查时文件读不出来（路径或权限问题）"},
}};

constexpr std::span<const CheckCodeEntry> check_code_table() noexcept { return kCheckCodeTable; }
constexpr const CheckCodeEntry& check_code_entry(CheckCode code) noexcept {
  return kCheckCodeTable[static_cast<size_t>(code)];
}

// One finding. `hint` is empty only for a parse failure without one; `name`
// is empty for a parse failure.
struct CheckIssue {
  std::string code;   // a check code, or the frontend's code ("E0201")
  std::string level;  // "warning" for the rules, "error" for a parse failure
  uint32_t line = 1;
  uint32_t col = 1;   // in characters
  std::string message;
  std::string hint;
  std::string name;
};

// The known names: nothing in these sets is ever reported as undefined, and
// `builtins` and `exceptions` are what the shadow rule guards.
struct CheckSymbols {
  TextSet keywords;    // the 36 keywords
  TextSet builtins;    // the public builtin function names
  TextSet stdlib;      // the standard-library module names
  TextSet exceptions;  // the exception class names

  // In one of the sets, or one of the words 真, 假, 空.
  bool knows(std::string_view name) const;
};

// A use of a name that nothing in the file defines.
struct UndefinedNameUse {
  const AstNode* node;    // the Name node
  std::string_view name;  // its id; empty when it has none
};

// The uses of names that no binding, definition, parameter, import or
// caught exception anywhere in the program defines and `is_known` does not
// accept, at most one per name and line, in walk order. Attribute objects
// and binding targets are not uses. The checker's first rule and the
// language server's warnings are both this pass; they differ only in the
// names they take as known.
std::vector<UndefinedNameUse> find_undefined_name_uses(const AstNode& program,
                                                       const std::function<bool(std::string_view)>& is_known);

// "名字「name」在这份文件里没有定义过": the message of such a use, the same for
// the checker and the language server.
std::string undefined_name_message(std::string_view name);

// The 36 keywords of the language.
TextSet build_keyword_set();

// The findings of a source text, sorted by line, column and code. The file
// name is only handed to the parser; no finding carries it.
std::vector<CheckIssue> check_source_text(std::string_view source, std::string_view file_name,
                                          const CheckSymbols& symbols);

// The findings of a parsed Program, sorted by line, column and code.
std::vector<CheckIssue> check_program(const AstNode& program, const CheckSymbols& symbols);

}  // namespace tovik
