// Result<T>: a value or one RunError. Failures travel as values; the error is
// boxed so that the success path of Result<Value> stays two words wide.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "runtime/errors.h"

namespace tovik {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(RunError error) : error_(std::make_unique<RunError>(std::move(error))) {}
  Result(std::unique_ptr<RunError> error) : error_(std::move(error)) {}
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
                                              !std::is_same_v<std::decay_t<U>, RunError>>>
  Result(U&& v) : value_(std::forward<U>(v)) {}

  bool ok() const noexcept { return !error_; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & noexcept { return value_; }
  const T& value() const& noexcept { return value_; }
  T&& value() && noexcept { return std::move(value_); }
  T take() noexcept { return std::move(value_); }

  RunError& error() noexcept { return *error_; }
  const RunError& error() const noexcept { return *error_; }
  std::unique_ptr<RunError> take_error() noexcept { return std::move(error_); }

 private:
  T value_{};
  std::unique_ptr<RunError> error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(RunError error) : error_(std::make_unique<RunError>(std::move(error))) {}
  Result(std::unique_ptr<RunError> error) : error_(std::move(error)) {}

  bool ok() const noexcept { return !error_; }
  explicit operator bool() const noexcept { return ok(); }
  RunError& error() noexcept { return *error_; }
  const RunError& error() const noexcept { return *error_; }
  std::unique_ptr<RunError> take_error() noexcept { return std::move(error_); }

 private:
  std::unique_ptr<RunError> error_;
};

using Status = Result<void>;

}  // namespace tovik

// Evaluates a Result expression; on failure returns its error from the
// enclosing function, otherwise yields the value.
#define TVK_TRY(expr)                                  \
  ({                                                   \
    auto tvk_try_result_ = (expr);                     \
    if (!tvk_try_result_.ok()) return tvk_try_result_.take_error(); \
    tvk_try_result_.take();                            \
  })

// The same for a Status (no value).
#define TVK_CHECK(expr)                                \
  do {                                                 \
    auto tvk_check_result_ = (expr);                   \
    if (!tvk_check_result_.ok()) return tvk_check_result_.take_error(); \
  } while (0)
