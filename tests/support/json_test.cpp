#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "support/json/json.h"
#include "support/json/json_out.h"
#include "small_stack.h"

namespace tovik {
namespace {

std::string i128_text(__int128 n) {
  unsigned __int128 m = n < 0 ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  return n < 0 ? "-" + digits : digits;
}

// A compact debug form that shows the kind of every node, so one string pins
// down a whole parsed tree: Int(1), Float(0.5), Str("a"), [..], {k: v}.
std::string show(const Json& j) {
  switch (j.kind()) {
    case Json::Kind::Null: return "Null";
    case Json::Kind::Bool: return j.as_bool() ? "true" : "false";
    case Json::Kind::Int: return "Int(" + i128_text(j.as_int()) + ")";
    case Json::Kind::Float: {
      char buf[40];
      std::snprintf(buf, sizeof buf, "Float(%.17g)", j.as_float());
      return buf;
    }
    case Json::Kind::Str: return "Str(\"" + std::string(j.as_str()) + "\")";
    case Json::Kind::Arr: {
      std::string s = "[";
      for (const Json& item : j.as_arr()) s += (s.size() > 1 ? ", " : "") + show(item);
      return s + "]";
    }
    case Json::Kind::Obj: {
      std::string s = "{";
      for (const JsonMember& m : j.as_obj()) s += (s.size() > 1 ? ", " : "") + std::string(m.key.view()) + ": " + show(m.value);
      return s + "}";
    }
  }
  return "?";
}

std::string parse_shown(std::string_view text, JsonNonFinite non_finite = JsonNonFinite::Refuse) {
  JsonParseResult r = parse_json(text, non_finite);
  return r.ok() ? show(r.value()) : "error: " + r.error();
}

struct Case {
  std::string text;
  std::string expected;  // show() of the value, or "error: " and the message
};

// Inputs the reader takes, with the tree they give.
const Case kAccepted[] = {
    {"[]", "[]"},
    {"[ ]", "[]"},
    {"{}", "{}"},
    {"{ }", "{}"},
    {"  true  ", "true"},
    {"false", "false"},
    {"null", "Null"},
    {" \t\r\n[ \t\r\n1 \t\r\n, 2] \t\r\n", "[Int(1), Int(2)]"},
    {"[[[]], {}]", "[[[]], {}]"},
    // Integers: no point and no exponent.
    {"[0, -0, 7, -12]", "[Int(0), Int(0), Int(7), Int(-12)]"},
    {"007", "Int(7)"},  // leading zeros are taken
    {"170141183460469231731687303715884105727", "Int(170141183460469231731687303715884105727)"},
    {"-170141183460469231731687303715884105728", "Int(-170141183460469231731687303715884105728)"},
    // Floats: a point or an exponent.
    {"[1.0, 1e2, 1E+2, 25e-1, 0.5]", "[Float(1), Float(100), Float(100), Float(2.5), Float(0.5)]"},
    {"1.", "Float(1)"},
    {"-.5", "Float(-0.5)"},
    {"0.1", "Float(0.10000000000000001)"},
    {"1.7976931348623157e308", "Float(1.7976931348623157e+308)"},
    {"5e-324", "Float(4.9406564584124654e-324)"},
    {"2.2250738585072011e-308", "Float(2.2250738585072009e-308)"},
    {"1e400", "Float(inf)"},
    {"-1e400", "Float(-inf)"},
    {"0.00000001e400", "Float(inf)"},
    {"1e-400", "Float(0)"},
    {"123456e-400", "Float(0)"},
    {"1e99999999999999999999", "Float(inf)"},
    {"[0e5, 0.0e-999999]", "[Float(0), Float(0)]"},
    // Strings.
    {R"("\u00e9\u00C9")", "Str(\"éÉ\")"},
    {R"("\"\\\/\b\f\n\r\t")", "Str(\"\"\\/\b\f\n\r\t\")"},
    {R"("\u0041\uffff")", "Str(\"A\xEF\xBF\xBF\")"},
    {"\"tab\there\nnew line\x01\"", "Str(\"tab\there\nnew line\x01\")"},  // control characters as they are
    {"\"名字 😀 a/b\"", "Str(\"名字 😀 a/b\")"},
    // A character beyond U+FFFF as its surrogate pair, as writers that
    // escape everything beyond ASCII send it; a half without its partner
    // reads as U+FFFD and what follows it on its own.
    {R"("\ud83d\ude00")", "Str(\"😀\")"},
    {R"("\uD842\uDF9F\uD842\udf9f")", "Str(\"𠮟𠮟\")"},
    {R"(["\ud800\udc00", "\udbff\udfff"])", "[Str(\"\U00010000\"), Str(\"\U0010FFFF\")]"},
    {R"("\ud83d")", "Str(\"\uFFFD\")"},                      // a lone high half
    {R"("\ude00x")", "Str(\"\uFFFDx\")"},                    // a lone low half
    {R"("\ud83d\u0041")", "Str(\"\uFFFDA\")"},               // a high half, then another escape
    {R"("\ud83d\ud83d\ude00")", "Str(\"\uFFFD😀\")"},         // two high halves, a low one
    {R"("\ude00\ud83d")", "Str(\"\uFFFD\uFFFD\")"},           // the halves the wrong way round
    {R"("\ud83d\n\ud83dx\ud83d\\ude00")", "Str(\"\uFFFD\n\uFFFDx\uFFFD\\ude00\")"},
    {R"({"\ud83d\ude00": "\ud83d"})", "{😀: Str(\"\uFFFD\")}"},
    // Objects: keys in byte order, a shorter key before one it begins, the
    // last of repeated keys wins in the place of the key.
    {R"({"b":1,"a":2,"b":3})", "{a: Int(2), b: Int(3)}"},
    {R"({"ab":1,"é":2,"a":3,"B":4,"":5})", "{: Int(5), B: Int(4), a: Int(3), ab: Int(1), é: Int(2)}"},
    {R"({"\u0041":1})", "{A: Int(1)}"},
    // Keys and strings on both sides of the inline lengths (15 and 16 bytes).
    {R"({"fifteen_bytes__":1,"fifteen_bytes_":2,"a key of twenty byte":["0123456789abcdef","0123456789abcdefg"]})",
     "{a key of twenty byte: [Str(\"0123456789abcdef\"), Str(\"0123456789abcdefg\")], fifteen_bytes_: Int(2), "
     "fifteen_bytes__: Int(1)}"},
    {R"({ "k" : [ 1 , { "x" : null } ] })", "{k: [Int(1), {x: Null}]}"},
};

TEST(JsonReader, Accepts) {
  for (const Case& c : kAccepted) EXPECT_EQ(parse_shown(c.text), c.expected) << c.text;
}

// Inputs the reader refuses, with the exact message.
const Case kRejected[] = {
    // Nothing there.
    {"", "error: 意外到达输入末尾"},
    {" \n\t ", "error: 意外到达输入末尾"},
    {"[", "error: 意外到达输入末尾"},
    {"[1,", "error: 意外到达输入末尾"},
    {"{\"a\":", "error: 意外到达输入末尾"},
    {"{", "error: 字符串未闭合"},
    {"{\"a\":1,", "error: 字符串未闭合"},
    // Structure.
    {"[1 2]", "error: 第 3 字节处数组未闭合"},
    {"[1", "error: 第 2 字节处数组未闭合"},
    {"[1:2]", "error: 第 2 字节处数组未闭合"},
    {"[1,]", "error: 第 3 字节处有非法字符 ]"},
    {"[1,,2]", "error: 第 3 字节处有非法字符 ,"},
    {"[,1]", "error: 第 1 字节处有非法字符 ,"},
    {"{\"a\" 1}", "error: 第 5 字节处缺冒号"},
    {"{\"a\"", "error: 第 4 字节处缺冒号"},
    {"{\"a\":1 \"b\":2}", "error: 第 7 字节处对象未闭合"},
    {"{\"a\":1", "error: 第 6 字节处对象未闭合"},
    {"{a:1}", "error: 第 1 字节处有非法字符 a"},
    {"{1:1}", "error: 第 1 字节处有非法字符 1"},
    {"{\"a\":1,}", "error: 第 7 字节处有非法字符 }"},
    {"[}", "error: 第 1 字节处有非法字符 }"},
    // Garbage after the value.
    {"1 2", "error: 第 2 字节处有多余内容"},
    {"[] []", "error: 第 3 字节处有多余内容"},
    {"nullx", "error: 第 4 字节处有多余内容"},
    {"1.2.3", "error: 第 3 字节处有多余内容"},
    {"0x10", "error: 第 1 字节处有多余内容"},
    {"\"a\"\"b\"", "error: 第 3 字节处有多余内容"},
    // Literals.
    {"tru", "error: 第 0 字节处解析失败"},
    {"[nul]", "error: 第 1 字节处解析失败"},
    {"True", "error: 第 0 字节处有非法字符 T"},
    {"Nan", "error: 第 0 字节处有非法字符 N"},
    {"Inf", "error: 第 0 字节处有非法字符 I"},
    {"-Inf", "error: 非法整数"},
    {"-NaN", "error: 非法整数"},
    // Numbers.
    {"170141183460469231731687303715884105728", "error: 非法整数"},
    {"-170141183460469231731687303715884105729", "error: 非法整数"},
    {"99999999999999999999999999999999999999999", "error: 非法整数"},
    {"-", "error: 非法整数"},
    {"[-]", "error: 非法整数"},
    {"1e", "error: 非法浮点"},
    {"1e+", "error: 非法浮点"},
    {"-.", "error: 非法浮点"},
    {"-e5", "error: 非法浮点"},
    {".e1", "error: 第 0 字节处有非法字符 ."},
    {"+1", "error: 第 0 字节处有非法字符 +"},
    {".5", "error: 第 0 字节处有非法字符 ."},
    {"'a'", "error: 第 0 字节处有非法字符 '"},
    // Escapes.
    {R"("\u12)", "error: 转义未完成"},
    // A pair's low half is read on its own when it is cut short or broken.
    {R"("\ud83d\ude0)", "error: 转义未完成"},
    {R"("\ud83d\ude0x")", "error: 非法 unicode 转义"},
    {R"("\u12")", "error: 转义未完成"},
    {R"("\u12x4")", "error: 非法 unicode 转义"},
    {R"("\u+123")", "error: 非法 unicode 转义"},
    {R"("\x")", "error: 非法转义字符"},
    {R"("\'")", "error: 非法转义字符"},
    {R"("\U0041")", "error: 非法转义字符"},
    {"\"\\", "error: 转义未完成"},
    {"\"abc", "error: 字符串未闭合"},
    {"[\"abc]", "error: 字符串未闭合"},
    // Bytes that are not UTF-8.
    {"\"\xff\"", "error: 非法 UTF-8"},
    {"\"\x80\"", "error: 非法 UTF-8"},
    {"\"\xc0\xaf\"", "error: 非法 UTF-8"},          // overlong
    {"\"\xed\xa0\x80\"", "error: 非法 UTF-8"},      // an encoded surrogate
    {"\"\xf4\x90\x80\x80\"", "error: 非法 UTF-8"},  // beyond U+10FFFF
    {"\"\xe5\x90\"", "error: 非法 UTF-8"},
    {"\"\xe5\x90", "error: 字符串 UTF-8 截断"},
    // Only space, tab, LF and CR are whitespace. The illegal character is
    // shown as written; a byte that begins no character is named as a byte,
    // as a C0 control or DEL is, and a C1 or bidirectional control, or a
    // character that shows nothing at the end of the line, by its code
    // point: the message reaches terminals.
    {"\xEF\xBB\xBF{}", "error: 第 0 字节处有非法字符 \\uFEFF"},  // a byte-order mark
    {"\f1", "error: 第 0 字节处有非法字符 \\x0C"},
    {std::string("[1,\0]", 5), "error: 第 3 字节处有非法字符 \\x00"},
    {"\x1b[2J", "error: 第 0 字节处有非法字符 \\x1B"},
    {"\x7f", "error: 第 0 字节处有非法字符 \\x7F"},
    {"\xC2\xA0" "1", "error: 第 0 字节处有非法字符 \\u00A0"},
    {"[名]", "error: 第 1 字节处有非法字符 名"},
    {"打印(1)\n", "error: 第 0 字节处有非法字符 打"},  // a script given for a tree
    {"[\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB]", "error: 第 1 字节处有非法字符 \xF0\x9F\x91\xA9"},
    {"\xC2\x85", "error: 第 0 字节处有非法字符 \\u0085"},  // a C1 control: NEL
    {"\xC2\x9B" "2J", "error: 第 0 字节处有非法字符 \\u009B"},
    {"[\xE2\x80\xAE]", "error: 第 1 字节处有非法字符 \\u202E"},
    {"\xE2\x81\xA6", "error: 第 0 字节处有非法字符 \\u2066"},
    {"\xE2\x80\x8F", "error: 第 0 字节处有非法字符 \\u200F"},
    // Invisible and format characters: general category Cf, Zl and Zp,
    // the other default-ignorable ones, and the blanks.
    {"\xE2\x80\x8B", "error: 第 0 字节处有非法字符 \\u200B"},  // zero width space
    {"[1, \xE2\x80\x8B" "2]", "error: 第 4 字节处有非法字符 \\u200B"},
    {"\xE2\x80\x8D", "error: 第 0 字节处有非法字符 \\u200D"},  // a joiner
    {"\xC2\xAD", "error: 第 0 字节处有非法字符 \\u00AD"},      // soft hyphen
    {"\xE2\x81\xA0", "error: 第 0 字节处有非法字符 \\u2060"},  // word joiner
    {"\xE2\x80\xA8", "error: 第 0 字节处有非法字符 \\u2028"},  // line separator
    {"\xE2\x80\xA9", "error: 第 0 字节处有非法字符 \\u2029"},  // paragraph separator
    {"\xE1\xA0\x8E", "error: 第 0 字节处有非法字符 \\u180E"},  // Mongolian vowel separator
    {"\xD8\x80", "error: 第 0 字节处有非法字符 \\u0600"},      // Arabic number sign
    {"\xEF\xB8\x8F", "error: 第 0 字节处有非法字符 \\uFE0F"},  // a variation selector
    {"\xE3\x85\xA4", "error: 第 0 字节处有非法字符 \\u3164"},  // Hangul filler
    {"\xEF\xBF\xB0", "error: 第 0 字节处有非法字符 \\uFFF0"},  // kept for more such
    {"\xE3\x80\x80" "1", "error: 第 0 字节处有非法字符 \\u3000"},  // ideographic space
    {"\xE2\x80\x83", "error: 第 0 字节处有非法字符 \\u2003"},      // em space
    {"\xF3\xA0\x80\x81", "error: 第 0 字节处有非法字符 \\U000E0001"},  // language tag
    {"\xF3\xA0\x84\x80", "error: 第 0 字节处有非法字符 \\U000E0100"},  // a variation selector
    {"\xF0\x9D\x85\xB3", "error: 第 0 字节处有非法字符 \\U0001D173"},  // a musical format character
    // Visible characters beside them stay as written.
    {"\xE2\x80\x90", "error: 第 0 字节处有非法字符 \xE2\x80\x90"},    // hyphen
    {"\xF0\x9F\x98\x80", "error: 第 0 字节处有非法字符 \xF0\x9F\x98\x80"},
    {"\xE6", "error: 第 0 字节处有非法字符 \\xE6"},          // a character cut by the end
    {"\xE6\x89" "1", "error: 第 0 字节处有非法字符 \\xE6"},  // ... or by a byte
    {"\x9b" "2J", "error: 第 0 字节处有非法字符 \\x9B"},     // a stray continuation byte
    {"\xC0\xAF", "error: 第 0 字节处有非法字符 \\xC0"},     // overlong
    {"\xED\xA0\x80", "error: 第 0 字节处有非法字符 \\xED"}, // an encoded surrogate
    {"\xFF", "error: 第 0 字节处有非法字符 \\xFF"},
    {"\xEF\xBF\xBD", "error: 第 0 字节处有非法字符 \xEF\xBF\xBD"},  // U+FFFD itself
};

TEST(JsonReader, Rejects) {
  for (const Case& c : kRejected) EXPECT_EQ(parse_shown(c.text), c.expected) << c.text;
}

// A reader of a text that may not end (a pipe) stops at a NUL when reading
// must fail whatever follows, however far back the token it fails on began:
// every longer text then fails with the same message. A NUL inside a string
// is a character of it, which more text may close; a \u escape that the NUL
// cuts fails alike only once its four bytes are there. Both readings are
// checked: the bytecode document's, which takes NaN and Infinity, reads on
// where the other has failed.
TEST(JsonReader, StopsAtAFinalNulExactlyWhereEveryLongerTextFailsAlike) {
  const struct {
    std::string text;  // a NUL is added
    bool stops;        // read as JSON
    bool stops_with_non_finite;
  } cases[] = {
      // Structure: a value, a key, a colon, a comma or a closing bracket due.
      {"", true, true},
      {"[1]\n", true, true},
      {"[", true, true},
      {"[1,", true, true},
      {"{", true, true},
      {"{\"a\"", true, true},
      {"{\"a\":", true, true},
      {"{\"a\":1", true, true},
      // Words cut by the NUL fail at their first byte.
      {"t", true, true},
      {"tr", true, true},
      {"tru", true, true},
      {"[fals", true, true},
      {"{\"a\":nul", true, true},
      {"{\"a\":tr", true, true},
      {"N", true, true},
      {"Na", true, true},
      {"[Infin", true, true},
      {"-Inf", true, true},
      // Numbers end at the NUL.
      {"-", true, true},
      {"1e", true, true},
      {"1.5e+", true, true},
      {"[12", true, true},
      // A failure before the NUL, whatever lies between.
      {"1 x", true, true},
      {"[1 2", true, true},
      {"{\"a\" 1, \"b", true, true},
      {"[NaN, \"a", true, false},  // the bytecode document reads on into the string
      {"[Infinity, tr", true, true},
      // Escapes: the NUL as the escaped byte, or among a \u escape's digits.
      {"\"\\", true, true},
      {"{\"a\\", true, true},
      {"\"\\u", false, false},
      {"\"\\u12", false, false},
      {std::string("\"\\u12\0", 6), true, true},
      {"\"\\u123", true, true},
      {"\"\\u1x", false, false},
      // A pair's low half that the NUL cuts or breaks is read on its own.
      {"\"\\ud83d", false, false},
      {"\"\\ud83d\\", true, true},
      {"\"\\ud83d\\ude", false, false},
      {"\"\\ud83d\\ude0", true, true},
      {"\"\\ud83d\\ude00", false, false},
      // Inside a string the NUL is a character.
      {"\"", false, false},
      {"[\"a", false, false},
      {"{\"", false, false},
      {"{\"a\":\"b", false, false},
  };
  const std::string_view more[] = {"",   "\"",  "]",     "}",  " 1", std::string_view("\0\0\0\0", 4), "rue", "ue",
                                   "e5", "12\"]", "inity", "aN", ":1}", ",2]",                          "\"}",  "00\""};
  for (const auto& c : cases) {
    const std::string text = c.text + '\0';
    EXPECT_EQ(json_reading_stops_at_final_char(text), c.stops) << c.text;
    EXPECT_EQ(json_reading_with_non_finite_stops_at_final_char(text), c.stops_with_non_finite) << c.text;
    for (std::string_view tail : more) {
      if (c.stops) {
        EXPECT_EQ(parse_shown(text + std::string(tail)), parse_shown(text)) << c.text << " + " << tail;
      }
      if (c.stops_with_non_finite) {
        EXPECT_EQ(parse_shown(text + std::string(tail), JsonNonFinite::Accept), parse_shown(text, JsonNonFinite::Accept))
            << c.text << " + " << tail;
      }
    }
  }
  // A NUL that stops nothing: what follows may close the string.
  EXPECT_EQ(parse_shown(std::string("[\"a\0\"]", 6)), "[Str(\"a" + std::string(1, '\0') + "\")]");
  EXPECT_FALSE(json_reading_stops_at_final_char("[1]"));
  // A U+FFFD, what standard input's bytes that are not UTF-8 read as, stops
  // where a NUL does, save in a \u escape, whose four bytes its three may
  // complete.
  const struct {
    std::string text;
    bool stops;
  } replaced[] = {
      {"[1, ", true}, {"[tr", true}, {"{\"a\" ", true}, {"[\"a", false}, {"\"\\u", false}, {"\"\\u1", true},
  };
  for (const auto& c : replaced) {
    const std::string text = c.text + "\xEF\xBF\xBD";
    EXPECT_EQ(json_reading_stops_at_final_char(text), c.stops) << c.text;
    if (!c.stops) continue;
    for (std::string_view tail : more) EXPECT_EQ(parse_shown(text + std::string(tail)), parse_shown(text)) << c.text;
  }
}

// Every cut of documents holding every kind of token, a NUL put at the cut:
// the reading stops wherever the cut lies outside a string, right after a
// backslash or before the last digit of a \u escape, not between the
// characters of a string, and never where the rest of the document, or
// NULs, would read otherwise. (A cut inside a character stops only where
// the NUL breaks it; a stream is refused there as not UTF-8 anyway.)
TEST(JsonReader, EveryCutOfADocumentStopsUnlessItIsInAString) {
  const struct {
    std::string document;
    JsonNonFinite non_finite;
  } documents[] = {
      {R"({"a": [true, false, null, -1.5e+3, 0, 7E2, "x\u00e9\"\\\n名"], "名字": {"b": {}, "c": []}})",
       JsonNonFinite::Refuse},
      {R"([NaN, -Infinity, Infinity, -1, {"k\u4e2d": "v"}])", JsonNonFinite::Accept},
      {R"({"\ud83d\ude00": ["\ud83d", "\ude00\ud83d\u0041", "\uD842\uDF9F\ud83d\\ude00"]})",
       JsonNonFinite::Refuse},
  };
  for (const auto& d : documents) {
    ASSERT_TRUE(parse_json(d.document, d.non_finite).ok()) << d.document;
    const bool accept = d.non_finite == JsonNonFinite::Accept;
    bool in_string = false, after_backslash = false;
    int digits_due = 0;  // of a \u escape
    size_t bytes_due = 0;  // of a character
    for (size_t cut = 0; cut <= d.document.size(); ++cut) {
      const std::string text = d.document.substr(0, cut) + '\0';
      const bool stops = accept ? json_reading_with_non_finite_stops_at_final_char(text)
                                : json_reading_stops_at_final_char(text);
      if (bytes_due == 0) {
        EXPECT_EQ(stops, !in_string || after_backslash || digits_due == 1) << text;
      }
      if (stops) {
        const std::string rest = d.document.substr(cut);
        for (const std::string& tail : {std::string(), rest, std::string(rest.size(), '\0')})
          EXPECT_EQ(parse_shown(text + tail, d.non_finite), parse_shown(text, d.non_finite)) << text << " + " << tail;
      }
      if (cut == d.document.size()) break;
      const char b = d.document[cut];
      if (bytes_due > 0) {
        --bytes_due;
      } else if ((b & 0xC0) == 0xC0) {
        bytes_due = (b & 0xF0) == 0xF0 ? 3 : (b & 0xE0) == 0xE0 ? 2 : 1;
      } else if (digits_due > 0) {
        --digits_due;
      } else if (after_backslash) {
        after_backslash = false;
        if (b == 'u') digits_due = 4;
      } else if (in_string) {
        if (b == '\\') after_backslash = true;
        if (b == '"') in_string = false;
      } else if (b == '"') {
        in_string = true;
      }
    }
  }
}

// The bare non-finite tokens are no JSON: refused as illegal characters by
// default (so a protocol message holding one is unreadable), read as floats
// only for the bytecode document, which writes them.
TEST(JsonReader, NonFiniteTokensOnlyWhereAskedFor) {
  const Case refused[] = {
      {"NaN", "error: 第 0 字节处有非法字符 N"},
      {"Infinity", "error: 第 0 字节处有非法字符 I"},
      {"-Infinity", "error: 非法整数"},
      {R"({"id": NaN})", "error: 第 7 字节处有非法字符 N"},
      {"[1, Infinity]", "error: 第 4 字节处有非法字符 I"},
  };
  for (const Case& c : refused) EXPECT_EQ(parse_shown(c.text), c.expected) << c.text;
  EXPECT_EQ(parse_shown("[NaN, Infinity, -Infinity]", JsonNonFinite::Accept), "[Float(nan), Float(inf), Float(-inf)]");
  EXPECT_EQ(parse_shown("Nan", JsonNonFinite::Accept), "error: 第 0 字节处有非法字符 N");
  EXPECT_EQ(parse_shown("-Inf", JsonNonFinite::Accept), "error: 非法整数");
}

TEST(JsonReader, NegativeZeroFloatAndIntegerZero) {
  JsonParseResult f = parse_json("-0.0");
  ASSERT_TRUE(f.ok());
  EXPECT_TRUE(f.value().is_float());
  EXPECT_TRUE(std::signbit(f.value().as_float()));
  JsonParseResult i = parse_json("-0");
  ASSERT_TRUE(i.ok());
  EXPECT_TRUE(i.value().is_int());
}

// Nesting is bounded so that hostile input cannot exhaust the stack.
TEST(JsonReader, NestingDepthIsBounded) {
  const int limit = kJsonMaxDepth;
  std::string deepest = std::string(limit, '[') + std::string(limit, ']');
  EXPECT_TRUE(parse_json(deepest).ok());

  EXPECT_EQ(parse_shown(std::string(limit + 1, '[') + std::string(limit + 1, ']')),
            "error: 第 1000 字节处嵌套超过 1000 层");

  std::string objects;
  for (int i = 0; i <= limit; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_shown(objects), "error: 第 5000 字节处嵌套超过 1000 层");

  // Far past the limit: an error, not a crash.
  EXPECT_EQ(parse_shown(std::string(1'000'000, '[')), "error: 第 1000 字节处嵌套超过 1000 层");
}

// Nothing recurses on the nesting: on a stack as small as `ulimit -s 128`
// gives (a server reads its messages on such a stack), a text nested as
// deep as the reader takes is read, copied, echoed, written and freed as on
// a large one, and trees built far deeper by code are copied, written and
// freed too.
TEST(JsonReader, DepthDoesNotHangOnTheMachineStack) {
  // Arrays and objects in turn, with elements and members on either side of
  // the nested one (the keys in byte order, so the text writes back as it is).
  std::string text;
  for (int i = 0; i < kJsonMaxDepth; ++i) text += i % 2 ? R"({"b": 1, "k": )" : R"(["a string of more than 16 bytes", )";
  text += "null";
  for (int i = kJsonMaxDepth; i-- > 0;) text += i % 2 ? R"(, "z": false})" : ", 2.5]";
  const size_t kBuilt = 100'000;
  auto work = [&] {
    std::vector<std::string> seen;
    JsonParseResult read = parse_json(text);
    if (!read.ok()) return std::vector<std::string>{read.error()};
    const Json copy = read.value().clone();
    read = JsonParseResult(Json());  // the tree read is freed here
    JsonOut echo = json_to_json_out(copy);
    const JsonOut echo_copy = echo;
    seen.push_back(json_out_to_text(echo_copy));
    std::string pretty;
    json_out_to_pretty_text(echo, 0, pretty);
    JsonParseResult again = parse_json(pretty);
    seen.push_back(again.ok() ? json_out_to_text(json_to_json_out(again.take())) : again.error());
    std::string canonical;
    canonical_json_text(echo, canonical);
    seen.push_back(canonical);
    seen.push_back(parse_shown("[" + text + "]"));

    JsonOut built = JsonOut::array();
    for (size_t i = 0; i < kBuilt; ++i) {
      JsonOut::Array one;
      one.push_back(std::move(built));
      built = i % 2 ? JsonOut::array(std::move(one)) : json_out_object_from_pairs({{"k", JsonOut::array(std::move(one))}});
    }
    const JsonOut built_copy = built;
    seen.push_back(std::to_string(json_out_to_text(built_copy).size()));
    Json tree = Json::array({});
    for (size_t i = 0; i < kBuilt; ++i) {
      std::vector<Json> one;
      one.push_back(std::move(tree));
      tree = Json::array(std::move(one));
    }
    seen.push_back(std::to_string(json_out_to_text(json_to_json_out(tree.clone())).size()));
    return seen;
  };
  const std::vector<std::string> on_a_large_stack = work();
  std::vector<std::string> on_a_small_stack;
  test::run_on_small_stack(size_t{128} << 10, [&] { on_a_small_stack = work(); });
  EXPECT_EQ(on_a_small_stack, on_a_large_stack);
  ASSERT_EQ(on_a_large_stack.size(), 6u) << on_a_large_stack[0];
  EXPECT_EQ(on_a_large_stack[0], text);
  EXPECT_EQ(on_a_large_stack[1], text);
  EXPECT_EQ(on_a_large_stack[2], text);
  // One level more: refused at the innermost opening, one byte further on.
  EXPECT_EQ(on_a_large_stack[3], "error: 第 " + std::to_string(text.rfind('{') + 1) + " 字节处嵌套超过 1000 层");
  // [] in 50,000 arrays and 50,000 objects of one member: {"k": [...]}.
  EXPECT_EQ(on_a_large_stack[4], std::to_string(2 + kBuilt / 2 * 2 + kBuilt / 2 * 9));
  EXPECT_EQ(on_a_large_stack[5], std::to_string(2 * (kBuilt + 1)));
}

TEST(JsonValue, FieldLookupAndOwnership) {
  JsonParseResult r = parse_json(R"({"name": "x", "list": [1, 2], "nested": {"k": true}})");
  ASSERT_TRUE(r.ok());
  const Json& doc = r.value();
  ASSERT_NE(get_json_field(doc, "name"), nullptr);
  EXPECT_EQ(get_json_field(doc, "name")->as_str(), "x");
  EXPECT_EQ(get_json_field(doc, "nam"), nullptr);
  EXPECT_EQ(get_json_field(doc, "names"), nullptr);
  EXPECT_EQ(get_json_field(*get_json_field(doc, "list"), "name"), nullptr);  // not an object
  EXPECT_TRUE(get_json_field(*get_json_field(doc, "nested"), "k")->as_bool());

  Json copy = doc.clone();
  Json moved = std::move(r.value());
  EXPECT_TRUE(r.value().is_null());
  EXPECT_EQ(show(copy), show(moved));

  // Built by hand, objects obey the reader's rules too.
  std::vector<JsonMember> members;
  members.push_back({"a key longer than inline", Json::integer(0)});
  members.push_back({"b", Json::integer(1)});
  members.push_back({"a", Json::string("x")});
  members.push_back({"b", Json::integer(2)});
  Json built = Json::object(std::move(members));
  EXPECT_EQ(show(built), "{a: Str(\"x\"), a key longer than inline: Int(0), b: Int(2)}");
  EXPECT_EQ(show(built.clone()), show(built));
  ASSERT_NE(built.find("a key longer than inline"), nullptr);
}

// ---- Writers ---------------------------------------------------------------

TEST(JsonWriter, QuotesStrings) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x1b\x1f", R"("\u001b\u001f")"},
      {"\"\\\b\t\n\f\r", R"("\"\\\b\t\n\f\r")"},
      {"\x7f é 名 a/b", "\"\x7f é 名 a/b\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(quote_json_string(text), quoted);
}

JsonOut sample_document() {
  JsonOut::Array numbers;
  numbers.push_back(JsonOut::integer(1));
  numbers.push_back(JsonOut::integer(2));
  return json_out_object_from_pairs({{"a", JsonOut::array(std::move(numbers))}, {"b", JsonOut::object()}});
}

TEST(JsonWriter, OneLineText) {
  JsonOut list = JsonOut::array();
  list.push_back(JsonOut::boolean(true));
  list.push_back(JsonOut::null());
  EXPECT_EQ(json_out_to_text(json_out_object_from_pairs({{"a", JsonOut::integer(1)}, {"b", std::move(list)}})),
            R"({"a": 1, "b": [true, null]})");
  EXPECT_EQ(json_out_to_text(sample_document()), R"({"a": [1, 2], "b": {}})");

  // Keys are not made unique: both members are written, in order.
  JsonOut twice = JsonOut::object();
  twice.add("a", JsonOut::integer(1));
  twice.add("a", JsonOut::string("x"));
  EXPECT_EQ(json_out_to_text(twice), R"({"a": 1, "a": "x"})");

  JsonOut scalars = JsonOut::array();
  scalars.push_back(JsonOut::integer(INT64_MIN));
  scalars.push_back(JsonOut::big_int(static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1)));
  scalars.push_back(JsonOut::big_int(-static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1) - 1));
  scalars.push_back(JsonOut::number(1.0));
  scalars.push_back(JsonOut::number(0.5));
  scalars.push_back(JsonOut::number(-0.0));
  scalars.push_back(JsonOut::number(1e-5));
  scalars.push_back(JsonOut::string("k\"ey"));
  scalars.push_back(JsonOut::boolean(false));
  EXPECT_EQ(json_out_to_text(scalars),
            "[-9223372036854775808, 170141183460469231731687303715884105727, "
            "-170141183460469231731687303715884105728, 1.0, 0.5, -0.0, 1e-05, \"k\\\"ey\", false]");
}

// A NaN or an infinity has no JSON spelling: both writers write null, so the
// text still reads back.
TEST(JsonWriter, NonFiniteFloatsAreWrittenAsNull) {
  JsonOut values = JsonOut::array();
  values.push_back(JsonOut::number(std::numeric_limits<double>::quiet_NaN()));
  values.push_back(JsonOut::number(std::numeric_limits<double>::infinity()));
  values.push_back(JsonOut::number(-std::numeric_limits<double>::infinity()));
  std::string text = json_out_to_text(values);
  EXPECT_EQ(text, "[null, null, null]");
  EXPECT_TRUE(parse_json(text).ok());
  std::string pretty;
  json_out_to_pretty_text(values, 0, pretty);
  EXPECT_EQ(pretty, "[\n  null,\n  null,\n  null\n]");

  // Asked to keep infinities, the one-line writer writes numbers past the
  // doubles, which read back as the same infinities; a NaN stays null.
  text = json_out_to_text(values, NonFiniteOut::OverflowingNumber);
  EXPECT_EQ(text, "[null, 1e999, -1e999]");
  JsonParseResult back = parse_json(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().as_arr()[1].as_float(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(back.value().as_arr()[2].as_float(), -std::numeric_limits<double>::infinity());
}

TEST(JsonWriter, PrettyText) {
  std::string out;
  json_out_to_pretty_text(sample_document(), 0, out);
  EXPECT_EQ(out, "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}");

  out.clear();
  JsonOut holder = JsonOut::array();
  holder.push_back(JsonOut::object());
  json_out_to_pretty_text(holder, 0, out);
  EXPECT_EQ(out, "[\n  {}\n]");

  // A value written at depth 1 closes at one indent; scalars as on one line.
  out = "x";
  json_out_to_pretty_text(sample_document(), 1, out);
  EXPECT_EQ(out, "x{\n    \"a\": [\n      1,\n      2\n    ],\n    \"b\": {}\n  }");
  out.clear();
  json_out_to_pretty_text(JsonOut::array(), 0, out);
  json_out_to_pretty_text(JsonOut::string("s"), 0, out);
  EXPECT_EQ(out, "[]\"s\"");
}

// The canonical text sorts every object's keys by their bytes (a prefix
// first, repeated keys in their order), keeps arrays as they are, and writes
// floats in repr form even where JSON has no spelling for them.
TEST(JsonWriter, CanonicalText) {
  JsonOut inner = json_out_object_from_pairs({{"z", JsonOut::integer(1)}, {"a", JsonOut::boolean(true)}});
  JsonOut items = JsonOut::array();
  items.push_back(JsonOut::string("乙"));
  items.push_back(JsonOut::string("甲"));
  items.push_back(std::move(inner));
  JsonOut doc = json_out_object_from_pairs({{"数", JsonOut::number(0.5)},
                                            {"ab", JsonOut::integer(2)},
                                            {"a", JsonOut::null()},
                                            {"ab", JsonOut::string("again")},
                                            {"b", std::move(items)},
                                            {"inf", JsonOut::number(1.0 / 0.0)}});
  std::string out;
  canonical_json_text(doc, out);
  EXPECT_EQ(out, R"({"a": null, "ab": 2, "ab": "again", "b": ["乙", "甲", {"a": true, "z": 1}], "inf": inf, "数": 0.5})");
}

TEST(JsonWriter, EchoesParsedValuesInKeyOrder) {
  JsonParseResult r = parse_json(R"({"b": 1, "a": 2})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(json_out_to_text(json_to_json_out(r.take())), R"({"a": 2, "b": 1})");

  r = parse_json(R"([170141183460469231731687303715884105727, 1.5, "\u00e9", null, false, [], {}])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(json_out_to_text(json_to_json_out(r.take())),
            R"([170141183460469231731687303715884105727, 1.5, "é", null, false, [], {}])");
}

TEST(JsonWriter, CopiesAndSelfAssignmentKeepTheTree) {
  JsonOut doc = sample_document();
  JsonOut copy = doc;
  copy.as_obj()[0].value.push_back(JsonOut::integer(3));
  EXPECT_EQ(json_out_to_text(doc), R"({"a": [1, 2], "b": {}})");
  EXPECT_EQ(json_out_to_text(copy), R"({"a": [1, 2, 3], "b": {}})");
  // Assigning a part of a value to the value itself.
  doc = doc.as_obj()[0].value;
  EXPECT_EQ(json_out_to_text(doc), "[1, 2]");
  copy = std::move(copy.as_obj()[0].value);
  EXPECT_EQ(json_out_to_text(copy), "[1, 2, 3]");
}

// ---- Round trip --------------------------------------------------------------

// A document of several MB with every kind of value, keys added in byte order
// so the reader's sorted objects write back the same text.
JsonOut big_document(size_t records) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  const char* words[] = {"plain", "名字", "tab\there", "quote\"and\\slash/", "\x01\x1f ctl", "😀 emoji", ""};
  JsonOut::Array rows;
  rows.reserve(records);
  for (size_t i = 0; i < records; ++i) {
    JsonOut::Array tags;
    for (size_t k = 0; k < i % 4; ++k) tags.push_back(JsonOut::string(words[(i + k) % 7]));
    __int128 big = static_cast<__int128>(rng()) * static_cast<__int128>(rng() >> 2);
    rows.push_back(json_out_object_from_pairs({
        {"big", JsonOut::big_int(i % 2 ? big : -big)},
        {"flag", i % 3 ? JsonOut::boolean(i % 2 == 0) : JsonOut::null()},
        {"id", JsonOut::big_int(static_cast<int64_t>(rng()))},
        {"nested", json_out_object_from_pairs({{"empty", JsonOut::array()}, {"tags", JsonOut::array(std::move(tags))}})},
        {"text", JsonOut::string(std::string(words[i % 7]) + std::to_string(i))},
        {"x", JsonOut::number(std::ldexp(mantissa(rng), exponent(rng) % 64) * std::pow(10.0, exponent(rng)))},
    }));
  }
  return json_out_object_from_pairs({{"rows", JsonOut::array(std::move(rows))}, {"version", JsonOut::big_int(3)}});
}

TEST(JsonRoundTrip, MultiMegabyteDocumentsReadBackByteForByte) {
  JsonOut doc = big_document(30'000);
  std::string text = json_out_to_text(doc);
  ASSERT_GT(text.size(), 4'000'000u);

  auto start = std::chrono::steady_clock::now();
  JsonParseResult r = parse_json(text);
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(r.ok()) << r.error();
  std::printf("parsed %zu bytes in %lld ms\n", text.size(), static_cast<long long>(elapsed.count()));
  ASSERT_EQ(get_json_field(r.value(), "rows")->as_arr().size(), 30'000u);
  EXPECT_EQ(json_out_to_text(json_to_json_out(r.take())), text);

  std::string pretty;
  json_out_to_pretty_text(doc, 0, pretty);
  JsonParseResult p = parse_json(pretty);
  ASSERT_TRUE(p.ok()) << p.error();
  std::string again;
  json_out_to_pretty_text(json_to_json_out(p.take()), 0, again);
  EXPECT_EQ(again, pretty);
}

}  // namespace
}  // namespace tovik
