// The file attribute codes of the Sharp MZ tape header (header byte 0) that have names.
// Every code from 0x00 to 0xFF can be recorded.
#pragma once

#include <cstdint>

namespace sonotrack {

inline constexpr uint8_t FILE_ATTRIBUTE_MACHINE_CODE = 0x01;
inline constexpr uint8_t FILE_ATTRIBUTE_MZ80_BASIC = 0x02;
inline constexpr uint8_t FILE_ATTRIBUTE_MZ80_DATA = 0x03;
inline constexpr uint8_t FILE_ATTRIBUTE_MZ700_DATA = 0x04;
inline constexpr uint8_t FILE_ATTRIBUTE_MZ700_BASIC = 0x05;

}  // namespace sonotrack
