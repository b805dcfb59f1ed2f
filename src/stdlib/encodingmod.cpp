// The 编码 module: base64 (standard alphabet, `=` padding), hexadecimal and
// URL percent-encoding between texts and byte lists, and a text's UTF-8
// bytes. A byte list is a list of integers 0..255, one per byte; every list
// returned is new. Every error is a 值错误 and a failed call returns nothing
// partial. Decoders are strict: base64 takes no whitespace and no URL-safe
// alphabet, URL decoding takes `+` as itself, and decoded texts must be
// valid UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/text.h"
#include "stdlib/modules.h"
#include "support/net/percent_escape.h"
#include "support/text/hex_digits.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

RunError value_error(std::string message) { return run_error(ErrorKind::ValueError, std::move(message)); }

// A text's UTF-8 bytes, or the items of a list (dict keys, set members) each
// an integer 0..255; `name` is the function's short name for the messages.
Result<std::string> arg_to_bytes(std::string_view name, const Value& v) {
  if (v.is_text()) return std::string(v.as_text());
  Result<std::vector<Value>> items = native_arg_to_items(v);
  if (!items.ok()) return value_error("「" + std::string(name) + "」要传文本、字节列表或 bytes");
  std::string bytes;
  bytes.reserve(items.value().size());
  size_t position = 0;
  for (const Value& item : items.value()) {
    ++position;
    if (!item.is_int())
      return value_error("「" + std::string(name) + "」里第 " + std::to_string(position) +
                         " 个不是 0-255 的整数：" + value_to_display_string(item));
    const i128 n = item.as_int();
    if (n < 0 || n > 255)
      return value_error("「" + std::string(name) + "」里第 " + std::to_string(position) +
                         " 个超出范围（要 0-255）：" + value_to_display_string(item));
    bytes.push_back(static_cast<char>(static_cast<uint8_t>(n)));
  }
  return bytes;
}

// The text a decoder reads: a text as it is, or a byte list that spells
// ASCII characters.
Result<std::string> arg_to_ascii_text(std::string_view name, const Value& v) {
  std::string text;
  if (v.is_text()) {
    text = std::string(v.as_text());
    if (text.empty()) return text;
  } else {
    text = TVK_TRY(arg_to_bytes(name, v));
    if (!utf8::is_valid(text)) return value_error("「" + std::string(name) + "」要传文本或字节列表");
  }
  for (const char c : text)
    if (static_cast<uint8_t>(c) >= 0x80)
      return value_error("「" + std::string(name) + "」的内容应当是 base64 / 十六进制字符，但里面出现了非 ASCII 字符");
  return text;
}

// The list is made in place: a vector first would hold every byte's value
// twice over on its way in, sixteen bytes for each byte decoded.
Value bytes_to_list(std::string_view bytes) {
  ValueVector items;
  items.reserve(bytes.size());
  for (const char c : bytes) items.push_back(Value::integer(static_cast<int64_t>(static_cast<uint8_t>(c))));
  return make_list(std::move(items));
}

int base64_digit_value(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A flag argument counts only when it is a boolean; anything else leaves
// the default.
bool flag_or(std::span<const Value> args, size_t index, bool fallback) {
  if (args.size() > index && args[index].is(Tag::Bool)) return args[index].as_bool();
  return fallback;
}

RunResult base64_encode(std::span<const Value> args, Host&) {
  const std::string bytes = TVK_TRY(arg_to_bytes("base64编码", args[0]));
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kBase64Alphabet[n >> 18];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    out += kBase64Alphabet[n >> 18];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return Value::text(out);
}

RunResult base64_decode(std::span<const Value> args, Host&) {
  const std::string text = TVK_TRY(arg_to_ascii_text("base64解码", args[0]));
  const auto invalid = [&] { return value_error("这不是合法的 base64 内容：" + text); };
  if (text.size() % 4 != 0) return invalid();
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  // Each group of four stands alone: its own padding decides how many
  // bytes it yields, wherever the `=` stand.
  for (size_t g = 0; g < text.size(); g += 4) {
    uint32_t n = 0;
    int padding = 0;
    for (int p = 0; p < 4; ++p) {
      const char c = text[g + static_cast<size_t>(p)];
      if (c == '=') {
        ++padding;
        continue;
      }
      const int d = base64_digit_value(c);
      if (d < 0) return invalid();
      n |= static_cast<uint32_t>(d) << (18 - 6 * p);
    }
    bytes += static_cast<char>((n >> 16) & 0xFF);
    if (padding <= 1) bytes += static_cast<char>((n >> 8) & 0xFF);
    if (padding == 0) bytes += static_cast<char>(n & 0xFF);
  }
  return bytes_to_list(bytes);
}

RunResult hex_encode(std::span<const Value> args, Host&) {
  std::string converted;
  if (!args[0].is_text()) converted = TVK_TRY(arg_to_bytes("十六进制编码", args[0]));
  const std::string_view bytes = args[0].is_text() ? args[0].as_text() : std::string_view(converted);
  const char* digits = flag_or(args, 1, false) ? kUpperHexDigits : kLowerHexDigits;
  // Written into the text's own block: a long text is not copied on its way
  // in, nor its digits on their way out.
  TextBuilder out(bytes.size() * 2);
  char* at = out.extend(bytes.size() * 2);
  for (const char c : bytes) {
    *at++ = digits[static_cast<uint8_t>(c) >> 4];
    *at++ = digits[static_cast<uint8_t>(c) & 15];
  }
  return out.take();
}

// Every occurrence of `what` taken out of `text`.
std::string without(std::string_view text, std::string_view what) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at; (at = text.find(what, from)) != std::string_view::npos; from = at + what.size())
    out.append(text.substr(from, at - from));
  out.append(text.substr(from));
  return out;
}

RunResult hex_decode(std::span<const Value> args, Host&) {
  const std::string text = TVK_TRY(arg_to_ascii_text("十六进制解码", args[0]));
  std::string digits;
  digits.reserve(text.size());
  for (const char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != ',') digits += c;
  digits = without(without(digits, "0x"), "0X");
  if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
  std::string bytes;
  bytes.reserve(digits.size() / 2);
  for (size_t i = 0; i < digits.size(); i += 2) {
    const int hi = hex_digit_value(digits[i]);
    const int lo = hex_digit_value(digits[i + 1]);
    if (hi < 0 || lo < 0) return value_error("这不是合法的十六进制内容：" + text);
    bytes += static_cast<char>(hi << 4 | lo);
  }
  return bytes_to_list(bytes);
}

RunResult url_encode(std::span<const Value> args, Host&) {
  return Value::text(percent_encode_bytes(value_to_display_string(args[0]), flag_or(args, 1, true) ? "/" : ""));
}

RunResult url_decode(std::span<const Value> args, Host&) {
  if (!args[0].is_text()) return value_error("「url解码」要传文本，得到了 " + value_to_display_string(args[0]));
  const std::string_view text = args[0].as_text();
  const auto invalid = [&] { return value_error("这不是合法的 URL 编码内容：" + std::string(text)); };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return invalid();
    const int hi = hex_digit_value(text[i + 1]);
    const int lo = hex_digit_value(text[i + 2]);
    if (hi < 0 || lo < 0) return invalid();
    out += static_cast<char>(hi << 4 | lo);
    i += 2;
  }
  if (!utf8::is_valid(out)) return invalid();
  return Value::text(out);
}

RunResult text_to_bytes(std::span<const Value> args, Host&) {
  if (!args[0].is_text()) return value_error("「文本字节」要传文本，得到了 " + value_to_display_string(args[0]));
  return bytes_to_list(args[0].as_text());
}

RunResult bytes_to_text(std::span<const Value> args, Host&) {
  std::string bytes = TVK_TRY(arg_to_bytes("字节文本", args[0]));
  if (!utf8::is_valid(bytes)) return value_error("这些字节不是合法的 UTF-8 文本（可能被截断或本来就是二进制）");
  return Value::text(bytes);
}

constexpr NativeFunctionDef kEncodingFunctions[] = {
    {"base64编码", {"值"}, 1, false, base64_encode, "把文本或字节列表编码成 base64 文本：base64编码(\"中\") → 5Lit。"},
    {"base64解码", {"值"}, 1, false, base64_decode, "把 base64 文本解码成字节列表：base64解码(\"QQ==\") → [65]。"},
    {"十六进制编码", {"值", "大写"}, 1, false, hex_encode, "把文本或字节列表写成十六进制数字；大写为真时用大写字母。"},
    {"十六进制解码", {"值"}, 1, false, hex_decode, "把十六进制文本读成字节列表，空白、逗号和 0x 前缀都会略过。"},
    {"url编码", {"值", "保留斜杠"}, 1, false, url_encode, "把值的文本做 URL 百分号编码：空格成 %20；保留斜杠为假时 / 也编码。"},
    {"url解码", {"值"}, 1, false, url_decode, "把 URL 百分号编码还原成文本：url解码(\"%E4%B8%AD\") → 中。"},
    {"文本字节", {"值"}, 1, false, text_to_bytes, "取出文本的 UTF-8 字节，得到 0-255 的整数列表。"},
    {"字节文本", {"值"}, 1, false, bytes_to_text, "把 UTF-8 字节列表还原成文本；字节不合法时报错。"},
};
static_assert(native_rows_well_formed(kEncodingFunctions));

}  // namespace

const NativeModule kEncodingModule{"编码", NativeFamily::Library, kEncodingFunctions};

}  // namespace tovik
