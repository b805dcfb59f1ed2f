// Index entries and index documents as the 发布 and 索引 commands write
// them.
//
// An entry is an ordered object: 版本 (always), 下载地址 (when a base
// address is given), then copies of the manifest's 依赖, 描述 and 入口 when
// they are given; the commands append 校验和 ("sha256:" and the archive's
// digest). A document is 格式 "tovik-package-index", 版本 1 and 包, the
// entries under their package names in byte order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/json/json.h"
#include "support/json/json_out.h"
#include "support/outcome.h"

namespace tovik {

// Package name to entry, in byte order of the names.
using IndexEntries = std::map<std::string, JsonOut>;

// The entry of the package directory. The download address is the archive
// file name ("{名字}-{版本}.zip" when none is given) under the base
// (address_under_base). Manifest errors come back unchanged.
Outcome<JsonOut> build_index_entry(const std::string& dir, std::string_view base_address,
                                   const std::optional<std::string>& archive_file_name);

JsonOut build_index_document(const IndexEntries& entries);

// The existing document's entries (when it is an object with an object 包)
// with `entry` put under `name`, as a new document.
JsonOut merge_index_entry(const Json* existing, const std::string& name, JsonOut entry);

// The "sha256:{hex}" text of a 校验和 field.
inline std::string checksum_field_text(std::string_view hex) { return "sha256:" + std::string(hex); }

// The pretty JSON text of the value and one line feed: how index documents
// and entries are written and printed. Inside its strings every character
// that shown_package_text escapes is written as a \u escape (\u007f,
// \u0085, \u202e; the writer already escapes C0 controls), so the text
// reads back to the same value and, printed or shown with cat, cannot act
// on a terminal or turn part of a line around.
std::string format_pretty_json_line(const JsonOut& value);

}  // namespace tovik
