// Sharp MZ machine types and their pulse timing profiles.
//
// A profile is one row of numbers: the sample counts of the short and long pulse (high part
// first, then low part, at 44100 samples per second) and the lengths of gaps and tape marks.
// The MZ-700, MZ-80K and MZ-80A share one profile.
#pragma once

#include <cstdint>

namespace sonotrack {

using MachineType = uint8_t;

inline constexpr MachineType MACHINE_MZ_700 = 0;
inline constexpr MachineType MACHINE_MZ_80K = 1;
inline constexpr MachineType MACHINE_MZ_80A = 2;
inline constexpr MachineType MACHINE_MZ_80B = 3;
inline constexpr MachineType MACHINE_MZ_800 = 4;

struct machineRelatedConfig {
  bool Unsupported;
  int64_t ShortPulseSampleHigh;
  int64_t ShortPulseSampleTotal;
  int64_t LongPulseSampleHigh;
  int64_t LongPulseSampleTotal;
  int64_t LongGapSize;
  int64_t ShortGapSize;
  int64_t ShortTapemarkSize;
  int64_t LongTapemarkSize;
  int64_t TapemarkEndLongPulse;
};

// A copy of the profile for `mt`; codes without a profile (5 to 255) give one whose
// `Unsupported` is true and whose counts are all 0.
machineRelatedConfig getMachineRelatedConfigByType(MachineType mt);

}  // namespace sonotrack
