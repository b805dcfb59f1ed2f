#include "packages/index_source.h"

#include "cli/io.h"
#include "packages/address.h"
#include "support/float_text.h"
#include "support/int_text.h"
#include "support/utf8.h"

namespace tovik {

namespace {

// A scalar as a message quotes it: None, True/False, numbers, a text
// itself; empty for arrays and objects.
std::string json_scalar_display_text(const Json& value) {
  if (value.is_null()) return "None";
  if (value.is_bool()) return value.as_bool() ? "True" : "False";
  if (value.is_int()) return i128_to_string(value.as_int());
  if (value.is_float()) return float_to_repr_string(value.as_float());
  if (value.is_str()) return std::string(value.as_str());
  return "";
}

}  // namespace

Outcome<std::string> load_package_index(const std::string& source) {
  if (is_regular_file(source)) {
    auto text = read_text_file(source);
    if (!text) return Outcome<std::string>::failure(describe_read_error(text.error()));
    return text.take();
  }
  Outcome<std::string> bytes = fetch_address_bytes(encode_address_text(source), kIndexFetchTimeout);
  if (!bytes) return bytes;
  return utf8::decode_lossy(bytes.value());
}

Outcome<Json> parse_package_index(std::string_view text) {
  auto fail = [](std::string message) { return Outcome<Json>::failure(std::move(message)); };
  Outcome<Json> parsed = parse_json(text);
  if (!parsed) return fail("远端索引不是合法 JSON：" + parsed.error());
  const Json& index = parsed.value();
  if (!index.is_obj()) return fail("远端索引顶层必须是 JSON 对象");

  const Json* format = index.find("格式");
  if (format == nullptr || !format->is_str() || format->as_str() != kIndexFormatTag) {
    std::string found = format == nullptr ? "None" : json_scalar_display_text(*format);
    return fail("不是青简包索引（格式标记应为「" + std::string(kIndexFormatTag) + "」，看到「" + found + "」）");
  }
  const Json* version = index.find("版本");
  if (version == nullptr || !version->is_int() || version->as_int() != kSupportedIndexVersion) {
    std::string found = version == nullptr ? "None" : json_scalar_display_text(*version);
    return fail("索引格式版本 " + found + " 与当前支持的 " + std::to_string(kSupportedIndexVersion) + " 不兼容");
  }
  const Json* packages = index.find("包");
  if (packages == nullptr || !packages->is_obj()) return fail("索引里缺少「包」对象（包名 → 元信息）");
  return parsed;
}

}  // namespace tovik
