// A document's text while the changes of one didChange are applied to it.
//
// An editor may send thousands of ranged changes in one message (a
// replace-all), each placed against the text the one before it left. Applied
// to one string, each change would look for its line from the start of the
// text and move everything after it, so a batch would cost changes × text
// size. Here the text is held as blocks of whole lines, each knowing how many
// line ends it holds: a change finds its line by adding up those counts (one
// number per block, not one byte per character), then reads and rewrites only
// the blocks it covers. The result is byte for byte that of replacing each
// range in one string, places found as position_to_byte finds them.
//
// A buffer given one change only applies it to the string it was given, as
// the blocks would cost a copy of the text for nothing; the second change
// cuts the text into blocks.
//
// Invariants of the blocks: there is at least one block; every block but the
// last ends with a whole line end (an LF, or a CR that the next block does not
// go on with an LF), so neither a line nor a CR LF pair spans two blocks and a
// place is found inside one; a block that grows past twice kBlockBytes is cut
// at line ends into blocks of about kBlockBytes (a single longer line stays
// whole); an emptied block goes, and a block left without its line end, or
// ending with a CR whose LF begins the next block, takes in the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/positions.h"

namespace tovik {

class EditBuffer {
 public:
  explicit EditBuffer(std::string text);

  // Replaces the text between two LSP positions (in either order), each
  // clamped into the text as position_to_byte clamps it.
  void replace(LspPosition from, LspPosition to, std::string_view with);
  // Replaces the whole text.
  void assign(std::string text);
  // The whole text, joined; the buffer is left holding the empty text.
  std::string take();

 private:
  static constexpr size_t kBlockBytes = 4096;
  struct Block {
    std::string text;
    int64_t line_ends = 0;  // in text, a CR at its end counting as one
  };
  struct Place {
    size_t block = 0;
    size_t byte = 0;
    bool operator<(const Place& other) const {
      return block != other.block ? block < other.block : byte < other.byte;
    }
  };

  // Cuts a text into blocks of about kBlockBytes, appended to `out`.
  static void cut(std::string_view text, std::vector<Block>& out);
  Place find(LspPosition at) const;
  // Restores the invariants around a block just rewritten.
  void settle(size_t block);
  // Whether block i ends with a CR and the next begins with an LF: one line
  // end that the two blocks hold halves of.
  bool splits_line_end(size_t i) const;
  // Takes block i + 1 into block i.
  void join_next(size_t i);

  std::string whole_;  // the text until the second change
  bool edited_ = false;
  std::vector<Block> blocks_;  // the text from the second change on
  int64_t line_ends_ = 0;  // in the blocks
};

}  // namespace tovik
