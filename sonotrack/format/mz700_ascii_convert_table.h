// The one table between ASCII and MZ-700 character codes.
#pragma once

#include <array>
#include <cstdint>

namespace sonotrack {

// Indexed by an ASCII code: its MZ-700 code, or 0 where it has none. Only 0x5E..0x7E are
// non-zero, and those 33 values are all different, so the table also gives the reverse map.
extern const std::array<uint8_t, 256> ASCII_TO_MZ700_TABLE;

// The reverse of the table: the ASCII code whose entry is `mz`, or 0 if there is none.
uint8_t MZ700ToASCII(uint8_t mz);

}  // namespace sonotrack
