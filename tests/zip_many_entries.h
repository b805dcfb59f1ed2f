// Archives of more entries than the end record's 16-bit count can say, laid
// out as the writers that make them do: every entry stored, then the end
// record, either behind a zip64 end record and its locator (the end record's
// count saturated at 0xFFFF, the true count in the zip64 record), or with the
// count cut to its low 16 bits and nothing else. Built in memory, one pass
// over the entries: about 100 bytes an entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/archive/crc32.h"

namespace tovik::test {

enum class LongCount { Zip64, CutTo16Bits };

inline std::string archive_of_many_entries(const std::vector<std::pair<std::string, std::string>>& entries,
                                           LongCount how) {
  const auto put = [](std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string out;
  std::string central;
  for (const auto& [name, data] : entries) {
    const uint64_t offset = out.size();
    const uint32_t crc = crc32(data);
    const auto common = [&](std::string& s) {
      put(s, 20, 2);  // version needed
      put(s, 0, 2);   // flags
      put(s, 0, 2);   // stored
      put(s, 0, 2);   // time
      put(s, 33, 2);  // date
      put(s, crc, 4);
      put(s, data.size(), 4);
      put(s, data.size(), 4);
      put(s, name.size(), 2);
      put(s, 0, 2);  // extra
    };
    put(out, 0x04034b50, 4);
    common(out);
    out += name;
    out += data;
    put(central, 0x02014b50, 4);
    put(central, 20, 2);  // made by
    common(central);
    put(central, 0, 2);  // comment
    put(central, 0, 2);  // disk
    put(central, 0, 2);  // internal attributes
    put(central, 0, 4);  // external attributes
    put(central, offset, 4);
    central += name;
  }
  const uint64_t count = entries.size();
  const uint64_t directory = out.size();
  out += central;
  if (how == LongCount::Zip64) {
    const uint64_t record = out.size();
    put(out, 0x06064b50, 4);
    put(out, 44, 8);  // size of the rest of the record
    put(out, 45, 2);  // made by
    put(out, 45, 2);  // needed
    put(out, 0, 4);   // this disk
    put(out, 0, 4);   // disk of the directory
    put(out, count, 8);
    put(out, count, 8);
    put(out, central.size(), 8);
    put(out, directory, 8);
    put(out, 0x07064b50, 4);
    put(out, 0, 4);  // disk of the zip64 end record
    put(out, record, 8);
    put(out, 1, 4);  // disks
  }
  const uint64_t short_count = how == LongCount::Zip64 ? std::min<uint64_t>(count, 0xFFFF) : count & 0xFFFF;
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, short_count, 2);
  put(out, short_count, 2);
  put(out, central.size(), 4);
  put(out, directory, 4);
  put(out, 0, 2);  // comment
  return out;
}

}  // namespace tovik::test
