// The bytecode document writer: everything is appended to one growing
// string, and the checksum is patched in once the payload is written, so the
// payload is never copied.
#include "frontend/bytecode/serialize.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "contract/bytecode_format.h"
#include "contract/opcodes.h"
#include "support/digest/digest.h"
#include "support/json/json_out.h"
#include "support/text/float_text.h"

namespace tovik {
namespace {

// Integers within ±(2^53 − 1) survive any JSON reader that reads numbers as
// doubles; int constants outside it are written as digit text.
constexpr int64_t kMaxExactJsonInteger = 9007199254740991;

// The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits the
// buffer and its error code needs no check. to_chars writes no terminator; res.ptr marks the end
// of the digits.
void append_int(std::string& out, int64_t n) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

// The document's string quoting is the JSON writers' quoting: the same
// escapes, everything above U+001F (bar " and \) copied as raw bytes.
void append_quoted(std::string& out, std::string_view text) { append_quoted_json_string(out, text); }

void append_string_list(std::string& out, std::span<const std::string> texts) {
  out.push_back('[');
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(',');
    append_quoted(out, texts[i]);
  }
  out.push_back(']');
}

void append_int_list(std::string& out, std::span<const int64_t> values) {
  out.push_back('[');
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out.push_back(',');
    append_int(out, values[i]);
  }
  out.push_back(']');
}

// Writes one flat run of numbers, six per instruction, with no brackets of its own: instruction k
// starts at element 6k, so two instructions give 12 numbers. A reader has to split the run by that
// stride, so a field added or moved here changes the format. stmt_line is left out.
void append_instructions(std::string& out, std::span<const Instruction> instrs) {
  for (size_t i = 0; i < instrs.size(); ++i) {
    const Instruction& ins = instrs[i];
    if (i) out.push_back(',');
    append_int(out, ins.op);
    out.push_back(',');
    append_int(out, ins.a);
    out.push_back(',');
    append_int(out, ins.b);
    out.push_back(',');
    append_int(out, ins.c);
    out.push_back(',');
    append_int(out, ins.line);
    out.push_back(',');
    append_int(out, ins.col);
  }
}

void append_constant(std::string& out, const Constant& c) {
  switch (c.kind) {
    case Constant::Kind::None: out += R"({"t":"none"})"; return;
    // The tag alone carries the truth value, so there is no "v" member.
    case Constant::Kind::Bool: out += c.bool_value ? R"({"t":"true"})" : R"({"t":"false"})"; return;
    case Constant::Kind::Int: {
      // 9007199254740991 is written as a bare number, 9007199254740992 as "9007199254740992" in
      // quotes. The tag stays "int" in both cases, so a reader must accept a number or a string
      // under "v".
      bool exact = c.int_value >= -kMaxExactJsonInteger && c.int_value <= kMaxExactJsonInteger;
      out += R"({"t":"int","v":)";
      if (!exact) out.push_back('"');
      append_int(out, c.int_value);
      if (!exact) out.push_back('"');
      out.push_back('}');
      return;
    }
    // Shares the "int" tag and the quoted form with integers beyond the exact range, so the
    // document does not tell the two kinds apart.
    case Constant::Kind::BigInt:
      out += R"({"t":"int","v":)";
      append_quoted(out, c.text);
      out.push_back('}');
      return;
    case Constant::Kind::Float: {
      out += R"({"t":"float","v":)";
      double d = c.float_value;
      // NaN and the infinities are written as bare words, which standard JSON does not have, so
      // the reader's number parsing must know these three spellings.
      if (std::isnan(d)) {
        out += "NaN";
      } else if (std::isinf(d)) {
        out += d > 0 ? "Infinity" : "-Infinity";
      } else {
        out += float_to_repr_string(d);
      }
      out.push_back('}');
      return;
    }
    case Constant::Kind::Str:
      out += R"({"t":"str","v":)";
      append_quoted(out, c.text);
      out.push_back('}');
      return;
  }
}

// The separating comma is part of each key literal after the first, so moving or removing a member
// means keeping the commas right by hand. The order of members also decides the payload bytes and
// with them the checksum.
void append_code(std::string& out, const CodeObject& code) {
  out += R"({"name":)";
  append_quoted(out, code.name);
  out += R"(,"params":)";
  append_string_list(out, code.params);
  out += R"(,"param_idx":)";
  append_int_list(out, code.param_idx);
  out += R"(,"param_local":)";
  append_int_list(out, code.param_local);
  out += R"(,"param_cell":)";
  append_int_list(out, code.param_cell);
  out += R"(,"param_kind":)";
  append_int_list(out, code.param_kind);
  out += R"(,"nlocals":)";
  append_int(out, static_cast<int64_t>(code.nlocals));
  out += R"(,"local_names":)";
  append_string_list(out, code.local_names);
  out += R"(,"cellvars":)";
  append_string_list(out, code.cellvars);
  out += R"(,"freevars":)";
  append_string_list(out, code.freevars);
  out += R"(,"firstlineno":)";
  append_int(out, static_cast<int64_t>(code.firstlineno));
  out += R"(,"local_hints":{)";
  // A map has no running index to test, so a flag keeps the comma away from the first entry.
  bool first = true;
  for (const auto& [slot, hint] : code.local_hints) {  // std::map: ascending slot
    if (!first) out.push_back(',');
    first = false;
    // JSON object keys must be strings, so slot 3 is written as "3" here, although slots are plain
    // numbers elsewhere in the document.
    out.push_back('"');
    append_int(out, slot);
    out += "\":";
    append_quoted(out, hint);
  }
  out += R"(},"instrs":[)";
  append_instructions(out, code.instrs);
  out += "]}";
}

// Appends exactly the text the checksum covers, from its opening to its closing brace. Output has
// to depend on the program alone for equal programs to get equal checksums.
void append_payload(std::string& out, const BytecodeProgram& program) {
  out += R"({"consts":[)";
  for (size_t i = 0; i < program.consts.size(); ++i) {
    if (i) out.push_back(',');
    append_constant(out, program.consts[i]);
  }
  out += R"(],"names":)";
  append_string_list(out, program.names);
  out += R"(,"kw_names":[)";
  for (size_t i = 0; i < program.kw_names.size(); ++i) {
    if (i) out.push_back(',');
    append_string_list(out, program.kw_names[i]);
  }
  out += R"(],"codes":[)";
  for (size_t i = 0; i < program.codes.size(); ++i) {
    if (i) out.push_back(',');
    append_code(out, program.codes[i]);
  }
  out += R"(],"main":)";
  append_int(out, static_cast<int64_t>(program.main));
  out += R"(,"filename":)";
  append_quoted(out, program.filename);
  out.push_back('}');
}

}  // namespace

// Writes the header, a placeholder for the checksum, the payload, then the real checksum over the
// placeholder. The opcode names go into the header, outside the bytes that are hashed.
std::string serialize_bytecode(const BytecodeProgram& program) {
  static constexpr size_t kDigestLength = 64;
  std::string out;
  out += R"({"format":)";
  append_quoted(out, kBytecodeFormat);
  out += R"(,"version":)";
  append_int(out, kBytecodeVersion);
  out += R"(,"opcode_names":[)";
  for (size_t i = 0; i < kOpcodeNames.size(); ++i) {
    if (i) out.push_back(',');
    append_quoted(out, kOpcodeNames[i]);
  }
  out += R"(],"checksum":")";
  // Kept as an offset, not a pointer, because the string may reallocate while the payload is
  // appended.
  size_t digest_at = out.size();
  // The placeholder is as long as the digest, 32 bytes as 64 hex digits, so filling it in later
  // moves nothing behind it.
  out.append(kDigestLength, '0');
  out += R"(","payload":)";
  size_t payload_at = out.size();
  append_payload(out, program);
  // Taken before the outer closing brace is appended, so the hash covers the payload object and
  // nothing after it. The view spares a copy of the payload.
  std::string digest = sha256_hex(std::string_view(out).substr(payload_at));
  std::memcpy(out.data() + digest_at, digest.data(), kDigestLength);
  out.push_back('}');
  return out;
}

// The disassembler uses this for string constants, so a listing shows the same escapes as the
// document, and a text holding a line feed stays on one line.
std::string quote_bytecode_string(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

std::string string_list_json(std::span<const std::string> texts) {
  std::string out;
  append_string_list(out, texts);
  return out;
}

std::string int_list_json(std::span<const int64_t> values) {
  std::string out;
  append_int_list(out, values);
  return out;
}

// Unlike the two list functions above, this returns the bare numbers without brackets, and an
// empty span gives an empty string, not "[]".
std::string flatten_instructions(std::span<const Instruction> instrs) {
  std::string out;
  append_instructions(out, instrs);
  return out;
}

}  // namespace tovik
