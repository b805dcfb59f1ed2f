/*
 * Pads a UTF-8 text to a width counted in characters and collects a text's lines into a list.
 * pad_to_width asks padded_size for the byte length first, so an oversized request is refused
 * before anything is built; append_padded tests no bound itself and leaves that to its caller.
 */
#include "support/text/text_layout.h"

#include "support/text/utf8.h"

namespace tovik {

unsigned __int128 padded_size(std::string_view text, uint64_t width, std::string_view fill) {
  const uint64_t length = utf8::char_count(text);
  if (length >= width) return text.size();
  // pad < 2^64 and fill is at most 4 bytes: the product fits 128 bits.
  return static_cast<unsigned __int128>(width - length) * fill.size() + text.size();
}

void append_padded(std::string& out, std::string_view text, uint64_t width, std::string_view fill, Align align) {
  const uint64_t length = utf8::char_count(text);
  if (length >= width) {
    out.append(text);
    return;
  }
  const uint64_t pad = width - length;
  uint64_t before = 0;
  switch (align) {
    case Align::Left: before = 0; break;
    case Align::Right:
    case Align::AfterSign: before = pad; break;
    case Align::Center: before = pad / 2; break;
    // The extra one is added only for an odd width and an even length, where pad is odd, so before
    // never exceeds pad and the later pad - before cannot wrap.
    case Align::CenterByWidth: before = pad / 2 + ((width & 1) && !(length & 1) ? 1 : 0); break;
  }
  out.reserve(out.size() + static_cast<size_t>(pad * fill.size() + text.size()));
  auto append_fill = [&](uint64_t count) {
    if (fill.size() == 1) {
      out.append(static_cast<size_t>(count), fill[0]);
      return;
    }
    for (uint64_t i = 0; i < count; ++i) out.append(fill);
  };
  // The sign was already counted in length, so pad stays right: -7 to width 5 with fill 0 has pad
  // 3 and gives -0007.
  if (align == Align::AfterSign && !text.empty() && (text[0] == '+' || text[0] == '-')) {
    out.push_back(text[0]);
    text.remove_prefix(1);
  }
  append_fill(before);
  out.append(text);
  append_fill(pad - before);
}

std::optional<std::string> pad_to_width(std::string_view text, uint64_t width, std::string_view fill, Align align) {
  if (padded_size(text, width, fill) > kMaxTextResultBytes) return std::nullopt;
  std::string out;
  append_padded(out, text, width, fill, align);
  return out;
}

std::vector<std::string_view> split_lines_unicode(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_line_unicode(text, [&lines](std::string_view line) { lines.push_back(line); });
  return lines;
}

}  // namespace tovik
