/*
 * Turns an index source into text and that text into a checked document, in two separate steps, so
 * a caller can tell a source that could not be read from one that holds no usable index.
 */
#include "packages/index_source.h"

#include "io/io.h"
#include "packages/address.h"
#include "packages/locations.h"
#include "packages/manifest.h"
#include "packages/package_files.h"
#include "packages/package_name.h"
#include "support/text/utf8.h"

namespace tovik {

Outcome<std::string> load_package_index(const std::string& source) {
  if (is_regular_file(source)) return read_utf8_file(source);
  Outcome<std::string> bytes = fetch_address_bytes(encode_address_text(source), kIndexFetchTimeout);
  if (!bytes) return bytes;
  return utf8::decode_lossy(bytes.value());
}

Outcome<Json> parse_package_index(std::string_view text) {
  using R = Outcome<Json>;
  JsonParseResult parsed = parse_json(text);
  if (!parsed) return R::failure("远端索引不是合法 JSON：" + parsed.error());
  Json doc = parsed.take();
  if (!doc.is_obj()) return R::failure("远端索引顶层必须是 JSON 对象");

  const Json* format = doc.find("格式");
  // An absent tag reads None in the refusal; a tag of another type or value shows its own text,
  // escaped because it comes from the index.
  if (!format || !format->is_str() || format->as_str() != kIndexFormatTag) {
    const std::string found = format ? shown_package_text(json_scalar_display_text(*format)) : "None";
    return R::failure("不是青简包索引（格式标记应为「" + std::string(kIndexFormatTag) + "」，看到「" + found + "」）");
  }
  const Json* version = doc.find("版本");
  // The field must be a JSON integer: a string "1" is refused, although the message then shows it
  // as 1.
  if (!version || !version->is_int() || version->as_int() != kSupportedIndexVersion) {
    const std::string found = version ? shown_package_text(json_scalar_display_text(*version)) : "None";
    return R::failure("索引格式版本 " + found + " 与当前支持的 " + std::to_string(kSupportedIndexVersion) + " 不兼容");
  }
  const Json* packages = doc.find("包");
  if (!packages || !packages->is_obj()) return R::failure("索引里缺少「包」对象（包名 → 元信息）");
  return doc;
}

}  // namespace tovik
