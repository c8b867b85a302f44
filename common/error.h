// Error values shared by every layer of reelcast.
//
// A function that can fail returns an `Error` (or a `Result<T>` holding a value and an `Error`).
// A default-constructed `Error` means "no error"; an error carries one message text. A caller
// that passes a failure on wraps it into its own message with `Errorf("...: %s", e)`, which
// keeps the inner message whole. Nothing is thrown across module boundaries.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "common/format.h"

namespace common {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // True when this value holds an error.
  explicit operator bool() const { return message_.has_value(); }

  // The message text; empty for "no error".
  const std::string& Message() const {
    static const std::string kEmpty;
    return message_ ? *message_ : kEmpty;
  }
  // The message as a C string: it ends at the first NUL byte. To wrap an error, pass the
  // Error itself to Errorf, which keeps the whole message.
  const char* c_str() const { return Message().c_str(); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::optional<std::string> message_;
};

// A new error whose message is formatted as by Format (common/format.h): texts are kept
// whole, NUL bytes included.
template <class... Args>
Error Errorf(FormatString<std::type_identity_t<Args>...> fmt, const Args&... args) {
  return Error(Format<Args...>(fmt, args...));
}

// A value together with the error of the operation that produced it. When `err` holds an
// error, `value` is the type's zero value and must not be relied on.
template <class T>
struct Result {
  T value{};
  Error err;
};

}  // namespace common
