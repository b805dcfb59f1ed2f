/*
 * Turns the outcome of a document's analysis into one publishDiagnostics notification.
 * analyze_document_and_publish runs the analysis, then reports either the single syntax error or
 * the undefined-name warnings, since the statements are used only when there is no such error. The
 * message goes out even when the list is empty, which makes the client clear what it showed before
 * for that address.
 */
#include "lsp/diagnostics.h"

#include <algorithm>
#include <utility>

#include "contract/error_catalog.h"
#include "lsp/document.h"
#include "lsp/messages.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "support/json/json.h"
#include "support/text/utf8.h"
#include "tools/checker.h"

namespace tovik {

namespace {

constexpr int64_t kSeverityError = 1;
constexpr int64_t kSeverityWarning = 2;
constexpr std::string_view kSource = "tovik";

// The one diagnostic of a text that does not tokenize or parse.
JsonOut syntax_error_diagnostic(const SyntaxError& error, std::string_view text) {
  const std::string code(error.code());
  // A code missing from the catalogue gives an empty title rather than a failure; the message then
  // reads "[code] " followed by the detail and hint, if any.
  std::string_view title = error_title_for_code(code).value_or("");
  std::string message = "[" + code + "] " + std::string(title);
  if (!error.message.empty()) message += "：" + error.message;
  if (error.hint) message += "\n\n提示：" + *error.hint;
  const LspRange range = syntax_error_range(error, text);
  return json_out_object_from_pairs({
      {"range", make_range_json(range.start.line, range.start.character, range.end.line, range.end.character)},
      {"severity", JsonOut::integer(kSeverityError)},
      {"code", JsonOut::string(code)},
      {"source", JsonOut::string(std::string(kSource))},
      {"message", JsonOut::string(std::move(message))},
  });
}

// One warning per use of a name defined nowhere in the file and known to
// nobody, at most one per name and line.
void append_undefined_name_warnings(const StatementCache& statements, std::string_view text, JsonOut::Array& out) {
  const std::vector<UndefinedUse> uses = undefined_uses(statements);
  // Returns before TextLines is built, which is needed only when there is a warning to place.
  if (uses.empty()) return;
  const TextLines lines(text);
  for (const UndefinedUse& use : uses) {
    AstPosition at = ast_node_position(*use.node);
    const int64_t line = std::max<int64_t>(static_cast<int64_t>(at.line) - 1, 0);
    const int64_t start = std::max<int64_t>(static_cast<int64_t>(at.col) - 1, 0);
    // Counted in characters, not bytes: a name of three characters at column 5 spans 4 to 7.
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
  Document* document = server.find_document(uri);
  if (!document) return;
  // Has to come first: the syntax error and the statements read below are its results.
  document->analyze(uri);

  JsonOut::Array diagnostics;
  if (const std::optional<SyntaxError>& error = document->syntax_error())
    diagnostics.push_back(syntax_error_diagnostic(*error, document->text()));
  else
    append_undefined_name_warnings(document->statements(), document->text(), diagnostics);
  // A document without a version sends null for it.
  const std::optional<Json>& version = document->version();
  lsp_publish_diagnostics_message(
      server, json_out_object_from_pairs({
                  {"uri", JsonOut::string(uri)},
                  {"diagnostics", JsonOut::array(std::move(diagnostics))},
                  {"version", version ? lsp_json_to_json_out(*version) : JsonOut::null()},
              }));
}

void analyze_document_from_params(LspServer& server, const Json& params) {
  analyze_document_and_publish(server, get_text_document_uri(params));
}

}  // namespace tovik
