/*
 * Pins the exact text that a bytecode program is serialized to. Programs are built by hand and
 * passed to serialize_bytecode, which writes a header with the opcode names and a checksum, then
 * the payload. Member order is part of the format, and the helpers rely on it to cut single
 * members out of the text. Constants, strings and lists are checked piece by piece first, then a
 * whole program against a stored document and a known digest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "contract/opcodes.h"
#include "frontend/bytecode/bytecode.h"
#include "frontend/bytecode/serialize.h"

namespace tovik {
namespace {

Instruction ins(Op op, int64_t a = 0, int64_t b = 0, int64_t c = 0, int64_t line = 1, int64_t col = 1) {
  Instruction i;
  i.op = static_cast<int64_t>(op);
  i.a = a;
  i.b = b;
  i.c = c;
  i.line = line;
  i.col = col;
  return i;
}

// The text between `"key":` and the next member of the payload.
std::string member_text(const std::string& doc, const std::string& key, const std::string& next_key) {
  // The opening quote is part of the search, so looking for names does not stop inside kw_names.
  size_t start = doc.find("\"" + key + "\":");
  EXPECT_NE(start, std::string::npos) << key;
  // Skips the key, its two quotes and the colon: consts takes 6 + 3 = 9 characters.
  start += key.size() + 3;
  // next_key has to be the member that directly follows, or the cut takes in the members between.
  size_t end = doc.find(",\"" + next_key + "\":", start);
  EXPECT_NE(end, std::string::npos) << next_key;
  return doc.substr(start, end - start);
}

// Goes through a whole program, since the constant is then written just as in a real document.
// With a single constant the array holds no comma, and dropping its brackets leaves the bare
// object.
std::string constant_text(Constant c) {
  BytecodeProgram p;
  p.consts.push_back(std::move(c));
  std::string consts = member_text(serialize_bytecode(p), "consts", "names");
  return consts.substr(1, consts.size() - 2);  // without the array brackets
}

// A small program that touches every part of the format: all constant kinds,
// a Chinese name, a keyword list, a function with cells, defaults, hints out
// of order and positions beyond column 1.
BytecodeProgram small_program() {
  BytecodeProgram p;
  // The instructions below refer to these by index: 3 is the integer 1, 6 is 2.5 and 8 is the
  // string. Inserting a constant earlier in the list would shift them.
  p.consts = {Constant::none(),
              Constant::of_bool(true),
              Constant::of_bool(false),
              Constant::of_int(1),
              Constant::of_int(-9007199254740992),
              Constant::of_big_int("123456789012345678901234567890"),
              Constant::of_float(2.5),
              Constant::of_float(std::numeric_limits<double>::infinity()),
              Constant::of_str("你好\n\"世界\"")};
  p.names = {"打印", "f", "键"};
  p.kw_names = {{"键"}};

  CodeObject module;
  module.name = "<模块>";
  module.firstlineno = 1;
  module.instrs = {ins(Op::LOAD_CONST, 3, 0, 0, 1, 9),  ins(Op::MAKE_FUNCTION, 1, 0, 1, 1, 1),
                   ins(Op::STORE_GLOBAL, 1, 0, 0, 1, 1), ins(Op::LOAD_GLOBAL, 0, 0, 0, 3, 1),
                   ins(Op::LOAD_CONST, 8, 0, 0, 3, 4),   ins(Op::LOAD_CONST, 6, 0, 0, 3, 10),
                   ins(Op::CALL, 1, 0, 0, 3, 3),         ins(Op::STORE_LAST, 0, 0, 0, 3, 1),
                   ins(Op::HALT)};
  module.instrs[3].stmt_line = 3;  // compiler-only, never written

  CodeObject f;
  f.name = "f";
  f.params = {"x", "y"};
  // Indexes into names, where x and y land at 3 and 4 once they are appended below.
  f.param_idx = {3, 4};
  // Parallel to params, with -1 for "not here": x lives in local slot 0 and y in cell 0, matching
  // local_names and cellvars.
  f.param_local = {0, -1};
  f.param_cell = {-1, 0};
  f.param_kind = {0, 0};
  f.nlocals = 1;
  f.local_names = {"x"};
  f.cellvars = {"y"};
  f.firstlineno = 1;
  f.local_hints = {{10, "十"}, {2, "二"}};
  f.instrs = {ins(Op::LOAD_FAST, 0, 0, 0, 2, 5), ins(Op::RETURN, 0, 0, 0, 2, 5)};

  // Order matters: main is 0, so the module has to come first, and f becomes code object 1.
  p.codes = {module, f};
  p.names.push_back("x");
  p.names.push_back("y");
  p.main = 0;
  p.filename = "示例.qj";
  return p;
}

// Binary mode keeps the bytes as stored, with no newline translation. A file that cannot be opened
// yields an empty string, which the golden test checks for before comparing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Integers are bare numbers up to 9007199254740991 (2^53 - 1) in either direction and quoted
// strings beyond that, because a reader that holds numbers as doubles could not keep larger ones
// exact. Floats keep a decimal point or an exponent, so 100.0 is not mistaken for an integer, and
// negative zero keeps its sign. NaN and the infinities are bare words, which strict JSON does not
// allow.
TEST(SerializeConstants, EveryKindAndTheIntegerRangeRule) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Constant constant;
    std::string expected;
  };
  std::vector<Case> cases = {
      {Constant::none(), R"({"t":"none"})"},
      {Constant::of_bool(true), R"({"t":"true"})"},
      {Constant::of_bool(false), R"({"t":"false"})"},
      {Constant::of_int(0), R"({"t":"int","v":0})"},
      {Constant::of_int(-7), R"({"t":"int","v":-7})"},
      {Constant::of_int(9007199254740991), R"({"t":"int","v":9007199254740991})"},
      {Constant::of_int(9007199254740992), R"({"t":"int","v":"9007199254740992"})"},
      {Constant::of_int(-9007199254740991), R"({"t":"int","v":-9007199254740991})"},
      {Constant::of_int(-9007199254740992), R"({"t":"int","v":"-9007199254740992"})"},
      {Constant::of_int(std::numeric_limits<int64_t>::min()), R"({"t":"int","v":"-9223372036854775808"})"},
      {Constant::of_int(std::numeric_limits<int64_t>::max()), R"({"t":"int","v":"9223372036854775807"})"},
      {Constant::of_big_int("99999999999999999999999"), R"({"t":"int","v":"99999999999999999999999"})"},
      {Constant::of_float(100.0), R"({"t":"float","v":100.0})"},
      {Constant::of_float(1e16), R"({"t":"float","v":1e+16})"},
      {Constant::of_float(0.0001), R"({"t":"float","v":0.0001})"},
      {Constant::of_float(0.00001), R"({"t":"float","v":1e-05})"},
      {Constant::of_float(-0.0), R"({"t":"float","v":-0.0})"},
      {Constant::of_float(-2.5e-07), R"({"t":"float","v":-2.5e-07})"},
      {Constant::of_float(std::nan("")), R"({"t":"float","v":NaN})"},
      {Constant::of_float(inf), R"({"t":"float","v":Infinity})"},
      {Constant::of_float(-inf), R"({"t":"float","v":-Infinity})"},
      {Constant::of_str(""), R"({"t":"str","v":""})"},
      {Constant::of_str("名字"), R"({"t":"str","v":"名字"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(constant_text(c.constant), c.expected);
}

TEST(SerializeStrings, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  // The literal is split before f because a hex escape takes every hex digit that follows: "\x01f"
  // would be the single character 0x1f.
  EXPECT_EQ(quote_bytecode_string("a\"b\\c\td\ne\x01" "f"), R"("a\"b\\c\td\ne\u0001f")");
  EXPECT_EQ(quote_bytecode_string("\b\f\r\x1b\x1f"), R"("\b\f\r\u001b\u001f")");
  // The length is given explicitly, since a string built from the pointer alone would end at the
  // null and be empty.
  EXPECT_EQ(quote_bytecode_string(std::string("\0", 1)), R"("\u0000")");
  // U+007F, the slash and non-ASCII text stay as their bytes.
  EXPECT_EQ(quote_bytecode_string("\x7f/名字"), "\"\x7f/名字\"");
  EXPECT_EQ(quote_bytecode_string(""), "\"\"");
}

TEST(SerializeLists, HelpersJoinWithBareCommas) {
  EXPECT_EQ(string_list_json({}), "[]");
  std::vector<std::string> texts = {"键", "a\"b"};
  EXPECT_EQ(string_list_json(texts), R"(["键","a\"b"])");
  EXPECT_EQ(int_list_json({}), "[]");
  std::vector<int64_t> ints = {0, -1, std::numeric_limits<int64_t>::min(), 42};
  EXPECT_EQ(int_list_json(ints), "[0,-1,-9223372036854775808,42]");
  std::vector<Instruction> instrs = {ins(Op::LOAD_CONST, 3, 0, 0, 12, 7), ins(Op::JUMP, -1, 2, 3, 1, 1)};
  instrs[0].stmt_line = 12;
  // Each instruction becomes six numbers: op, a, b, c, line, col. The first one gives 1,3,0,0,12,7
  // and the jump follows as 16,-1,2,3,1,1. The stmt_line set above must not appear, and there are
  // no brackets, unlike in the list helpers.
  EXPECT_EQ(flatten_instructions(instrs), "1,3,0,0,12,7,16,-1,2,3,1,1");
  EXPECT_EQ(flatten_instructions({}), "");
}

TEST(SerializeCodeObjects, HintsInSlotOrderAndEmptyListsAsBrackets) {
  BytecodeProgram p;
  CodeObject code;
  code.name = "<模块>";
  // The keys tell numeric order from text order: sorted as text, "10" would come before "2".
  code.local_hints = {{10, "b"}, {2, "a"}, {-1, "neg"}};
  p.codes.push_back(code);
  std::string doc = serialize_bytecode(p);
  EXPECT_NE(doc.find(R"("name":"<模块>","params":[],"param_idx":[],"param_local":[],"param_cell":[],)"
                     R"("param_kind":[],"nlocals":0,"local_names":[],"cellvars":[],"freevars":[],)"
                     R"("firstlineno":1,"local_hints":{"-1":"neg","2":"a","10":"b"},"instrs":[]})"),
            std::string::npos)
      << doc;

  // Without hints the member is still written, as an empty object and not as an empty array.
  code.local_hints.clear();
  p.codes = {code};
  EXPECT_NE(serialize_bytecode(p).find(R"("local_hints":{},"instrs":[]})"), std::string::npos);
}

TEST(SerializeProgram, KeywordListsAndEmptyPayload) {
  BytecodeProgram p;
  std::string doc = serialize_bytecode(p);
  // Cut from the payload to the end of the document, so the second closing brace belongs to the
  // document itself.
  EXPECT_EQ(doc.substr(doc.find("\"payload\":")),
            R"("payload":{"consts":[],"names":[],"kw_names":[],"codes":[],"main":0,"filename":""}})");
  // The empty list in the middle has to keep its place, or the lists after it would move to other
  // indexes.
  p.kw_names = {{"键"}, {}, {"a", "b"}};
  EXPECT_EQ(member_text(serialize_bytecode(p), "kw_names", "codes"), R"([["键"],[],["a","b"]])");
}

// A name's place in the list is its opcode number: HALT is 0 and LOAD_CONST is 1, the number seen
// in the flattened instructions.
TEST(SerializeProgram, HeaderListsEveryOpcodeName) {
  std::string doc = serialize_bytecode(BytecodeProgram{});
  std::string expected = R"({"format":"tovik-bytecode","version":3,"opcode_names":[)";
  for (size_t i = 0; i < kOpcodeNames.size(); ++i) {
    expected += (i ? ",\"" : "\"") + std::string(kOpcodeNames[i]) + "\"";
  }
  expected += R"(],"checksum":")";
  ASSERT_EQ(doc.substr(0, expected.size()), expected);
  // The expected text is built from the same table as the document, so a change to the table would
  // go unnoticed there. Spelling out the first and last names catches a reordering or an addition
  // at either end.
  EXPECT_NE(doc.find(R"("HALT","LOAD_CONST",)"), std::string::npos);
  EXPECT_NE(doc.find(R"(,"BUILD_SLICE","METHOD_CALL"])"), std::string::npos);
}

// Compares byte for byte, so any change to the format or to small_program needs a new stored
// document, and a payload change needs a new digest in the next test as well.
TEST(SerializeProgram, MatchesTheGoldenDocument) {
  std::string doc = serialize_bytecode(small_program());
  std::string golden = read_file(std::string(TOVIK_TEST_DATA) + "/small_program.tvkb.json");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(doc, golden);
  // The string constant in the program contains a line break, so this also shows that it was
  // escaped.
  EXPECT_EQ(doc.find('\n'), std::string::npos);
  EXPECT_EQ(serialize_bytecode(small_program()), doc);  // deterministic
}

TEST(SerializeProgram, ChecksumIsTheDigestOfThePayloadBytes) {
  std::string doc = serialize_bytecode(small_program());
  size_t at = doc.find(",\"payload\":");
  ASSERT_NE(at, std::string::npos);
  // The marker ,"payload": is 11 characters long, and the final 1 drops the brace that closes the
  // document. What remains is the payload object with its own braces, the exact bytes the digest
  // covers.
  std::string payload = doc.substr(at + 11, doc.size() - (at + 11) - 1);
  ASSERT_EQ(payload.front(), '{');
  ASSERT_EQ(payload.back(), '}');
  // Computed once with `sha256sum` over exactly these payload bytes.
  EXPECT_EQ(member_text(doc, "checksum", "payload"),
            "\"fe17d4f6ac371f971f58edb64f663ad49707de58cc0ca2c356b336b8aba9f197\"");
}

// Each copy changes one value in a different place: a constant, the file name, and a column inside
// the second code object. The checksum has to differ from the base for each of them.
TEST(SerializeProgram, ChecksumFollowsEveryPayloadByte) {
  const BytecodeProgram base = small_program();
  std::string base_sum = member_text(serialize_bytecode(base), "checksum", "payload");

  BytecodeProgram changed_const = base;
  changed_const.consts[3] = Constant::of_int(2);
  BytecodeProgram changed_file = base;
  changed_file.filename = "别的.qj";
  BytecodeProgram changed_col = base;
  changed_col.codes[1].instrs[0].col = 6;
  for (const BytecodeProgram* p : {&changed_const, &changed_file, &changed_col}) {
    EXPECT_NE(member_text(serialize_bytecode(*p), "checksum", "payload"), base_sum);
  }
  // stmt_line is not part of the document.
  BytecodeProgram changed_stmt = base;
  changed_stmt.codes[0].instrs[5].stmt_line = 99;
  // The whole documents are compared, which covers the checksum too.
  EXPECT_EQ(serialize_bytecode(changed_stmt), serialize_bytecode(base));
}

}  // namespace
}  // namespace tovik
