// The agent server's reading of a line it does not hold (mcp/server.h): one
// too long to keep, or one the memory could not hold or parse. The line
// passes once, in pieces of any size, and is kept nowhere; what is kept is
// what its answer turns on (McpRequestHead, mcp/protocol.h): whether the
// line is a message at all, and the texts of the "id" and "method" members
// of the object it holds.
//
// It reads exactly as the server reads a line it holds (read_mcp_line,
// mcp/protocol.h): the bytes as UTF-8 with U+FFFD in place of what is not
// (invalid bytes inside a string are characters of it, anywhere else they
// are no JSON), white space in Unicode's sense taken off both ends, then
// one JSON text as parse_json reads it (support/json/json.h: its white
// space, escapes, numbers, 128-bit integers and depth limit), with nothing
// after it. Of the object's members
// the last of each key counts, as the reader keeps it, and keys are
// compared as read ("\u0069d" is "id"). So a line that the server, holding
// it, would take for a message is one here, with the same id and method,
// and every other line is not.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/json.h"

namespace tovik {

class McpLineScan {
 public:
  // The next bytes of the line.
  void feed(std::string_view piece);
  // The line has ended (its LF, if any, fed with it).
  void finish();

  // After finish: whether the line holds one JSON text, with only white
  // space around it: a message (not necessarily an object).
  bool is_message() const noexcept { return at_ == At::Done; }
  // The text of the last top-level "id" member as it stands in the line,
  // none when the message has none or is no object.
  const std::optional<std::string>& id_text() const noexcept { return kept_[kId]; }
  // The same of "method" where its value is a JSON string; where its value
  // is anything else the method is none (`method_is_text` false) and its
  // text is not kept.
  const std::optional<std::string>& method_text() const noexcept { return kept_[kMethod]; }
  // Whether a member's text that the answer needs could not be held for
  // want of memory (an id of many megabytes): then the line gets no answer,
  // as a message whose reply cannot be held gets none.
  bool lost() const noexcept { return lost_[kId] || lost_[kMethod]; }

 private:
  enum class At : uint8_t {
    Lead,        // before the value: white space in Unicode's sense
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
    Trail,       // after the value: white space in Unicode's sense
    Done,        // finished, one message
    Failed,      // no message: no JSON, nothing but white space, or cut short
  };
  static constexpr int kId = 0, kMethod = 1, kNone = -1;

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

  At at_ = At::Lead;
  // The open arrays and objects, innermost last: whether each is an object.
  std::bitset<kJsonMaxDepth> objects_;
  size_t depth_ = 0;

  // The string being read: a key or a value, and of a key of the message's
  // own object (depth 1) its first characters, to tell "id" and "method".
  bool in_key_ = false;
  char key_[6] = {};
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

  // The member of the message's object whose value comes next (kId,
  // kMethod or kNone), the one whose value is being kept, and from where
  // in the piece being taken.
  int next_member_ = kNone;
  int keeping_ = kNone;
  size_t keep_from_ = 0;
  std::optional<std::string> kept_[2];
  bool lost_[2] = {false, false};
};

}  // namespace tovik
