// The error catalogue's two commands: 错误 (also --errcode), which explains a
// code or lists them all, and --dump-errcodes, the whole catalogue as JSON.
// Both read the rows of contract/error_catalog.h and nothing else.
#pragma once

#include <string>
#include <string_view>

namespace tovik {

// What the 错误 command prints on standard output and standard error,
// written as they are without an added line end, and its exit status.
struct ErrcodeCommandOutput {
  std::string out;
  std::string err;
  int status = 0;
};

// `word` is what followed the command, empty when nothing did: blank gives
// the overview of every section, a code its explanation, anything else the
// refusal with status 2.
ErrcodeCommandOutput run_errcode_command(std::string_view word);

// The code the command looks up for a word: trimmed of Unicode white space,
// ASCII letters upper-cased, "E" put in front when missing, and two to four
// character codes of digits padded to four digits (301, e301 and E301 all
// give E0301).
std::string normalize_error_code_word(std::string_view word);

// The catalogue as one line of JSON: {"sections":[...],"codes":[...],"info":[...]}.
std::string dump_errcodes_json();

}  // namespace tovik
