// Error values shared by every layer of reelcast.
//
// A function that can fail returns an `Error` (or a `Result<T>` holding a value and an `Error`).
// A default-constructed `Error` means "no error"; an error carries one message text. A caller
// that passes a failure on wraps it into its own message with `Errorf("...: %s", e.c_str())`.
// Nothing is thrown across module boundaries.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace common {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // True when this value holds an error.
  explicit operator bool() const { return message_.has_value(); }
  bool IsNone() const { return !message_.has_value(); }

  // The message text; empty for "no error".
  const std::string& Message() const {
    static const std::string kEmpty;
    return message_ ? *message_ : kEmpty;
  }
  const char* c_str() const { return Message().c_str(); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::optional<std::string> message_;
};

// printf-style formatting into a std::string.
[[gnu::format(printf, 1, 0)]] inline std::string VFormat(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  return out;
}

[[gnu::format(printf, 1, 2)]] inline std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = VFormat(fmt, args);
  va_end(args);
  return out;
}

// A new error whose message is formatted printf-style.
[[gnu::format(printf, 1, 2)]] inline Error Errorf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = VFormat(fmt, args);
  va_end(args);
  return Error(std::move(out));
}

// A value together with the error of the operation that produced it. When `err` holds an
// error, `value` is the type's zero value and must not be relied on.
template <class T>
struct Result {
  T value{};
  Error err;
};

}  // namespace common
