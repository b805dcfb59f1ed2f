// The 表格 module: CSV table files (stdlib/csv_format.h) read into table
// values, lists and dicts, written from them, and queried in memory.
//
// A table value never changes once built; every function that yields a
// table builds a new one, and every list or dict returned is new. Cells read
// from files are texts: numbers are recognised only where a function needs
// them (排序按, 汇总). Written files start with the UTF-8 byte-order mark.
// A whole table replaces the file whole or not at all
// (support/files/file_replace.h), so a failed write never leaves the old
// table cut short; a row is appended as a shell's `>>` would
// (support/files/file_append.h).
// Messages never show the operating system's reason, save for a standard
// stream that a debugger's protocol holds.
#include <algorithm>
#include <functional>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/compare.h"
#include "runtime/dict.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/sandbox.h"
#include "stdlib/csv_format.h"
#include "stdlib/modules.h"
#include "support/files/file_append.h"
#include "support/files/file_bytes.h"
#include "support/files/file_replace.h"
#include "support/os_error.h"
#include "support/text/float_parse.h"
#include "support/text/line_ends.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Implements the script functions for CSV tables. The file functions check the sandbox, turn the
// path argument to text and then either collect rows through read_csv_file or build the content in
// memory before touching the file. The query functions start at arg_to_table, turn a column name
// into an index with find_table_column and mostly read cells through cell_at, since rows may be
// shorter than the header. Sorting adds a precomputed key per row. Failures travel back as a
// RunError through TVK_TRY and TVK_CHECK, and kTableFunctions at the end binds script names to
// these functions.
RunError file_error(std::string message) { return run_error(ErrorKind::FileError, std::move(message)); }

// Hands the rows of a table file to `take_row` one by one (see
// for_each_csv_row); false when the file cannot be read.
bool read_csv_file(const std::string& path, const std::function<void(std::span<const std::string>)>& take_row) {
  // The whole file is loaded before the first row is handed out, so a read failure means take_row
  // was never called and the caller has no half-filled result to undo.
  Outcome<std::string> bytes = read_file_bytes(path);
  if (!bytes.ok()) return false;
  // Valid text is moved rather than copied; only a file with bad bytes pays for the lossy
  // decoding. The result is a named local so that it outlives the row loop below.
  std::string text = utf8::is_valid(bytes.value()) ? std::move(bytes.value()) : utf8::decode_lossy(bytes.value());
  for_each_csv_row(without_byte_order_mark(text), take_row);
  return true;
}

// Takes the rows as they are, without checking their width against the header. Code that looks up
// a column must therefore allow for a short row, as cell_at does.
Value table_value(std::vector<Value> header, std::vector<std::vector<Value>> rows) {
  auto* table = new TableObject();
  table->header = std::move(header);
  table->rows = std::move(rows);
  return Value::object(Tag::Table, table);
}

std::vector<Value> texts_to_values(std::span<const std::string> fields) {
  std::vector<Value> values;
  values.reserve(fields.size());
  for (const std::string& f : fields) values.push_back(Value::text(f));
  return values;
}

RunResult table_read(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("表格.读表格"));
  const std::string path = value_to_display_string(args[0]);
  // Empty until the first row arrives, which is how the callback tells the header from data and
  // how the code after it recognises a file without rows.
  std::optional<std::vector<Value>> header;
  std::vector<std::vector<Value>> data;
  const bool read = read_csv_file(path, [&](std::span<const std::string> fields) {
    if (header) {
      data.push_back(texts_to_values(fields));
    } else {
      header = texts_to_values(fields);
    }
  });
  // Must come before the header test: an unreadable file also leaves the header empty and would
  // otherwise be reported as an empty one.
  if (!read) return file_error("找不到文件「" + path + "」");
  if (!header) return file_error("文件「" + path + "」是空的，没有表头");
  return table_value(std::move(*header), std::move(data));
}

// Every row's dict shares the header's key texts, as they are equal.
RunResult table_read_dicts(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("表格.读字典表格"));
  const std::string path = value_to_display_string(args[0]);
  std::optional<std::vector<Value>> header;
  ValueVector dicts;
  const bool read = read_csv_file(path, [&](std::span<const std::string> fields) {
    if (!header) {
      header = texts_to_values(fields);
      return;
    }
    Value dict = make_dict(header->size());
    // The header sets the width of each dict. With the header a, b, c, a row 1, 2 gives c an empty
    // text, while a row 1, 2, 3, 4 loses its 4.
    for (size_t j = 0; j < header->size(); ++j)
      insert_dict_entry(dict.as_dict(), (*header)[j],
                        Value::text(j < fields.size() ? std::string_view(fields[j]) : std::string_view()));
    dicts.push_back(std::move(dict));
  });
  if (!read) return file_error("找不到文件「" + path + "」");
  // A file with no rows, or with a header alone, gives an empty list here, whereas table_read
  // reports a file without a header as an error.
  return make_list(std::move(dicts));
}

// The failure of a write: the system's reason is not shown, save that the
// file is a standard stream kept for a protocol, which the script must hear
// of to print instead.
RunError write_failure(const std::string& path, int err) {
  if (err == kStandardStreamReserved) return file_error("没法写入文件「" + path + "」：" + os_error_text(err));
  return file_error("没法写入文件「" + path + "」");
}

RunResult table_write(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("表格.写表格"));
  const std::string path = value_to_display_string(args[0]);
  // The first row gets no special treatment, and rows may differ in length. Each row is converted
  // before the file is replaced, so a row that cannot be read as items fails the call with the old
  // file untouched.
  const std::vector<Value> rows = TVK_TRY(native_arg_to_items(args[1]));
  std::string content(kByteOrderMark);
  for (const Value& row : rows) {
    const std::vector<Value> cells = TVK_TRY(native_arg_to_items(row));
    append_csv_line(content, values_to_display_strings(cells));
  }
  if (const int err = replace_file_contents(path, content)) return write_failure(path, err);
  return Value::null();
}

RunResult table_write_dicts(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("表格.写字典表格"));
  const std::string path = value_to_display_string(args[0]);
  const std::vector<Value> items = TVK_TRY(native_arg_to_items(args[1]));
  if (items.empty()) return run_error(ErrorKind::TypeError, "「写字典表格」需要一个非空的字典列表");
  if (!items.front().is(Tag::Dict))
    return run_error(ErrorKind::TypeError,
                     "列表里的元素应该是字典，但出现了「" + value_to_display_string(items.front()) + "」");
  std::vector<Value> header;
  // The first dict alone fixes the columns and their order. For {a: 1, b: 2} followed by {b: 3, c:
  // 4} the header is a, b and the second line holds an empty cell and 3; c is dropped without an
  // error.
  for (const DictEntry& e : items.front().as_dict().entries()) header.push_back(e.key);
  std::string content(kByteOrderMark);
  append_csv_line(content, values_to_display_strings(header));
  // One buffer serves all the rows, so each cell has to be cleared before the search; otherwise a
  // dict lacking a key would repeat the value from the row above.
  std::vector<std::string> cells(header.size());
  for (const Value& item : items) {
    // Checked while the content is still only in memory, so a stray element late in the list
    // leaves the existing file as it was.
    if (!item.is(Tag::Dict)) return run_error(ErrorKind::TypeError, "列表里的元素应该是字典");
    const DictObject& dict = item.as_dict();
    for (size_t j = 0; j < header.size(); ++j) {
      cells[j].clear();
      for (const DictEntry& e : dict.entries())
        if (values_equal(e.key, header[j])) {
          cells[j] = value_to_display_string(e.value);
          break;
        }
    }
    append_csv_line(content, cells);
  }
  if (const int err = replace_file_contents(path, content)) return write_failure(path, err);
  return Value::null();
}

RunResult table_append(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("表格.追加"));
  const std::string path = value_to_display_string(args[0]);
  // The row is converted before the file is opened, so an argument that is not a row fails without
  // opening the file at all.
  const std::vector<Value> cells = TVK_TRY(native_arg_to_items(args[1]));
  std::string line;
  FileAppender out;
  if (const int err = out.open(path)) return write_failure(path, err);
  // Asked once what the script printed into the file is there.
  if (out.empty()) line = kByteOrderMark;
  // The row is added behind the byte-order mark, if there is one, so that both go out in the same
  // write.
  append_csv_line(line, values_to_display_strings(cells));
  const int err = out.write(line);
  if (const int closed = out.close(); err != 0 || closed != 0) return write_failure(path, err);
  return Value::null();
}

// ---- in memory -----------------------------------------------------------

Result<const TableObject*> arg_to_table(const Value& v) {
  // The pointer returned is borrowed from the argument, so it is good only while that value lives.
  // It is const because a table may be shared and must not change.
  if (!v.is(Tag::Table))
    return run_error(ErrorKind::TypeError, "需要一个表格，但得到了「" + value_to_display_string(v) + "」");
  return &v.as_table();
}

// Names are compared by display text, so the column argument need not be a text itself. When the
// header repeats a name, the leftmost column wins. The error lists the existing columns to help
// the script's author.
Result<size_t> find_table_column(const TableObject& table, const Value& column) {
  const std::string name = value_to_display_string(column);
  const std::vector<std::string> names = values_to_display_strings(table.header);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return i;
  std::string listed;
  for (size_t i = 0; i < names.size(); ++i) listed += (i ? "、" : "") + names[i];
  return run_error(ErrorKind::TypeError, "表格里没有「" + name + "」这一列（现有的列：" + listed + "）");
}

// A row shorter than the header reads as null in the missing columns, instead of being indexed
// past its end.
Value cell_at(const std::vector<Value>& row, size_t column) { return column < row.size() ? row[column] : Value::null(); }

// A cell read as a number: its display text, trimmed of white space, is a
// decimal literal or inf, infinity or nan.
std::optional<double> cell_number(const Value& cell) {
  const std::string text = value_to_display_string(cell);
  return parse_float_text(trim_white_space(text));
}

RunResult table_header(std::span<const Value> args, Host&) {
  const TableObject* t = TVK_TRY(arg_to_table(args[0]));
  return make_list(t->header);
}

RunResult table_rows(std::span<const Value> args, Host&) {
  const TableObject* t = TVK_TRY(arg_to_table(args[0]));
  ValueVector rows;
  rows.reserve(t->rows.size());
  for (const std::vector<Value>& row : t->rows) rows.push_back(make_list(row));
  return make_list(std::move(rows));
}

RunResult table_pick(std::span<const Value> args, Host&) {
  const TableObject* t = TVK_TRY(arg_to_table(args[0]));
  ValueVector out;
  out.reserve(t->rows.size());
  if (args[1].is_list()) {
    std::vector<size_t> columns;
    // All names are resolved before any row is visited, so an unknown column is an error even for
    // a table without rows. The picked cells follow the order of the list, and a name given twice
    // appears twice.
    for (const Value& name : args[1].as_list().items) columns.push_back(TVK_TRY(find_table_column(*t, name)));
    for (const std::vector<Value>& row : t->rows) {
      ValueVector picked;
      picked.reserve(columns.size());
      for (const size_t c : columns) picked.push_back(cell_at(row, c));
      out.push_back(make_list(std::move(picked)));
    }
  } else {
    const size_t c = TVK_TRY(find_table_column(*t, args[1]));
    // A single column name gives a flat list of values, while a list holding one name gives a list
    // of one-cell lists.
    for (const std::vector<Value>& row : t->rows) out.push_back(cell_at(row, c));
  }
  return make_list(std::move(out));
}

RunResult table_filter(std::span<const Value> args, Host&) {
  const TableObject* t = TVK_TRY(arg_to_table(args[0]));
  const size_t c = TVK_TRY(find_table_column(*t, args[1]));
  std::vector<std::vector<Value>> rows;
  // Compares the values themselves, not their display texts as the column lookup does. A cell
  // missing from a short row takes part as null.
  for (const std::vector<Value>& row : t->rows)
    if (values_equal(cell_at(row, c), args[2])) rows.push_back(row);
  return table_value(t->header, std::move(rows));
}

// Numbers first, then NaN numbers (unordered among themselves), then texts.
enum class KeyClass : uint8_t { Number, NaN, Text };

// Computed once per row, so that the sort does not parse the cell again at each comparison. The
// text stays empty for numbers, and the number means nothing for texts.
struct CellSortKey {
  KeyClass kind;
  double number;
  std::string text;
};

CellSortKey sort_key_of(const Value& cell) {
  std::string text = value_to_display_string(cell);
  // White space is trimmed only for the number test: " 12 " sorts as 12, but a text keeps its
  // surrounding spaces in its key.
  if (std::optional<double> n = parse_float_text(trim_white_space(text)))
    return {std::isnan(*n) ? KeyClass::NaN : KeyClass::Number, *n, std::string()};
  return {KeyClass::Text, 0, std::move(text)};
}

// -1, 0 or 1, a strict weak order: NaN keys sit together behind the other
// numbers rather than unordered against each of them.
int compare_keys(const CellSortKey& a, const CellSortKey& b) {
  // Relies on the declaration order of KeyClass, so reordering the enumerators changes the sort
  // order.
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  if (a.kind == KeyClass::Number) return a.number < b.number ? -1 : (b.number < a.number ? 1 : 0);
  if (a.kind == KeyClass::NaN) return 0;
  // Compares bytes, which for UTF-8 is code point order, not a language's dictionary order.
  const int c = a.text.compare(b.text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

RunResult table_sort_by(std::span<const Value> args, Host&) {
  const TableObject* t = TVK_TRY(arg_to_table(args[0]));
  const size_t c = TVK_TRY(find_table_column(*t, args[1]));
  // Only a real boolean true reverses the order; another kind of value in that place is ignored
  // and sorts ascending.
  const bool descending = args.size() > 2 && args[2].is(Tag::Bool) && args[2].as_bool();
  std::vector<CellSortKey> keys;
  keys.reserve(t->rows.size());
  for (const std::vector<Value>& row : t->rows) keys.push_back(sort_key_of(cell_at(row, c)));
  // Row indexes are sorted instead of rows, which keeps each index matched to its key and leaves
  // the source table alone.
  std::vector<size_t> order(t->rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int cmp = compare_keys(keys[a], keys[b]);
    // Flipping the test, rather than reversing the finished order, keeps equal rows in their
    // original sequence in both directions. The cells 10, x, 9 give 9, 10, x ascending and x, 10,
    // 9 descending, so texts lead when descending.
    return descending ? cmp > 0 : cmp < 0;
  });
  std::vector<std::vector<Value>> rows;
  rows.reserve(order.size());
  for (const size_t i : order) rows.push_back(t->rows[i]);
  return table_value(t->header, std::move(rows));
}

RunResult table_summary(std::span<const Value> args, Host&) {
  const TableObject* t = TVK_TRY(arg_to_table(args[0]));
  const size_t c = TVK_TRY(find_table_column(*t, args[1]));
  // Without rows the average would be a division by zero and the extremes would stay at their
  // infinite starting values.
  if (t->rows.empty())
    return run_error(ErrorKind::TypeError, "表格没有数据行，没法汇总「" + value_to_display_string(args[1]) + "」");
  // Negative zero is the true neutral start for a floating-point sum: a column holding only -0
  // then totals -0, where starting from 0 would give 0.
  double sum = -0.0;
  double high = -INFINITY;
  double low = INFINITY;
  for (const std::vector<Value>& row : t->rows) {
    const Value cell = cell_at(row, c);
    const std::optional<double> n = cell_number(cell);
    if (!n)
      return run_error(ErrorKind::TypeError, "列「" + value_to_display_string(args[1]) + "」里有不是数字的值「" +
                                                 value_to_display_string(cell) + "」，没法汇总");
    sum += *n;
    // NaN has already entered the sum, so 总和 and 平均 become NaN, while 最大 and 最小 cover the other
    // numbers. A column of nothing but NaN leaves them at negative and positive infinity.
    if (std::isnan(*n)) continue;
    high = std::max(high, *n);
    low = std::min(low, *n);
  }
  const double count = static_cast<double>(t->rows.size());
  std::vector<DictEntry> pairs;
  pairs.push_back({Value::text("个数"), Value::integer(static_cast<int64_t>(t->rows.size()))});
  pairs.push_back({Value::text("总和"), Value::from_double(sum)});
  pairs.push_back({Value::text("平均"), Value::from_double(sum / count)});
  pairs.push_back({Value::text("最大"), Value::from_double(high)});
  pairs.push_back({Value::text("最小"), Value::from_double(low)});
  return dict_value_from_pairs(std::move(pairs));
}

RunResult table_transpose(std::span<const Value> args, Host&) {
  const std::vector<Value> rows = TVK_TRY(native_arg_to_items(args[0]));
  std::vector<std::vector<Value>> columns;
  for (const Value& row : rows) {
    std::vector<Value> cells = TVK_TRY(native_arg_to_items(row));
    // The widest row seen so far sets the number of columns; growing the list keeps what earlier
    // rows have already put in.
    if (cells.size() > columns.size()) columns.resize(cells.size());
    // Short rows are not padded, so later cells close the gap: [[1], [2, 3]] becomes [[1, 2],
    // [3]], with 3 first in its list although it came from the second row.
    for (size_t j = 0; j < cells.size(); ++j) columns[j].push_back(std::move(cells[j]));
  }
  std::vector<Value> out;
  out.reserve(columns.size());
  for (std::vector<Value>& column : columns) out.push_back(make_list(std::move(column)));
  return make_list(std::move(out));
}

// The number after the parameter names is how many of them are required. 排序按 names three but
// requires two, which is why table_sort_by tests args.size() before reading args[2]; the other
// functions index their arguments directly.
constexpr NativeFunctionDef kTableFunctions[] = {
    {"读表格", {"路径"}, 1, false, table_read, "读一个 CSV 文件成表格：第一行是表头，其余是数据行，格子都是文本。"},
    {"写表格", {"路径", "行列表"}, 2, false, table_write, "把一组行写成 CSV 文件（第一行通常是表头），格子按显示文本写出。"},
    {"写字典表格", {"路径", "字典列表"}, 2, false, table_write_dicts, "把字典列表写成 CSV 文件：第一个字典的键是表头。"},
    {"读字典表格", {"路径"}, 1, false, table_read_dicts, "读一个 CSV 文件成字典列表，每个数据行一个字典，键是表头。"},
    {"追加", {"路径", "行"}, 2, false, table_append, "在 CSV 文件末尾追加一行；文件不存在时新建。"},
    {"表头", {"t"}, 1, false, table_header, "取出表格的表头（列名列表）。"},
    {"数据行", {"t"}, 1, false, table_rows, "取出表格的全部数据行，每行一个列表。"},
    {"挑选", {"t", "列"}, 2, false, table_pick, "取出一列的值；列给成列表时每行取出这几列：挑选(t, [\"姓名\", \"年龄\"])。"},
    {"筛选", {"t", "列名", "值"}, 3, false, table_filter, "留下某列等于给定值的行，得到新表格：筛选(t, \"城市\", \"北京\")。"},
    {"排序按", {"t", "列名", "倒序"}, 2, false, table_sort_by, "按某列排序得到新表格：数字在前按大小，其余按文本；倒序为真时反过来。"},
    {"汇总", {"t", "列名"}, 2, false, table_summary, "汇总一列数字，得到个数、总和、平均、最大、最小。"},
    {"转置", {"行列表"}, 1, false, table_transpose, "行列互换：转置([[1, 2, 3], [4]]) → [[1, 4], [2], [3]]。"},
};
static_assert(native_rows_well_formed(kTableFunctions));

}  // namespace

const NativeModule kTableModule{"表格", NativeFamily::Library, kTableFunctions};

}  // namespace tovik
