// printf-style formatting into a std::string that keeps every byte of its texts.
//
// A text argument (std::string, std::string_view, a C string, an Error) is appended whole, so a
// file name or a YAML value holding a NUL byte is never cut short; numbers go through snprintf,
// one conversion at a time. The format string is checked against the arguments' types when the
// program is compiled, as the compiler checks printf's.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace common {

// The %q form of a text: in double quotes, with a backslash before a double quote or a
// backslash, \n \t \r for those controls, other bytes below 0x20 and 0x7F as \xNN (lower-case
// hex), and every other byte as it is.
inline std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\x";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace format_internal {

// What a conversion takes: %s and %q a text; %d %i %u %o %x %X %c an integer; %f %e %g %a
// (either case) a floating-point number; %p a pointer.
enum class ArgKind : uint8_t { Text, Integer, Floating, Pointer, Unsupported };

template <class T>
constexpr ArgKind KindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_null_pointer_v<U>) {
    return ArgKind::Pointer;
  } else if constexpr (std::is_array_v<U>) {
    return std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char> ? ArgKind::Text
                                                                          : ArgKind::Unsupported;
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    return ArgKind::Text;  // std::string, std::string_view, a C string
  } else if constexpr (requires(const U& u) {
                         { u.Message() } -> std::convertible_to<std::string_view>;
                       }) {
    return ArgKind::Text;  // an error value: its message
  } else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
    return ArgKind::Integer;
  } else if constexpr (std::is_floating_point_v<U>) {
    return ArgKind::Floating;
  } else if constexpr (std::is_pointer_v<U>) {
    return ArgKind::Pointer;
  } else {
    return ArgKind::Unsupported;
  }
}

// One conversion of a format string: "%", flags, width, precision, length, conversion.
struct Directive {
  size_t begin = 0;          // offset of the '%'
  size_t end = 0;            // offset just past the conversion character
  std::string_view flags;    // of "-+ #0"
  std::string_view width;    // digits, or empty
  std::string_view precision;  // digits after '.', or empty
  bool hasPrecision = false;
  char conversion = 0;       // '%' for "%%"; 0 for a malformed conversion
};

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The conversion that starts at `fmt[at]`, which is '%'.
constexpr Directive ParseDirective(std::string_view fmt, size_t at) {
  Directive s;
  s.begin = at;
  size_t i = at + 1;
  auto run = [&](auto accept) {
    const size_t from = i;
    while (i < fmt.size() && accept(fmt[i])) ++i;
    return fmt.substr(from, i - from);
  };
  s.flags = run([](char c) { return std::string_view("-+ #0").find(c) != std::string_view::npos; });
  s.width = run(IsDigit);
  if (i < fmt.size() && fmt[i] == '.') {
    ++i;
    s.hasPrecision = true;
    s.precision = run(IsDigit);
  }
  run([](char c) { return std::string_view("hljztL").find(c) != std::string_view::npos; });
  if (i < fmt.size() && std::string_view("%sqdiuoxXcfFeEgGaAp").find(fmt[i]) != std::string_view::npos) {
    s.conversion = fmt[i];
    ++i;
  }
  s.end = i;
  return s;
}

constexpr ArgKind KindOfConversion(char conversion) {
  switch (conversion) {
    case 's': case 'q': return ArgKind::Text;
    case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c': return ArgKind::Integer;
    case 'p': return ArgKind::Pointer;
    default: return ArgKind::Floating;
  }
}

// Called only when a format string does not suit its arguments: not being constexpr, it turns
// the check into a compile error that names it.
void format_string_does_not_match_its_arguments();

template <size_t N>
consteval void Check(std::string_view fmt, const std::array<ArgKind, N>& args) {
  size_t used = 0;
  for (size_t at = fmt.find('%'); at != std::string_view::npos; at = fmt.find('%', at)) {
    const Directive s = ParseDirective(fmt, at);
    at = s.end;
    if (s.conversion == 0) format_string_does_not_match_its_arguments();
    if (s.conversion == '%') continue;
    if (used == N || args[used] != KindOfConversion(s.conversion)) {
      format_string_does_not_match_its_arguments();
    }
    ++used;
  }
  if (used != N) format_string_does_not_match_its_arguments();
}

// An argument as the formatter reads it.
struct Arg {
  ArgKind kind = ArgKind::Unsupported;
  std::string_view text;
  bool isSigned = false;
  long long signedValue = 0;
  unsigned long long unsignedValue = 0;  // the value as its own type's unsigned counterpart
  double floating = 0;
  const void* pointer = nullptr;
};

template <class T>
Arg MakeArg(const T& v) {
  using U = std::remove_cvref_t<T>;
  Arg a;
  a.kind = KindOf<U>();
  if constexpr (KindOf<U>() == ArgKind::Text) {
    if constexpr (std::is_pointer_v<U>) {
      a.text = v ? std::string_view(v) : std::string_view("(null)");
    } else if constexpr (std::is_array_v<U> || std::is_convertible_v<const U&, std::string_view>) {
      a.text = std::string_view(v);  // a char array is read as the C string it holds
    } else {
      a.text = std::string_view(v.Message());
    }
  } else if constexpr (KindOf<U>() == ArgKind::Integer) {
    if constexpr (std::is_enum_v<U>) {
      return MakeArg(static_cast<std::underlying_type_t<U>>(v));
    } else if constexpr (std::is_same_v<U, bool>) {
      a.unsignedValue = v ? 1 : 0;
      a.signedValue = v ? 1 : 0;
    } else {
      a.isSigned = std::is_signed_v<U>;
      a.signedValue = static_cast<long long>(v);
      a.unsignedValue = static_cast<unsigned long long>(static_cast<std::make_unsigned_t<U>>(v));
    }
  } else if constexpr (KindOf<U>() == ArgKind::Floating) {
    a.floating = static_cast<double>(v);
  } else if constexpr (KindOf<U>() == ArgKind::Pointer) {
    a.pointer = static_cast<const void*>(v);
  }
  return a;
}

// snprintf of one conversion, appended to `out`.
template <class V>
void AppendPrintf(std::string& out, const char* directive, V value) {
  char small[64];
  const int n = std::snprintf(small, sizeof small, directive, value);
  if (n <= 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, directive, value);
  out.resize(at + static_cast<size_t>(n));
}

// A text, cut to the precision and padded to the width as printf does; bytes are kept whole.
inline void AppendText(std::string& out, const Directive& s, std::string_view text) {
  size_t cut = text.size();
  if (s.hasPrecision) {
    size_t precision = 0;
    for (char c : s.precision) precision = precision * 10 + static_cast<size_t>(c - '0');
    if (precision < cut) cut = precision;
  }
  size_t width = 0;
  for (char c : s.width) width = width * 10 + static_cast<size_t>(c - '0');
  const size_t pad = width > cut ? width - cut : 0;
  const bool left = s.flags.find('-') != std::string_view::npos;
  if (!left) out.append(pad, ' ');
  out.append(text.substr(0, cut));
  if (left) out.append(pad, ' ');
}

inline std::string Render(std::string_view fmt, const Arg* args, size_t count) {
  std::string out;
  out.reserve(fmt.size());
  size_t used = 0;
  size_t from = 0;
  for (size_t at = fmt.find('%'); at != std::string_view::npos; at = fmt.find('%', from)) {
    out.append(fmt.substr(from, at - from));
    const Directive s = ParseDirective(fmt, at);
    from = s.end;
    if (s.conversion == '%') {
      out += '%';
      continue;
    }
    if (s.conversion == 0 || used == count) {
      out.append(fmt.substr(s.begin, s.end - s.begin));  // cannot happen: checked at compile time
      continue;
    }
    const Arg& a = args[used++];
    if (s.conversion == 's') {
      AppendText(out, s, a.text);
      continue;
    }
    if (s.conversion == 'q') {
      AppendText(out, s, Quote(a.text));
      continue;
    }
    // The flags, width and precision as written, with a length that suits the stored value.
    std::string directive = "%";
    directive.append(s.flags).append(s.width);
    if (s.hasPrecision) directive.append(".").append(s.precision);
    switch (KindOfConversion(s.conversion)) {
      case ArgKind::Integer:
        if (s.conversion == 'c') {
          directive += 'c';
          AppendPrintf(out, directive.c_str(), static_cast<int>(static_cast<unsigned char>(a.unsignedValue)));
        } else if ((s.conversion == 'd' || s.conversion == 'i') && a.isSigned) {
          directive.append("ll").push_back(s.conversion);
          AppendPrintf(out, directive.c_str(), a.signedValue);
        } else {
          // An unsigned value printed with %d or %i is printed as the unsigned value it is.
          directive.append("ll").push_back(s.conversion == 'd' || s.conversion == 'i' ? 'u' : s.conversion);
          AppendPrintf(out, directive.c_str(), a.unsignedValue);
        }
        break;
      case ArgKind::Pointer:
        directive += 'p';
        AppendPrintf(out, directive.c_str(), a.pointer);
        break;
      default:
        directive += s.conversion;
        AppendPrintf(out, directive.c_str(), a.floating);
    }
  }
  out.append(fmt.substr(from));
  return out;
}

}  // namespace format_internal

// A format string checked at compile time against the types of the arguments it is used with.
template <class... Args>
struct FormatString {
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  consteval FormatString(const S& s) : text(s) {
    format_internal::Check(text, std::array<format_internal::ArgKind, sizeof...(Args)>{
                                     format_internal::KindOf<Args>()...});
  }
  std::string_view text;
};

// printf-style formatting: %s takes any text and appends it whole, %q a text in its quoted
// form, %d %u %x %02X %04X %zu %llu ... an integer of any type, %f %g ... a floating-point
// number, %% a percent sign.
template <class... Args>
std::string Format(FormatString<std::type_identity_t<Args>...> fmt, const Args&... args) {
  const std::array<format_internal::Arg, sizeof...(Args)> list{format_internal::MakeArg(args)...};
  return format_internal::Render(fmt.text, list.data(), list.size());
}

}  // namespace common
