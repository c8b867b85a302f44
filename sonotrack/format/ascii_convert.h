// The MZ-700 character set against ASCII, on one table: the conversions of the tape header's
// text fields (name and comment) and of whole texts (the bodies and files that convert-ascii
// and the ascii-text-file data source turn from one set into the other).
//
// Codes 0x20 to 0x5D are the same in ASCII and on the MZ-700; the 33 printable ASCII characters
// 0x5E to 0x7E have MZ-700 codes from 0x80 upward. An ASCII line ends with LF (or CR LF), an
// MZ-700 line with 0x0D, which also ends the name in a tape header.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sonotrack {

// The MZ-700's carriage return: the end of a line of MZ-700 text, and of the name in a tape
// header's name field.
inline constexpr uint8_t MZ700_CR = 0x0D;

// Indexed by an ASCII code: its MZ-700 code, or 0 where it has none. Only 0x5E..0x7E are
// non-zero, and those 33 values are all different, so the table also gives the reverse map.
extern const std::array<uint8_t, 256> ASCII_TO_MZ700_TABLE;

// The reverse of the table: the ASCII code whose entry is `mz`, or 0 if there is none.
uint8_t MZ700ToASCII(uint8_t mz);

// Drops bytes below 0x20 and above 0x7E, maps the rest through the table.
std::vector<uint8_t> ASCII2MZ700(std::string_view asciiStr);

// The 17-byte name field: at most 16 converted characters, then 0x0D to the end.
std::vector<uint8_t> ConvertFilename(std::string_view ascii);

// The 104-byte comment field: at most 103 converted characters, one 0x0D, then 0x00.
std::vector<uint8_t> ConvertStringCommnet(std::string_view comment);

// `cb` (at most 104 bytes) followed by 0x00 up to 104 bytes.
std::vector<uint8_t> PaddingRawComment(std::span<const uint8_t> cb);

// ASCII text to MZ-700 codes. LF becomes 0x0D; `ir` drops CR; `ign` drops bytes outside
// 0x20..0x7E; the table maps 0x5E..0x7E; every other byte passes unchanged.
std::vector<uint8_t> _ASCII2MZ700(std::span<const uint8_t> in, bool ign, bool ir);

// MZ-700 codes to ASCII text. 0x0D becomes LF (CR LF with `ir`); 0x20..0x5D pass; other codes
// map back through the table, 0 where they have no ASCII equivalent (dropped with `ign`).
std::vector<uint8_t> _MZ7002ASCII(std::span<const uint8_t> in, bool ign, bool ir);

}  // namespace sonotrack
