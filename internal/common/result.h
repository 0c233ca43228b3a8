// Errors as values: Error carries the text the operator sees and, when it wraps another
// error, that cause; Result<T> holds either a T or an Error.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace cli {

class Error {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}

  // "prefix: cause", keeping the cause reachable for callers that look deeper.
  static Error Wrap(std::string_view prefix, Error cause) {
    Error wrapped(std::string(prefix) + ": " + cause.text_);
    wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
    return wrapped;
  }

  const std::string& text() const { return text_; }
  const Error* cause() const { return cause_.get(); }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace cli
