// The tools that read source without running it: the static checker and
// the formatter.
#include <cmath>

#include "frontend/parse/parse.h"
#include "io/io.h"
#include "mcp/tool_args.h"
#include "mcp/tools.h"
#include "runtime/errors.h"
#include "services/check_symbols.h"
#include "tools/checker.h"
#include "tools/formatter.h"

namespace tovik {

namespace {

// An absent value becomes a JSON null, so its key stays in the document.
JsonOut optional_text(const std::optional<std::string>& s) { return s ? JsonOut::string(*s) : JsonOut::null(); }
JsonOut optional_int(std::optional<uint32_t> n) { return n ? JsonOut::integer(*n) : JsonOut::null(); }

JsonOut issue_object(const CheckIssue& issue) {
  return json_out_object_from_pairs({
      {"code", JsonOut::string(issue.code)},
      {"level", JsonOut::string(issue.level)},
      {"line", JsonOut::integer(issue.line)},
      {"col", JsonOut::integer(issue.col)},
      {"message", JsonOut::string(issue.message)},
      {"hint", JsonOut::string(issue.hint)},
      {"name", JsonOut::string(issue.name)},
  });
}

// The indent argument as a count of blanks: truncated toward zero, a
// negative value or NaN as 0, beyond the 64-bit range as its largest value.
uint64_t indent_width(double given) {
  // NaN needs its own test: it compares false with everything, so it would pass both range checks
  // and reach the cast, whose result is undefined for it.
  if (std::isnan(given) || given <= 0) return 0;
  // The bound is 2^64, the first double past the range, since UINT64_MAX has no exact double. From
  // there up the cast below would be undefined.
  if (given >= 18446744073709551616.0) return UINT64_MAX;
  // The cast drops the fraction: 2.9 gives 2, and 0.5 gives 0.
  return static_cast<uint64_t>(given);
}

// Joins a fixed lead, the title belonging to the error's code, and the error's own message in
// full-width brackets when it has one. Without a code the title part is empty and "code" is null.
std::string syntax_error_document(const SyntaxError& diagnostic) {
  const RunError error = run_error_from_diagnostic(diagnostic);
  const std::optional<std::string_view> title = error.code ? error_title_for_code(*error.code) : std::nullopt;
  std::string message = "源码有语法错，请先修好再格式化：" + std::string(title.value_or(""));
  if (!error.message.empty()) message += "（" + error.message + "）";
  return json_out_to_text(json_out_object_from_pairs({
      {"ok", JsonOut::boolean(false)},
      {"error", json_out_object_from_pairs({
                    {"message", JsonOut::string(std::move(message))},
                    {"code", optional_text(error.code)},
                    {"line", optional_int(error.line)},
                    {"col", optional_int(error.col)},
                    {"hint", optional_text(error.hint)},
                })},
  }));
}

}  // namespace

// "ok" stays true however many issues are found, so a client must look at the count or the list
// for the verdict.
std::string mcp_tool_check_source(const Json& arguments) {
  const std::string source = mcp_arg_text(arguments, "source");
  const std::vector<CheckIssue> issues = check_source_text(source, "<检查>", build_check_symbols());
  JsonOut list = JsonOut::array();
  for (const CheckIssue& issue : issues) list.push_back(issue_object(issue));
  return json_out_to_text(json_out_object_from_pairs({
      {"ok", JsonOut::boolean(true)},
      {"问题数", JsonOut::integer(static_cast<int64_t>(issues.size()))},
      {"问题", std::move(list)},
  }));
}

// The formatter writes depth times the width in blanks per line, so a width
// beyond the command line's bound is refused rather than tried.
std::string mcp_tool_format_source(const Json& arguments) {
  const std::string source = mcp_arg_text(arguments, "source");
  const uint64_t indent = indent_width(mcp_arg_number(arguments, "indent", 4));
  // The tree is dropped at once: the parse serves to report a syntax error with its code and
  // position, and the formatter gets the text itself. Coming before the width test, it also
  // decides which error wins when both the source and the indent are bad.
  if (Expected<AstNode, SyntaxError> tree = parse_source(source, "<格式化>"); !tree) {
    return syntax_error_document(tree.error());
  }
  if (indent > kMaxFormatIndentWidth) {
    return mcp_tool_error_json("格式化失败：缩进最多 " + std::to_string(kMaxFormatIndentWidth) + " 个空格");
  }
  Expected<std::string, FormatError> formatted = format_source_text(source, indent);
  if (!formatted) {
    if (formatted.error().lexical) return mcp_tool_error_json("格式化失败");
    return mcp_tool_error_json("格式化失败：内部错误，格式化的结果与原文不符（" + formatted.error().internal + "）");
  }
  // Must be worked out before the formatted text is moved into the reply below, since a moved-from
  // string no longer holds it.
  const bool conforming = formatted.value() == normalize_line_ends(source);
  return json_out_to_text(json_out_object_from_pairs({
      {"ok", JsonOut::boolean(true)},
      {"格式化后", JsonOut::string(std::move(formatted.value()))},
      {"是否已符合风格", JsonOut::boolean(conforming)},
  }));
}

}  // namespace tovik
