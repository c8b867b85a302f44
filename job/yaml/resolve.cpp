/*
 * Decides a scalar's type from its form or its tag, and reads booleans, integers and floats.
 * ResolvePlain tries the forms in a fixed order and takes the first that fits, using the same
 * ParseBool, ParseInt and ParseFloat that deliver the values, so type and value cannot disagree on
 * what is well formed. The parsers return nothing for text that is not of their form. TypeOfTag
 * and ShortTag translate between types and tags and do not look at the scalar's text. No state is
 * kept between calls.
 */
#include "job/yaml/resolve.h"

#include <array>
#include <charconv>
#include <limits>
#include <string>

namespace job::yaml {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// 99 is above every base in use, so the caller's single comparison with the base refuses both
// foreign characters and digits too large for it.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// The comparison is exact, so a capitalisation that is not listed, such as "nULL", does not match.
bool isOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text == w) return true;
  }
  return false;
}

// Digits of `base`, underscores allowed only between two digits.
std::optional<IntValue> parseDigits(std::string_view digits, int base) {
  // The prefix is already gone here, so "0x" alone is refused as empty and "0x_1" for its leading
  // underscore.
  if (digits.empty() || digits.front() == '_' || digits.back() == '_') return std::nullopt;
  IntValue out;
  for (char c : digits) {
    if (c == '_') continue;
    const int d = digitValue(c);
    if (d >= base) return std::nullopt;
    const uint64_t limit = std::numeric_limits<uint64_t>::max();
    // Tests before multiplying whether magnitude * base + d still fits. With 1844674407370955161
    // read so far in base 10, a 5 gives exactly the 64-bit maximum and passes, while a 6 sets the
    // flag. The loop goes on after that, since a later bad digit must still refuse the text.
    if (out.magnitude > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      out.overflow = true;
    }
    out.magnitude = out.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return out;
}

// Reads `count` digits at `pos` (between `min` and `max` of them when they differ).
bool readDigits(std::string_view t, size_t& pos, size_t min, size_t max) {
  // Takes as many digits as it can up to `max`. `pos` stays advanced even when too few were found,
  // so a caller that wants to try another form must reset it.
  size_t n = 0;
  while (n < max && pos < t.size() && isDigit(t[pos])) ++pos, ++n;
  return n >= min;
}

// Moves `pos` only on a match, which lets callers probe for optional parts.
bool readChar(std::string_view t, size_t& pos, char c) {
  if (pos < t.size() && t[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

// The words that stand for null, and the empty text.
bool IsNullWord(std::string_view text) {
  return isOneOf(text, {"", "~", "null", "Null", "NULL"});
}

}  // namespace

// An empty result means the text is no boolean, which differs from a result holding false.
std::optional<bool> ParseBool(std::string_view text) {
  if (isOneOf(text, {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"})) {
    return true;
  }
  if (isOneOf(text,
              {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"})) {
    return false;
  }
  return std::nullopt;
}

// The sign comes off before the prefix is looked at, so "-0x1F" reads as magnitude 31 with
// `negative` set. Too large a number still returns a value, with `overflow` set, so callers have
// to look at that flag before using the magnitude.
std::optional<IntValue> ParseInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  std::optional<IntValue> out;
  // The prefixes must be tested before the leading-zero case, which would otherwise claim them.
  // They are lower case only: "0X1F" falls through to octal and is refused.
  if (text.starts_with("0x")) {
    out = parseDigits(text.substr(2), 16);
  } else if (text.starts_with("0o")) {
    out = parseDigits(text.substr(2), 8);
  } else if (text.starts_with("0b")) {
    out = parseDigits(text.substr(2), 2);
  } else if (text.size() > 1 && text.front() == '0') {
    out = parseDigits(text, 8);  // leading-zero octal: 01200 is 640
  } else {
    out = parseDigits(text, 10);
  }
  if (out) out->negative = negative;
  return out;
}

// Checks the whole form by hand first and leaves only the conversion to from_chars, which would
// stop at trailing characters without complaint. The sign is set aside and applied at the end.
std::optional<double> ParseFloat(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '-' || body.front() == '+')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (isOneOf(body, {".inf", ".Inf", ".INF"})) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  // Compared with the sign still on, so unlike infinity a signed not-a-number word is refused.
  if (isOneOf(text, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();

  size_t pos = 0;
  const size_t intDigits = [&] {
    size_t n = 0;
    while (pos < body.size() && isDigit(body[pos])) ++pos, ++n;
    return n;
  }();
  size_t fracDigits = 0;
  if (readChar(body, pos, '.')) {
    while (pos < body.size() && isDigit(body[pos])) ++pos, ++fracDigits;
    // A lone point is no number, though "1." and ".5" are.
    if (intDigits == 0 && fracDigits == 0) return std::nullopt;
  } else if (intDigits == 0) {
    return std::nullopt;
  }
  long exponent = 0;
  if (pos < body.size() && (body[pos] == 'e' || body[pos] == 'E')) {
    ++pos;
    bool negativeExponent = false;
    if (pos < body.size() && (body[pos] == '-' || body[pos] == '+')) {
      negativeExponent = body[pos] == '-';
      ++pos;
    }
    const size_t start = pos;
    if (!readDigits(body, pos, 1, std::string_view::npos)) return std::nullopt;
    for (size_t i = start; i < pos; ++i) {
      // Stops growing once it reaches 100000000, so it stays below 1000000000 and fits a 32-bit
      // long however many digits are written. The remaining digits are still consumed.
      if (exponent < 100000000) exponent = exponent * 10 + (body[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  // Anything left over, as in "1.5x", means the text is not a number.
  if (pos != body.size()) return std::nullopt;

  // from_chars takes neither a plus sign nor a dot without digits before it ("1." is fine).
  std::string number;
  number.reserve(body.size() + 1);
  // Turns ".5" into "0.5".
  if (intDigits == 0) number.push_back('0');
  number.append(body);
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars leaves `value` untouched in this case and does not tell too large from too small,
  // so that is worked out from the digits.
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond what a double holds: infinite when the first significant digit stands left of
    // the point, else as good as zero for every use here.
    std::string digits(body.substr(0, intDigits));
    // The extra 1 skips the point between the two runs of digits.
    if (fracDigits > 0) digits += body.substr(intDigits + 1, fracDigits);
    const long lead = static_cast<long>(digits.find_first_not_of('0'));
    // The power of ten of the first non-zero digit. "1e400" gives 1 - 0 - 1 + 400 = 400, hence
    // infinity; "0.001e-400" has digits 0001 and gives 1 - 3 - 1 - 400 = -403, hence zero.
    const long firstDigitExponent = static_cast<long>(intDigits) - lead - 1 + exponent;
    value = firstDigitExponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

namespace {

// A date (YYYY-MM-DD) or a date with a time of day and optional fraction and zone.
bool IsTimestamp(std::string_view t) {
  // Only the shape is checked, not the ranges: 2024-99-99 counts as a date.
  size_t pos = 0;
  // The short form: exactly YYYY-MM-DD.
  if (t.size() == 10 && readDigits(t, pos, 4, 4) && readChar(t, pos, '-') &&
      readDigits(t, pos, 2, 2) && readChar(t, pos, '-') && readDigits(t, pos, 2, 2)) {
    return true;
  }
  // The long form: YYYY-M-D, then T or blanks, H:MM:SS, an optional fraction and zone.
  pos = 0;
  // Months and days may have one digit here, but a time of day must follow; a date alone passes
  // only in the short form above.
  if (!(readDigits(t, pos, 4, 4) && readChar(t, pos, '-') && readDigits(t, pos, 1, 2) &&
        readChar(t, pos, '-') && readDigits(t, pos, 1, 2))) {
    return false;
  }
  if (!readChar(t, pos, 'T') && !readChar(t, pos, 't')) {
    const size_t before = pos;
    while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
    // Without a T, at least one blank has to separate date and time.
    if (pos == before) return false;
  }
  if (!(readDigits(t, pos, 1, 2) && readChar(t, pos, ':') && readDigits(t, pos, 2, 2) &&
        readChar(t, pos, ':') && readDigits(t, pos, 2, 2))) {
    return false;
  }
  if (readChar(t, pos, '.')) {
    while (pos < t.size() && isDigit(t[pos])) ++pos;
  }
  if (pos == t.size()) return true;
  while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
  // A Z ends the text; otherwise a signed zone is needed, with one or two hour digits and optional
  // minutes, such as "+1" or "-03:30".
  if (readChar(t, pos, 'Z')) return pos == t.size();
  if (!readChar(t, pos, '-') && !readChar(t, pos, '+')) return false;
  if (!readDigits(t, pos, 1, 2)) return false;
  if (readChar(t, pos, ':') && !readDigits(t, pos, 2, 2)) return false;
  return pos == t.size();
}

}  // namespace

ScalarType ResolvePlain(std::string_view text) {
  if (IsNullWord(text)) return ScalarType::Null;
  // Tests whether there is a result, not what it holds, so "no" is a boolean too.
  if (ParseBool(text)) return ScalarType::Bool;
  if (text == "<<") return ScalarType::Merge;
  // Has to come before the float test, which also accepts plain digits such as "12". "08" is no
  // valid octal, so it falls through and becomes a float, as does "1e3". An integer that overflows
  // still counts as Int.
  if (ParseInt(text)) return ScalarType::Int;
  if (ParseFloat(text)) return ScalarType::Float;
  if (IsTimestamp(text)) return ScalarType::Timestamp;
  return ScalarType::Str;
}

ScalarType TypeOfTag(std::string_view tag) {
  if (tag == "!") return ScalarType::Str;  // the non-specific tag of a quoted-like scalar
  constexpr std::string_view kPrefix = "tag:yaml.org,2002:";
  // Tags outside this namespace, such as an application's own "!name", are Other.
  if (!tag.starts_with(kPrefix)) return ScalarType::Other;
  const std::string_view name = tag.substr(kPrefix.size());
  static constexpr std::array<std::pair<std::string_view, ScalarType>, 8> kNames{{
      {"null", ScalarType::Null},
      {"bool", ScalarType::Bool},
      {"int", ScalarType::Int},
      {"float", ScalarType::Float},
      {"timestamp", ScalarType::Timestamp},
      {"str", ScalarType::Str},
      {"binary", ScalarType::Binary},
      {"merge", ScalarType::Merge},
  }};
  // The whole name has to match; names in the namespace that are not listed, such as "seq", end as
  // Other.
  for (const auto& [n, type] : kNames) {
    if (name == n) return type;
  }
  return ScalarType::Other;
}

std::string_view ShortTag(ScalarType type) {
  switch (type) {
    case ScalarType::Null: return "!!null";
    case ScalarType::Bool: return "!!bool";
    case ScalarType::Int: return "!!int";
    case ScalarType::Float: return "!!float";
    case ScalarType::Timestamp: return "!!timestamp";
    case ScalarType::Str: return "!!str";
    case ScalarType::Binary: return "!!binary";
    case ScalarType::Merge: return "!!merge";
    case ScalarType::Other: return "";
  }
  // Reached only by a value that is none of the enumerators.
  return "";
}

}  // namespace job::yaml
