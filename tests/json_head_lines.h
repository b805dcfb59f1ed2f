// Texts that a JSON message's reader and its scan of a text not held
// (support/json/json_head_scan.h) must read alike, for the tests of each
// reader that has such a scan: a table of texts about white space,
// numbers, strings, structure and the members a head keeps ("id" and
// "method"), and texts made from it by small changes at random and numbers
// made at random, from fixed seeds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::test {

inline std::string nested(size_t depth, std::string_view inside) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += i % 2 ? "{\"k\": " : "[";
  text += inside;
  for (size_t i = depth; i-- > 0;) text += i % 2 ? "}" : "]";
  return text;
}

inline const std::vector<std::string>& json_head_lines() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t = {
        // Blank, and white space in Unicode's sense around a message: a
        // vertical tab, a form feed, NBSP, U+3000, U+2028, NEL; a
        // byte-order mark, U+001C and a raw 0x85 are none.
        "", " ", "\t\r\n", "\x0b\x0c", "\xc2\xa0", "\n",
        "\x0b{\"id\": 1, \"method\": \"ping\"}\x0c\r\n", "\xc2\xa0{}\xe3\x80\x80", "{}\xe2\x80\xa8 \xc2\x85",
        "\xef\xbb\xbf{}", "{}\x1c", "{}\x85", "{}\xe2\x80", "\xe2\x80{}", "\xff{}", "{\xc2\xa0}", "{ \x0b}",
        // Scalars and their spellings, numbers as the reader takes them.
        "1", "-1", "\"s\"", "true", "false", "null", "nul", "nulll", "True", "tru e", "NaN", "Infinity",
        "-Infinity", "+1", ".5", "-.5", "1.", "1.e5", "00", "007", "-0", "1e", "1e+", "1e-5", "1E5", "1e5.5",
        "1.2.3", "--1", "-", "1-", "0x10", "1e+-5", "1ee5", "1.5e", "-e5", "1 2", "1\xc2\xa0", "1\x0b",
        "170141183460469231731687303715884105727", "170141183460469231731687303715884105728",
        "-170141183460469231731687303715884105728", "-170141183460469231731687303715884105729",
        "00000000000000000000000000000000000000000000000001", "1000000000000000000000000000000000000000000",
        "1000000000000000000000000000000000000000000.0", "1e99999", "-1e99999", "1e-99999",
        "1e99999999999999999999999", "0e99999999999999999999999",
        // Strings, their escapes and bytes.
        "\"\\u00e9\"", "\"\\u00\"", "\"\\uZZZZ\"", "\"\\x\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ud83d\\u00\"",
        "\"a\tb\"", "\"\x01\"", "\"\xff\"", "\"\xe2\x80\"", "\"abc", "\"abc\\", "\"\\\"\"", "\"\\/\\b\\f\\n\\r\\t\"",
        std::string("\"a\0b\"", 5), std::string("[\0]", 3),
        // Structure.
        "{,}", "{\"a\"}", "{\"a\":}", "{\"a\":1,}", "[1,]", "[,1]", "[1 2]", "{\"a\":1 \"b\":2}",
        "{ \"a\" : 1 , \"b\" : [ ] }", "[[[]]]", "{} {}", "{}x", "{}]", "{\"a\":1}}", "{1: 2}", "[}", "{]",
        "{\"a\" 1}", "[\"a\":1]", "[1,,2]", nested(1000, "1"), nested(1001, "1"), nested(1000, "[]"),
        nested(999, "{}"), nested(1000, "{}"),
        // Ids of every JSON form, the method before and after them.
        "{\"id\": 1, \"method\": \"ping\"}", "{\"method\": \"ping\", \"id\": -1}", "{\"id\": 1.5, \"method\": \"x\"}",
        "{\"id\": 1e3, \"method\": \"ping\"}", "{\"id\": 1e99999, \"method\": \"ping\"}",
        "{\"id\": [1, {\"a\": -1e400}], \"method\": \"ping\"}", "{\"id\": 1e-99999, \"method\": \"ping\"}",
        "{\"id\": \"s\", \"method\": \"ping\"}", "{\"id\": \"\", \"method\": \"ping\"}",
        "{\"id\": \"\\u0069\\ud83d\\ude00\\\"\", \"method\": \"ping\"}", "{\"id\": true, \"method\": \"ping\"}",
        "{\"id\": false}", "{\"id\": null, \"method\": \"ping\"}", "{\"id\": [], \"method\": \"ping\"}",
        "{\"id\": [1, [2, [3]]], \"method\": \"ping\"}", "{\"id\": {}, \"method\": \"ping\"}",
        "{\"id\": {\"b\": 1, \"a\": 2, \"id\": 3}, \"method\": \"ping\"}",
        "{\"id\": 170141183460469231731687303715884105727, \"method\": \"ping\"}",
        "{\"id\": 170141183460469231731687303715884105728, \"method\": \"ping\"}",
        "{\"method\": \"tools/call\", \"params\": {\"name\": \"x\", \"arguments\": {\"id\": 2}}, \"jsonrpc\": \"2.0\", "
        "\"id\": 9}",
        "{\"id\": \"\xff\", \"method\": \"ping\"}", "{\"id\": \"a\xe2\x80\", \"method\": \"p\xffng\"}",
        "{\"id\":1,\"method\":\"ping\"}", "{\"id\"\t:\r1 ,\"method\" :\"ping\" }",
        // Keys as read: escapes, case, bytes that are not UTF-8, and keys
        // that only begin like the two.
        "{\"\\u0069d\": 1, \"method\": \"ping\"}", "{\"i\\u0064\": 1, \"\\u006d\\u0065thod\": \"ping\"}",
        "{\"\\u0069\\u0064\": 1, \"method\": \"ping\"}", "{\"id\\u0000\": 1, \"method\": \"ping\"}",
        "{\"i\\ud800d\": 1, \"method\": \"ping\"}", "{\"\\ud800id\": 1, \"method\": \"ping\"}",
        "{\"Id\": 1, \"method\": \"ping\"}", "{\"id \": 1, \"method\": \"ping\"}", "{\"i\xff" "d\": 1, \"method\": \"ping\"}",
        "{\"idx\": 1, \"methods\": \"ping\"}", "{\"i\": 1, \"metho\": \"ping\"}", "{\"\\/id\": 1}",
        "{\"method\\t\": \"ping\", \"id\": 1}", "{\"\\u0069\\u0064\\u0069\": 1, \"method\": \"ping\"}",
        // The last of repeated members counts; a method that is no text is none.
        "{\"id\": 5, \"id\": 6, \"method\": \"ping\"}", "{\"id\": 5, \"method\": \"ping\", \"\\u0069d\": [6]}",
        "{\"method\": \"a\", \"method\": \"ping\", \"id\": 1}", "{\"method\": \"ping\", \"method\": 5, \"id\": 1}",
        "{\"method\": 5, \"method\": \"ping\", \"id\": 1}", "{\"method\": \"ping\", \"method\": [\"ping\"], \"id\": 1}",
        "{\"id\": 1, \"method\": \"ping\", \"id\": 1e99999}", "{\"id\": 1e99999, \"method\": \"ping\", \"id\": 2}",
        // Members nested deeper are not the message's own.
        "{\"params\": {\"id\": 1, \"method\": \"ping\"}}", "[{\"id\": 1, \"method\": \"ping\"}]",
        "{\"a\": [{\"id\": 1}], \"method\": \"ping\"}",
        // Notifications, with and without an id, and the empty method.
        "{\"method\": \"notifications/initialized\"}", "{\"method\": \"notifications/initialized\", \"id\": 7}",
        "{\"method\": \"\"}", "{\"method\": \"\", \"id\": 3}", "{\"method\": null}",
        // Text after the message.
        "{\"id\": 1, \"method\": \"ping\"} trailing", "{\"id\": 1, \"method\": \"ping\"}{}",
        "{\"id\": 1, \"method\": \"ping\"},", "{\"id\": 1, \"method\": \"ping\"}\xc2\xa0x",
    };
    return t;
  }();
  return table;
}

// Texts made from the table by small changes at random (a byte dropped, put
// in, changed, a stretch repeated), many of them no JSON, some JSON only
// just: each given to `check` until it returns false.
inline void for_json_head_lines_changed_at_random(int rounds, const std::function<bool(const std::string&)>& check) {
  const std::string bytes = "{}[]\":,\\ u0069d-+.eE019tfnlr \t\r\n\x0b\xc2\xa0\xe3\x80\xff";
  uint64_t state = 0x9E3779B97F4A7C15u;
  const auto next = [&](uint64_t below) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return below == 0 ? 0 : (state >> 33) % below;
  };
  const std::vector<std::string>& seeds = json_head_lines();
  for (int round = 0; round < rounds; ++round) {
    std::string line = seeds[next(seeds.size())];
    if (line.size() > 200) continue;
    for (uint64_t changes = 1 + next(3); changes-- > 0;) {
      const size_t at = next(line.size() + 1);
      switch (next(4)) {
        case 0:
          if (at < line.size()) line.erase(at, 1);
          break;
        case 1: line.insert(at, 1, bytes[next(bytes.size())]); break;
        case 2:
          if (at < line.size()) line[at] = bytes[next(bytes.size())];
          break;
        default: line.insert(at, line.substr(at, next(8))); break;
      }
    }
    if (!check(line)) return;
  }
}

// Numbers made at random from the characters a number may hold (leading
// zeros, "1.", "-.5", floats of any magnitude, integers about the 128-bit
// limit), each given to `check` until it returns false.
inline void for_json_numbers_made_at_random(int rounds, const std::function<bool(const std::string&)>& check) {
  const std::string chars = "0123456789.eE+-0000011199";
  uint64_t state = 0x2545F4914F6CDD1Du;
  const auto next = [&](uint64_t below) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % below;
  };
  for (int round = 0; round < rounds; ++round) {
    std::string number;
    if (round % 4 == 3) {
      // Integers about the 128-bit limit: 2^127 has 39 digits.
      number = next(2) ? "-" : "";
      if (next(2)) number += "17014118346046923173168730371588410572";
      for (uint64_t n = next(6); n-- > 0;) number += static_cast<char>('0' + next(10));
      if (number.empty() || number == "-") number += "1";
    } else {
      for (uint64_t n = 1 + next(round % 2 ? 8 : 45); n-- > 0;) number += chars[next(chars.size())];
    }
    if (!check(number)) return;
  }
}

}  // namespace tovik::test
