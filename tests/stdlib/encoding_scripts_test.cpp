// The 编码 module as scripts meet it: base64, hexadecimal and URL encoding of
// texts and byte lists, UTF-8 bytes of texts, and the errors of each; then
// agreement with Python's base64, binascii and urllib.parse over every byte.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "script_run.h"
#include "test_files.h"

namespace tovik::test {
namespace {

// Feeds small scripts to the interpreter and compares all they print, or the error text they end
// with, with an exact expected string. The table tests hand their rows to expect_outputs along
// with this import line, so the rows can use the module without importing it. An expected error
// has no closing line feed, while printed output does. The last test builds one longer script with
// its own import and takes its expected output from Python instead of a table.
constexpr const char* kImport = "导入 编码\n";

TEST(EncodingScripts, Base64) {
  // Three bytes fill four characters, so 中 (E4 B8 AD) needs no padding. Decoding QQ== joins 010000
  // and 010000 and keeps the first eight bits, 01000001, which is 65. Padding may end any group of
  // four, not just the last, hence two 65s from QQ==QQ==.
  const ScriptCase cases[] = {
      {"a text is encoded as its UTF-8 bytes", "打印(编码.base64编码('中'))\n", "5Lit\n"},
      {"one byte is padded with two =", "打印(编码.base64编码([255]))\n", "/w==\n"},
      {"two bytes with one =", "打印(编码.base64编码([1, 2]))\n", "AQI=\n"},
      {"the empty text", "打印(编码.base64编码('') == '')\n", "真\n"},
      {"a keyword argument", "打印(编码.base64编码(值='ab'))\n", "YWI=\n"},
      {"decoding gives bytes", "打印(编码.base64解码('QQ=='))\n", "[65]\n"},
      {"a byte list of the characters", "打印(编码.base64解码([81, 81, 61, 61]))\n", "[65]\n"},
      {"each group stands alone", "打印(编码.base64解码('QQ==QQ=='))\n", "[65, 65]\n"},
      {"the empty text decodes to nothing", "打印(编码.base64解码(''))\n", "[]\n"},
      {"a length not a multiple of four", "编码.base64解码('QQ')\n", "错误 值错误：这不是合法的 base64 内容：QQ"},
      {"a line feed is refused", "编码.base64解码('QQ==\\n')\n", "错误 值错误：这不是合法的 base64 内容：QQ==\n"},
      {"the URL-safe alphabet is refused", "编码.base64解码('-_==')\n", "错误 值错误：这不是合法的 base64 内容：-_=="},
      {"non-ASCII input", "编码.base64解码('中中中中')\n",
       "错误 值错误：「base64解码」的内容应当是 base64 / 十六进制字符，但里面出现了非 ASCII 字符"},
      {"bytes that are not UTF-8", "编码.base64解码([255, 65, 65, 65])\n", "错误 值错误：「base64解码」要传文本或字节列表"},
  };
  expect_outputs(cases, kImport);
}

TEST(EncodingScripts, Hexadecimal) {
  // An odd digit count is padded on the left: abc is read as 0abc, giving 0x0a and 0xbc, or 10 and
  // 188. Separators are skipped in decoding, yet the error for 'z z' still quotes the input with
  // its space.
  const ScriptCase cases[] = {
      {"lower case by default", "打印(编码.十六进制编码([0, 255]))\n", "00ff\n"},
      {"upper case when asked", "打印(编码.十六进制编码([0, 255], 真))\n", "00FF\n"},
      {"a flag that is not a boolean leaves the default", "打印(编码.十六进制编码([0, 255], 大写=1))\n", "00ff\n"},
      {"a text", "打印(编码.十六进制编码('AB'))\n", "4142\n"},
      {"a text's UTF-8 bytes, and no text", "打印(编码.十六进制编码('中a', 真), 长度(编码.十六进制编码('')))\n", "E4B8AD61 0\n"},
      {"prefixes, commas and spaces are skipped", "打印(编码.十六进制解码('0x41, 0X42'))\n", "[65, 66]\n"},
      {"an odd length gets a leading zero", "打印(编码.十六进制解码('abc'))\n", "[10, 188]\n"},
      {"the empty text", "打印(编码.十六进制解码(''))\n", "[]\n"},
      {"white space alone", "打印(编码.十六进制解码(' \\n\\t'))\n", "[]\n"},
      {"a byte list of digits", "打印(编码.十六进制解码([52, 49]))\n", "[65]\n"},
      {"not hexadecimal, quoted as given", "编码.十六进制解码('z z')\n", "错误 值错误：这不是合法的十六进制内容：z z"},
  };
  expect_outputs(cases, kImport);
}

TEST(EncodingScripts, Url) {
  // A space becomes %20 and a plus %2B, so decoding can leave a bare plus alone. Escapes take hex
  // digits of either case. %FF is well formed but its byte is not UTF-8, and it gets the same
  // error as a malformed escape.
  const ScriptCase cases[] = {
      {"space, slash and a Chinese character", "打印(编码.url编码('a b/中'))\n", "a%20b/%E4%B8%AD\n"},
      {"the slash too when asked", "打印(编码.url编码('a b/中', 假))\n", "a%20b%2F%E4%B8%AD\n"},
      {"the unreserved characters stay", "打印(编码.url编码('Az09-._~+'))\n", "Az09-._~%2B\n"},
      {"any value by its display text", "打印(编码.url编码(12), 编码.url编码(空))\n", "12 %E7%A9%BA\n"},
      {"plus stays plus", "打印(编码.url解码('a+b'))\n", "a+b\n"},
      {"percent escapes", "打印(编码.url解码('%E4%b8%AD%20x'))\n", "中 x\n"},
      {"an escape cut short", "编码.url解码('%4')\n", "错误 值错误：这不是合法的 URL 编码内容：%4"},
      {"an escape at the very end", "编码.url解码('a%')\n", "错误 值错误：这不是合法的 URL 编码内容：a%"},
      {"not hexadecimal", "编码.url解码('%G1')\n", "错误 值错误：这不是合法的 URL 编码内容：%G1"},
      {"not UTF-8", "编码.url解码('%FF')\n", "错误 值错误：这不是合法的 URL 编码内容：%FF"},
      {"not a text", "编码.url解码([1])\n", "错误 值错误：「url解码」要传文本，得到了 [1]"},
  };
  expect_outputs(cases, kImport);
}

TEST(EncodingScripts, TextsAndBytes) {
  // Appending to one returned list must not show in the next call's result, which a shared list
  // would break. 228 and 184 are the first two of the three bytes of 中.
  const ScriptCase cases[] = {
      {"the UTF-8 bytes of a text", "打印(编码.文本字节('A中'))\n", "[65, 228, 184, 173]\n"},
      {"a new list each time", "甲 = 编码.文本字节('a')\n甲.追加(1)\n打印(编码.文本字节('a'))\n", "[97]\n"},
      {"bytes back to a text", "打印(编码.字节文本([65, 228, 184, 173]))\n", "A中\n"},
      {"a text passes through", "打印(编码.字节文本('abc'))\n", "abc\n"},
      {"a cut character", "编码.字节文本([228, 184])\n",
       "错误 值错误：这些字节不是合法的 UTF-8 文本（可能被截断或本来就是二进制）"},
      {"a list to 文本字节", "编码.文本字节([1])\n", "错误 值错误：「文本字节」要传文本，得到了 [1]"},
  };
  expect_outputs(cases, kImport);
}

TEST(EncodingScripts, ByteListArguments) {
  // Positions in the messages count from 1. The kind of an item and its range have separate
  // errors: 真 and 1.0 are refused rather than read as 1, while 256 and -1 are integers outside
  // 0-255.
  const ScriptCase cases[] = {
      {"a boolean item, named by position", "编码.base64编码([1, 真])\n",
       "错误 值错误：「base64编码」里第 2 个不是 0-255 的整数：真"},
      {"a float item", "编码.十六进制编码([1.0])\n", "错误 值错误：「十六进制编码」里第 1 个不是 0-255 的整数：1.0"},
      {"too large", "编码.base64编码([1, 2, 256])\n", "错误 值错误：「base64编码」里第 3 个超出范围（要 0-255）：256"},
      {"negative", "编码.字节文本([-1])\n", "错误 值错误：「字节文本」里第 1 个超出范围（要 0-255）：-1"},
      {"not a list at all", "编码.base64编码(5)\n", "错误 值错误：「base64编码」要传文本、字节列表或 bytes"},
      {"a set's members", "打印(编码.十六进制编码({7}))\n", "07\n"},
  };
  expect_outputs(cases, kImport);
}

TEST(EncodingScripts, AgreesWithPythonOverEveryByte) {
  // The slices hold 512 down to 506 bytes, so each contains every byte value, and their lengths
  // leave remainders 2, 1 and 0 by three, which covers one =, two = and no padding.
  const std::optional<std::string> expected = python_output(
      "import base64, urllib.parse\n"
      "for n in range(7):\n"
      "    b = bytes(range(256)) * 2\n"
      "    b = b[n:]\n"
      "    print(base64.b64encode(b).decode())\n"
      "    print(b.hex())\n"
      "print(urllib.parse.quote(\"a b/中?&=+%éÿ\", safe=\"/\"))\n"
      "print(urllib.parse.quote(\"a b/中?&=+%é\", safe=\"\"))\n");
  if (!expected) GTEST_SKIP() << "python3 is not available";
  // Must print in the same order as the Python program. A failed round trip prints an extra line,
  // so the single comparison below catches it too.
  const std::string script =
      "导入 编码\n"
      "遍历 n 在 范围(7):\n"
      "    字节 = []\n"
      "    遍历 i 在 范围(n, 512):\n"
      "        字节.追加(i % 256)\n"
      "    甲 = 编码.base64编码(字节)\n"
      "    打印(甲)\n"
      "    乙 = 编码.十六进制编码(字节)\n"
      "    打印(乙)\n"
      "    如果 编码.base64解码(甲) != 字节 或 编码.十六进制解码(乙) != 字节:\n"
      "        打印('来回不一致', n)\n"
      "打印(编码.url编码('a b/中?&=+%éÿ'))\n"
      "打印(编码.url编码('a b/中?&=+%é', 保留斜杠=假))\n";
  EXPECT_EQ(output_of(script), *expected);
}

}  // namespace
}  // namespace tovik::test
