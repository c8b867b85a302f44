// Sharp MZ machine types and their pulse timing profiles, as one table of machines.
//
// A profile is one row of numbers: the sample counts of the short and long pulse (high part
// first, then low part) in ticks, one sample at 44100 per second (sample_clock.h), and the
// lengths of gaps and tape marks in pulses. The MZ-700, MZ-80K and MZ-80A share one profile.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

  friend bool operator==(const machineRelatedConfig&, const machineRelatedConfig&) = default;
};

inline constexpr machineRelatedConfig MZ_700_PROFILE{
    .Unsupported = false,
    .ShortPulseSampleHigh = 10,
    .ShortPulseSampleTotal = 21,
    .LongPulseSampleHigh = 20,
    .LongPulseSampleTotal = 42,
    .LongGapSize = 22000,
    .ShortGapSize = 11000,
    .ShortTapemarkSize = 20,
    .LongTapemarkSize = 40,
    .TapemarkEndLongPulse = 1,
};

inline constexpr machineRelatedConfig MZ_80B_PROFILE{
    .Unsupported = false,
    .ShortPulseSampleHigh = 7,
    .ShortPulseSampleTotal = 14,
    .LongPulseSampleHigh = 15,
    .LongPulseSampleTotal = 30,
    .LongGapSize = 10000,
    .ShortGapSize = 5000,
    .ShortTapemarkSize = 20,
    .LongTapemarkSize = 40,
    .TapemarkEndLongPulse = 1,
};

inline constexpr machineRelatedConfig MZ_800_PROFILE{
    .Unsupported = false,
    .ShortPulseSampleHigh = 11,
    .ShortPulseSampleTotal = 23,
    .LongPulseSampleHigh = 21,
    .LongPulseSampleTotal = 43,
    .LongGapSize = 22000,
    .ShortGapSize = 11000,
    .ShortTapemarkSize = 20,
    .LongTapemarkSize = 40,
    .TapemarkEndLongPulse = 1,
};

// One machine: its name as jobs and options spell it, its code, its pulse profile.
struct Machine {
  std::string_view Name;
  MachineType Type;
  machineRelatedConfig Profile;
};

// Every machine reelcast records for, in the order the help lists them.
inline constexpr std::array<Machine, 5> MACHINES{{
    {"mz-700", MACHINE_MZ_700, MZ_700_PROFILE},
    {"mz-80k", MACHINE_MZ_80K, MZ_700_PROFILE},
    {"mz-80a", MACHINE_MZ_80A, MZ_700_PROFILE},
    {"mz-80b", MACHINE_MZ_80B, MZ_80B_PROFILE},
    {"mz-800", MACHINE_MZ_800, MZ_800_PROFILE},
}};

// The row named `name` (exact, case-sensitive), or nullptr.
const Machine* FindMachine(std::string_view name);

// A copy of the profile for `mt`; codes without a row (5 to 255) give one whose `Unsupported`
// is true and whose counts are all 0.
machineRelatedConfig getMachineRelatedConfigByType(MachineType mt);

}  // namespace sonotrack
