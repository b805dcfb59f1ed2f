#include "support/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"

namespace tovik {

namespace {

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error number of creating path and its missing parents, else 0.
int make_directories_errno(const std::string& path) {
  if (path.empty()) return 0;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  const int err = errno;
  if (is_directory(path)) return 0;
  if (err != ENOENT) return err;
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) return err;
  if (int parent = make_directories_errno(path.substr(0, slash)); parent != 0) return parent;
  if (::mkdir(path.c_str(), 0777) == 0 || is_directory(path)) return 0;
  return errno;
}

bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Reads fd to its end into `consume`; the error number of a failed read, else 0.
template <class Consume>
int read_to_end(int fd, size_t block_size, Consume&& consume) {
  std::string buf(block_size, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      consume(std::string_view(buf.data(), static_cast<size_t>(n)));
    } else if (n == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

OutcomeStatus nul_in_path() { return OutcomeStatus::failure(std::string(kNulInPathText)); }

}  // namespace

Outcome<std::string> read_file_bytes(const std::string& path) {
  if (has_nul(path)) return Outcome<std::string>::failure(std::string(kNulInPathText));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Outcome<std::string>::failure(os_error_text(errno));
  std::string data;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  const int err = read_to_end(fd, 65536, [&data](std::string_view block) { data.append(block); });
  ::close(fd);
  if (err != 0) return Outcome<std::string>::failure(os_error_text(err));
  return data;
}

OutcomeStatus read_file_blocks(const std::string& path, const std::function<void(std::string_view)>& consume) {
  if (has_nul(path)) return nul_in_path();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return OutcomeStatus::failure(os_error_text(errno));
  // Large blocks: one system call per block is what the reading costs.
  const int err = read_to_end(fd, size_t{1} << 18, consume);
  ::close(fd);
  if (err != 0) return OutcomeStatus::failure(os_error_text(err));
  return {};
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

OutcomeStatus write_file_bytes(const std::string& path, std::string_view bytes) {
  if (has_nul(path)) return nul_in_path();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return OutcomeStatus::failure(os_error_text(errno));
  int err = write_all(fd, bytes);
  if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) return OutcomeStatus::failure(os_error_text(err));
  return {};
}

OutcomeStatus make_directories(const std::string& path) {
  if (has_nul(path)) return nul_in_path();
  if (int err = make_directories_errno(path); err != 0) return OutcomeStatus::failure(os_error_text(err));
  return {};
}

}  // namespace tovik
