/*
 * Answers a hover request with markdown about the word under the cursor. The handler finds the
 * document and the word, hover_markdown looks the word up in the language tables and then in the
 * document's own symbols, and the reply carries that text with the word's range. An unknown
 * document, an empty word or a word nobody describes gives a null reply.
 */
#include "lsp/hover.h"

#include <optional>
#include <string>

#include "lsp/language_tables.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "support/json/json.h"

namespace tovik {

namespace {

std::string_view symbol_kind_label(uint32_t kind) noexcept {
  switch (kind) {
    case kSymbolKindModule: return "模块";
    case kSymbolKindClass: return "类";
    case kSymbolKindFunction: return "函数";
    case kSymbolKindVariable: return "变量";
    default: return "符号";
  }
}

std::string module_markdown(std::string_view name, const std::vector<StdlibDocEntry>& entries) {
  std::string out = "**" + std::string(name) + "**（标准库模块）\n";
  // Lists at most kHoverModuleFunctionLimit entries, so a large module does not flood the popup.
  for (size_t i = 0; i < entries.size() && i < kHoverModuleFunctionLimit; ++i) {
    const StdlibDocEntry& entry = entries[i];
    out += "\n- `";
    // An entry without a signature shows its bare name instead.
    out += entry.signature.empty() ? std::string(entry.name) : entry.signature;
    out += "` — ";
    out += entry.doc;
  }
  // The number is the module's total, not how many were left out.
  if (entries.size() > kHoverModuleFunctionLimit) out += "\n- …… 共 " + std::to_string(entries.size()) + " 个函数";
  return out;
}

// The order of the lookups is the precedence: a file symbol that shares its name with a builtin
// shows the builtin's text. The language tables need no analysis, so they still answer while the
// document has a syntax error and its symbol list is empty.
std::optional<std::string> hover_markdown(const Document& document, const std::string& word) {
  if (const NameDoc* row = find_keyword_doc(word)) return "**" + word + "**（关键字）—— " + std::string(row->doc);
  if (const NameDoc* row = find_builtin_doc(word)) return "**" + word + "**（内建函数）\n\n" + std::string(row->doc);
  if (const auto* entries = find_stdlib_module_docs(word)) return module_markdown(word, *entries);
  if (is_exception_class_name(word)) return "**" + word + "**（异常类型）";
  if (const std::vector<FileSymbol>* symbols = document.symbols()) {
    for (const FileSymbol& symbol : *symbols) {
      // The first record of that name wins, whatever its container and wherever the cursor is, so
      // a name defined in two functions shows the earlier one's line.
      if (symbol.name != word) continue;
      // Name and detail are joined without a gap, so a function f with detail "(a, b)" reads as
      // f(a, b).
      return "**" + word + "**（" + std::string(symbol_kind_label(symbol.kind)) + "，本文件第 " +
             std::to_string(symbol.line) + " 行）\n\n```\n" + word + symbol.detail + "\n```";
    }
  }
  return std::nullopt;
}

}  // namespace

JsonOut handle_hover(LspServer& server, const Json& params) {
  const std::string uri = get_text_document_uri(params);
  const Document* document = server.find_document(uri);
  if (!document) return JsonOut::null();
  const LspPosition position = read_lsp_position(params.find("position"));
  const WordAtPosition word = find_word_at_position(document->text(), position.line, position.character);
  if (word.word.empty()) return JsonOut::null();
  std::optional<std::string> markdown = hover_markdown(*document, word.word);
  if (!markdown) return JsonOut::null();
  return json_out_object_from_pairs({
      {"contents", json_out_object_from_pairs({{"kind", JsonOut::string("markdown")},
                                               {"value", JsonOut::string(std::move(*markdown))}})},
      {"range", word_range_json(document->text(), word)},
  });
}

}  // namespace tovik
