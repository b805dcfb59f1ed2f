// Text made in a fixed space, for what a signal handler writes (the debug
// adapter's end of a run, a timed run's last document): nothing allocates.
// `fits` turns false once something did not fit; what did stays.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovik {

class FixedText {
 public:
  FixedText(char* out, size_t room) : out_(out), room_(room) {}
  void add(std::string_view text) noexcept {
    if (text.size() > room_ - size_) {
      fits_ = false;
      return;
    }
    for (char c : text) out_[size_++] = c;
  }
  void add_number(uint64_t n) noexcept {
    char digits[20];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    add(std::string_view(digits, static_cast<size_t>(end - digits)));
  }
  std::string_view text() const noexcept { return {out_, size_}; }
  bool fits() const noexcept { return fits_; }

 private:
  char* out_;
  size_t room_;
  size_t size_ = 0;
  bool fits_ = true;
};

}  // namespace tovik
