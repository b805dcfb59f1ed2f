// The blocks of an edit buffer must give, change after change, exactly the
// text that replacing each range in one string gives.
#include "lsp/edit_buffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/text/line_ends.h"

namespace tovik {
namespace {

// The reference: each range found from the start of one string.
void replace_in_string(std::string& text, LspPosition from, LspPosition to, std::string_view with) {
  const size_t a = position_to_byte(text, from.line, from.character);
  const size_t b = position_to_byte(text, to.line, to.character);
  text.replace(std::min(a, b), std::max(a, b) - std::min(a, b), with);
}

// Lines ended by an LF, a CR LF or a lone CR, with CRs and LFs inside them
// too, so that changes split and join CR LF pairs.
std::string random_text(std::mt19937& random, size_t lines) {
  const char* const pieces[] = {"x = 1", "打印(名字)", "\U0001F600", "\r", "\n", "  ", "a", "长行长行长行长行长行长行"};
  const char* const ends[] = {"\n", "\n", "\r\n", "\r"};
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    for (size_t k = random() % 6; k > 0; --k) text += pieces[random() % std::size(pieces)];
    text += ends[random() % std::size(ends)];
  }
  return text;
}

TEST(EditBuffer, ManyChangesGiveTheTextOfApplyingThemOneByOne) {
  std::mt19937 random(50);
  for (int round = 0; round < 24; ++round) {
    // Small texts stay in one block; large ones span many and are cut,
    // joined and emptied as the changes go.
    std::string expected = random_text(random, round % 4 == 0 ? 3 : 2000);
    EditBuffer buffer(expected);
    for (int step = 0; step < 300; ++step) {
      const int64_t lines = count_line_ends(expected) + 1;
      auto position = [&] {
        // Now and then out of range: before the start, past the last line or the line's end.
        const int64_t line = static_cast<int64_t>(random() % static_cast<uint32_t>(lines + 2)) - 1;
        const int64_t character = static_cast<int64_t>(random() % 14) - 1;
        return LspPosition{line, character};
      };
      LspPosition from = position(), to = from;
      switch (random() % 4) {
        case 0: to = position(); break;                                      // anywhere, either order
        case 1: to.line += static_cast<int64_t>(random() % 600); break;     // across blocks
        default: to.character += static_cast<int64_t>(random() % 3); break;  // within a line
      }
      std::string with;
      switch (random() % 5) {
        case 0: break;
        case 1: with = random_text(random, random() % 1500); break;  // more than a block
        default: with = random_text(random, random() % 3); break;
      }
      if (random() % 3 == 0 && !with.empty()) with.pop_back();  // no line end, or a CR without its LF
      if (random() % 50 == 0) {
        buffer.assign(with);
        expected = with;
      } else {
        buffer.replace(from, to, with);
        replace_in_string(expected, from, to, with);
      }
      if (step % 100 == 99) {
        std::string text = buffer.take();
        ASSERT_EQ(text, expected) << "round " << round << " step " << step;
        buffer.assign(std::move(text));
      }
    }
    ASSERT_EQ(buffer.take(), expected) << "round " << round;
    EXPECT_EQ(buffer.take(), "");
  }
}

// A CR that ends one block and an LF that begins the next are one line end:
// each change here joins such a pair, at every line start and so at every
// block's first byte, and the next change must still find its line.
TEST(EditBuffer, ChangesThatJoinACrWithAnLfAcrossBlocks) {
  constexpr int64_t kLines = 6000;  // several blocks
  std::string cr_lines, mixed_lines, crlf_lines;
  for (int64_t i = 0; i < kLines; ++i) {
    cr_lines += "x\r";
    mixed_lines += "x\ryy\n";
    crlf_lines += "x\r\n";
  }

  // An LF typed at the start of each line after a lone CR: the count of lines
  // stays, each CR now ending its line together with that LF.
  EditBuffer typed(cr_lines);
  for (int64_t line = 1; line < kLines; ++line) typed.replace({line, 0}, {line, 0}, "\n");
  typed.replace({kLines, 0}, {kLines, 0}, ".");  // the empty last line is where it was
  EXPECT_EQ(typed.take(), crlf_lines.substr(0, crlf_lines.size() - 1) + ".");

  // The text between a lone CR and an LF taken away, from the bottom up.
  EditBuffer cleared(mixed_lines);
  for (int64_t line = 2 * kLines - 1; line > 0; line -= 2) cleared.replace({line, 0}, {line, 2}, "");
  cleared.replace({kLines, 0}, {kLines, 0}, ".");
  EXPECT_EQ(cleared.take(), crlf_lines + ".");
}

}  // namespace
}  // namespace tovik
