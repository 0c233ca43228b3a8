// Errors as values: Error carries the text the operator sees, a kind that callers act on
// (never the text) and, when it wraps another error, that cause; Result<T> holds either a
// T or an Error.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace cli {

// What a failure was, as far as any caller acts on it.
enum class ErrorKind {
  kFailed,            // nothing more particular
  kCanceled,          // given up from this side: a cancelled context, a closed link
  kDeadlineExceeded,  // a time limit passed
  kTooLong,           // input longer than its limit
  kRefused,           // the peer's message was refused: it could not be decoded
  kLinkEnded,         // the daemon's side of the link failed or ended
};

class Error {
 public:
  explicit Error(std::string text, ErrorKind kind = ErrorKind::kFailed)
      : text_(std::move(text)), kind_(kind) {}

  // "prefix: cause", of the cause's kind, keeping the cause reachable for callers that
  // look deeper.
  static Error Wrap(std::string_view prefix, Error cause) {
    Error wrapped(std::string(prefix) + ": " + cause.text_, cause.kind_);
    wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
    return wrapped;
  }

  const std::string& text() const { return text_; }
  ErrorKind kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

 private:
  std::string text_;
  ErrorKind kind_;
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
