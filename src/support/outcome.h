// Outcome<T>: a product or the message of why there is none. The support
// libraries know nothing of the language's error kinds, so they report a
// failure as its message text alone; the caller chooses the kind when it turns
// the text into a run error.
#pragma once

#include <string>
#include <utility>

namespace tovik {

template <class T>
class [[nodiscard]] Outcome {
 public:
  Outcome(T value) : value_(std::move(value)) {}
  static Outcome failure(std::string message) {
    Outcome r{T()};
    r.error_ = std::move(message);
    r.failed_ = true;
    return r;
  }

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  T& value() & noexcept { return value_; }
  const T& value() const& noexcept { return value_; }
  T take() noexcept { return std::move(value_); }
  const std::string& error() const noexcept { return error_; }

 private:
  T value_;
  std::string error_;
  bool failed_ = false;
};

// Success, or the message of a failure, for steps without a product.
class [[nodiscard]] OutcomeStatus {
 public:
  OutcomeStatus() = default;
  static OutcomeStatus failure(std::string message) {
    OutcomeStatus r;
    r.error_ = std::move(message);
    r.failed_ = true;
    return r;
  }

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  const std::string& error() const noexcept { return error_; }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace tovik
