// Whole-text conversions between ASCII text files and MZ-700 character codes, and the common
// body of the convert-ascii commands.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cmd {

// ASCII text to MZ-700 codes. LF becomes 0x0D; `ir` drops CR; `ign` drops bytes outside
// 0x20..0x7E; the table maps 0x5E..0x7E; every other byte passes unchanged.
std::vector<uint8_t> _ASCII2MZ700(std::span<const uint8_t> in, bool ign, bool ir);

// MZ-700 codes to ASCII text. 0x0D becomes LF (CR LF with `ir`); 0x20..0x5D pass; other codes
// map back through the table, 0 where they have no ASCII equivalent (dropped with `ign`).
std::vector<uint8_t> _MZ7002ASCII(std::span<const uint8_t> in, bool ign, bool ir);

}  // namespace cmd
