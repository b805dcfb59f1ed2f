#include "support/address_space.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace tovik {

namespace {

// The size of every mapping of the process, what the limit counts: the
// first number of /proc/self/statm, in pages. Zero when it cannot be read.
size_t mapped_bytes() noexcept {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64];
  const ssize_t got = ::read(fd, text, sizeof text);
  ::close(fd);
  size_t pages = 0;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
  const long page = ::sysconf(_SC_PAGESIZE);
  return pages * static_cast<size_t>(page > 0 ? page : 4096);
}

}  // namespace

std::optional<size_t> address_space_left() noexcept {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const size_t mapped = mapped_bytes();
  return limit.rlim_cur > mapped ? static_cast<size_t>(limit.rlim_cur - mapped) : 0;
}

size_t address_space_share(size_t wanted, size_t share) noexcept {
  const std::optional<size_t> left = address_space_left();
  return left ? std::min(wanted, *left / std::max<size_t>(share, 1)) : wanted;
}

}  // namespace tovik
