// MZ-700 character codes for the tape header's text fields.
//
// Codes 0x20 to 0x5D are the same in ASCII and on the MZ-700; the printable ASCII characters
// 0x5E to 0x7E map to MZ-700 codes from 0x80 upward (see mz700_ascii_convert_table.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sonotrack {

// Drops bytes below 0x20 and above 0x7E, maps the rest through the table.
std::vector<uint8_t> ASCII2MZ700(std::string_view asciiStr);

// The 17-byte name field: at most 16 converted characters, then 0x0D to the end.
std::vector<uint8_t> ConvertFilename(std::string_view ascii);

// The 104-byte comment field: at most 103 converted characters, one 0x0D, then 0x00.
std::vector<uint8_t> ConvertStringCommnet(std::string_view comment);

// `cb` (at most 104 bytes) followed by 0x00 up to 104 bytes.
std::vector<uint8_t> PaddingRawComment(std::span<const uint8_t> cb);

}  // namespace sonotrack
