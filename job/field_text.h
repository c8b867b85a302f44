// The job's field texts: file attributes and addresses read from the text a person gives (in
// the job file, on the command line, in the page's form), and a comment indented for the
// runner's verbose display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace job {

// Reads `text` as an unsigned number in `base` (2 to 16) that fits in `bits` bits: digits of
// the base only (a to f in either case), no sign, no blanks, no prefix, not empty. Characters
// are examined from left to right and the first fault decides the error:
// `parsing "<text>": invalid syntax` or `parsing "<text>": value out of range`.
common::Result<uint64_t> ParseUnsigned(std::string_view text, int base, int bits);

struct FileAttrib {
  uint8_t code = 0;
  std::string name;  // display name, "UNKNOWN" for codes without one
};

// The display name of an attribute code: "MACHINE CODE PROGRAM FILE" and so on, "UNKNOWN" for
// codes without a name.
const char* FileAttributeName(uint8_t code);

// The tape file attribute from its hexadecimal text (00 to FF, no prefix).
// Fails with "failed parse file attribute: %s".
common::Result<FileAttrib> ParseFileAttrib(std::string_view str);

// A tab before and a line feed after each line of `in` (split at every line feed).
std::string AddTabBeforeEachLine(std::string_view in);

// A 16-bit address in decimal, with the prefix 0x (hexadecimal), or with one of the suffixes
// h/H (hexadecimal), o/O (octal), b/B (binary). Once the base is hexadecimal, a final b or B
// is a digit, not the binary suffix.
common::Result<uint16_t> ParseUInt16WithMultiBase(std::string_view str);

}  // namespace job
