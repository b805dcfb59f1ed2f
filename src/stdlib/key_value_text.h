// The key-value text of configuration files: one `key = value` entry a
// line, "#" comment lines, no sections and no continuation lines.
//
// Reading: lines end at "\n" (a "\r" before it is trimmed away with the
// other white space, Unicode's included); blank lines and lines whose first
// character is "#" are skipped; an entry splits at the first occurrence of
// the separator, key and value trimmed. A value wholly enclosed in one kind
// of quote is the text between them, taken as written: a backslash means
// nothing, so a hand-written "C:\new\temp" stays that path. The one
// exception is \" inside double quotes, which stands for a double quote: it
// is how the writer puts a quote inside quotes. An unquoted value ends at a
// "#" outside quotes.
//
// Writing: a value with a "#", outer white space or a leading quote is
// written in double quotes, each double quote in it as \"; any other value
// as it is. The reader pairs a backslash only with the quote right after
// it, so every value without a line feed reads back as written. A value
// with a line feed, and a key that would not read back (empty, "#" first,
// outer white space, a line break, or holding the separator), cannot be
// written at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/expected.h"

namespace tovik {

struct KeyValueEntry {
  std::string key;
  std::string value;
};

// Why a line is no entry; `line` counts from 1, blank and comment lines too.
struct KeyValueLineError {
  enum class Kind { NoSeparator, EmptyKey };
  Kind kind = Kind::NoSeparator;
  size_t line = 0;
  std::string trimmed;  // the line without its outer white space
};

// The entries in file order. `separator` is not empty.
Expected<std::vector<KeyValueEntry>, KeyValueLineError> parse_key_value_text(std::string_view text,
                                                                            std::string_view separator);

// The separator that reads back a file written with `written`: the
// separator trimmed (" = " is read with "="). A separator of white space
// alone reads nothing back (an empty value would vanish with it).
std::string_view key_value_read_separator(std::string_view written);

// The value as it is written: unchanged, or quoted and escaped when it would
// not read back as itself otherwise.
std::string key_value_written_value(std::string_view value);

// Why an entry cannot be written so that it reads back unchanged.
enum class KeyValueFault { Key, Value };

// The line of one entry (without its line break), or which of key and
// value cannot be written with this separator so that it reads back.
// `separator` holds a character other than white space and no line feed.
Expected<std::string, KeyValueFault> key_value_line(std::string_view key, std::string_view value,
                                                    std::string_view separator);

}  // namespace tovik
