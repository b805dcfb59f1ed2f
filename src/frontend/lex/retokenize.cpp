// The language server's re-tokenizer: after an edit, the tokens of the
// changed text from those of the old one, tokenizing only from the last
// checkpoint before the change to the first one after it that both texts
// share (frontend/lex/tokenizer.h states the rule).
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "frontend/lex/tokenize_from.h"
#include "frontend/lex/tokenizer.h"

namespace tovik {

namespace {

// The tokens of a text whose byte-order mark, if it had one, is already
// gone: the mark is read past once, never again from what follows it.
std::optional<TokenizeError> tokenize_body(std::string_view text, TokenizedText& out) {
  TokenizedText fresh;
  fresh.tokens.reserve(text.size() / 4 + 1);
  auto done = tokenize_from(text, TokenizerCheckpoint{}, 0, SIZE_MAX, fresh.tokens, fresh.checkpoints);
  if (!done) return done.take_error();
  out = std::move(fresh);
  return std::nullopt;
}

}  // namespace

std::optional<TokenizeError> tokenize_text(std::string_view text, TokenizedText& out) {
  return tokenize_body(without_byte_order_mark(text), out);
}

Expected<TokenSplice, TokenizeError> retokenize_text(std::string_view old_text, std::string_view text,
                                                     TokenizedText& out) {
  const bool old_mark = old_text.starts_with(kByteOrderMark), mark = text.starts_with(kByteOrderMark);
  if (old_mark) old_text.remove_prefix(kByteOrderMark.size());
  if (mark) text.remove_prefix(kByteOrderMark.size());
  if (old_mark != mark || out.checkpoints.empty()) {
    const size_t old_count = out.tokens.size();
    if (auto err = tokenize_body(text, out)) return std::move(*err);
    return TokenSplice{0, old_count, out.tokens.size(), 0};
  }

  // The changed bytes: old [prefix, old_text.size() - suffix) became new
  // [prefix, text.size() - suffix).
  const size_t limit = std::min(old_text.size(), text.size());
  constexpr size_t kBlock = 64;  // compared a block at a time first
  auto same_block = [&](size_t old_at, size_t new_at) {
    return old_text.substr(old_at, kBlock) == text.substr(new_at, kBlock);
  };
  size_t prefix = 0;
  while (prefix + kBlock <= limit && same_block(prefix, prefix)) prefix += kBlock;
  while (prefix < limit && old_text[prefix] == text[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix + kBlock <= limit - prefix &&
         same_block(old_text.size() - suffix - kBlock, text.size() - suffix - kBlock))
    suffix += kBlock;
  while (suffix < limit - prefix && old_text[old_text.size() - 1 - suffix] == text[text.size() - 1 - suffix])
    ++suffix;
  const size_t changed_end = text.size() - suffix;
  const int64_t byte_shift = static_cast<int64_t>(text.size()) - static_cast<int64_t>(old_text.size());

  // Start on the last line that began before the first changed byte with
  // nothing open (a line that begins at it may lose its line end to the
  // edit, as when "\n" follows an "\r").
  std::vector<TokenizerCheckpoint>& checkpoints = out.checkpoints;
  auto after = std::lower_bound(checkpoints.begin() + 1, checkpoints.end(), prefix,
                                [](const TokenizerCheckpoint& c, size_t byte) { return c.byte < byte; });
  const size_t first_checkpoint = static_cast<size_t>(after - checkpoints.begin()) - 1;
  const TokenizerCheckpoint start = checkpoints[first_checkpoint];

  // Tokenize until a line at rest that lies in the unchanged end and was a
  // checkpoint of the old text too; from there the old tokens still hold.
  std::vector<Token> tokens;
  std::vector<TokenizerCheckpoint> found;
  size_t stop_byte = changed_end;
  size_t old_resume = checkpoints.size();  // the old checkpoint resumed at
  std::optional<TokenizerCheckpoint> resume;
  for (TokenizerCheckpoint from = start;; from = *resume) {
    auto run = tokenize_from(text, from, start.token, stop_byte, tokens, found);
    if (!run) return run.take_error();
    resume = run.value();
    if (!resume) break;
    const size_t old_byte = static_cast<size_t>(static_cast<int64_t>(resume->byte) - byte_shift);
    auto match = std::lower_bound(checkpoints.begin() + static_cast<std::ptrdiff_t>(first_checkpoint),
                                  checkpoints.end(), old_byte,
                                  [](const TokenizerCheckpoint& c, size_t byte) { return c.byte < byte; });
    if (match != checkpoints.end() && match->byte == old_byte) {
      old_resume = static_cast<size_t>(match - checkpoints.begin());
      break;
    }
    // Not a checkpoint before: go on past this line.
    stop_byte = resume->byte + 1;
  }

  TokenSplice splice;
  splice.first = start.token;
  splice.old_end = old_resume < checkpoints.size() ? checkpoints[old_resume].token : out.tokens.size();
  splice.new_end = start.token + tokens.size();
  if (resume)
    splice.line_shift = static_cast<int64_t>(resume->line) - static_cast<int64_t>(checkpoints[old_resume].line);

  const int64_t token_shift = static_cast<int64_t>(splice.new_end) - static_cast<int64_t>(splice.old_end);
  if (splice.line_shift != 0) {
    for (size_t k = splice.old_end; k < out.tokens.size(); ++k) {
      Token& t = out.tokens[k];
      t.line = static_cast<uint32_t>(static_cast<int64_t>(t.line) + splice.line_shift);
      if (t.source_line)
        t.source_line = static_cast<uint32_t>(static_cast<int64_t>(*t.source_line) + splice.line_shift);
    }
  }
  // The new tokens take the old ones' places; only a difference in their
  // number moves the tokens after them.
  const size_t old_count = splice.old_end - splice.first;
  const size_t overlap = std::min(old_count, tokens.size());
  auto place = out.tokens.begin() + static_cast<std::ptrdiff_t>(splice.first);
  std::move(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(overlap), place);
  place += static_cast<std::ptrdiff_t>(overlap);
  if (tokens.size() > old_count)
    out.tokens.insert(place, std::make_move_iterator(tokens.begin() + static_cast<std::ptrdiff_t>(overlap)),
                      std::make_move_iterator(tokens.end()));
  else
    out.tokens.erase(place, place + static_cast<std::ptrdiff_t>(old_count - overlap));

  std::vector<TokenizerCheckpoint> kept;
  kept.reserve(checkpoints.size() + found.size());
  kept.insert(kept.end(), checkpoints.begin(), checkpoints.begin() + static_cast<std::ptrdiff_t>(first_checkpoint));
  kept.insert(kept.end(), found.begin(), found.end());
  for (size_t k = old_resume; k < checkpoints.size(); ++k) {
    TokenizerCheckpoint c = checkpoints[k];
    c.line = static_cast<uint32_t>(static_cast<int64_t>(c.line) + splice.line_shift);
    c.byte = static_cast<size_t>(static_cast<int64_t>(c.byte) + byte_shift);
    c.token = static_cast<size_t>(static_cast<int64_t>(c.token) + token_shift);
    kept.push_back(c);
  }
  checkpoints = std::move(kept);
  return splice;
}

}  // namespace tovik
