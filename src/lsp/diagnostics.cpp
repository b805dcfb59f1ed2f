#include "lsp/diagnostics.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "cli/check_symbols.h"
#include "lsp/file_symbols.h"
#include "lsp/messages.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "frontend/parse/parse.h"
#include "contract/error_catalog.h"
#include "support/json.h"
#include "frontend/lex/tokenizer.h"
#include "support/utf8.h"
#include "tools/checker.h"

namespace tovik {

namespace {

constexpr int64_t kSeverityError = 1;
constexpr int64_t kSeverityWarning = 2;
constexpr std::string_view kSource = "tovik";

struct ErrorDiagnostic {
  JsonOut diagnostic;
  std::optional<QuickFix> quick_fix;
};

// The one diagnostic of a text that does not tokenize or parse.
ErrorDiagnostic syntax_error_diagnostic(const SyntaxError& error, std::string_view text) {
  const std::string code(error.code());
  std::string_view title = error_title_for_code(code).value_or("");
  std::string message = "[" + code + "] " + std::string(title);
  if (!error.message.empty()) message += "：" + error.message;
  if (error.hint) message += "\n\n提示：" + *error.hint;

  const int64_t line = std::max<int64_t>(error.line, 1) - 1;
  int64_t start, end;
  if (error.span) {
    int64_t first = std::max<int64_t>(error.span->first, 1);
    start = first - 1;
    end = std::max<int64_t>(error.span->second, first);
  } else {
    start = std::max<int64_t>(error.col, 1) - 1;
    end = start + 1;
  }
  const std::string_view line_text = TextLines(text)[line];
  LspRange range{{line, line_column_to_lsp(line_text, start)}, {line, line_column_to_lsp(line_text, end)}};

  ErrorDiagnostic out;
  out.diagnostic = json_out_object_from_pairs({
      {"range", make_range_json(range.start.line, range.start.character, range.end.line, range.end.character)},
      {"severity", JsonOut::integer(kSeverityError)},
      {"code", JsonOut::string(code)},
      {"source", JsonOut::string(std::string(kSource))},
      {"message", JsonOut::string(std::move(message))},
  });
  if (error.fix && !error.fix->old_text.empty() && error.fix->old_text != error.fix->new_text)
    out.quick_fix = QuickFix{range, error.fix->new_text};
  return out;
}

// One warning per use of a name defined nowhere in the file and known to
// nobody, at most one per name and line. Names beginning with "$" are the
// parser's own; every other name, "__" ones included, is the user's.
void append_undefined_name_warnings(const AstNode& program, std::string_view text, JsonOut::Array& out) {
  static const CheckSymbols kKnown = build_check_symbols();
  const TextLines lines(text);
  auto known = [](std::string_view name) { return kKnown.knows(name) || name.starts_with('$'); };
  for (const UndefinedNameUse& use : find_undefined_name_uses(program, known)) {
    AstPosition at = ast_node_position(*use.node);
    const int64_t line = std::max<int64_t>(static_cast<int64_t>(at.line) - 1, 0);
    const int64_t start = std::max<int64_t>(static_cast<int64_t>(at.col) - 1, 0);
    const int64_t end = start + static_cast<int64_t>(utf8::char_count(use.name));
    out.push_back(json_out_object_from_pairs({
        {"range", line_columns_range_json(lines[line], line, start, end)},
        {"severity", JsonOut::integer(kSeverityWarning)},
        {"source", JsonOut::string(std::string(kSource))},
        {"message", JsonOut::string(undefined_name_message(use.name))},
        {"relatedInformation", JsonOut::null()},
    }));
  }
}

}  // namespace

void lsp_publish_diagnostics_message(LspServer& server, JsonOut params) {
  lsp_write_message(server.outgoing, json_out_object_from_pairs({
                                         {"jsonrpc", JsonOut::string("2.0")},
                                         {"method", JsonOut::string("textDocument/publishDiagnostics")},
                                         {"params", std::move(params)},
                                     }));
}

void analyze_document_and_publish(LspServer& server, const std::string& uri) {
  auto found = server.documents.find(uri);
  if (found == server.documents.end()) return;
  OpenDocument& document = found->second;
  const std::string& text = document.text;

  JsonOut::Array diagnostics;
  std::optional<SyntaxError> error;
  auto tokenized = tokenize_source(text);
  if (!tokenized) {
    error = tokenize_error_to_syntax_error(tokenized.take_error());
  } else {
    auto parsed = parse_source(text, uri);
    if (!parsed) {
      error = parsed.take_error();
    } else {
      AstNode tree = parsed.take();
      append_undefined_name_warnings(tree, text, diagnostics);
      server.file_symbols[uri] = collect_file_symbols(tree);
      server.quick_fixes[uri].clear();
      server.syntax_trees[uri] = std::move(tree);
    }
  }
  if (error) {
    ErrorDiagnostic made = syntax_error_diagnostic(*error, text);
    diagnostics.push_back(std::move(made.diagnostic));
    server.file_symbols[uri].clear();
    server.syntax_trees[uri] = std::nullopt;
    std::vector<QuickFix>& fixes = server.quick_fixes[uri];
    fixes.clear();
    if (made.quick_fix) fixes.push_back(std::move(*made.quick_fix));
  }
  if (tokenized) document.tokens = std::move(tokenized.value().tokens);

  lsp_publish_diagnostics_message(
      server, json_out_object_from_pairs({
                  {"uri", JsonOut::string(uri)},
                  {"diagnostics", JsonOut::array(std::move(diagnostics))},
                  {"version", document.version ? lsp_json_to_json_out(*document.version) : JsonOut::null()},
              }));
}

void analyze_document_from_params(LspServer& server, const Json& params) {
  analyze_document_and_publish(server, get_text_document_uri(params));
}

}  // namespace tovik
