#include "lsp/edit_buffer.h"

#include <algorithm>
#include <utility>

#include "support/text/line_ends.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// The line ends whose last byte lies in [from, to) of the text: a CR just
// before `to` ends a line only when no LF follows it there.
int64_t line_ends_in(std::string_view text, size_t from, size_t to) {
  int64_t count = count_line_ends(text.substr(from, to - from));
  if (from < to && line_end_length(text, to - 1) == 2) --count;  // a CR LF pair that runs past `to`
  return count;
}

bool ends_with_line_end(std::string_view text) { return line_end_before(text, text.size()) != 0; }

}  // namespace

EditBuffer::EditBuffer(std::string text) : whole_(std::move(text)) {}

void EditBuffer::cut(std::string_view text, std::vector<Block>& out) {
  LineEndFinder ends(text);
  size_t start = 0;
  do {
    size_t end = text.size();
    if (end - start > 2 * kBlockBytes)
      if (size_t next = ends.next_line(start + kBlockBytes - 1); next != LineEndFinder::npos) end = next;
    const std::string_view piece = text.substr(start, end - start);
    out.push_back({std::string(piece), count_line_ends(piece)});
    start = end;
  } while (start < text.size());
}

void EditBuffer::assign(std::string text) {
  blocks_.clear();
  line_ends_ = 0;
  whole_ = std::move(text);
  edited_ = false;
}

std::string EditBuffer::take() {
  std::string text;
  if (blocks_.empty()) {
    text = std::move(whole_);
  } else {
    size_t size = 0;
    for (const Block& block : blocks_) size += block.text.size();
    text.reserve(size);
    for (const Block& block : blocks_) text += block.text;
  }
  assign(std::string());
  return text;
}

EditBuffer::Place EditBuffer::find(LspPosition at) const {
  Place place;
  const int64_t line = std::clamp<int64_t>(at.line, 0, line_ends_);  // past the last line: on it
  if (line > 0) {
    int64_t before = 0;  // line ends in the blocks before place.block
    while (before + blocks_[place.block].line_ends < line) before += blocks_[place.block++].line_ends;
    const std::string& text = blocks_[place.block].text;
    int64_t count = line - before;
    place.byte = skip_line_ends(text, 0, count);
    if (place.byte == text.size() && place.block + 1 < blocks_.size()) place = {place.block + 1, 0};
  }
  const std::string& text = blocks_[place.block].text;
  int64_t units = 0;
  while (units < at.character && place.byte < text.size() && !line_end_length(text, place.byte))
    units += utf8::decode(text, place.byte) >= 0x10000 ? 2 : 1;
  return place;
}

void EditBuffer::replace(LspPosition from, LspPosition to, std::string_view with) {
  if (blocks_.empty()) {
    if (!edited_) {
      edited_ = true;
      const size_t a = position_to_byte(whole_, from.line, from.character);
      const size_t b = position_to_byte(whole_, to.line, to.character);
      whole_.replace(std::min(a, b), std::max(a, b) - std::min(a, b), with);
      return;
    }
    cut(whole_, blocks_);
    whole_ = std::string();
    for (const Block& block : blocks_) line_ends_ += block.line_ends;
  }
  Place a = find(from), b = find(to);
  if (b < a) std::swap(a, b);
  Block& first = blocks_[a.block];
  if (a.block == b.block) {
    // Counted from the byte before the change: a CR there ends a line of its
    // own or with the LF after it, and what follows it may change.
    const size_t from = a.byte > 0 ? a.byte - 1 : 0;
    const int64_t removed = line_ends_in(first.text, from, b.byte);
    first.text.replace(a.byte, b.byte - a.byte, with);
    const int64_t added = line_ends_in(first.text, from, a.byte + with.size());
    first.line_ends += added - removed;
    line_ends_ += added - removed;
  } else {
    std::string joined = first.text.substr(0, a.byte);
    joined += with;
    joined.append(blocks_[b.block].text, b.byte);
    for (size_t i = a.block; i <= b.block; ++i) line_ends_ -= blocks_[i].line_ends;
    first.line_ends = count_line_ends(joined);
    first.text = std::move(joined);
    line_ends_ += first.line_ends;
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(a.block) + 1,
                  blocks_.begin() + static_cast<std::ptrdiff_t>(b.block) + 1);
  }
  settle(a.block);
}

bool EditBuffer::splits_line_end(size_t i) const {
  return i + 1 < blocks_.size() && blocks_[i].text.ends_with('\r') && blocks_[i + 1].text.starts_with('\n');
}

void EditBuffer::join_next(size_t i) {
  // Apart, the CR ending this block and the LF beginning the next each
  // counted as a line end; together they are one.
  const int64_t shared = splits_line_end(i) ? 1 : 0;
  blocks_[i].text += blocks_[i + 1].text;
  blocks_[i].line_ends += blocks_[i + 1].line_ends - shared;
  line_ends_ -= shared;
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
}

void EditBuffer::settle(size_t i) {
  if (i + 1 < blocks_.size() && (!ends_with_line_end(blocks_[i].text) || splits_line_end(i))) join_next(i);
  // The change may have begun the block with an LF after a CR ending the one
  // before.
  if (i > 0 && splits_line_end(i - 1)) join_next(--i);
  if (blocks_[i].text.empty()) {  // only the last block is left empty
    if (blocks_.size() > 1) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  const std::string& text = blocks_[i].text;
  if (text.size() > 2 * kBlockBytes) {
    const size_t next = LineEndFinder(text).next_line(kBlockBytes - 1);
    if (next == LineEndFinder::npos || next == text.size()) return;  // one long line
    std::vector<Block> pieces;
    cut(text, pieces);
    blocks_[i] = std::move(pieces.front());
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::make_move_iterator(pieces.begin() + 1),
                   std::make_move_iterator(pieces.end()));
  }
}

}  // namespace tovik
