// Failures as values: a Result holds either a value or an error text.
// The state, not the text, tells success from failure: Result<T>{fail("")} is
// still a failure.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ovlen {

// Holds only the error text. Whether a result failed is decided by which alternative a Result
// stores, so an empty text still counts as a failure.
struct Failure {
  std::string text;
};

// Wrapping the text in a Failure lets a function returning any Result<T> write `return fail(...)`
// and reach the failure constructor rather than a value constructor.
inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}
  // Builds T explicitly from any argument T can be constructed from, so a function returning
  // Result<std::string> can return a std::string_view directly. Failure and Result are excluded so
  // they still reach their own constructor or the copy and move constructors.
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // std::get throws std::bad_variant_access when a Failure is stored, so callers test ok() first.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Like value(), this throws std::bad_variant_access on a success.
  const std::string& error() const { return std::get<1>(state_).text; }
  Failure failure() const { return std::get<1>(state_); }

  // Returns a copy of the stored value, not a reference, so `other` may be a temporary.
  T value_or(T other) const& { return ok() ? value() : std::move(other); }

 private:
  std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // The flag, not the text, records the failure, matching Result<T>.
  Result(Failure failure) : failed_(true), error_(std::move(failure.text)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  Failure failure() const { return Failure{error_}; }

 private:
  bool failed_ = false;
  std::string error_;
};

using Status = Result<void>;

}  // namespace ovlen
