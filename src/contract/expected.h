// Expected<T, E>: a product or one error. The frontend has no recovery: every
// tokenizing and parsing step hands back either what it made or the first
// error, and callers pass a received error straight up.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace tovik {

template <class T, class E>
class [[nodiscard]] Expected {
  static_assert(!std::is_same_v<T, E>, "the product and the error must be distinct types");

 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Expected(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & noexcept { return *std::get_if<0>(&v_); }
  const T& value() const& noexcept { return *std::get_if<0>(&v_); }
  T take() noexcept { return std::move(*std::get_if<0>(&v_)); }

  E& error() & noexcept { return *std::get_if<1>(&v_); }
  const E& error() const& noexcept { return *std::get_if<1>(&v_); }
  E take_error() noexcept { return std::move(*std::get_if<1>(&v_)); }

 private:
  std::variant<T, E> v_;
};

}  // namespace tovik
