/*
 * Checks the zip reader and writer on bytes held in memory. build_archive assembles archives field
 * by field so that a test can make one field lie, while the writer tests compare output with a
 * layout spelled out in full or read it back. Reading goes in two steps, the central directory
 * first and then single entries located by it, and the helpers below run both and return either
 * the content or the error text. The last group checks both directions against the zip and unzip
 * programs and is skipped without them.
 */
#include "support/archive/zip.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/archive/crc32.h"
#include "test_files.h"
#include "zip_many_entries.h"

namespace tovik {
namespace {

using namespace std::string_literals;

// Low byte first, as zip stores its numbers. The braces make a string of exactly two characters,
// even where one is zero.
std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Low half first: 0x04034b50 becomes the bytes 50 4B 03 04, which is "PK\x03\x04".
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16)); }

// Builds archives field by field, to say exactly what a crafted archive
// holds. Sizes and the CRC default to what the data imply.
struct RawEntry {
  std::string name = {};
  std::string data = {};  // as stored (already deflated for method 8)
  uint16_t method = 0;
  // The default is the CRC of data as stored, which is right for method 0 alone. A deflated entry
  // has to give the CRC of its inflated content.
  std::optional<uint32_t> crc = {};
  // Likewise defaults to the stored length, so a deflated entry has to state its inflated size.
  std::optional<uint32_t> uncompressed = {};
  // Goes into the local header only; the central record always says that its own extra field is
  // empty.
  std::string local_extra = {};
  std::optional<uint32_t> compressed = {};  // the central record's compressed size
  std::optional<uint32_t> offset = {};      // the central record's local header offset
};

// Local entries are appended to out while their central records gather in central, which is then
// placed behind them and followed by the end record. Overrides reach only the central records, so
// a test can make these disagree with the bytes they describe.
std::string build_archive(const std::vector<RawEntry>& entries, std::string_view comment = "") {
  std::string out;
  std::string central;
  for (const RawEntry& e : entries) {
    const uint32_t crc = e.crc.value_or(crc32(e.data));
    const auto size = static_cast<uint32_t>(e.data.size());
    // Taken before the local header is appended, so it is where this entry begins.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    // The CRC and both sizes are left at zero in the local header. Reading such an archive works
    // only if they are taken from the central record.
    out += le32(0x04034b50) + le16(20) + le16(0) + le16(e.method) + le16(0) + le16(33) + le32(0) + le32(0) + le32(0) +
           le16(static_cast<uint16_t>(e.name.size())) + le16(static_cast<uint16_t>(e.local_extra.size())) + e.name +
           e.local_extra + e.data;
    central += le32(0x02014b50) + le16(20) + le16(20) + le16(0) + le16(e.method) + le16(0) + le16(33) + le32(crc) +
               le32(e.compressed.value_or(size)) + le32(e.uncompressed.value_or(size)) +
               le16(static_cast<uint16_t>(e.name.size())) + le16(0) + le16(0) + le16(0) + le16(0) + le32(0) +
               le32(e.offset.value_or(offset)) + e.name;
  }
  const auto count = static_cast<uint16_t>(entries.size());
  const auto dir_offset = static_cast<uint32_t>(out.size());
  out += central;
  // The end record is 22 bytes and then the comment, whose length is its last field. Tests that
  // patch an archive without a comment therefore find the record at size() - 22.
  out += le32(0x06054b50) + le16(0) + le16(0) + le16(count) + le16(count) +
         le32(static_cast<uint32_t>(central.size())) + le32(dir_offset) +
         le16(static_cast<uint16_t>(comment.size())) + std::string(comment);
  return out;
}

// "hello hello hello", deflated by zlib (one fixed block).
const std::string kDeflatedHello = "\xcb\x48\xcd\xc9\xc9\x57\xc8\x40\x90\x00"s;
const std::string kHello = "hello hello hello";

// Returns the message so that a test can compare it whole.
std::string read_error(std::string_view archive) {
  Outcome<std::vector<ZipEntry>> r = read_zip_directory(archive);
  EXPECT_FALSE(r.ok());
  return r.error();
}

// Expects the directory to be readable and the entry to fail. If the directory is unreadable or
// too short for the index, an empty string goes back, which matches no expected message and avoids
// indexing past the end.
std::string extract_error(std::string_view archive, size_t index = 0, size_t limit = kZipEntrySizeLimit) {
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(archive);
  EXPECT_TRUE(dir.ok()) << dir.error();
  if (!dir.ok() || dir.value().size() <= index) return "";
  Outcome<std::string> r = extract_zip_entry(archive, dir.value()[index], limit);
  EXPECT_FALSE(r.ok());
  return r.error();
}

// The counterpart for entries that must succeed. A failure is recorded here with its error, and
// the empty string returned then lets the test go on.
std::string extract_ok(std::string_view archive, size_t index = 0) {
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(archive);
  EXPECT_TRUE(dir.ok()) << dir.error();
  if (!dir.ok() || dir.value().size() <= index) return "";
  Outcome<std::string> r = extract_zip_entry(archive, dir.value()[index]);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.take() : "";
}

TEST(ZipReader, ReadsStoredAndDeflatedEntries) {
  const std::string archive = build_archive({
      {.name = "a.txt", .data = "alpha"},
      {.name = "dir/", .data = ""},
      {.name = "h.txt", .data = kDeflatedHello, .method = 8, .crc = crc32(kHello),
       .uncompressed = static_cast<uint32_t>(kHello.size())},
      {.name = "empty", .data = ""},
  });
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(archive);
  ASSERT_TRUE(dir.ok()) << dir.error();
  ASSERT_EQ(dir.value().size(), 4u);
  EXPECT_EQ(dir.value()[1].name, "dir/");
  EXPECT_EQ(dir.value()[2].method, 8);
  EXPECT_EQ(extract_ok(archive, 0), "alpha");
  // The 10 deflated bytes inflate to 17, the size the entry declares.
  EXPECT_EQ(extract_ok(archive, 2), kHello);
  EXPECT_EQ(extract_ok(archive, 3), "");  // stored, length 0, CRC 0
}

TEST(ZipReader, FindsTheEndRecordBehindAComment) {
  // The longest comment its 16-bit length can state. It puts the end record 22 + 65535 = 65557
  // bytes before the end, the farthest a reader has to search back.
  const std::string max_comment(65535, 'c');
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(build_archive({{.name = "x", .data = "1"}}, max_comment));
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir.value().size(), 1u);
  // The count of 0 gives an empty list at once.
  dir = read_zip_directory(build_archive({}));
  ASSERT_TRUE(dir.ok());
  EXPECT_TRUE(dir.value().empty());
}

TEST(ZipReader, LocalExtraFieldLongerThanTheCentralOne) {
  // The data must be located by the local header's own lengths: 30 + 1 + 11 puts them at offset
  // 42. Going by the central record's empty extra field would start at 31 and return "EXTRA-F".
  EXPECT_EQ(extract_ok(build_archive({{.name = "x", .data = "payload", .local_extra = "EXTRA-FIELD"}})), "payload");
}

TEST(ZipReader, InvalidUtf8NamesAreReplaced) {
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(build_archive({{.name = "a\xff" "b", .data = ""}}));
  ASSERT_TRUE(dir.ok());
  // The one bad byte becomes the three bytes of U+FFFD, so the name given to callers is valid
  // UTF-8.
  EXPECT_EQ(dir.value()[0].name, "a\xEF\xBF\xBD" "b");
}

// Archives damaged at every place an offset or a length is read.
TEST(ZipReader, CraftedDirectoriesAreRefused) {
  const std::string no_directory = "不是有效的 zip：找不到中央目录";
  const std::string good = build_archive({{.name = "name.txt", .data = "data"}});
  const size_t end = good.size() - 22;
  const size_t central = good.find("PK\x01\x02"s);

  // One byte shorter than the smallest end record.
  EXPECT_EQ(read_error(std::string(21, '\0')), no_directory);
  EXPECT_EQ(read_error(std::string(4000, 'x')), no_directory);

  std::string bad_offset = good;
  // The directory's offset is 16 bytes into the end record. This value is so near 4 GiB that
  // adding a length to it in 32 bits would wrap back into the data.
  bad_offset.replace(end + 16, 4, le32(0xFFFFFFF0u));
  EXPECT_EQ(read_error(bad_offset), no_directory);

  std::string bad_signature = good;
  bad_signature[central] = 'Q';
  EXPECT_EQ(read_error(bad_signature), no_directory);

  std::string long_name = good;  // the name runs past the end of the data
  // The name's length is 28 bytes into a central record.
  long_name.replace(central + 28, 2, le16(60000));
  EXPECT_EQ(read_error(long_name), no_directory);

  std::string too_many = good;  // more records claimed than there are
  // After the one real record the reader meets the end record where the second should begin.
  too_many.replace(end + 10, 2, le16(3));
  EXPECT_EQ(read_error(too_many), no_directory);

  // Every truncation either loses the end record or fails cleanly.
  for (size_t len = 0; len < good.size(); ++len) {
    Outcome<std::vector<ZipEntry>> r = read_zip_directory(std::string_view(good).substr(0, len));
    // A shortened archive may be refused, give an empty list or fail at the entry. The one outcome
    // not allowed is a listed entry that extracts from incomplete data.
    EXPECT_FALSE(r.ok() && !r.value().empty() && extract_zip_entry(good.substr(0, len), r.value()[0]).ok()) << len;
  }
}

// The message names the count from the end record, not the number of records found.
std::string more_records_than(uint64_t count) {
  return "不是有效的 zip：中央目录里的条目比结束记录所记的 " + std::to_string(count) +
         " 个多，无法确定压缩包的全部内容，拒绝读取";
}

// Past 65535 entries the end record's count says 0xFFFF and a zip64 end
// record holds the true count, as Python's zipfile and Info-ZIP write it:
// read whole. A count cut to 16 bits leaves records past it: refused, never
// read in part.
TEST(ZipReader, ArchivesOfMoreThan65535Entries) {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(70000);
  // Only the last entry has content, so extracting it shows that the offsets are still right at
  // the far end.
  for (int i = 0; i < 70000; ++i) entries.emplace_back(std::string("f").append(std::to_string(i)), i == 69999 ? "last" : "");
  const std::string zip64 = test::archive_of_many_entries(entries, test::LongCount::Zip64);
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(zip64);
  ASSERT_TRUE(dir.ok()) << dir.error();
  ASSERT_EQ(dir.value().size(), 70000u);
  // The first entry beyond index 65534, the last that a count of 65535 would cover.
  EXPECT_EQ(dir.value()[65535].name, "f65535");
  EXPECT_EQ(extract_ok(zip64, 69999), "last");

  // 70000 - 65536 = 4464, a plausible count that does not give itself away by its value. The
  // leftover records do.
  EXPECT_EQ(read_error(test::archive_of_many_entries(entries, test::LongCount::CutTo16Bits)), more_records_than(4464));
  entries.resize(65536);  // the cut count is 0
  // A count of 0 must not be taken at its word as an empty archive while records are there.
  EXPECT_EQ(read_error(test::archive_of_many_entries(entries, test::LongCount::CutTo16Bits)), more_records_than(0));
}

// Counts that disagree with the directory, on a few entries.
TEST(ZipReader, ACountMustCoverTheWholeDirectory) {
  const std::string no_directory = "不是有效的 zip：找不到中央目录";
  const std::string plain = build_archive({{.name = "a", .data = "1"}, {.name = "b", .data = "2"}, {.name = "c"}});
  const size_t end = plain.size() - 22;
  for (uint16_t count : {0, 1, 2}) {
    std::string short_count = plain;
    // Only the count at offset 10 is changed; the one at offset 8 keeps saying 3.
    short_count.replace(end + 10, 2, le16(count));
    EXPECT_EQ(read_error(short_count), more_records_than(count));
  }

  const std::vector<std::pair<std::string, std::string>> three = {{"a", "1"}, {"b", "2"}, {"c", ""}};
  const std::string zip64 = test::archive_of_many_entries(three, test::LongCount::Zip64);
  const size_t end64 = zip64.size() - 22;
  const size_t record = zip64.find("PK\x06\x06"s);
  // Makes variants of the zip64 archive: the end record's 16-bit count, the zip64 record's 64-bit
  // count where one is given, and a locator whose signature is broken on request. The 64-bit count
  // is 32 bytes into its record, and the locator is the 20 bytes just before the end record.
  const auto with = [&](uint16_t short_count, std::optional<uint64_t> wide_count, bool locator = true) {
    std::string a = zip64;
    a.replace(end64 + 10, 2, le16(short_count));
    if (wide_count) a.replace(record + 32, 8, le32(static_cast<uint32_t>(*wide_count)) + le32(static_cast<uint32_t>(*wide_count >> 32)));
    if (!locator) a[end64 - 20] = 'Q';
    return a;
  };
  // Uses EXPECT and not ASSERT because an ASSERT cannot leave a function that returns a value. An
  // unreadable archive gives an empty list, which then differs from the expected names.
  const auto names = [](const std::string& archive) {
    std::vector<std::string> out;
    Outcome<std::vector<ZipEntry>> dir = read_zip_directory(archive);
    EXPECT_TRUE(dir.ok()) << dir.error();
    if (dir.ok())
      for (const ZipEntry& e : dir.value()) out.push_back(e.name);
    return out;
  };
  const std::vector<std::string> abc = {"a", "b", "c"};
  EXPECT_EQ(names(zip64), abc) << "a count that is not saturated is the count";
  EXPECT_EQ(names(with(0xFFFF, std::nullopt)), abc) << "a saturated count is taken from the zip64 record";
  // The 64-bit count is held to the same rule as the short one: 2 leaves a record over, and 4 asks
  // for one that is not there.
  EXPECT_EQ(read_error(with(0xFFFF, 2)), more_records_than(2));
  EXPECT_EQ(read_error(with(0xFFFF, 4)), no_directory);
  EXPECT_EQ(read_error(with(0xFFFF, uint64_t{1} << 62)), no_directory) << "no room is reserved for a count the data cannot hold";
  // The zip64 record is still in the archive, but it is found through the locator. So 65535
  // records are expected and just three are there.
  EXPECT_EQ(read_error(with(0xFFFF, std::nullopt, false)), no_directory) << "without the locator 0xFFFF is taken as it is";
}

TEST(ZipReader, CraftedEntriesAreRefused) {
  // The directory lists an entry with an unknown method; the refusal comes when that entry is
  // extracted.
  EXPECT_EQ(extract_error(build_archive({{.name = "m.bin", .data = "x", .method = 12}})),
            "条目「m.bin」用了不支持的压缩方式（12）");
  EXPECT_EQ(extract_error(build_archive({{.name = "c.txt", .data = "content", .crc = 0x12345678}})),
            "条目「c.txt」的内容校验不过（CRC 不一致），压缩包可能坏了");
  // The data inflate to the declared size, so the one flipped bit in the CRC is all that can give
  // the entry away.
  EXPECT_EQ(extract_error(build_archive({{.name = "h", .data = kDeflatedHello, .method = 8, .crc = crc32(kHello) ^ 1,
                                          .uncompressed = static_cast<uint32_t>(kHello.size())}})),
            "条目「h」的内容校验不过（CRC 不一致），压缩包可能坏了");
  // Three bytes are there and about 2 GiB are claimed, so the claim has to be checked against the
  // archive before the data are used.
  EXPECT_EQ(extract_error(build_archive({{.name = "big", .data = "abc", .compressed = 0x7FFFFFFF}})),
            "不是有效的 zip：条目「big」的数据不完整");
  // Deflate reads bits from the lowest up: 0x07 is a final-block bit of 1 followed by the two type
  // bits 11, which is type 3.
  EXPECT_EQ(extract_error(build_archive({{.name = "d", .data = "\x07"s, .method = 8}})),
            "解压「d」失败：压缩块类型 3 是保留值");

  std::string bad_local = build_archive({{.name = "l", .data = "abc"}});
  // Spoils the local signature. The directory still reads, since the local header is first needed
  // at extraction.
  bad_local[0] = 'Q';
  EXPECT_EQ(extract_error(bad_local), "不是有效的 zip：条目「l」的本地头读不出来");
  std::string far_local = build_archive({{.name = "l", .data = "abc"}});
  // The central record's offset field again, 42 bytes in. The largest 32-bit value also tests that
  // adding the header's length to it does not wrap.
  far_local.replace(far_local.find("PK\x01\x02"s) + 42, 4, le32(0xFFFFFFFFu));
  EXPECT_EQ(extract_error(far_local), "不是有效的 zip：条目「l」的本地头读不出来");
}

TEST(ZipReader, InflatedSizeIsBounded) {
  // 1 MiB of zeros, deflated by zlib into 1033 bytes.
  const std::string bomb = "\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\xf5\x4f\x6d\x08\x5f\xa0\x00"s +
                           std::string(1031 - 16, '\0') + "\x3e\x03"s;
  Outcome<std::string> zeros_ok = [&] {
    // No CRC is given for the inflated content, because inflating has to stop at the limit before
    // a checksum is compared.
    const std::string archive = build_archive({{.name = "z", .data = bomb, .method = 8, .uncompressed = 1u << 20}});
    Outcome<std::vector<ZipEntry>> dir = read_zip_directory(archive);
    // The limit of 65536 is below the declared 1 MiB, so the caller's limit decides and is the one
    // named in the message.
    return extract_zip_entry(archive, dir.value()[0], size_t{1} << 16);
  }();
  EXPECT_FALSE(zeros_ok.ok());
  EXPECT_EQ(zeros_ok.error(), "解压「z」失败：解压后的数据超过了 65536 字节 的上限");
  const std::string archive = build_archive(
      {{.name = "z", .data = bomb, .method = 8, .crc = crc32(std::string(1 << 20, '\0')), .uncompressed = 1u << 20}});
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(archive);
  // The limit equals the size exactly, which is still allowed.
  Outcome<std::string> full = extract_zip_entry(archive, dir.value()[0], size_t{1} << 20);
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full.value().size(), size_t{1} << 20);

  // No entry gives more than it declares, stored or deflated: the bomb that
  // declares 10 bytes stops there, not at the ceiling.
  EXPECT_EQ(extract_error(build_archive({{.name = "z", .data = bomb, .method = 8, .uncompressed = 10}})),
            "条目「z」解压后比它声明的 10 字节多，压缩包可能坏了");
  // Stored data are held to the declaration too: 6 bytes are there and 3 are declared.
  EXPECT_EQ(extract_error(build_archive({{.name = "s", .data = "abcdef", .uncompressed = 3}})),
            "条目「s」解压后比它声明的 3 字节多，压缩包可能坏了");
  // Declaring more than comes is no fault of its own: the CRC decides.
  EXPECT_EQ(extract_ok(build_archive({{.name = "h", .data = kDeflatedHello, .method = 8, .crc = crc32(kHello),
                                       .uncompressed = 1000}})),
            kHello);
}

// A local header for the name "b" with one stored byte "y" after it.
const std::string kHiddenLocalHeader = le32(0x04034b50) + le16(20) + le16(0) + le16(0) + le16(0) + le16(33) + le32(0) +
                                       le32(0) + le32(0) + le16(1) + le16(0) + "b" + "y";

TEST(ZipReader, EntriesWhoseDataOverlapAreRefused) {
  struct Case {
    // Describes the layout and is printed when a check fails.
    const char* name;
    std::vector<RawEntry> entries;
    std::string error;  // empty: the entries lie apart
  };
  // An entry here takes a 30-byte header, a one-letter name and its data. In the second case a's
  // data begin at 31 and claim 10 bytes, up to 41, while b's header begins at 35. In the third, 30
  // + 1 + 2 = 33 skips a's header, its name and "zz" to land on the hidden header.
  const Case cases[] = {
      {"records sharing one local entry",
       {{.name = "a", .data = "1234"}, {.name = "b", .data = "5678"}, {.name = "c", .data = "", .offset = 0}},
       "不是有效的 zip：条目「a」和条目「c」的数据重叠"},
      {"data reaching into the next local header",
       {{.name = "a", .data = "1234", .compressed = 10}, {.name = "b", .data = "5678"}},
       "不是有效的 zip：条目「a」和条目「b」的数据重叠"},
      {"a record pointing at a local header hidden in another entry's data",
       {{.name = "a", .data = "zz" + kHiddenLocalHeader}, {.name = "b", .data = "y", .offset = 30 + 1 + 2}},
       "不是有效的 zip：条目「a」和条目「b」的数据重叠"},
      {"entries side by side", {{.name = "a", .data = "1234"}, {.name = "b/", .data = ""}, {.name = "c", .data = "5"}},
       ""},
  };
  for (const Case& c : cases) {
    const std::string archive = build_archive(c.entries);
    Outcome<std::vector<ZipEntry>> dir = read_zip_directory(archive);
    // Reading the directory accepts overlapping entries; finding them is left to
    // check_zip_entries_apart, which a caller has to run separately.
    ASSERT_TRUE(dir.ok()) << c.name;
    OutcomeStatus apart = check_zip_entries_apart(archive, dir.value());
    EXPECT_EQ(apart.ok() ? "" : apart.error(), c.error) << c.name;
  }
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
  const std::string archive = finish_zip_archive(ZipWriter());
  // Four bytes of signature and 18 zeros make the 22-byte record: no entries, no directory and no
  // comment.
  EXPECT_EQ(archive, le32(0x06054b50) + std::string(18, '\0'));
}

TEST(ZipWriter, WritesTheStoredLayout) {
  ZipWriter w;
  // The backslash is to come out as a slash, since zip names use slashes on every platform.
  ASSERT_TRUE(add_zip_entry(w, "a\\b.txt", "xyz").ok());
  const std::string archive = finish_zip_archive(std::move(w));
  // Unlike the archives from build_archive, the local header here carries the CRC and sizes. Flag
  // 0x0800 marks the name as UTF-8.
  const std::string local = le32(0x04034b50) + le16(20) + le16(0x0800) + le16(0) + le16(0) + le16(33) +
                            le32(crc32("xyz")) + le32(3) + le32(3) + le16(7) + le16(0) + "a/b.txt" + "xyz";
  const std::string central = le32(0x02014b50) + le16(0x0B14) + le16(20) + le16(0x0800) + le16(0) + le16(0) + le16(33) +
                              le32(crc32("xyz")) + le32(3) + le32(3) + le16(7) + le16(0) + le16(0) + le16(0) +
                              le16(0) + le32(0) + le32(0) + "a/b.txt";
  // The directory begins where the single local entry ends, so its offset is local.size().
  const std::string end = le32(0x06054b50) + le16(0) + le16(0) + le16(1) + le16(1) +
                          le32(static_cast<uint32_t>(central.size())) + le32(static_cast<uint32_t>(local.size())) +
                          le16(0);
  EXPECT_EQ(archive, local + central + end);
}

TEST(ZipWriter, ReadsBackNamesContentsAndOrder) {
  // b.txt occurs twice on purpose: the writer neither merges nor refuses a repeated name, and both
  // contents must come back in the order added.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"b.txt", "bee"}, {"目录/数据.csv", "一,二\n"}, {"a/empty", ""}, {"b.txt", "again"}};
  ZipWriter w;
  for (const auto& [name, content] : files) ASSERT_TRUE(add_zip_entry(w, name, content).ok());
  const std::string archive = finish_zip_archive(std::move(w));
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(archive);
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(dir.value().size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(dir.value()[i].name, files[i].first);
    // Looked up by index, because a name would not tell the two b.txt entries apart.
    EXPECT_EQ(extract_ok(archive, i), files[i].second);
  }
}

TEST(ZipWriter, RefusesWhatTheFormatCannotHold) {
  ZipWriter w;
  // A name's length is a 16-bit field, so 65535 bytes is the most it can state.
  const std::string long_name(70000, 'n');
  OutcomeStatus r = add_zip_entry(w, long_name, "x");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error().find("65535 字节"), std::string::npos);
  // A refused entry must leave the writer as it was, so that other entries can still be added and
  // the archive finished.
  EXPECT_EQ(w.entry_count, 0u);
  EXPECT_TRUE(w.archive.empty());

  // Set directly to reach the limit without adding 65535 entries.
  w.entry_count = 0xFFFF;
  r = add_zip_entry(w, "one-more", "");
  EXPECT_EQ(r.error(), "压缩包的条目超过了 65535 个，zip 格式（不带 zip64 扩展）写不下");
  // A packer that knows its count beforehand gets the same answer, word for word, as from adding
  // one entry too many.
  EXPECT_EQ(zip_entry_count_fits(65536).error(), r.error());
  EXPECT_TRUE(zip_entry_count_fits(65535).ok());
}

// A packer asks before reading a file whole: the same limits, by size alone.
TEST(ZipWriter, SaysWhetherAnEntryFitsBeforeItIsRead) {
  ZipWriter w;
  ASSERT_TRUE(add_zip_entry(w, "a", std::string(1000, 'a')).ok());
  // The largest entry named "b" that still fits, and one byte more.
  const uint64_t largest = 0xFFFFFFFFu - (w.archive.size() + 30 + 1 + w.central.size() + 46 + 1 + 22);
  // The sum counts what is already written plus b's 30-byte local header, 46-byte central record,
  // its name in both, and the end record: 1031 + 31 + 47 + 47 + 22 = 1178. That leaves 4294966117
  // bytes for the content.
  EXPECT_TRUE(zip_entry_fits(w, "b", largest).ok());
  EXPECT_EQ(zip_entry_fits(w, "b", largest + 1).error(),
            "加入条目「b」后压缩包会超过 4 GiB，zip 格式（不带 zip64 扩展）写不下");
  // Adding the overhead to this size would wrap to a small number and seem to fit.
  EXPECT_FALSE(zip_entry_fits(w, "b", UINT64_MAX).ok());
  EXPECT_FALSE(zip_entry_fits(w, std::string(70000, 'n'), 1).ok());
}

// Archives made by Debian's zip: deflated and stored entries, directories,
// Chinese names; and the writer's archives as unzip sees them.
class ZipTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running.
    if (!test::have_program("zip") || !test::have_program("unzip")) GTEST_SKIP() << "zip/unzip are not installed";
  }
  test::TempDir tmp_;
};

TEST_F(ZipTools, ReadsArchivesMadeByZip) {
  const std::string src = tmp_ / "src";
  ASSERT_EQ(::mkdir(src.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((src + "/子目录").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((src + "/空").c_str(), 0777), 0);
  std::string text;
  // Long and repetitive, so that zip chooses to deflate it.
  for (int i = 0; i < 5000; ++i) text += "第" + std::to_string(i) + "行 some text to deflate\n";
  const std::vector<std::pair<std::string, std::string>> files = {
      {"src/文本.txt", text}, {"src/子目录/store.bin", "stored as is"}, {"src/子目录/零.txt", ""}, {"src/a.txt", "a"}};
  for (const auto& [name, content] : files) test::write_file(tmp_ / name, content);
  // -n .bin keeps that entry stored.
  ASSERT_EQ(test::run_command("cd " + test::shell_quote(tmp_.path()) + " && zip -q -r -n .bin out.zip src").status, 0);

  const std::string archive = test::read_file(tmp_ / "out.zip");
  Outcome<std::vector<ZipEntry>> dir = read_zip_directory(archive);
  ASSERT_TRUE(dir.ok()) << dir.error();
  std::string listed;
  bool saw_stored = false, saw_deflated = false;
  for (const ZipEntry& e : dir.value()) {
    listed += e.name + "\n";
    // The size is checked as well because directories and empty files are also stored; without it
    // they would satisfy this with no stored data read.
    saw_stored |= e.method == 0 && e.compressed_size > 0;
    saw_deflated |= e.method == 8;
  }
  EXPECT_TRUE(saw_stored && saw_deflated);
  // unzip -Z1 prints one name per line in directory order, so this compares order and directory
  // entries along with the names.
  EXPECT_EQ(listed, test::run_command("unzip -Z1 " + test::shell_quote(tmp_ / "out.zip")).out);
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    // zip chooses its own order, so entries are looked up by name.
    auto it = std::find_if(dir.value().begin(), dir.value().end(), [&](const ZipEntry& e) { return e.name == name; });
    ASSERT_NE(it, dir.value().end());
    Outcome<std::string> got = extract_zip_entry(archive, *it);
    ASSERT_TRUE(got.ok()) << got.error();
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole text twice.
    EXPECT_TRUE(got.value() == content);
  }
}

TEST_F(ZipTools, WrittenArchivesPassUnzip) {
  ZipWriter w;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"说明.md", "# 标题\n"}, {"data/a.txt", "alpha\n"}, {"data/sub/空.txt", ""}, {"big.bin", std::string(300000, 'z')}};
  std::string want_list;
  for (const auto& [name, content] : files) {
    ASSERT_TRUE(add_zip_entry(w, name, content).ok());
    // The listing is expected in the order the entries were added.
    want_list += name + "\n";
  }
  test::write_file(tmp_ / "w.zip", finish_zip_archive(std::move(w)));
  const std::string zip = test::shell_quote(tmp_ / "w.zip");
  // unzip -t checks each entry's data against its CRC without writing files; only the exit status
  // is of interest.
  EXPECT_EQ(test::run_command("unzip -tq " + zip + " >/dev/null 2>&1").status, 0);
  EXPECT_EQ(test::run_command("unzip -Z1 " + zip).out, want_list);
  ASSERT_EQ(test::run_command("unzip -q " + zip + " -d " + test::shell_quote(tmp_ / "out")).status, 0);
  // Extracting compares the contents themselves, including the empty file and the one below two
  // directories that the archive has no entries for.
  for (const auto& [name, content] : files) EXPECT_EQ(test::read_file(tmp_ / ("out/" + name)), content) << name;
}

}  // namespace
}  // namespace tovik
