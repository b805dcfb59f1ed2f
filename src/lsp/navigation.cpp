/*
 * Answers the definition and symbol requests from recorded file symbols. Open documents supply
 * their own symbols and the workspace index supplies those of files; the line text that comes with
 * either is needed to turn character columns into protocol ranges. Definition stops at the first
 * match in the document before it builds the index, while workspace symbols gather from both and
 * filter afterwards.
 */
#include "lsp/navigation.h"

#include <algorithm>
#include <optional>
#include <string>

#include "lsp/params.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "lsp/uri.h"
#include "support/json/json.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// The range of a symbol on its recorded line, as long as the given name.
JsonOut symbol_range_json(const FileSymbol& symbol, std::string_view name, std::string_view line_text) {
  int64_t line = std::max<int64_t>(static_cast<int64_t>(symbol.line) - 1, 0);
  int64_t start = std::max<int64_t>(static_cast<int64_t>(symbol.col) - 1, 0);
  return line_columns_range_json(line_text, line, start, start + static_cast<int64_t>(utf8::char_count(name)));
}

JsonOut location_json(std::string uri, JsonOut range) {
  return json_out_object_from_pairs({{"uri", JsonOut::string(std::move(uri))}, {"range", std::move(range)}});
}

}  // namespace

JsonOut handle_definition(LspServer& server, const Json& params) {
  const std::string uri = get_text_document_uri(params);
  const Document* document = server.find_document(uri);
  if (!document) return JsonOut::null();
  const LspPosition position = read_lsp_position(params.find("position"));
  const std::string word = find_word_at_position(document->text(), position.line, position.character).word;
  if (word.empty()) return JsonOut::null();

  if (const std::vector<FileSymbol>* symbols = document->symbols()) {
    for (const FileSymbol& symbol : *symbols) {
      // Symbols inside a container count here too, unlike in the search through other files below.
      if (symbol.name != word) continue;
      TextLines lines(document->text());
      return location_json(uri, symbol_range_json(symbol, word, lines[std::max<int64_t>(symbol.line, 1) - 1]));
    }
  }

  // One module-level definition in exactly one other file; two are ambiguous.
  std::optional<JsonOut> found;
  for (const WorkspaceIndexEntry& entry : build_workspace_index(server)) {
    std::string entry_uri = path_to_file_uri(entry.path);
    // The document's own symbols were already searched, and its indexed copy must not count as
    // another file.
    if (entry_uri == uri) continue;
    for (size_t i = 0; i < entry.symbols.size(); ++i) {
      const FileSymbol& symbol = entry.symbols[i];
      if (symbol.name != word || symbol.container) continue;
      // A second file with a match makes the name ambiguous, so the first find is discarded.
      if (found) return JsonOut::null();
      // symbol_lines runs parallel to symbols; where it is shorter, the range is worked out on an
      // empty line.
      std::string_view line_text = i < entry.symbol_lines.size() ? std::string_view(entry.symbol_lines[i]) : "";
      found = location_json(std::move(entry_uri), symbol_range_json(symbol, word, line_text));
      // One match per file is enough: a name defined twice in a single file still leads to its
      // first definition there, not to null.
      break;
    }
  }
  return found ? std::move(*found) : JsonOut::null();
}

JsonOut handle_document_symbol(LspServer& server, const Json& params) {
  const std::string uri = get_text_document_uri(params);
  JsonOut::Array out;
  const Document* document = server.find_document(uri);
  const std::vector<FileSymbol>* symbols = document ? document->symbols() : nullptr;
  // A document that is not open, or has no symbols to give, answers an empty list rather than
  // null.
  if (!symbols) return JsonOut::array(std::move(out));
  const TextLines lines(document->text());
  for (const FileSymbol& symbol : *symbols) {
    JsonOut range = symbol_range_json(symbol, symbol.name, lines[std::max<int64_t>(symbol.line, 1) - 1]);
    // Copied before range is moved away below. The protocol wants the selection to lie inside the
    // range, and equal ranges satisfy that.
    JsonOut selection = range;
    out.push_back(json_out_object_from_pairs({
        {"name", JsonOut::string(symbol.name)},
        {"kind", JsonOut::integer(symbol.kind)},
        {"detail", JsonOut::string(symbol.detail)},
        {"range", std::move(range)},
        {"selectionRange", std::move(selection)},
    }));
  }
  return JsonOut::array(std::move(out));
}

JsonOut handle_workspace_symbol(LspServer& server, const Json& params) {
  // Trimmed and lowered once, before the matching; a query of white space alone becomes empty and
  // matches everything.
  const std::string query = utf8_to_lower(trim_white_space(param_text(params.find("query"))));
  JsonOut::Array items;
  // Open documents come first, so their symbols also come first when the limit cuts the answer.
  for (const auto& [uri, document] : server.documents) {
    const std::vector<FileSymbol>* symbols = document.symbols();
    if (!symbols) continue;
    const TextLines lines(document.text());
    for (const FileSymbol& symbol : *symbols)
      items.push_back(symbol_information_json(symbol, uri, lines[std::max<int64_t>(symbol.line, 1) - 1]));
  }
  for (const WorkspaceIndexEntry& entry : build_workspace_index(server)) {
    std::string uri = path_to_file_uri(entry.path);
    if (server.documents.contains(uri)) continue;  // listed above from the open document
    for (size_t i = 0; i < entry.symbols.size(); ++i) {
      std::string_view line_text = i < entry.symbol_lines.size() ? std::string_view(entry.symbol_lines[i]) : "";
      items.push_back(symbol_information_json(entry.symbols[i], uri, line_text));
    }
  }
  JsonOut::Array kept;
  for (JsonOut& item : items) {
    // The limit counts matches, not candidates: of 500 items with 300 matches, the first 200
    // matches are returned.
    if (kept.size() == kWorkspaceSymbolLimit) break;
    if (query.empty() || workspace_symbol_matches(query, item)) kept.push_back(std::move(item));
  }
  return JsonOut::array(std::move(kept));
}

}  // namespace tovik
