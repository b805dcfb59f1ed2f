#include "lsp/document.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "frontend/lex/char_tables.h"
#include "services/check_symbols.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Keywords, builtins, exception classes, modules, 真 假 空, and the parser's
// own names (beginning with "$"); every other name, "__" ones included, is
// the user's.
bool is_known_name(std::string_view name) {
  static const CheckSymbols kKnown = build_check_symbols();
  return kKnown.knows(name) || name.starts_with('$');
}

// Whether `covered` is `old_text` as written in the document: its words (a
// fix's old text parts them with one space) in order, with blanks and line
// ends between them, as inside brackets, and nothing around them.
bool spells(std::string_view covered, std::string_view old_text) {
  size_t at = 0;
  for (size_t word_start = 0;;) {
    const size_t space = old_text.find(' ', word_start);
    const std::string_view word = old_text.substr(word_start, space - word_start);
    if (covered.substr(at, word.size()) != word) return false;
    at += word.size();
    if (space == std::string_view::npos) return at == covered.size();
    const size_t blank_start = at;
    for (size_t next = at; at < covered.size() && is_unicode_white_space(utf8::decode(covered, next)); at = next) {}
    if (at == blank_start) return false;
    word_start = space + 1;
  }
}

}  // namespace

Document::Document(std::string text, std::optional<Json> version)
    : text_(std::move(text)), version_(std::move(version)) {}

LspRange syntax_error_range(const SyntaxError& error, std::string_view text) {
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
  return {{line, line_column_to_lsp(line_text, line, start)}, {line, line_column_to_lsp(line_text, line, end)}};
}

std::optional<LspRange> quick_fix_range(const SyntaxError& error, const Fix& fix, std::string_view text) {
  LspRange range = syntax_error_range(error, text);
  if (fix.end) {
    const int64_t line = std::max<int64_t>(fix.end->first, 1) - 1;
    range.end = {line, line_column_to_lsp(TextLines(text)[line], line, fix.end->second)};
  }
  const size_t from = position_to_byte(text, range.start.line, range.start.character);
  const size_t to = position_to_byte(text, range.end.line, range.end.character);
  if (to < from || !spells(text.substr(from, to - from), fix.old_text)) return std::nullopt;
  return range;
}

// The program body of the parsed statements, taken from the published tree
// or from where it was parked.
AstList Document::take_body() {
  AstList body;
  if (statements_.published) {
    statements_.published = false;
    if (tree_)
      if (AstValue* list = ast_field_get(*tree_, FieldKey::Body); list && list->is_list())
        body = std::move(list->as_list());
  } else {
    body = std::move(statements_.parked_body);
  }
  return body;
}

void Document::analyze(std::string_view file_name) {
  AstList body = take_body();
  TokenizedText tokenized{std::move(tokens_), std::move(checkpoints_)};
  auto splice = retokenize_text(tokenized_text_, text_, tokenized);
  tokens_ = std::move(tokenized.tokens);
  checkpoints_ = std::move(tokenized.checkpoints);
  if (!splice) {
    error_ = tokenize_error_to_syntax_error(splice.take_error());
  } else {
    tokenized_text_ = text_;
    error_ = update_statements(statements_, splice.value(), tokens_, file_name, body, is_known_name);
  }
  fixes_.clear();
  if (!error_) {
    AstNode program = ast_node_new(NodeKind::Program, 1, 1);
    ast_node_push_field(program, FieldKey::Body, AstValue::list(std::move(body)));
    tree_ = std::move(program);
    statements_.published = true;
  } else {
    statements_.parked_body = std::move(body);
    tree_.reset();
    const Fix* fix = error_->fix ? &*error_->fix : nullptr;
    if (fix && !fix->old_text.empty() && fix->old_text != fix->new_text)
      if (auto range = quick_fix_range(*error_, *fix, text_)) fixes_.push_back(QuickFix{*range, fix->new_text});
  }
  analyzed_ = true;
  symbols_stale_ = true;
}

TokenizerCheckpoint Document::checkpoint_before(size_t place) const {
  const std::string_view old_text = tokenized_text_, text = text_;
  if (checkpoints_.empty() || old_text.starts_with(kByteOrderMark) != text.starts_with(kByteOrderMark)) return {};
  const std::string_view a = without_byte_order_mark(old_text), b = without_byte_order_mark(text);
  const auto differ = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())),
                                    b.begin());
  // A line that begins at the first changed byte may have lost its line end
  // to the change (an LF after a CR), so the checkpoint lies before it.
  const size_t limit = std::min(static_cast<size_t>(differ.first - a.begin()), place + 1);
  auto after = std::lower_bound(checkpoints_.begin(), checkpoints_.end(), limit,
                                [](const TokenizerCheckpoint& c, size_t byte) { return c.byte < byte; });
  return after == checkpoints_.begin() ? TokenizerCheckpoint{} : *std::prev(after);
}

const std::vector<FileSymbol>* Document::symbols() const {
  if (!analyzed_) return nullptr;
  if (symbols_stale_) {
    if (tree_) symbols_ = collect_file_symbols(*tree_);
    else symbols_.clear();
    symbols_stale_ = false;
  }
  return &symbols_;
}

}  // namespace tovik
