#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace valdrith::platform {

// An error is a message and, when it wraps another error, that cause. An error that the
// database client reported also keeps its error number, and so does every error wrapping it.
class Error {
 public:
  explicit Error(std::string message, unsigned int code = 0)
      : message_(std::move(message)), code_(code) {}

  // "<text>: <cause message>", keeping the cause.
  static Error Wrap(std::string_view text, Error cause) {
    Error wrapped(std::string(text) + ": " + cause.message_);
    wrapped.code_ = cause.code_;
    wrapped.cause_ = std::make_shared<const Error>(std::move(cause));
    return wrapped;
  }

  const std::string& Message() const { return message_; }
  // The database client's error number (the server's, such as 1062, or the client's own, such
  // as 2013), or 0 for an error that did not come from it.
  unsigned int Code() const { return code_; }
  // The wrapped error, or nullptr.
  const Error* Cause() const { return cause_.get(); }

 private:
  std::string message_;
  unsigned int code_ = 0;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;

// An empty error: success of an operation without a result.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

inline std::unexpected<Error> Wrapped(std::string_view text, Error cause) {
  return std::unexpected(Error::Wrap(text, std::move(cause)));
}

}  // namespace valdrith::platform
