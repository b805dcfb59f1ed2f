// The 对比 module: two texts (or lists of texts) compared line by line and
// shown as marked rows, a unified diff or two columns side by side; how alike
// two texts are; and the candidate most like a target, compared character by
// character. Every function rests on compute_diff_opcodes (stdlib/diff_ops.h);
// lines are equal only when their texts are, byte for byte.
//
// In the unified diff an equal stretch longer than twice the context splits
// the hunks, each keeping `context` of its lines on either side; any
// shorter equal stretch stays whole in its hunk, the first and last ones of
// the texts too (so up to twice the context stands before the first change
// or after the last). A range of one line is "start", any other
// "start,length", the start counted from 1; an empty range names the line
// after which it stands (0 at the top), as every reader of unified diffs
// expects.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/exec_errors.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/diff_ops.h"
#include "stdlib/modules.h"
#include "support/cancel.h"
#include "support/text/int_text.h"
#include "support/text/line_ends.h"
#include "support/text/text_layout.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// The lines of an argument: views into the argument's text, or into the
// texts of its items, which `items` keeps alive.
struct Lines {
  std::vector<Value> items;
  std::vector<std::string_view> lines;
};

Result<Lines> diff_arg_to_lines(std::string_view name, const Value& v) {
  Lines out;
  if (v.is_text()) {
    // A text's lines end as a source's do, "\n", "\r\n" and a lone "\r";
    // the text after the last line end is a last line when it is not empty.
    // A byte-order mark is kept: the text is compared as it is given.
    out.lines = split_lines(v.as_text());
    return out;
  }
  Result<std::vector<Value>> items = native_arg_to_items(v);
  if (!items.ok()) return run_error(ErrorKind::TypeError, "「" + std::string(name) + "」要传文本或文本列表");
  out.items = items.take();
  out.lines.reserve(out.items.size());
  for (size_t k = 0; k < out.items.size(); ++k) {
    const Value& item = out.items[k];
    if (!item.is_text())
      return run_error(ErrorKind::TypeError, "「" + std::string(name) + "」的第 " + std::to_string(k + 1) +
                                                 " 项不是文本：" + value_to_display_string(item));
    out.lines.push_back(item.as_text());
  }
  return out;
}

// The ops of two sequences, or the cancellation that cut the comparison
// short (its ops are then meaningless).
Result<std::vector<DiffOp>> diff_symbols(const InternedPair& symbols) {
  std::vector<DiffOp> ops = compute_diff_opcodes(symbols.old_seq, symbols.new_seq);
  if (cancel_requested()) return cancelled_error();
  return ops;
}

Result<std::vector<DiffOp>> diff_lines(const Lines& a, const Lines& b) {
  return diff_symbols(intern_texts(a.lines, b.lines));
}

// ---- 逐行 ---------------------------------------------------------------------

Value make_diff_row(std::string_view mark, size_t number, std::string_view line) {
  return make_list({Value::text(mark), Value::integer(static_cast<int64_t>(number)), Value::text(line)});
}

RunResult diff_rows(std::span<const Value> args, Host&) {
  const Lines a = TVK_TRY(diff_arg_to_lines("逐行", args[0]));
  const Lines b = TVK_TRY(diff_arg_to_lines("逐行", args[1]));
  const bool numbered = args.size() > 2 && args[2].is(Tag::Bool) && args[2].as_bool();
  auto number = [numbered](size_t n) { return numbered ? n : 0; };
  std::vector<Value> rows;
  const std::vector<DiffOp> ops = TVK_TRY(diff_lines(a, b));
  for (const DiffOp& op : ops) {
    if (op.tag == DiffTag::Equal)
      for (size_t k = 0; k < op.old_end - op.old_start; ++k)
        rows.push_back(make_diff_row(" ", number(op.new_start + k + 1), a.lines[op.old_start + k]));
    if (op.tag == DiffTag::Delete || op.tag == DiffTag::Replace)
      for (size_t x = op.old_start; x < op.old_end; ++x)
        rows.push_back(make_diff_row("-", number(op.new_start + 1), a.lines[x]));
    if (op.tag == DiffTag::Insert || op.tag == DiffTag::Replace)
      for (size_t y = op.new_start; y < op.new_end; ++y) rows.push_back(make_diff_row("+", number(y + 1), b.lines[y]));
  }
  return make_list(std::move(rows));
}

// ---- 统一 ---------------------------------------------------------------------

using Hunk = std::vector<DiffOp>;

DiffOp equal_op(size_t old_start, size_t new_start, size_t length) {
  return {DiffTag::Equal, old_start, old_start + length, new_start, new_start + length};
}

bool has_change(const Hunk& hunk) {
  return std::any_of(hunk.begin(), hunk.end(), [](const DiffOp& op) { return op.tag != DiffTag::Equal; });
}

// Equal stretches longer than twice the context split the ops into hunks,
// each keeping `context` lines of such a stretch on either side.
std::vector<Hunk> group_hunks(const std::vector<DiffOp>& ops, size_t context) {
  auto length_of = [](const DiffOp& op) { return op.old_end - op.old_start; };
  std::vector<Hunk> hunks;
  Hunk current;
  for (const DiffOp& op : ops) {
    if (op.tag != DiffTag::Equal || length_of(op) <= 2 * context) {
      current.push_back(op);
      continue;
    }
    if (context > 0) current.push_back(equal_op(op.old_start, op.new_start, context));
    if (has_change(current)) hunks.push_back(std::move(current));
    current = {equal_op(op.old_end - context, op.new_end - context, context)};
  }
  if (has_change(current)) hunks.push_back(std::move(current));
  return hunks;
}

std::string unified_range(size_t start, size_t length) {
  if (length == 1) return std::to_string(start + 1);
  if (length == 0) return std::to_string(start) + ",0";
  return std::to_string(start + 1) + "," + std::to_string(length);
}

RunResult diff_unified(std::span<const Value> args, Host&) {
  const Lines a = TVK_TRY(diff_arg_to_lines("统一", args[0]));
  const Lines b = TVK_TRY(diff_arg_to_lines("统一", args[1]));
  size_t context = 3;
  if (args.size() > 2) {
    if (!args[2].is_int() || args[2].as_int() < 0)
      return run_error(ErrorKind::TypeError, "「上下文」要传 0 或正整数");
    // No stretch is longer than either text, so a larger context acts alike.
    const i128 c = args[2].as_int();
    context = c > static_cast<i128>(a.lines.size() + b.lines.size()) ? a.lines.size() + b.lines.size() + 1
                                                                      : static_cast<size_t>(c);
  }
  const std::vector<Hunk> hunks = group_hunks(TVK_TRY(diff_lines(a, b)), context);
  if (hunks.empty()) return Value::text("");

  // The text is measured first and written into room of its size: a diff of
  // millions of lines is not copied over and over while it grows.
  std::vector<std::string> ranges;
  ranges.reserve(hunks.size());
  size_t size = std::string_view("--- 旧\n+++ 新").size();
  for (const Hunk& hunk : hunks) {
    const DiffOp& first = hunk.front();
    const DiffOp& last = hunk.back();
    ranges.push_back("\n@@ -" + unified_range(first.old_start, last.old_end - first.old_start) + " +" +
                     unified_range(first.new_start, last.new_end - first.new_start) + " @@");
    size += ranges.back().size();
    for (const DiffOp& op : hunk) {
      if (op.tag != DiffTag::Insert)
        for (size_t x = op.old_start; x < op.old_end; ++x) size += 2 + a.lines[x].size();
      if (op.tag == DiffTag::Insert || op.tag == DiffTag::Replace)
        for (size_t y = op.new_start; y < op.new_end; ++y) size += 2 + b.lines[y].size();
    }
  }
  std::string out;
  out.reserve(size);
  out = "--- 旧\n+++ 新";
  auto line = [&out](char mark, std::string_view text) {
    const char start[2] = {'\n', mark};
    out.append(start, 2);
    out.append(text);
  };
  for (size_t h = 0; h < hunks.size(); ++h) {
    out += ranges[h];
    for (const DiffOp& op : hunks[h]) {
      if (op.tag == DiffTag::Equal)
        for (size_t x = op.old_start; x < op.old_end; ++x) line(' ', a.lines[x]);
      if (op.tag == DiffTag::Delete || op.tag == DiffTag::Replace)
        for (size_t x = op.old_start; x < op.old_end; ++x) line('-', a.lines[x]);
      if (op.tag == DiffTag::Insert || op.tag == DiffTag::Replace)
        for (size_t y = op.new_start; y < op.new_end; ++y) line('+', b.lines[y]);
    }
  }
  return Value::text(out);
}

// ---- 并排 ---------------------------------------------------------------------

// Characters past U+2E80 (CJK and what follows) take two columns.
size_t char_columns(char32_t c) { return c > 0x2E80 ? 2 : 1; }

// The text in exactly `width` columns: padded with blanks, or cut to what
// fits in width - 1 columns followed by "…".
void append_fitted(std::string& out, std::string_view text, size_t width) {
  size_t columns = 0;
  for (size_t at = 0; at < text.size();) columns += char_columns(utf8::decode(text, at));
  if (columns <= width) {
    out += text;
    out.append(width - columns, ' ');
    return;
  }
  size_t used = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t next = at;
    const size_t w = char_columns(utf8::decode(text, next));
    if (used + w > width - 1) break;
    used += w;
    at = next;
  }
  out += text.substr(0, at);
  out += "…";
  out.append(width - 1 - used, ' ');
}

size_t total_bytes(const Lines& lines) {
  size_t n = 0;
  for (std::string_view line : lines.lines) n += line.size();
  return n;
}

RunResult diff_side_by_side(std::span<const Value> args, Host&) {
  const Lines a = TVK_TRY(diff_arg_to_lines("并排", args[0]));
  const Lines b = TVK_TRY(diff_arg_to_lines("并排", args[1]));
  i128 width_arg = 30;
  if (args.size() > 2) {
    if (!args[2].is_int() || args[2].as_int() < 0) return run_error(ErrorKind::TypeError, "「宽」要传 0 或正整数");
    width_arg = args[2].as_int();
    if (width_arg < 4) return run_error(ErrorKind::TypeError, "「宽」要传不小于 4 的整数");
  }
  const std::vector<DiffOp> ops = TVK_TRY(diff_lines(a, b));

  // Every cell is padded to the width, so a huge width is refused before
  // the first row rather than part way through.
  // Per row: two cells of blanks, two "…" and the separators.
  size_t rows = 0;
  for (const DiffOp& op : ops) rows += std::max(op.old_end - op.old_start, op.new_end - op.new_start);
  const bool too_wide = rows > 0 && width_arg > static_cast<i128>(kMaxTextResultBytes);
  const unsigned __int128 bound =
      too_wide ? 0 : rows * (2 * static_cast<unsigned __int128>(width_arg) + 12) + total_bytes(a) + total_bytes(b);
  if (too_wide || bound > kMaxTextResultBytes)
    return run_error(ErrorKind::ValueError, "「并排」的结果太大了：宽 " + i128_to_string(width_arg) + "、" +
                                                std::to_string(rows) + " 行会超出 " +
                                                std::to_string(kMaxTextResultBytes) + " 字节的上限");
  const size_t width = static_cast<size_t>(width_arg);

  std::string out;
  out.reserve(static_cast<size_t>(bound));
  auto row = [&](std::string_view left, std::string_view separator, std::string_view right) {
    append_fitted(out, left, width);
    out += separator;
    append_fitted(out, right, width);
    out += '\n';
  };
  for (const DiffOp& op : ops) {
    if (op.tag == DiffTag::Equal) {
      for (size_t k = 0; k < op.old_end - op.old_start; ++k)
        row(a.lines[op.old_start + k], " | ", b.lines[op.new_start + k]);
      continue;
    }
    const size_t left_count = op.tag == DiffTag::Insert ? 0 : op.old_end - op.old_start;
    const size_t right_count = op.tag == DiffTag::Delete ? 0 : op.new_end - op.new_start;
    for (size_t k = 0; k < std::max(left_count, right_count); ++k) {
      const std::string_view left = k < left_count ? a.lines[op.old_start + k] : std::string_view();
      const std::string_view right = k < right_count ? b.lines[op.new_start + k] : std::string_view();
      row(left, left == right ? "  | " : " ~| ", right);
    }
  }
  if (!out.empty()) out.pop_back();
  return Value::text(out);
}

// ---- 相似度 and 最相似 -----------------------------------------------------

size_t matched_items(const std::vector<DiffOp>& ops) {
  size_t matched = 0;
  for (const DiffOp& op : ops)
    if (op.tag == DiffTag::Equal) matched += op.old_end - op.old_start;
  return matched;
}

RunResult diff_similarity(std::span<const Value> args, Host&) {
  const Lines a = TVK_TRY(diff_arg_to_lines("相似度", args[0]));
  const Lines b = TVK_TRY(diff_arg_to_lines("相似度", args[1]));
  const size_t total = a.lines.size() + b.lines.size();
  if (total == 0) return Value::from_double(1.0);
  const std::vector<DiffOp> ops = TVK_TRY(diff_lines(a, b));
  return Value::from_double(2.0 * static_cast<double>(matched_items(ops)) / static_cast<double>(total));
}

std::vector<std::string_view> characters_of(std::string_view text) {
  std::vector<std::string_view> chars;
  for (size_t at = 0; at < text.size();) {
    const size_t start = at;
    utf8::decode(text, at);
    chars.push_back(text.substr(start, at - start));
  }
  return chars;
}

RunResult diff_closest(std::span<const Value> args, Host&) {
  if (!args[0].is_text()) return run_error(ErrorKind::TypeError, "「最相似」的第一个参数要传文本");
  const Lines candidates = TVK_TRY(diff_arg_to_lines("最相似", args[1]));
  if (candidates.lines.empty()) return Value::text("");
  const std::vector<std::string_view> target = characters_of(args[0].as_text());
  double best_score = -1.0;
  std::string_view best = candidates.lines.front();
  for (std::string_view candidate : candidates.lines) {
    const std::vector<std::string_view> chars = characters_of(candidate);
    const size_t total = target.size() + chars.size();
    double score = 1.0;
    if (total > 0) {
      const InternedPair symbols = intern_texts(target, chars);
      const std::vector<DiffOp> ops = TVK_TRY(diff_symbols(symbols));
      score = 2.0 * static_cast<double>(matched_items(ops)) / static_cast<double>(total);
    }
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return Value::text(best);
}

constexpr NativeFunctionDef kDiffFunctions[] = {
    {"逐行", {"旧", "新", "带行号"}, 2, false, diff_rows,
     "逐行比较两段文本，得到 [标记, 行号, 行] 的列表：标记是 \" \"、\"-\" 或 \"+\"；带行号为真时按新文本编号。"},
    {"统一", {"旧", "新", "上下文"}, 2, false, diff_unified,
     "写出统一格式的差异（--- 旧 / +++ 新 / @@ 块），上下文默认 3 行；两段相同时得空文本。"},
    {"并排", {"旧", "新", "宽"}, 2, false, diff_side_by_side,
     "左右两栏对照显示两段文本，每栏宽默认 30；有改动的行用 ~ 标出。"},
    {"相似度", {"甲", "乙"}, 2, false, diff_similarity, "按整行算两段文本有多像，0 到 1 的小数：相同的行越多越接近 1。"},
    {"最相似", {"目标", "候选"}, 2, false, diff_closest,
     "按字符比较，从候选里挑出和目标最像的文本：最相似(\"apple\", [\"aple\", \"banana\"]) → \"aple\"。"},
};
static_assert(native_rows_well_formed(kDiffFunctions));

}  // namespace

const NativeModule kDiffModule{"对比", NativeFamily::Library, kDiffFunctions};

}  // namespace tovik
