/*
 * Finds the word at the cursor, gathers candidate items for its context and keeps those that start
 * with it. completion_context works on code points and scans backward from the cursor, apart from
 * one look at a dot right after it. The candidates are built in a set order, since the final loop
 * keeps the first item of each label. An address with no open document gives an empty list.
 */
#include "lsp/completion.h"

#include <string>
#include <unordered_set>

#include "lsp/language_tables.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "support/json/json.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// LSP CompletionItemKind numbers.
constexpr int64_t kItemMethod = 2;
constexpr int64_t kItemFunction = 3;
constexpr int64_t kItemVariable = 6;
constexpr int64_t kItemClass = 7;
constexpr int64_t kItemModule = 9;
constexpr int64_t kItemKeyword = 14;

// The label must stay the first pair, because item_label reads it back from the front of the
// object.
JsonOut item(std::string_view label, int64_t kind, std::string detail, std::string markdown) {
  return json_out_object_from_pairs({
      {"label", JsonOut::string(std::string(label))},
      {"kind", JsonOut::integer(kind)},
      {"detail", JsonOut::string(std::move(detail))},
      {"documentation", json_out_object_from_pairs({{"kind", JsonOut::string("markdown")},
                                                    {"value", JsonOut::string(std::move(markdown))}})},
  });
}

int64_t file_symbol_item_kind(uint32_t kind) noexcept {
  switch (kind) {
    case kSymbolKindModule: return kItemModule;
    case kSymbolKindClass: return kItemClass;
    case kSymbolKindFunction: return kItemFunction;
    default: return kItemVariable;
  }
}

// The first line of a builtin's description, trimmed.
std::string first_line_trimmed(std::string_view text) {
  text = trim_white_space(text);
  return std::string(text.substr(0, text.find('\n')));
}

struct CompletionContext {
  bool member = false;
  std::string object;  // the name before the dot, for a member context
  std::string filter;
};

// Splits the text around offset i, which must not exceed chars.size(). For "数学.余" with i = 4 the
// word starts at 3 and a dot stands at 2, so object is "数学" and filter "余".
CompletionContext completion_context(const std::u32string& chars, size_t i) {
  auto word_start = [&](size_t end) {
    size_t s = end;
    while (s > 0 && is_word_char(chars[s - 1])) --s;
    return s;
  };
  auto encode = [&](size_t from, size_t to) {
    std::string out;
    for (size_t k = from; k < to; ++k) utf8::append(out, chars[k]);
    return out;
  };
  const size_t s = word_start(i);
  CompletionContext context;
  context.filter = encode(s, i);
  // Only the word next to the dot is taken: "a.b.c" with the cursor at its end gives object "b". A
  // dot with no word before it leaves member false, so the general items are offered.
  if (s >= 1 && chars[s - 1] == U'.') {
    context.object = encode(word_start(s - 1), s - 1);
    context.member = !context.object.empty();
  } else if (i < chars.size() && chars[i] == U'.') {
    // The cursor stands right before a dot, so the word to its left is the object and nothing has
    // been typed to filter by.
    context.object = context.filter;
    context.filter.clear();
    context.member = !context.object.empty();
  }
  return context;
}

// Order decides which item survives a shared label: keywords, then builtins, modules and the
// file's own symbols. Without a symbol list the language's words are still offered.
void add_general_items(const Document& document, JsonOut::Array& items) {
  for (const NameDoc& row : keyword_doc_table)
    items.push_back(item(row.name, kItemKeyword, std::string(row.doc), "**关键字**：" + std::string(row.doc)));
  for (const NameDoc& row : builtin_doc_table())
    items.push_back(item(row.name, kItemFunction, first_line_trimmed(row.doc),
                         std::string(row.doc.empty() ? row.name : row.doc)));
  for (const StdlibDocModule& row : stdlib_doc_table()) {
    const std::string name(row.module);
    items.push_back(item(name, kItemModule, "标准库模块", "标准库模块 `" + name + "`，用 `导入 " + name + "` 后使用"));
  }
  const std::vector<FileSymbol>* symbols = document.symbols();
  if (!symbols) return;
  for (const FileSymbol& symbol : *symbols)
    items.push_back(item(symbol.name, file_symbol_item_kind(symbol.kind), symbol.detail,
                         "`" + symbol.name + symbol.detail + "`（本文件第 " + std::to_string(symbol.line) + " 行）"));
}

const std::string& item_label(const JsonOut& item) { return item.as_obj().front().value.as_str(); }

}  // namespace

JsonOut handle_completion(LspServer& server, const Json& params) {
  JsonOut::Array items;
  const std::string uri = get_text_document_uri(params);
  if (const Document* document = server.find_document(uri)) {
    const std::string& text = document->text();
    const LspPosition position = read_lsp_position(params.find("position"));
    const std::u32string chars = decode_text(text);
    const size_t i = static_cast<size_t>(position_to_offset(text, position.line, position.character));
    // The clamp keeps an offset past the end from reading outside chars.
    const CompletionContext context = completion_context(chars, std::min(i, chars.size()));

    JsonOut::Array candidates;
    if (!context.member) {
      add_general_items(*document, candidates);
    } else if (const auto* entries = find_stdlib_module_docs(context.object)) {
      for (const StdlibDocEntry& entry : *entries) {
        std::string shown = entry.signature.empty() ? std::string(entry.name) : entry.signature;
        candidates.push_back(item(entry.name, kItemFunction, entry.signature, "`" + shown + "`\n\n" + std::string(entry.doc)));
      }
    } else {
      for (std::string_view name : builtin_method_names())
        candidates.push_back(item(name, kItemMethod, "方法", "方法 `" + std::string(name) + "`"));
    }

    std::unordered_set<std::string> labels;  // copies: the items move
    for (JsonOut& candidate : candidates) {
      const std::string& label = item_label(candidate);
      // An empty filter matches every label. second is false for a label seen before, which drops
      // the later item.
      if (!label.starts_with(context.filter) || !labels.insert(label).second) continue;
      items.push_back(std::move(candidate));
    }
  }
  // isIncomplete false tells the client the list is whole, so it may narrow it by itself as typing
  // goes on.
  return json_out_object_from_pairs({{"isIncomplete", JsonOut::boolean(false)}, {"items", JsonOut::array(std::move(items))}});
}

}  // namespace tovik
