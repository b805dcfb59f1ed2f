// The archive room (support/archive/): zip archives read and written in
// memory (this header), their DEFLATE data (inflate.h) and checks
// (crc32.h), and extraction to and packing from the file system
// (zip_files.h). Its rules: an archive is untrusted input, so every offset
// and length read from it is checked before it is used, what it inflates
// to is bounded, and an extraction never writes outside its target.
//
// Zip archives (the PKWARE application note format) held whole in memory:
// the reader lists the central directory and extracts single entries, stored
// (method 0) or deflated (method 8), checking each entry's CRC-32; the writer
// produces archives whose entries are all stored, with UTF-8 names.
//
// The archive is untrusted input. Every offset, count and length read from
// it is checked against the archive's bounds before it is used, so a
// truncated or crafted archive yields one of the error texts below, never a
// read outside the data. Inflated output is bounded per entry, by the size
// the entry declares and by a ceiling (a few hundred bytes can claim
// gigabytes). Names are returned as the archive spells them
// (invalid UTF-8 replaced by U+FFFD); whether a name is safe to turn into a
// path is the extracting caller's business (zip_files.h).
//
// Of the zip64 extension only the entry count of its end record is read,
// where the end record's own count says 0xFFFF: archives of more than 65535
// entries are read whole. A central directory that holds more records than
// the count it is read by is refused, never read in part. Not supported:
// the rest of zip64 (0xFFFFFFFF sizes and offsets are taken at face value
// and then fail), encryption (an encrypted entry fails its CRC or the
// decoder), multi-disk archives. The writer refuses what the 32-bit
// format cannot hold (a name over 65535 bytes, more than 65535 entries, an
// archive reaching 4 GiB) rather than write truncated fields.
//
// Errors are message texts (the callers report them as 运行期错误):
//   "不是有效的 zip：找不到中央目录"
//   "不是有效的 zip：中央目录里的条目比结束记录所记的 {} 个多，无法确定压缩包的全部内容，拒绝读取"
//   "不是有效的 zip：条目「{}」的本地头读不出来"
//   "不是有效的 zip：条目「{}」的数据不完整"
//   "条目「{}」用了不支持的压缩方式（{}）"
//   "解压「{}」失败：{}" (the decoder's text)
//   "条目「{}」的内容校验不过（CRC 不一致），压缩包可能坏了"
//   "条目「{}」解压后比它声明的 {} 字节多，压缩包可能坏了"
//   "不是有效的 zip：条目「{}」和条目「{}」的数据重叠"
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/outcome.h"

namespace tovik {

// What the reader keeps of one central-directory record.
struct ZipEntry {
  std::string name;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  uint32_t crc32 = 0;
  uint16_t method = 0;
};

// The most bytes one entry may inflate to unless the caller says otherwise.
inline constexpr size_t kZipEntrySizeLimit = size_t{1} << 30;

// The entries of the central directory in stored order, directory entries
// (names ending in '/') included.
Outcome<std::vector<ZipEntry>> read_zip_directory(std::string_view archive);

// The content of one entry of the same archive, CRC-checked. An entry whose
// content would pass the size its central record declares fails as soon as
// it does; one that would pass `max_size` (when that is smaller) fails with
// the decoder's limit message.
Outcome<std::string> extract_zip_entry(std::string_view archive, const ZipEntry& entry,
                                       size_t max_size = kZipEntrySizeLimit);

// Refuses entries whose stored data (from the local header to the end of the
// data) overlap another's: records that all point at one local entry would
// make a small archive extract to many times its size. Entries whose data
// cannot be located are left to extract_zip_entry.
OutcomeStatus check_zip_entries_apart(std::string_view archive, const std::vector<ZipEntry>& entries);

// An archive being written: local headers with their data not yet taken
// (take_zip_output), and the central records that finish_zip_archive
// appends.
struct ZipWriter {
  std::string archive;
  std::string central;
  uint64_t taken = 0;  // bytes of the archive already handed out
  uint32_t entry_count = 0;
};

// Appends one stored entry; every '\' of the name becomes '/'. Fails only
// when the entry does not fit the format; the writer is then unchanged.
OutcomeStatus add_zip_entry(ZipWriter& writer, std::string_view name, std::string_view content);

// Whether an archive of this many entries fits the format, with
// add_zip_entry's refusal when not: a packer that knows its files asks
// before it reads any of them.
OutcomeStatus zip_entry_count_fits(uint64_t count);

// Whether an entry of this name (separators already '/') and content size
// would fit, with add_zip_entry's refusal when not: a packer asks before
// reading a file that could not go in anyway.
OutcomeStatus zip_entry_fits(const ZipWriter& writer, std::string_view name, uint64_t content_size);

// The archive bytes made so far and not taken before, handed out so that a
// packer can write each entry as it is added instead of holding the whole
// archive.
std::string take_zip_output(ZipWriter& writer);

// The rest of the archive: the entries not taken, the central directory and
// the end record (the complete archive when nothing was taken). An archive
// without entries is the 22-byte end record alone.
std::string finish_zip_archive(ZipWriter&& writer);

}  // namespace tovik
