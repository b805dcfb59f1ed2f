// The reading of a JSON message that is not held: one too long to keep, or
// one the memory could not hold or parse (the agent server's line, the
// debug adapter's and the language server's frame). The text passes once,
// in pieces of any size, and is kept nowhere; what is kept is what the
// answer to it turns on: whether the text is a message at all, and the
// texts of two members of the object it holds, its id and its name (the
// agent server's and the language server's "id" and "method", the debug
// adapter's "seq" and "command").
//
// It reads exactly as its reader reads a text it holds: parse_json
// (support/json/json.h: its white space, escapes, numbers, 128-bit integers
// and depth limit), one JSON text with nothing after it, and as the rules
// say, white space in Unicode's sense taken off both ends first (the agent
// server trims its line) and bytes that are not UTF-8 read as U+FFFD
// (invalid bytes inside a string are characters of it, anywhere else they
// are no JSON), or a text with any such byte no message (the language
// server refuses one). Of the object's members the last of each key
// counts, as the reader keeps it, and keys are compared as read ("\u0069d"
// is "id"). So a text that its reader, holding it, would take for a
// message is one here, with the same id and name, and every other text is
// not.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/json.h"

namespace tovik {

// What a scan keeps, and how the reader it stands in for reads.
struct JsonHeadRules {
  // The member kept whatever its value (a request's id), and the one kept
  // only where its value is a JSON string (its method): ASCII names of at
  // most 8 bytes.
  std::string_view id;
  std::string_view name;
  // White space in Unicode's sense may stand around the value, or only
  // JSON's.
  bool unicode_space_around = false;
  // Bytes that are not UTF-8 read as U+FFFD, or make the text no message.
  bool lossy_utf8 = true;
};

class JsonHeadScan {
 public:
  explicit JsonHeadScan(const JsonHeadRules& rules) : rules_(rules) {}

  // The next bytes of the text.
  void feed(std::string_view piece);
  // The text has ended.
  void finish();

  // After finish: whether the text holds one JSON text, with only white
  // space around it: a message (not necessarily an object).
  bool is_message() const noexcept { return at_ == At::Done; }
  // The text of the last top-level id member as it stands in the text,
  // none when the message has none or is no object.
  const std::optional<std::string>& id_text() const noexcept { return kept_[kId]; }
  // The same of the name member where its value is a JSON string; where
  // its value is anything else the name is none and its text is not kept.
  const std::optional<std::string>& name_text() const noexcept { return kept_[kName]; }
  // Whether a member's text that the answer needs could not be held for
  // want of memory (an id of many megabytes).
  bool lost() const noexcept { return lost_[kId] || lost_[kName]; }

 private:
  enum class At : uint8_t {
    Lead,        // before the value: white space
    Value,       // where a value starts
    FirstItem,   // after '[': a value or ']'
    FirstKey,    // after '{': a key or '}'
    Key,         // after a comma in an object: a key
    Colon,       // after a key
    AfterValue,  // after a value inside an array or object: a comma or the close
    String,      // inside a string, a key or a value
    Escape,      // after a backslash in a string
    Hex,         // inside a \u escape's four digits
    Number,
    Word,        // inside true, false or null
    Trail,       // after the value: white space
    Done,        // finished, one message
    Failed,      // no message: no JSON, nothing but white space, or cut short
  };
  static constexpr int kId = 0, kName = 1, kNone = -1;

  // Takes the byte at piece[i]; the index of the next byte to take (i
  // itself where the byte ends a number and starts what follows).
  size_t step(std::string_view piece, size_t i);
  // A byte outside a string that is not ASCII, or ASCII white space in
  // Unicode's sense but not JSON's, where only white space may stand.
  void step_outside_text(unsigned char byte);
  void begin_value(std::string_view piece, size_t i);
  void end_value(std::string_view piece, size_t end);
  bool end_number();
  void take_key_char(char32_t c) noexcept;
  void keep(std::string_view piece, size_t end);
  // Under strict UTF-8: notes a piece whose bytes are not UTF-8, a
  // sequence cut at its end carried to the next.
  void check_utf8(std::string_view piece);

  JsonHeadRules rules_;
  At at_ = At::Lead;
  // The open arrays and objects, innermost last: whether each is an object.
  std::bitset<kJsonMaxDepth> objects_;
  size_t depth_ = 0;

  // The string being read: a key or a value, and of a key of the message's
  // own object (depth 1) its first characters, to tell the two names.
  bool in_key_ = false;
  char key_[8] = {};
  size_t key_size_ = 0;
  bool key_may_match_ = false;
  char32_t hex_unit_ = 0;
  int hex_left_ = 0;

  // The number being read, as parse_json scans one.
  bool negative_ = false, point_ = false, exponent_ = false, sign_allowed_ = false, too_large_ = false;
  size_t int_digits_ = 0, frac_digits_ = 0, exp_digits_ = 0;
  unsigned __int128 magnitude_ = 0;

  std::string_view word_;
  size_t word_at_ = 0;

  // A character outside the strings begun and not complete yet.
  unsigned char pending_[4] = {};
  size_t pending_size_ = 0;

  // Under strict UTF-8: a sequence the last piece cut, and whether a byte
  // that is not UTF-8 was met.
  char carry_[4] = {};
  size_t carry_size_ = 0;
  bool not_utf8_ = false;

  // The member of the message's object whose value comes next (kId,
  // kName or kNone), the one whose value is being kept, and from where
  // in the piece being taken.
  int next_member_ = kNone;
  int keeping_ = kNone;
  size_t keep_from_ = 0;
  std::optional<std::string> kept_[2];
  bool lost_[2] = {false, false};
};

}  // namespace tovik
