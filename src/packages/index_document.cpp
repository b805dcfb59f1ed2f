#include "packages/index_document.h"

#include "packages/address.h"
#include "packages/index_source.h"
#include "packages/manifest.h"
#include "support/text/code_point_escapes.h"
#include "support/text/unicode.h"

namespace tovik {

Outcome<JsonOut> build_index_entry(const std::string& dir, std::string_view base_address,
                                   const std::optional<std::string>& archive_file_name) {
  Outcome<Json> manifest = read_package_manifest(dir);
  if (!manifest) return Outcome<JsonOut>::failure(manifest.error());
  const Json& m = manifest.value();
  const std::string version = manifest_version_text(m);
  JsonOut entry = JsonOut::object();
  entry.add("版本", JsonOut::string(version));
  if (!base_address.empty()) {
    const std::string file = archive_file_name ? *archive_file_name : manifest_name_text(m) + "-" + version + ".zip";
    entry.add("下载地址", JsonOut::string(address_under_base(base_address, file)));
  }
  for (std::string_view key : {"依赖", "描述", "入口"}) {
    const Json* v = m.find(key);
    if (v && is_given(*v)) entry.add(std::string(key), package_json_to_json_out(*v));
  }
  return entry;
}

JsonOut build_index_document(const IndexEntries& entries) {
  JsonOut packages = JsonOut::object();
  for (const auto& [name, entry] : entries) packages.add(name, entry);
  return json_out_object_from_pairs({
      {"格式", JsonOut::string(std::string(kIndexFormatTag))},
      {"版本", JsonOut::integer(kSupportedIndexVersion)},
      {"包", std::move(packages)},
  });
}

JsonOut merge_index_entry(const Json* existing, const std::string& name, JsonOut entry) {
  IndexEntries entries;
  if (existing && existing->is_obj()) {
    if (const Json* packages = existing->find("包"); packages && packages->is_obj()) {
      for (const JsonMember& m : packages->as_obj())
        entries[std::string(m.key.view())] = package_json_to_json_out(m.value);
    }
  }
  entries[name] = std::move(entry);
  return build_index_document(entries);
}

std::string format_pretty_json_line(const JsonOut& value) {
  std::string pretty;
  json_out_to_pretty_text(value, 0, pretty);
  // The writer has escaped the C0 controls in strings; the line feeds and
  // blanks left are the layout's. Outside its strings the text is ASCII, so
  // every other such character stands inside a string, where its escape
  // means the same.
  // Every display control is in the BMP, so each escape is the four-digit
  // \u form the writer itself uses.
  std::string text;
  text.reserve(pretty.size() + 1);
  append_escaped_text(
      text, pretty, [](char32_t c) { return c >= 0x20 && is_display_control(c); },
      {.byte_escapes_below = 0, .upper_case_digits = false});
  text += '\n';
  return text;
}

}  // namespace tovik
