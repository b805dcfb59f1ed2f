// The 加密 module: MD5, SHA-1, SHA-256 and SHA-512 of texts and files, as
// lower-case hex, on the digests of support/digest/digest.h.
//
// What is hashed is the UTF-8 of the argument's display text, whatever its
// kind: the integer 123 hashes as the text "123". A file is hashed from its
// bytes, streamed a block at a time, so its size costs no memory; a large
// file or text stops between blocks when the run is cancelled. An
// algorithm argument is folded before it is looked up (lower-cased, '-' and
// '_' removed), so SHA-256, sha_256 and sha256 are one algorithm; the names
// scripts see are the rows of kDigestTable.
#include <string>

#include "runtime/display.h"
#include "runtime/exec_errors.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "runtime/sandbox.h"
#include "stdlib/modules.h"
#include "support/cancel.h"
#include "support/digest/digest.h"
#include "support/files/file_bytes.h"
#include "support/text/unicode.h"

namespace tovik {

namespace {

// "md5/sha1/sha256/sha512": the table's names, for the refusal below.
std::string supported_names_text() {
  std::string out;
  for (const DigestInfo& info : kDigestTable) {
    if (!out.empty()) out += '/';
    out += info.name;
  }
  return out;
}

Result<DigestKind> normalize_digest_name(const Value& name) {
  const std::string given = value_to_display_string(name);
  std::string folded;
  for (char c : utf8_to_lower(given))
    if (c != '-' && c != '_') folded += c;
  DigestKind kind;
  if (!find_digest_kind(folded, kind))
    return run_error(ErrorKind::ValueError, "不支持的摘要算法「" + given + "」，可选：" + supported_names_text());
  return kind;
}

// The algorithm an optional 算法 argument at `index` names; SHA-256 when it
// is not given. An explicit 空 is a name like any other (and is refused).
Result<DigestKind> algorithm_of(std::span<const Value> args, size_t index) {
  if (args.size() <= index) return DigestKind::kSha256;
  return normalize_digest_name(args[index]);
}

// A text of gigabytes takes seconds to hash: it is fed in pieces, with a
// look at the run's cancellation between them.
RunResult digest_of_text(DigestKind kind, std::string_view bytes) {
  constexpr size_t kPiece = size_t{1} << 22;
  if (bytes.size() <= kPiece) return Value::text(digest_hex(kind, bytes));
  AnyDigest digest(kind);
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    if (cancel_requested()) return cancelled_error();
    digest.update(bytes.substr(at, kPiece));
  }
  return Value::text(digest.finish_hex());
}

RunResult crypto_digest(std::span<const Value> args, Host&) {
  const DigestKind kind = TVK_TRY(algorithm_of(args, 1));
  return digest_of_text(kind, DisplayText(args[0]));
}

template <DigestKind kKind>
RunResult crypto_fixed(std::span<const Value> args, Host&) {
  return digest_of_text(kKind, DisplayText(args[0]));
}

RunResult crypto_file_digest(std::span<const Value> args, Host&) {
  TVK_CHECK(check_sandbox_file_access("加密.文件摘要"));
  const DigestKind kind = TVK_TRY(algorithm_of(args, 1));
  const std::string path = value_to_display_string(args[0]);
  AnyDigest digest(kind);
  if (OutcomeStatus read = read_file_blocks(path, [&digest](std::string_view block) { digest.update(block); }); !read) {
    if (cancel_requested()) return cancelled_error();
    return run_error(ErrorKind::ValueError, "读文件「" + path + "」失败：" + read.error());
  }
  return Value::text(digest.finish_hex());
}

RunResult crypto_supported(std::span<const Value>, Host&) {
  std::vector<Value> names;
  for (const DigestInfo& info : kDigestTable) names.push_back(Value::text(info.name));
  return make_list(std::move(names));
}

constexpr NativeFunctionDef kCryptoFunctions[] = {
    {"摘要", {"文本", "算法"}, 1, false, crypto_digest,
     "算文本的摘要，得到小写十六进制；算法可选 md5/sha1/sha256/sha512，默认 sha256"},
    {"md5", {"文本"}, 1, false, crypto_fixed<DigestKind::kMd5>, "算文本的 MD5 摘要（32 位十六进制），例如 md5('abc')"},
    {"sha1", {"文本"}, 1, false, crypto_fixed<DigestKind::kSha1>, "算文本的 SHA-1 摘要（40 位十六进制）"},
    {"sha256", {"文本"}, 1, false, crypto_fixed<DigestKind::kSha256>, "算文本的 SHA-256 摘要（64 位十六进制）"},
    {"sha512", {"文本"}, 1, false, crypto_fixed<DigestKind::kSha512>, "算文本的 SHA-512 摘要（128 位十六进制）"},
    {"文件摘要", {"文件路径", "算法"}, 1, false, crypto_file_digest,
     "算文件内容的摘要，默认 sha256，可用来校验下载的文件"},
    {"支持的算法", {}, 0, false, crypto_supported, "列出能用的摘要算法名：md5、sha1、sha256、sha512"},
};
static_assert(native_rows_well_formed(kCryptoFunctions));

}  // namespace

const NativeModule kCryptoModule{"加密", NativeFamily::Library, kCryptoFunctions};

}  // namespace tovik
