#include "lsp/edit_buffer.h"

#include <algorithm>
#include <utility>

#include "support/utf8.h"

namespace tovik {

namespace {

int64_t count_line_ends(std::string_view text) { return std::count(text.begin(), text.end(), '\n'); }

}  // namespace

EditBuffer::EditBuffer(std::string text) : whole_(std::move(text)) {}

void EditBuffer::cut(std::string_view text, std::vector<Block>& out) {
  size_t start = 0;
  do {
    size_t end = text.size();
    if (end - start > 2 * kBlockBytes)
      if (size_t lf = text.find('\n', start + kBlockBytes - 1); lf != std::string_view::npos) end = lf + 1;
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
    int64_t before = 0;  // LFs in the blocks before place.block
    while (before + blocks_[place.block].line_ends < line) before += blocks_[place.block++].line_ends;
    const std::string& text = blocks_[place.block].text;
    for (int64_t k = line - before; k > 0; --k) place.byte = text.find('\n', place.byte) + 1;
    if (place.byte == text.size() && place.block + 1 < blocks_.size()) place = {place.block + 1, 0};
  }
  if (at.character <= 0) return place;
  const std::string& text = blocks_[place.block].text;
  const size_t line_end = std::min(text.find('\n', place.byte), text.size());
  int64_t units = 0;
  while (place.byte < line_end) {
    units += utf8::decode(text, place.byte) >= 0x10000 ? 2 : 1;
    if (units >= at.character) break;
  }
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
  const int64_t added = count_line_ends(with);
  Block& first = blocks_[a.block];
  if (a.block == b.block) {
    const int64_t removed = std::count(first.text.begin() + a.byte, first.text.begin() + b.byte, '\n');
    first.text.replace(a.byte, b.byte - a.byte, with);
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

void EditBuffer::settle(size_t i) {
  if (i + 1 < blocks_.size() && !blocks_[i].text.ends_with('\n')) {
    blocks_[i].text += blocks_[i + 1].text;
    blocks_[i].line_ends += blocks_[i + 1].line_ends;
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  if (blocks_[i].text.empty()) {
    if (blocks_.size() > 1) blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
  const std::string& text = blocks_[i].text;
  if (text.size() > 2 * kBlockBytes) {
    const size_t lf = text.find('\n', kBlockBytes - 1);
    if (lf == std::string::npos || lf + 1 == text.size()) return;  // one long line
    std::vector<Block> pieces;
    cut(text, pieces);
    blocks_[i] = std::move(pieces.front());
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::make_move_iterator(pieces.begin() + 1),
                   std::make_move_iterator(pieces.end()));
  }
}

}  // namespace tovik
