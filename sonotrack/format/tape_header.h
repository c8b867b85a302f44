// The 128-byte header block of a Sharp MZ tape file, as bytes and as fields.
//
// One codec for both directions: the writer records the encoded array and its checksum, the
// tape reader decodes what it read, and a tape image is these 128 bytes followed by the body.
// Layout (little-endian words): attribute (1), name field (17), body size (2), load address (2),
// execution address (2), comment field (104).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/error.h"
#include "sonotrack/format/standard_file.h"

namespace sonotrack {

inline constexpr size_t TAPE_HEADER_SIZE = 128;
inline constexpr size_t NAME_FIELD_SIZE = 17;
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

  friend bool operator==(const TapeHeader&, const TapeHeader&) = default;
};

TapeHeaderBytes EncodeTapeHeader(const TapeHeader& h);
TapeHeader DecodeTapeHeader(std::span<const uint8_t, TAPE_HEADER_SIZE> bytes);

// The header recorded for `f`: the name through ConvertFilename, a text comment through
// ConvertStringCommnet, a raw comment padded with 0x00, the size as the low 16 bits of the
// body's length, and 0x00AD as execution address unless the file is to be started. A raw
// comment longer than the field is cut to it (the writer refuses such a file before this).
TapeHeader TapeHeaderFromFile(const StandardTapeFile& f);

// The name for display, in ASCII: the name field up to its first 0x0D (all 17 bytes if it has
// none), trailing 0x00 bytes dropped, each MZ-700 code mapped back to ASCII; a byte without a
// printable ASCII form becomes '?'.
std::string TapeHeaderNameToASCII(const TapeHeader& h);

// Fails with "file too long (%d/%d bytes)" when a body of `bodySize` bytes is more than the
// size field can describe.
common::Error CheckBodySize(size_t bodySize);

// Fails when the size field of `header` does not give `bodySize`:
// "header size field (%d bytes) does not match the body (%d bytes)".
common::Error CheckSizeField(const TapeHeaderBytes& header, size_t bodySize);

}  // namespace sonotrack
