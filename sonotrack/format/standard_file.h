// One tape file to be recorded: the fields of the standard tape header and the body.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sonotrack {

// Longest body the header's 16-bit size field can describe.
inline constexpr size_t MAX_BODY_SIZE = 65535;
// Size of the header's comment field.
inline constexpr size_t COMMENT_FIELD_SIZE = 104;

struct StandardTapeFile {
  uint8_t FileAttribute = 0;
  std::string Filename;           // ASCII; becomes the 17-byte name field
  uint16_t LoadAddress = 0;
  bool ExecuteAfterLoad = false;  // clear: the execution address field holds 0x00AD
  uint16_t ExecuteAddress = 0;
  bool IsStringComment = false;   // set: comment from StringComment, clear: from BinaryComment
  std::string StringComment;      // ASCII; becomes the 104-byte comment field
  std::vector<uint8_t> BinaryComment;  // raw comment bytes, at most 104
  std::vector<uint8_t> File;      // the body, at most 65535 bytes
  // When set, the 128 header bytes recorded byte for byte in place of the header formed from
  // the fields above (a tape image's header, with name bytes the name conversion would drop).
  // Its size field must give the length of File.
  std::optional<std::array<uint8_t, 128>> RawHeader;
};

}  // namespace sonotrack
