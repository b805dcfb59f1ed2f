// CRC-32 of the zip format: the reflected polynomial 0xEDB88320 with initial
// value and final exclusive-or 0xFFFFFFFF (the same check as gzip and PNG).
// Computed eight bytes at a time through eight 256-entry tables built at
// compile time, so checking a large archive costs far less than inflating it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovik {

// Continues a running check: crc32_update(crc32_update(0, a), b) equals the
// check of a followed by b. Start with 0.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size) noexcept;

inline uint32_t crc32(std::string_view bytes) noexcept { return crc32_update(0, bytes.data(), bytes.size()); }

}  // namespace tovik
