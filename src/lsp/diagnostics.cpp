#include "lsp/diagnostics.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "lsp/file_symbols.h"
#include "lsp/messages.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "contract/error_catalog.h"
#include "services/check_symbols.h"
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

// Keywords, builtins, exception classes, modules, 真 假 空, and the parser's
// own names (beginning with "$"); every other name, "__" ones included, is
// the user's.
bool is_known_name(std::string_view name) {
  static const CheckSymbols kKnown = build_check_symbols();
  return kKnown.knows(name) || name.starts_with('$');
}

// One warning per use of a name defined nowhere in the file and known to
// nobody, at most one per name and line.
void append_undefined_name_warnings(const StatementCache& statements, std::string_view text, JsonOut::Array& out) {
  const std::vector<UndefinedUse> uses = undefined_uses(statements);
  if (uses.empty()) return;
  const TextLines lines(text);
  for (const UndefinedUse& use : uses) {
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

// The program body of the document's parsed statements, taken from the
// published tree or from where it was parked.
AstList take_body(LspServer& server, const std::string& uri, StatementCache& statements) {
  AstList body;
  if (statements.published) {
    statements.published = false;
    auto tree = server.syntax_trees.find(uri);
    if (tree != server.syntax_trees.end() && tree->second)
      if (AstValue* list = ast_field_get(*tree->second, FieldKey::Body); list && list->is_list())
        body = std::move(list->as_list());
  } else {
    body = std::move(statements.parked_body);
  }
  return body;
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
  AstList body = take_body(server, uri, document.statements);
  TokenizedText tokenized{std::move(document.tokens), std::move(document.checkpoints)};
  auto splice = retokenize_text(document.tokenized_text, text, tokenized);
  document.tokens = std::move(tokenized.tokens);
  document.checkpoints = std::move(tokenized.checkpoints);
  if (!splice) {
    error = tokenize_error_to_syntax_error(splice.take_error());
  } else {
    document.tokenized_text = text;
    error = update_statements(document.statements, splice.value(), document.tokens, uri, body, is_known_name);
  }
  if (!error) {
    append_undefined_name_warnings(document.statements, text, diagnostics);
    AstNode program = ast_node_new(NodeKind::Program, 1, 1);
    ast_node_push_field(program, FieldKey::Body, AstValue::list(std::move(body)));
    server.syntax_trees[uri] = std::move(program);
    document.statements.published = true;
    server.quick_fixes[uri].clear();
  } else {
    document.statements.parked_body = std::move(body);
    ErrorDiagnostic made = syntax_error_diagnostic(*error, text);
    diagnostics.push_back(std::move(made.diagnostic));
    server.syntax_trees[uri] = std::nullopt;
    std::vector<QuickFix>& fixes = server.quick_fixes[uri];
    fixes.clear();
    if (made.quick_fix) fixes.push_back(std::move(*made.quick_fix));
  }
  server.file_symbols.try_emplace(uri);
  document.file_symbols_stale = true;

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

const std::vector<FileSymbol>* document_file_symbols(const LspServer& server, const std::string& uri) {
  auto symbols = server.file_symbols.find(uri);
  if (symbols == server.file_symbols.end()) return nullptr;
  auto document = server.documents.find(uri);
  if (document != server.documents.end() && document->second.file_symbols_stale) {
    auto tree = server.syntax_trees.find(uri);
    if (tree != server.syntax_trees.end() && tree->second) symbols->second = collect_file_symbols(*tree->second);
    else symbols->second.clear();
    document->second.file_symbols_stale = false;
  }
  return &symbols->second;
}

}  // namespace tovik
