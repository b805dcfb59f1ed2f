// The CSV text of table files: one dialect, no options. Fields are separated
// by commas and quoted with double quotes (a quote inside doubled); output
// lines end in CR LF, input lines may end in CR LF, LF or a lone CR. Fields
// are texts only. Parsing accepts every text and never fails: an
// unterminated quoted field runs to the end of the text, and text after a
// closing quote joins the same field. Rows may differ in length; an empty
// line gives a row with no field, and a final line end adds no row.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

using CsvRow = std::vector<std::string>;

// Hands the rows of a whole CSV text (valid UTF-8, byte-order mark already
// removed) to `take_row` one by one, in order, as each is read; the fields
// are valid until the next row. A reader that keeps the rows in a form of
// its own so never holds a second copy of the whole table.
void for_each_csv_row(std::string_view text, const std::function<void(std::span<const std::string>)>& take_row);

// The rows of a whole CSV text, as for_each_csv_row reads them.
std::vector<CsvRow> parse_csv_text(std::string_view text);

// Appends one line, CR LF included, holding `fields`: a field with a comma,
// a quote, CR or LF is quoted, every other one written as it is.
void append_csv_line(std::string& out, const std::vector<std::string>& fields);

}  // namespace tovik
