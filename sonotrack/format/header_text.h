// The header fields a person reads, shown as text: the comment field in ASCII when it holds a
// text comment (MZ-700 characters up to one 0x0D, then 0x00 bytes), otherwise in hex as well,
// and the oddities of a header that the machine loads anyway but a person should know of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sonotrack/format/tape_header.h"

namespace sonotrack {

struct CommentText {
  // The comment in ASCII: the field up to its first 0x0D (all 104 bytes if it has none),
  // trailing 0x00 bytes dropped, '?' for a byte without a printable ASCII form.
  std::string Text;
  // Whether the field is a text comment: every byte before the first 0x0D printable, and only
  // 0x00 bytes (or nothing but 0x00 bytes at all) after it.
  bool IsText = true;
  // When it is not: the field in hex, two digits a byte separated by blanks, up to its last
  // byte that is not 0x00.
  std::string Hex;
};

CommentText HeaderCommentText(const TapeHeader& h);

// The address one past the body's last byte when the header loads it at its load address
// (can exceed 0xFFFF: the body then runs past the end of memory).
constexpr uint32_t BodyEnd(const TapeHeader& h) { return uint32_t{h.LoadAddress} + h.Size; }

// The oddities of a header, one line each: "name field without 0x0D", "attribute 0x%02X is
// none of 01 to 05", "body runs past 0xFFFF (load 0x%04X + %u bytes)".
std::vector<std::string> HeaderOddities(const TapeHeader& h);

}  // namespace sonotrack
