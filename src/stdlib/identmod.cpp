// The 标识 module: random version-4 identifiers (the RFC 4122 layout) as a
// 36-character text, a 32-character text without hyphens, a 22-character
// URL-safe base64 text and a list of 16 bytes.
//
// The random bits come from the operating system (getrandom), never from the
// seeded source behind 随机: identifiers must differ between processes
// started in the same instant and must not be predictable from a seed.
// The module keeps no state.
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>

#include "builtins/native_args.h"
#include "runtime/display.h"
#include "runtime/native.h"
#include "runtime/objects.h"
#include "stdlib/modules.h"
#include "support/digest/digest.h"
#include "support/os_error.h"

namespace tovik {

namespace {

using IdBytes = std::array<uint8_t, 16>;

// 16 bytes from the operating system with the version nibble 4 in byte 6
// and the variant bits 10 at the top of byte 8; the other 122 bits random.
Result<IdBytes> make_uuid_v4_bytes() {
  IdBytes bytes{};
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + done, bytes.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return run_error(ErrorKind::ValueError, "取系统随机数失败：" + os_error_text(errno));
    }
    done += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

RunResult unique_id(std::span<const Value> args, Host&) {
  bool no_hyphens = false;
  if (args.size() > 0) {
    if (!args[0].is(Tag::Bool))
      return run_error(ErrorKind::TypeError, "「去掉横线」要传「真」或「假」，得到了 " + value_to_display_string(args[0]));
    no_hyphens = args[0].as_bool();
  }
  const IdBytes bytes = TVK_TRY(make_uuid_v4_bytes());
  std::string out = bytes_to_lower_hex(bytes);
  // 8-4-4-4-12 digits; inserted from the back so the offsets stay put.
  if (!no_hyphens)
    for (const size_t at : {20, 16, 12, 8}) out.insert(at, 1, '-');
  return Value::text(out);
}

RunResult unique_id_short(std::span<const Value>, Host&) {
  const IdBytes bytes = TVK_TRY(make_uuid_v4_bytes());
  static constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve(22);
  for (size_t i = 0; i < 15; i += 3) {
    const uint32_t n = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kUrlSafe[(n >> shift) & 63];
  }
  out += kUrlSafe[bytes[15] >> 2];
  out += kUrlSafe[(bytes[15] & 3) << 4];
  return Value::text(out);
}

RunResult unique_id_bytes(std::span<const Value>, Host&) {
  const IdBytes bytes = TVK_TRY(make_uuid_v4_bytes());
  std::vector<Value> items;
  items.reserve(bytes.size());
  for (const uint8_t b : bytes) items.push_back(Value::integer(static_cast<int64_t>(b)));
  return make_list(std::move(items));
}

constexpr NativeFunctionDef kIdentFunctions[] = {
    {"唯一标识", {"去掉横线"}, 0, false, unique_id,
     "生成一个随机的第 4 版 UUID 文本，36 个字符；去掉横线为真时得到 32 个十六进制数字。"},
    {"唯一标识短", {}, 0, false, unique_id_short, "生成一个随机标识，写成 22 个字符的 URL 安全 base64 文本。"},
    {"唯一标识字节", {}, 0, false, unique_id_bytes, "生成一个随机标识，给出它的 16 个字节（0-255 的整数列表）。"},
};
static_assert(native_rows_well_formed(kIdentFunctions));

}  // namespace

const NativeModule kIdentModule{"标识", NativeFamily::Library, kIdentFunctions};

}  // namespace tovik
