// Floating-point numbers to and from text exactly as std::to_chars and std::from_chars write and
// read them, also with a standard library that has those only for integers (the libc++ 13 of the
// page's WebAssembly build). There the same texts come from snprintf, which rounds correctly,
// and strtod, which reads correctly rounded, on a text checked beforehand against what
// from_chars accepts.
#pragma once

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace common {

#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define COMMON_FLOAT_CHARCONV 1
#else
#define COMMON_FLOAT_CHARCONV 0
#endif

namespace float_chars_internal {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

inline bool EqualsNoCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Whether from_chars in the fixed format reads the whole of `text`: an optional minus, then
// digits with an optional fraction (at least one digit in all), or inf, infinity, nan or
// nan(letters, digits, _) in either case.
inline bool WholeFixed(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  if (EqualsNoCase(text, "inf") || EqualsNoCase(text, "infinity") || EqualsNoCase(text, "nan")) return true;
  if (text.size() >= 5 && EqualsNoCase(text.substr(0, 4), "nan(") && text.back() == ')') {
    for (char c : text.substr(4, text.size() - 5)) {
      if (!(IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
    }
    return true;
  }
  size_t digits = 0, i = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) ++digits;
  }
  return digits > 0 && i == text.size();
}

}  // namespace float_chars_internal

// `value` as std::to_chars(first, last, value) writes it, from snprintf and strtod: the fewest
// characters that read back as the same double, in the fixed or the scientific form, whichever
// is shorter (fixed on a tie).
inline std::string ShortestDoubleByPrintf(double value) {
  if (value != value) return std::signbit(value) ? "-nan" : "nan";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  std::string sign = value < 0 ? "-" : "";
  const double magnitude = value < 0 ? -value : value;
  if (magnitude == HUGE_VAL) return sign + "inf";
  // The shortest significant digits that read back as the value, and the decimal exponent.
  char buf[40];
  for (int precision = 0; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, magnitude);
    if (std::strtod(buf, nullptr) == magnitude || precision == 17) break;
  }
  std::string text(buf);
  const size_t e = text.find('e');
  std::string digits = text.substr(0, 1) + (e > 1 ? text.substr(2, e - 2) : "");
  const int exponent = std::atoi(text.c_str() + e + 1);
  const int n = static_cast<int>(digits.size());

  std::string scientific = digits.substr(0, 1);
  if (n > 1) scientific += "." + digits.substr(1);
  const int absExp = exponent < 0 ? -exponent : exponent;
  scientific += exponent < 0 ? "e-" : "e+";
  if (absExp < 10) scientific += '0';
  scientific += std::to_string(absExp);

  std::string fixed;
  if (exponent >= n - 1) {
    // A whole number: to_chars writes its exact digits, as many as the shortest digits and
    // zeros would take (and past 40 digits the scientific form is the shorter anyway).
    std::snprintf(buf, sizeof buf, "%.0f", magnitude);
    fixed = exponent < 39 ? std::string(buf) : digits + std::string(static_cast<size_t>(exponent - (n - 1)), '0');
  } else if (exponent < 0) {
    fixed = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    fixed = digits.substr(0, static_cast<size_t>(exponent + 1)) + "." + digits.substr(static_cast<size_t>(exponent + 1));
  }
  return sign + (scientific.size() < fixed.size() ? scientific : fixed);
}

// Reads the whole of `text` as std::from_chars(..., std::chars_format::fixed) does, from strtod;
// false when that reads less than all of it, nothing, or a number out of the double's range.
inline bool ParseFixedDoubleByStrtod(std::string_view text, double& out) {
  if (!float_chars_internal::WholeFixed(text)) return false;
  const std::string copy(text);
  errno = 0;
  const double v = std::strtod(copy.c_str(), nullptr);
  if (errno == ERANGE) return false;  // from_chars reports result_out_of_range there
  out = v;
  return true;
}

// std::to_chars's shortest form of `value`, from the standard library where it has one.
inline std::string ShortestDouble(double value) {
#if COMMON_FLOAT_CHARCONV
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
#else
  return ShortestDoubleByPrintf(value);
#endif
}

// std::from_chars in the fixed format over the whole of `text`, from the standard library where
// it has one; false when it reads less than all of it or nothing.
inline bool ParseFixedDouble(std::string_view text, double& out) {
#if COMMON_FLOAT_CHARCONV
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != end) return false;
  out = v;
  return true;
#else
  return ParseFixedDoubleByStrtod(text, out);
#endif
}

}  // namespace common
