// The 128-byte header block of a Sharp MZ tape file, as bytes and as fields.
//
// One codec for both directions: a header built from its fields is encoded into the 128 bytes,
// the writer records a header's fields in the order the bytes stand, the tape reader decodes
// what it read, and a tape image is these 128 bytes followed by the body.
// Layout (little-endian words): attribute (1), name field (17), body size (2), load address (2),
// execution address (2), comment field (104).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "sonotrack/format/tape_layout.h"

namespace sonotrack {

// The execution address field of a file the machine is not to start after loading.
inline constexpr uint16_t NO_EXECUTE_ADDRESS = 0x00AD;

using TapeHeaderBytes = std::array<uint8_t, TAPE_HEADER_SIZE>;

// The header's fields as they stand on tape: name and comment in MZ-700 codes, unconverted.
struct TapeHeader {
  uint8_t FileAttribute = 0;
  std::array<uint8_t, NAME_FIELD_SIZE> NameField{};
  uint16_t Size = 0;
  uint16_t LoadAddress = 0;
  uint16_t ExecuteAddress = 0;
  std::array<uint8_t, COMMENT_FIELD_SIZE> CommentField{};
};

TapeHeaderBytes EncodeTapeHeader(const TapeHeader& h);
TapeHeader DecodeTapeHeader(std::span<const uint8_t, TAPE_HEADER_SIZE> bytes);

// The name for display, in ASCII: the name field up to its first 0x0D (all 17 bytes if it has
// none), trailing 0x00 bytes dropped, each MZ-700 code mapped back to ASCII; a byte without a
// printable ASCII form becomes '?'.
std::string TapeHeaderNameToASCII(const TapeHeader& h);

}  // namespace sonotrack
