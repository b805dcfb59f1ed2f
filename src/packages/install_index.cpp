/*
 * Walks the index sources and sorts what goes wrong into two lists: sources whose text could not
 * be loaded, and sources that were read but gave no usable entry. The first usable entry goes to
 * install_entry, which settles the address and checksum rules before it downloads, compares the
 * digest, and hands the same bytes to the archive installer. When no entry is found, the second
 * list makes the final message if it holds anything, and the first list only if it does not.
 */
#include "packages/install_index.h"

#include <optional>
#include <utility>

#include "packages/address.h"
#include "packages/console.h"
#include "packages/index_source.h"
#include "packages/install.h"
#include "packages/manifest.h"
#include "packages/package_name.h"
#include "support/digest/digest.h"
#include "support/text/unicode.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

// Changes only the bytes A to Z, so the bytes of multi-byte characters in a malformed checksum
// pass through whole.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The first n characters of a valid UTF-8 text.
std::string first_chars(std::string_view s, size_t n) {
  // The count is clamped to the text's length, so a checksum shorter than n characters comes back
  // entire. Cutting at a character offset keeps a multi-byte character from being split.
  return std::string(s.substr(0, utf8::offset_of_char(s, std::min(n, utf8::char_count(s)))));
}

// "，你是不是想装 {}？" with up to three keys of 包 that contain the name
// or are contained in it; empty when there are none.
std::string name_suggestion(const Json& packages, std::string_view name) {
  // An empty name is contained in every key and would suggest unrelated packages.
  if (name.empty()) return {};
  std::string listed;
  size_t count = 0;
  for (const JsonMember& m : packages.as_obj()) {
    const std::string_view key = m.key.view();
    if (key.find(name) == key.npos && name.find(key) == name.npos) continue;
    // The count is compared before it is raised, so three matches are listed and the fourth ends
    // the loop.
    if (count++ == kMaxSuggestedNames) break;
    if (!listed.empty()) listed += "、";
    listed += shown_package_text(key);
  }
  return listed.empty() ? std::string() : "，你是不是想装 " + listed + "？";
}

// The error is shown safely: it may quote the address the index gave, or
// what the archive holds.
std::string download_failure(std::string_view name, std::string_view error, std::string_view source) {
  const std::string n(name);
  return "下载或安装包「" + n + "」失败：" + shown_package_text(error) + "\n  下载地址来自索引源：" + std::string(source) +
         "\n  可换一个源再试：tovik 安装 " + n + " --index <索引地址>\n  或用手上的包文件：tovik 安装 " + n +
         " --local-zip 包.zip";
}

std::string all_unreachable(std::string_view name, const std::vector<std::pair<std::string, std::string>>& unreachable) {
  const std::string n(name);
  std::string out = "所有索引源都读不到（试了 " + std::to_string(unreachable.size()) + " 个）：";
  for (const auto& [source, error] : unreachable) out += "\n  ✗ " + source + "\n      " + error;
  out += "\n可能的原因与办法：";
  out += "\n  · 网络不通或被代理拦了 → 检查网络 / 代理设置后重试";
  out += "\n  · 想换别的索引 → tovik 安装 " + n + " --index <索引地址>";
  out += "\n  · 手上已有包文件 → tovik 安装 " + n + " --local-zip 包.zip";
  out += "\n  · 手上已有包目录 → tovik 安装 " + n + " --local-dir 目录";
  return out;
}

// Fetches, checks and installs the package of one index entry.
OutcomeStatus install_entry(std::string_view name, const Json& entry, const std::string& source, bool force,
                            PackageConsole& console) {
  const std::string n(name);
  const Json* address_field = entry.find("下载地址");
  if (!address_field || !address_field->is_str() || address_field->as_str().empty())
    return OutcomeStatus::failure("索引里包「" + n + "」没有「下载地址」字段");
  const std::string address = encode_address_text(address_field->as_str());

  // A 校验和 that is present and not blank asks for a check ("sha256:" alone
  // too, which then fails it); the digest is what follows the prefix.
  std::string expected;
  if (const Json* sum = entry.find("校验和")) expected = trim_white_space(json_scalar_display_text(*sum));
  // Taken before the prefix is removed, since afterwards a bare "sha256:" would look the same as
  // no checksum at all.
  const bool checked = !expected.empty();
  // The prefix is matched in lower case only: "SHA256:" stays in the text and makes the comparison
  // fail. Hex digits without a prefix are accepted.
  if (expected.starts_with("sha256:")) expected.erase(0, 7);
  if (!checked && !is_file_address(address)) {
    return OutcomeStatus::failure("索引里包「" + n + "」没有「校验和」：从网络下载的包必须有 sha256 校验和才能安装（下载地址 " +
                                  shown_package_text(address) + "）");
  }

  Outcome<std::string> archive = fetch_address_bytes(address, kPackageDownloadTimeout);
  if (!archive) return OutcomeStatus::failure(download_failure(name, archive.error(), source));
  if (checked) {
    const std::string actual = sha256_hex(archive.value());
    // Only the index's side is lowered, which relies on sha256_hex writing lower-case digits. The
    // whole text is compared, so a shortened digest does not match.
    if (ascii_lower(expected) != actual) {
      return OutcomeStatus::failure("包「" + n + "」的校验和对不上（索引写 " + shown_package_text(first_chars(expected, kChecksumShownChars)) +
                                    "…，实际 " + actual.substr(0, kChecksumShownChars) +
                                    "…），文件可能被改动过，已放弃安装");
    }
  }
  Outcome<std::string> installed = install_package_from_zip_bytes(archive.value(), address, name, force);
  if (!installed) return OutcomeStatus::failure(download_failure(name, installed.error(), source));
  // The version shown is the one the index entry states, not one read from the installed manifest.
  console.out("已安装包「" + n + "」（版本 " + shown_package_text(member_display_text(entry, "版本", "未知")) + "）\n");
  return {};
}

}  // namespace

OutcomeStatus install_package_from_index(std::string_view name, const std::vector<std::string>& sources, bool force,
                                         PackageConsole& console) {
  if (OutcomeStatus valid = check_package_name(name); !valid) return valid;
  const std::string n(name);
  std::vector<std::pair<std::string, std::string>> unreachable;
  std::vector<std::string> problems;
  const size_t count = sources.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& source = sources[i];
    if (count > 1) console.out("（" + std::to_string(i + 1) + "/" + std::to_string(count) + "）索引源：" + source + "\n");
    Outcome<std::string> text = load_package_index(source);
    if (!text) {
      unreachable.emplace_back(source, text.error());
      // Printed only when another source follows: with two sources, a failure of the first prints
      // it and a failure of the second does not.
      if (count >= 2 && i + 1 < count) console.out("      读不到，换下一个源…\n");
      continue;
    }
    Outcome<Json> index = parse_package_index(text.value());
    if (!index) {
      problems.push_back(source + "（" + index.error() + "）");
      continue;
    }
    const Json* packages = index.value().find("包");
    const Json* entry = packages ? packages->find(name) : nullptr;
    if (!packages) {
      problems.push_back(source + "（索引里没有包「" + n + "」）");
      continue;
    }
    if (!entry) {
      problems.push_back(source + "（索引里没有包「" + n + "」" + name_suggestion(*packages, name) + "）");
      continue;
    }
    // A malformed entry counts as a problem of this source alone, so a later source can still
    // supply the package.
    if (!entry->is_obj()) {
      problems.push_back(source + "（包「" + n + "」的元信息格式错误）");
      continue;
    }
    // The entry points into index, which therefore has to stay alive until the install returns.
    return install_entry(name, *entry, source, force, console);
  }
  // One source that was read outweighs those that were not: with one unreachable and one lacking
  // the package, the message counts and lists only the second.
  if (!problems.empty()) {
    std::string out = "索引里没有包「" + n + "」（已查 " + std::to_string(problems.size()) + " 个源）：";
    for (const std::string& problem : problems) out += "\n  " + problem;
    return OutcomeStatus::failure(out);
  }
  return OutcomeStatus::failure(all_unreachable(name, unreachable));
}

}  // namespace tovik
