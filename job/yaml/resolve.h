// Scalar types of job files: which YAML type a scalar stands for (an unquoted scalar by its
// form, any other by its tag), and reading the values of the number and boolean forms. The
// reader types values with it; the writer asks it whether a text may go unquoted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace job::yaml {

enum class ScalarType { Null, Bool, Int, Float, Timestamp, Str, Binary, Merge, Other };

// The type of an unquoted, untagged scalar with this text.
ScalarType ResolvePlain(std::string_view text);

// The type an explicit tag (as the parser reports it, "tag:yaml.org,2002:int" or "!") names;
// `Other` for tags outside the core set.
ScalarType TypeOfTag(std::string_view tag);

// The short tag of a type ("!!int"); empty for `Other`.
std::string_view ShortTag(ScalarType type);

// An integer in one of the YAML forms: optional sign, then decimal, "0x" hexadecimal, "0o" or
// leading-zero octal, or "0b" binary, with underscores allowed between digits.
struct IntValue {
  bool negative = false;
  uint64_t magnitude = 0;
  bool overflow = false;  // more than 64 bits of magnitude; `magnitude` is then meaningless
};
std::optional<IntValue> ParseInt(std::string_view text);

// A floating-point number: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?, or the
// infinity and not-a-number words (.inf, -.Inf, .NAN, ...).
std::optional<double> ParseFloat(std::string_view text);

// The boolean words y/yes/true/on and n/no/false/off in their usual capitalisations.
std::optional<bool> ParseBool(std::string_view text);

}  // namespace job::yaml
