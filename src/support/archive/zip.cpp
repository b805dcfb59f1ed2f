#include "support/archive/zip.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "support/archive/crc32.h"
#include "support/archive/inflate.h"
#include "support/text/utf8.h"

namespace tovik {

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralRecordSize = 46;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kZip64EndRecordSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kMaxCommentSize = 65535;

constexpr uint16_t kVersion = 20;
// "Made by" host 11 (NTFS) with version 2.0. Readers translate the names of
// archives made on host 0 (MS-DOS) from an OEM code page, some even when the
// UTF-8 flag is set, which garbles every non-ASCII name; host 3 (Unix) would
// make them read the zero external attributes as file mode 0000.
constexpr uint16_t kVersionMadeBy = 0x0B14;
constexpr uint16_t kUtf8NamesFlag = 0x0800;
constexpr uint16_t kDosDate1980 = 33;  // 1980-01-01, the earliest date the format has
constexpr uint64_t kMaxArchiveSize = 0xFFFFFFFFu;

// Readers of little-endian fields; the caller has checked the bounds.
uint16_t le16(std::string_view data, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(data[at]) | static_cast<uint8_t>(data[at + 1]) << 8);
}
uint32_t le32(std::string_view data, size_t at) {
  return static_cast<uint32_t>(le16(data, at)) | static_cast<uint32_t>(le16(data, at + 2)) << 16;
}
uint64_t le64(std::string_view data, size_t at) {
  return static_cast<uint64_t>(le32(data, at)) | static_cast<uint64_t>(le32(data, at + 4)) << 32;
}

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}

// The fields that the local header and the central record share, from the
// version needed to the extra field length, for a stored entry.
void put_entry_fields(std::string& out, uint32_t crc, uint32_t size, uint16_t name_len) {
  put16(out, kVersion);
  put16(out, kUtf8NamesFlag);
  put16(out, 0);  // method: stored
  put16(out, 0);  // time
  put16(out, kDosDate1980);
  put32(out, crc);
  put32(out, size);  // compressed
  put32(out, size);  // uncompressed
  put16(out, name_len);
  put16(out, 0);  // extra field
}

// Whether [offset, offset + length) lies within data of that size.
bool within(size_t size, uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; }

Outcome<std::vector<ZipEntry>> no_directory() {
  return Outcome<std::vector<ZipEntry>>::failure("不是有效的 zip：找不到中央目录");
}

// Offset of the end record: the first signature found searching backwards
// from the last place it can start, over at most the longest comment.
std::optional<size_t> find_end_record(std::string_view data) {
  if (data.size() < kEndRecordSize) return std::nullopt;
  const size_t last = data.size() - kEndRecordSize;
  const size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  for (size_t at = last + 1; at-- > first;)
    if (le32(data, at) == kEndSignature) return at;
  return std::nullopt;
}

// The total entry count of the zip64 end record, found through the locator
// that stands right before the end record, when both are there. Writers put
// 0xFFFF in the end record's count when an archive holds more entries and
// keep the true count there.
std::optional<uint64_t> zip64_entry_count(std::string_view data, size_t end) {
  if (end < kZip64LocatorSize) return std::nullopt;
  const size_t locator = end - kZip64LocatorSize;
  if (le32(data, locator) != kZip64LocatorSignature) return std::nullopt;
  const uint64_t record = le64(data, locator + 8);
  if (!within(locator, record, kZip64EndRecordSize) || le32(data, static_cast<size_t>(record)) != kZip64EndSignature)
    return std::nullopt;
  return le64(data, static_cast<size_t>(record) + 32);
}

}  // namespace

Outcome<std::vector<ZipEntry>> read_zip_directory(std::string_view data) {
  const std::optional<size_t> end = find_end_record(data);
  if (!end) return no_directory();
  uint64_t count = le16(data, *end + 10);
  if (count == 0xFFFF)
    if (const std::optional<uint64_t> wide = zip64_entry_count(data, *end)) count = *wide;
  uint64_t at = le32(data, *end + 16);
  // Every record takes at least its fixed part, so a count the data cannot
  // hold is refused before room is reserved for it.
  if (count > 0 && (at > data.size() || count > (data.size() - at) / kCentralRecordSize)) return no_directory();
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    if (!within(data.size(), at, kCentralRecordSize) || le32(data, at) != kCentralSignature) return no_directory();
    const size_t rec = static_cast<size_t>(at);
    const uint16_t name_len = le16(data, rec + 28);
    if (!within(data.size(), at + kCentralRecordSize, name_len)) return no_directory();
    ZipEntry e;
    e.method = le16(data, rec + 10);
    e.crc32 = le32(data, rec + 16);
    e.compressed_size = le32(data, rec + 20);
    e.uncompressed_size = le32(data, rec + 24);
    e.local_header_offset = le32(data, rec + 42);
    e.name = utf8::decode_lossy(data.substr(rec + kCentralRecordSize, name_len));
    entries.push_back(std::move(e));
    at += kCentralRecordSize + name_len + le16(data, rec + 30) + le16(data, rec + 32);
  }
  // A directory goes on past its count when a writer cut the count to 16
  // bits without a zip64 record: reading only what is counted would extract
  // part of the archive as if it were all of it, and which count is right is
  // anyone's guess.
  if (within(data.size(), at, 4) && le32(data, at) == kCentralSignature)
    return Outcome<std::vector<ZipEntry>>::failure("不是有效的 zip：中央目录里的条目比结束记录所记的 " +
                                                   std::to_string(count) + " 个多，无法确定压缩包的全部内容，拒绝读取");
  return entries;
}

Outcome<std::string> extract_zip_entry(std::string_view data, const ZipEntry& entry, size_t max_size) {
  using R = Outcome<std::string>;
  const size_t local = entry.local_header_offset;
  if (!within(data.size(), local, kLocalHeaderSize) || le32(data, local) != kLocalSignature)
    return R::failure("不是有效的 zip：条目「" + entry.name + "」的本地头读不出来");
  // The local header's own name and extra lengths, which may differ from
  // the central record's; its sizes and CRC are not used, so entries
  // followed by a data descriptor read the same.
  const uint64_t start = uint64_t{local} + kLocalHeaderSize + le16(data, local + 26) + le16(data, local + 28);
  if (!within(data.size(), start, entry.compressed_size))
    return R::failure("不是有效的 zip：条目「" + entry.name + "」的数据不完整");
  const std::string_view stored = data.substr(static_cast<size_t>(start), entry.compressed_size);

  // No entry gives more than its header declares: a few bytes that claim
  // ten would otherwise inflate to the ceiling before the CRC refused them.
  const bool declared_bound = entry.uncompressed_size < max_size;
  const size_t limit = declared_bound ? entry.uncompressed_size : max_size;
  auto over_declared = [&entry] {
    return R::failure("条目「" + entry.name + "」解压后比它声明的 " + std::to_string(entry.uncompressed_size) +
                      " 字节多，压缩包可能坏了");
  };

  std::string content;
  if (entry.method == 0) {
    if (declared_bound && stored.size() > limit) return over_declared();
    content.assign(stored);
  } else if (entry.method == 8) {
    Outcome<std::string> inflated = inflate_raw(stored, limit, limit);
    if (!inflated) {
      if (declared_bound && inflated.error() == inflate_limit_text(limit)) return over_declared();
      return R::failure("解压「" + entry.name + "」失败：" + inflated.error());
    }
    content = inflated.take();
  } else {
    return R::failure("条目「" + entry.name + "」用了不支持的压缩方式（" + std::to_string(entry.method) + "）");
  }
  if (crc32(content) != entry.crc32)
    return R::failure("条目「" + entry.name + "」的内容校验不过（CRC 不一致），压缩包可能坏了");
  return content;
}

OutcomeStatus check_zip_entries_apart(std::string_view data, const std::vector<ZipEntry>& entries) {
  struct Span {
    uint64_t begin, end;
    size_t index;
  };
  std::vector<Span> spans;
  spans.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    const size_t local = e.local_header_offset;
    // An entry that cannot be read is refused by its extraction.
    if (!within(data.size(), local, kLocalHeaderSize) || le32(data, local) != kLocalSignature) continue;
    const uint64_t start = uint64_t{local} + kLocalHeaderSize + le16(data, local + 26) + le16(data, local + 28);
    if (!within(data.size(), start, e.compressed_size)) continue;
    spans.push_back({local, start + e.compressed_size, i});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  const Span* widest = nullptr;  // of the spans so far, the one reaching furthest
  for (const Span& span : spans) {
    if (widest != nullptr && span.begin < widest->end) {
      const auto [first, second] = std::minmax(span.index, widest->index);
      return OutcomeStatus::failure("不是有效的 zip：条目「" + entries[first].name + "」和条目「" + entries[second].name +
                                    "」的数据重叠");
    }
    if (widest == nullptr || span.end > widest->end) widest = &span;
  }
  return {};
}

OutcomeStatus zip_entry_count_fits(uint64_t count) {
  if (count > 0xFFFF)
    return OutcomeStatus::failure("压缩包的条目超过了 65535 个，zip 格式（不带 zip64 扩展）写不下");
  return {};
}

OutcomeStatus zip_entry_fits(const ZipWriter& writer, std::string_view name, uint64_t content_size) {
  if (name.size() > 0xFFFF)
    return OutcomeStatus::failure("条目「" + std::string(name) + "」的名字超过了 65535 字节，zip 格式写不下");
  if (OutcomeStatus room = zip_entry_count_fits(uint64_t{writer.entry_count} + 1); !room) return room;
  // Everything that will follow this entry's offset must stay addressable
  // by the 32-bit fields: its data, all central records and the end record.
  const uint64_t fixed = writer.taken + writer.archive.size() + kLocalHeaderSize + name.size() + writer.central.size() +
                         kCentralRecordSize + name.size() + kEndRecordSize;
  if (fixed > kMaxArchiveSize || content_size > kMaxArchiveSize - fixed)
    return OutcomeStatus::failure("加入条目「" + std::string(name) +
                                  "」后压缩包会超过 4 GiB，zip 格式（不带 zip64 扩展）写不下");
  return {};
}

OutcomeStatus add_zip_entry(ZipWriter& writer, std::string_view name_text, std::string_view content) {
  std::string name(name_text);
  std::replace(name.begin(), name.end(), '\\', '/');
  if (OutcomeStatus fits = zip_entry_fits(writer, name, content.size()); !fits) return fits;

  const auto offset = static_cast<uint32_t>(writer.taken + writer.archive.size());
  const uint32_t crc = crc32(content);
  const auto size = static_cast<uint32_t>(content.size());
  const auto name_len = static_cast<uint16_t>(name.size());

  std::string& a = writer.archive;
  a.reserve(a.size() + kLocalHeaderSize + name.size() + content.size());
  put32(a, kLocalSignature);
  put_entry_fields(a, crc, size, name_len);
  a += name;
  a += content;

  std::string& c = writer.central;
  put32(c, kCentralSignature);
  put16(c, kVersionMadeBy);
  put_entry_fields(c, crc, size, name_len);
  put16(c, 0);  // comment
  put16(c, 0);  // disk number
  put16(c, 0);  // internal attributes
  put32(c, 0);  // external attributes
  put32(c, offset);
  c += name;

  ++writer.entry_count;
  return {};
}

std::string take_zip_output(ZipWriter& writer) {
  writer.taken += writer.archive.size();
  return std::exchange(writer.archive, std::string());
}

std::string finish_zip_archive(ZipWriter&& writer) {
  std::string out = std::move(writer.archive);
  const auto central_offset = static_cast<uint32_t>(writer.taken + out.size());
  const auto central_size = static_cast<uint32_t>(writer.central.size());
  const auto count = static_cast<uint16_t>(writer.entry_count);
  out += writer.central;
  put32(out, kEndSignature);
  put16(out, 0);  // this disk
  put16(out, 0);  // disk of the central directory
  put16(out, count);
  put16(out, count);
  put32(out, central_size);
  put32(out, central_offset);
  put16(out, 0);  // comment
  writer = ZipWriter();
  return out;
}

}  // namespace tovik
