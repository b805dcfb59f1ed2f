/*
 * Answers rename requests by finding the word under the cursor, checking that it may be renamed
 * and then collecting one text edit for each place that spells it. The places come from two
 * sources, the recorded symbols for definition lines and the syntax tree for name nodes, and both
 * feed push_rename_edit, which drops repeats. The shared RenameContext holds views into the
 * document's text, so the document must not change while the edits are gathered.
 */
#include "lsp/rename.h"

#include <algorithm>
#include <vector>

#include "lsp/language_tables.h"
#include "lsp/params.h"
#include "lsp/positions.h"
#include "lsp/server.h"
#include "support/json/json.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"
#include "tools/ast_query.h"

namespace tovik {

namespace {

// A new name must be one word that does not start with a digit.
bool is_valid_new_name(std::string_view name) {
  std::u32string chars = decode_text(name);
  // The empty test guards front(), which has no meaning on an empty string.
  if (chars.empty() || is_numeric(chars.front())) return false;
  return std::all_of(chars.begin(), chars.end(), is_word_char);
}

// The frontend column of the name in a definition line (0-based `line`,
// its document text given): its first occurrence at or after the recorded
// column, else its first anywhere, else the recorded column. Searched as the
// frontend counts, after a byte-order mark on line 0.
int64_t definition_name_column(std::string_view line_text, int64_t line_number, std::string_view name,
                               int64_t recorded) {
  // Both strings are decoded so that the result counts characters, not bytes. For "函数 f(x)" with
  // recorded column 0, the name "f" is found at column 3, although its byte offset is 7.
  const std::u32string line = decode_text(frontend_line(line_text, line_number).text), wanted = decode_text(name);
  if (wanted.empty() || line.size() < wanted.size()) return recorded;
  // The clamp keeps the cast from turning a negative column into a huge one.
  size_t at = static_cast<size_t>(std::clamp<int64_t>(recorded, 0, static_cast<int64_t>(line.size())));
  size_t found = line.find(wanted, at);
  if (found == std::u32string::npos) found = line.find(wanted);
  return found == std::u32string::npos ? recorded : static_cast<int64_t>(found);
}

// A walk callback: the (line, col) of a Name node spelling the name.
void record_matching_name_position(const AstNode& node, std::string_view name, std::vector<AstPosition>& out) {
  if (node.kind != NodeKind::Name) return;
  const std::string* id = ast_field_text(node, FieldKey::Id);
  if (id && *id == name) out.push_back(ast_node_position(node));
}

struct WordInDocument {
  const Document* document = nullptr;
  WordAtPosition word;
};

WordInDocument word_in_document(const LspServer& server, const std::string& uri, const Json& params) {
  WordInDocument out;
  out.document = server.find_document(uri);
  if (!out.document) return out;
  LspPosition position = read_lsp_position(params.find("position"));
  out.word = find_word_at_position(out.document->text(), position.line, position.character);
  return out;
}

}  // namespace

bool is_renameable_name(const LspServer& server, const std::string& uri, std::string_view name) {
  // These names have their meaning from the language or its library, so they are refused even when
  // the document defines the same spelling.
  if (find_keyword_doc(name) || is_literal_name(name) || find_builtin_doc(name) || find_stdlib_module_docs(name) ||
      is_exception_class_name(name))
    return false;
  const Document* document = server.find_document(uri);
  const std::vector<FileSymbol>* symbols = document ? document->symbols() : nullptr;
  return symbols && has_top_level_symbol(*symbols, name);
}

void push_rename_edit(RenameContext& context, int64_t line, int64_t column, JsonOut::Array& edits) {
  // Inserting and testing in one step makes the first caller win. The protocol forbids overlapping
  // edits, so a place reported both as a definition and as a name node must give a single edit.
  // The key is the column before conversion, so both callers have to pass 0-based character
  // columns.
  if (!context.seen.insert({line, column}).second) return;
  const int64_t l = std::max<int64_t>(line - 1, 0);
  // The map is keyed by the 1-based line while the text is indexed from 0. try_emplace builds the
  // converter, and so scans the line, only for the first edit on that line.
  const int64_t start = context.columns.try_emplace(line, context.lines[line - 1], line - 1).first->second.at(column);
  edits.push_back(json_out_object_from_pairs({
      {"range", make_range_json(l, std::max<int64_t>(start, 0), l,
                                std::max<int64_t>(start + utf16_length(context.old_name), 0))},
      {"newText", JsonOut::string(context.new_name)},
  }));
}

JsonOut handle_prepare_rename(LspServer& server, const Json& params) {
  const std::string uri = get_text_document_uri(params);
  WordInDocument found = word_in_document(server, uri, params);
  if (!found.document || found.word.word.empty() || !is_renameable_name(server, uri, found.word.word))
    return JsonOut::null();
  return json_out_object_from_pairs({
      {"range", word_range_json(found.document->text(), found.word)},
      {"placeholder", JsonOut::string(found.word.word)},
  });
}

JsonOut handle_rename(LspServer& server, const Json& params) {
  // Trimming comes before validation, so " x " is accepted as "x", while "x y" is refused later
  // because a space is no word character.
  const std::string new_name(trim_white_space(param_text(params.find("newName"))));
  const std::string uri = get_text_document_uri(params);
  WordInDocument found = word_in_document(server, uri, params);
  if (!found.document || new_name.empty()) return JsonOut::null();
  const std::string& old_name = found.word.word;
  if (old_name.empty() || !is_renameable_name(server, uri, old_name) || !is_valid_new_name(new_name))
    return JsonOut::null();
  const AstNode* tree = found.document->tree();
  if (!tree) return JsonOut::null();

  RenameContext context{TextLines(found.document->text()), old_name, new_name};

  JsonOut::Array edits;
  // The pointer can be dereferenced here because is_renameable_name has returned true, which it
  // does only when the document has symbols.
  for (const FileSymbol& symbol : *found.document->symbols()) {
    // Symbols inside a container are passed over, so a method that shares the name keeps its
    // definition.
    if (symbol.name != old_name || symbol.container || !symbol.is_definition) continue;
    const std::string_view line_text = context.lines[static_cast<int64_t>(symbol.line) - 1];
    const int64_t recorded = std::max<int64_t>(static_cast<int64_t>(symbol.col) - 1, 0);
    push_rename_edit(context, symbol.line,
                     definition_name_column(line_text, static_cast<int64_t>(symbol.line) - 1, old_name, recorded), edits);
  }
  std::vector<AstPosition> uses;
  visit_ast_preorder(*tree, [&](const AstNode& node) { record_matching_name_position(node, old_name, uses); });
  // Tree columns are 1-based, hence the subtraction; the definition pass above already yields
  // 0-based ones.
  for (const AstPosition& use : uses) push_rename_edit(context, use.line, static_cast<int64_t>(use.col) - 1, edits);

  if (edits.empty()) return JsonOut::null();
  return workspace_edit_json(uri, std::move(edits));
}

}  // namespace tovik
